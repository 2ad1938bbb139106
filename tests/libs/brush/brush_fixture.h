// A VM with the display, picture, graphics and brush libraries registered
// and display 1 (640 x 480, not opened) current; every list cleared after
// each case. Brushes are read back through their records. The base is the
// test class underneath (the fake display adapter's, for hardware cases).
#pragma once

#include <gtest/gtest.h>

#include "command_call.h"
#include "display/display_services.h"
#include "display/pictures/bgpic.h"
#include "display/window/bgpic_select.h"
#include "display/window/display.h"
#include "display/window/display_object.h"
#include "display/window/draw_image.h"
#include "gfx/kernels/blit.h"
#include "gfx/store/gfx_state.h"
#include "libs/bgpic/lib_bgpic.h"
#include "libs/brush/brush.h"
#include "libs/brush/lib_brush.h"
#include "libs/display/lib_display.h"
#include "libs/graphics/lib_graphics.h"
#include "runtime/registry/registry.h"
#include "support/library_stack.h"

template <class Base = ::testing::Test>
class qvBrushTestOf : public Base {
 protected:
  void SetUp() override {
    Base::SetUp();
    ASSERT_EQ(libs.add(cc, {"display", "bgpic", "graphics", "brush"}), 0);
    ASSERT_EQ(cc.call("CreateDisplay", 1).code, 0);
    ASSERT_EQ(cc.call("SelectDisplay", 1).code, 0);
    disp_find(qvObjectRef{1, nullptr}, &d);
    ASSERT_NE(d, nullptr);
  }
  void TearDown() override {
    libs.free_all();
    disp_reset();
    bgpic_reset();
    brush_reset();
    gfx_reset_state();
    disp_services_reset();
    rt_reset_registries();
    Base::TearDown();
  }

  static qvBrush *brush(int32_t id) {
    qvBrush *b = nullptr;
    brush_get(qvObjectRef{id, nullptr}, OBJGET_HARDWARE | OBJGET_DETACHED, &b);
    return b;
  }
  // The display's picture buffer, and the pixels of a colour inside a
  // rectangle of it.
  uint32_t at(int x, int y) { return bmp_read_pixel(d->pic.rgb, x, y, false) & 0xFFFFFF; }
  int count(uint32_t colour, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) n += at(x, y) == colour ? 1 : 0;
    return n;
  }
  static uint32_t pixel(int32_t id, int x, int y) {
    return bmp_read_pixel(brush(id)->image.rgb, x, y, false) & 0xFFFFFF;
  }
  // A brush of one colour.
  void make(int32_t id, int width, int height, uint32_t colour) {
    ASSERT_EQ(cc.call("CreateBrush", id, width, height, colour).code, 0);
  }
  // A palette brush filled with the pen; pen n has colour n.
  void make_palette(int32_t id, int width, int height, int pen, int32_t depth = 8) {
    uint32_t palette[256];
    for (uint32_t i = 0; i < 256; ++i) palette[i] = i;
    qvBrushSpec spec{};
    spec.width = width;
    spec.height = height;
    spec.fill = static_cast<uint32_t>(pen);
    spec.transparent = BRUSH_NO_TRANSPARENT;
    spec.depth = depth;
    spec.palette = palette;
    qvObjectRef ref{id, nullptr};
    ASSERT_EQ(brush_create(&ref, spec), 0);
  }

  qvCommandCall cc;
  qvLibraryStack libs;
  qvDisplay *d = nullptr;
};

using qvBrushTest = qvBrushTestOf<>;
