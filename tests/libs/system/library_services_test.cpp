// The libraries' services table: a table with empty slots installs their
// defaults, so no slot is ever without a function, and the defaults give
// the answers of an absent library.
#include <gtest/gtest.h>

#include <cstring>

#include "libs/brush/brush_palette.h"
#include "libs/graphics/get_attribute.h"
#include "libs/system/library_services.h"
#include "quorvanta/error_codes.h"

namespace {

int32_t fake_palette_op(qvVmState *, const qvBrushPaletteRequest &, int32_t *) { return 0; }

TEST(LibraryServices, EmptySlotsTakeTheirDefaultsAndOtherSlotsStay) {
  // A forgotten slot of the install would stay NULL or keep the last
  // table's function: both show in a byte comparison.
  qvLibraryServices filled = *lib_default_services();
  filled.brush_palette_op = fake_palette_op;
  lib_install_services(&filled);
  const qvLibraryServices empty{};
  lib_install_services(&empty);
  EXPECT_EQ(std::memcmp(lib_services(), lib_default_services(), sizeof(qvLibraryServices)), 0);

  qvLibraryServices one{};
  one.brush_palette_op = fake_palette_op;
  lib_install_services(&one);
  qvLibraryServices expected = *lib_default_services();
  expected.brush_palette_op = fake_palette_op;
  EXPECT_EQ(std::memcmp(lib_services(), &expected, sizeof(qvLibraryServices)), 0);
  lib_services_reset();
  EXPECT_EQ(std::memcmp(lib_services(), lib_default_services(), sizeof(qvLibraryServices)), 0);
}

TEST(LibraryServices, DefaultsAnswerAsTheAbsentLibraries) {
  const qvLibraryServices &d = *lib_default_services();
  qvObjectData **list = nullptr;
  EXPECT_EQ(d.layer_data(nullptr, 1, &list), ERR_NOLAYERS);
  EXPECT_EQ(list, nullptr);
  int32_t colour = -1;
  const qvBrushPaletteRequest request{};
  EXPECT_EQ(d.brush_palette_op(nullptr, request, &colour), ERR_UNSUPPORTEDFEAT);
  EXPECT_EQ(colour, -1);
  qvObjectRef ref{};
  EXPECT_EQ(d.path_brush(nullptr, &ref, 1), ERR_WRONGUSAGE);
  qvDrawingPens pens{7, 7, 7, 7, 7, 7};
  d.drawing_pens(&pens);
  EXPECT_EQ(pens.pen, 7);
  EXPECT_EQ(pens.bullet_pen, 7);
  EXPECT_EQ(d.delay(nullptr, 0), 0);
}

}  // namespace
