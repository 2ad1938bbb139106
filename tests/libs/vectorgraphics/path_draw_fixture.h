// DrawPath on display 1 (640 x 480, black, not opened) with the draw and
// vectorgraphics libraries registered, the fill style plain colour and path 1
// started: pixels read back from its picture buffer.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "libs/brush/brush_fixture.h"
#include "libs/draw/lib_draw.h"
#include "libs/vectorgraphics/lib_vectorgraphics.h"
#include "shapes/draw_style.h"
#include "text/fonts/font_tt.h"

class qvPathDrawTest : public qvBrushTestOf<> {
 protected:
  void SetUp() override {
    qvBrushTestOf<>::SetUp();
    ASSERT_EQ(font_tt_init(), 0);
    ASSERT_EQ(libs.add(cc, {"draw", "vectorgraphics"}), 0);
    ASSERT_EQ(cc.call("SetFillStyle", FILLCOLOR).code, 0);
    ASSERT_EQ(cc.call("StartPath", 1).code, 0);
  }
  void TearDown() override {
    libs.free_all();
    font_tt_done();
    qvBrushTestOf<>::TearDown();
  }
  // Pixels of any colour but black.
  int drawn() { return 640 * 480 - count(0, 0, 0, 639, 479); }
  // The picture's pixels, cleared to black after reading.
  static std::vector<uint32_t> take(qvDisplay *d) {
    std::vector<uint32_t> pixels;
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x) {
        pixels.push_back(bmp_read_pixel(d->pic.rgb, x, y, false) & 0xFFFFFF);
        bmp_write_pixel(d->pic.rgb, x, y, 0, false);
      }
    return pixels;
  }
  void clear() {
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x) bmp_write_pixel(d->pic.rgb, x, y, 0, false);
  }
};
