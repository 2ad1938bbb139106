// The layer services without the libraries above the display core: a table
// installed with empty slots, or put back by the reset, answers in every
// slot as the layers do when the providing library is absent.
#include <gtest/gtest.h>

#include "display/display_services.h"
#include "display/layer_services.h"
#include "display/layers/layer_palette.h"
#include "quorvanta/error_codes.h"
#include "runtime/registry/registry.h"

namespace {

void expect_library_absent(const qvLayerServices &s) {
  ASSERT_NE(s.find_clip_region, nullptr);
  ASSERT_NE(s.free_detached_clip_regions, nullptr);
  ASSERT_NE(s.prepare_filtered, nullptr);
  ASSERT_NE(s.make_shadow_mask, nullptr);
  ASSERT_NE(s.make_border, nullptr);
  ASSERT_NE(s.palette_op, nullptr);
  s.free_detached_clip_regions();
  qvClipRegion *region = reinterpret_cast<qvClipRegion *>(1);
  EXPECT_EQ(s.find_clip_region(qvObjectRef{4, nullptr}, &region), ERR_WRONGUSAGE);
  EXPECT_EQ(s.prepare_filtered(nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(s.make_border(nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(s.make_shadow_mask(nullptr, 4, 4, 2.0, 1.0, 255), nullptr);
  int32_t out = 7;
  EXPECT_EQ(s.palette_op(nullptr, qvLayerPaletteRequest{}, &out), ERR_WRONGUSAGE);
  EXPECT_EQ(out, 7);
}

void no_regions(void) {}

}  // namespace

TEST(LayerServices, EmptySlotsAndTheResetAnswerAsWithoutTheLibraries) {
  qvDisplayServices empty{};
  empty.layers = qvLayerServices{nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  empty.layers.free_detached_clip_regions = no_regions;
  disp_install_services(&empty);
  // A slot given is kept; each one left empty holds its default.
  EXPECT_EQ(layer_services().free_detached_clip_regions, no_regions);
  qvLayerServices others = layer_services();
  others.free_detached_clip_regions = qvLayerServices{}.free_detached_clip_regions;
  expect_library_absent(others);

  disp_services_reset();
  expect_library_absent(layer_services());
  disp_install_services(nullptr);
  expect_library_absent(layer_services());
}
