// The kernels and the X11 driver number the formats alike and convert
// alike wherever both define a conversion: the driver takes the kernels'
// colour-to-pixel conversion through its graphics-core seam.
#include <gtest/gtest.h>

// After GoogleTest: the driver's headers bring Xlib's macros.
#include "gfx/store/gfx_formats.h"
#include "platform/x11/x11_bitmap.h"
#include "platform/x11/x11_driver.h"

#include <cstdint>
#include <vector>

namespace {

std::vector<uint32_t> spread(void) {
  std::vector<uint32_t> colours = {0x00000000, 0xFFFFFFFF, 0x80112233, 0x00FF0000, 0x0000FF00,
                                   0x000000FF, 0x7F808080, 0x01070307, 0xFEF8FCF8};
  uint32_t x = 0x12345678;
  for (int i = 0; i < 200; ++i) {
    x = x * 1664525u + 1013904223u;
    colours.push_back(x);
  }
  return colours;
}

TEST(GfxDriverAgreement, FormatIds) {
  EXPECT_EQ(X11_FORMAT_RGB565, PIXFMT_RGB565);
  EXPECT_EQ(X11_FORMAT_ARGB32, PIXFMT_ARGB32);
  EXPECT_EQ(X11_FORMAT_BGRA32, PIXFMT_BGRA32);
  EXPECT_EQ(X11_FORMAT_RGBA32, PIXFMT_RGBA32);
  for (int format = -1; format <= 16; ++format) EXPECT_EQ(x11_format_bytes(format), gfx_format_bytes(format));
}

TEST(GfxDriverAgreement, ColourToPixel) {
  for (int format = 0; format <= PIXFMT_ABGR32; ++format) {
    for (uint32_t colour : spread()) {
      ASSERT_EQ(gfx_argb_to_pixel(colour, format, false), x11_default_argb_to_pixel(colour, format))
          << "format " << format << " colour " << std::hex << colour;
    }
  }
}

TEST(GfxDriverAgreement, PixelToColour) {
  for (int format : {PIXFMT_RGB565, PIXFMT_ARGB32, PIXFMT_BGRA32, PIXFMT_RGBA32, PIXFMT_ABGR32}) {
    for (uint32_t pixel : spread()) {
      if (format == PIXFMT_RGB565) pixel &= 0xFFFF;
      ASSERT_EQ(gfx_pixel_to_argb(pixel, format, false), x11_pixel_to_argb(pixel, format))
          << "format " << format << " pixel " << std::hex << pixel;
    }
  }
}

}  // namespace
