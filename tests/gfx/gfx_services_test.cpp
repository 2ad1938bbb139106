// The graphics core's services table: a run without the display core reads
// no drawing target, an output picture of 0 x 0 without a clip region, no
// window handles and no layers, and the geometry resolves against that.
#include <gtest/gtest.h>

#include "gfx/gfx_services.h"

#include "gfx/kernels/geometry.h"
#include "gfx/store/bitmap.h"
#include "gfx/store/gfx_state.h"

namespace {

qvBitmap stand_in{};

const qvGfxServices kDisplayed = {
    [] {
      return qvGfxTarget{&stand_in, 1, SELMODE_COMBO, TARGET_MASK};
    },
    [] { return qvGfxOutput{640, 480, 1, 100, 50, 200, 100}; },
    [](qvDisplay *) -> void * { return &stand_in; },
    [] { return int32_t{3}; },
};

TEST(GfxServices, ANullTableOrNullSlotsGiveARunWithoutDisplays) {
  const qvGfxServices none{};
  for (const qvGfxServices *installed : {static_cast<const qvGfxServices *>(nullptr), &none}) {
    gfx_install_services(&kDisplayed);
    ASSERT_EQ(gfx_resolve_x(CENTER, 100, 0, 0), 150);
    gfx_install_services(installed);
    const qvGfxServices *in_force = gfx_services();
    const qvGfxTarget target = in_force->target();
    EXPECT_EQ(target.bitmap, nullptr);
    EXPECT_EQ(target.double_buffered, 0);
    EXPECT_EQ(target.selection_mode, 0);
    EXPECT_EQ(target.target_kind, 0);
    const qvGfxOutput output = in_force->output();
    EXPECT_EQ(output.width, 0);
    EXPECT_EQ(output.height, 0);
    EXPECT_EQ(output.clipped, 0);
    EXPECT_EQ(in_force->adapter_handle(nullptr), nullptr);
    EXPECT_EQ(in_force->layer_count(), 0);
    // A zero reference is the missing output picture's width.
    EXPECT_EQ(gfx_resolve_x(CENTER, 100, 0, 0), -50);
    EXPECT_EQ(gfx_resolve_y(BOTTOM, 10, 0, 0), -10);
  }
  gfx_services_reset();
}

TEST(GfxServices, InstallingACopyWithOneSlotChangedKeepsTheOthers) {
  gfx_install_services(&kDisplayed);
  qvGfxServices services = *gfx_services();
  services.layer_count = nullptr;
  gfx_install_services(&services);
  EXPECT_EQ(gfx_services()->layer_count, gfx_default_services()->layer_count);
  EXPECT_EQ(gfx_services()->output().width, 640);
  EXPECT_EQ(gfx_services()->target().bitmap, &stand_in);
  EXPECT_EQ(gfx_services()->adapter_handle(nullptr), &stand_in);
  gfx_services_reset();
  EXPECT_EQ(gfx_services()->output, gfx_default_services()->output);
}

}  // namespace
