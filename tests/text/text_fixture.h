// A VM with the display, picture, string and text libraries registered, the
// font engine started and display 1 (640 x 480, never opened) current;
// everything is put back after each case.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "command_call.h"
#include "display/pictures/bgpic.h"
#include "display/window/display.h"
#include "gfx/store/gfx_state.h"
#include "libs/bgpic/lib_bgpic.h"
#include "libs/display/lib_display.h"
#include "libs/string/lib_string.h"
#include "libs/text/lib_text.h"
#include "runtime/registry/registry.h"
#include "runtime/text/charset.h"
#include "support/library_stack.h"
#include "text/layout/text_state.h"

class qvTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(libs.add(cc, {"display", "bgpic", "string", "text"}), 0);
    ASSERT_EQ(text_init_font_engine(), 0);
    ASSERT_EQ(cc.call("CreateDisplay", 1).code, 0);
    ASSERT_EQ(cc.call("SelectDisplay", 1).code, 0);
    disp_find(qvObjectRef{1, nullptr}, &d);
    ASSERT_NE(d, nullptr);
  }
  void TearDown() override {
    libs.free_all();
    disp_reset();
    bgpic_reset();
    gfx_reset_state();
    rt_reset_registries();
    rt_set_text_encoding(-1);
    rt_set_string_encoding(-1);
    strlib_reset_state();
  }

  // The pixels of a 640-wide picture within the box of its lit pixels,
  // with the box's size: the same drawing wherever it lies.
  static std::vector<uint32_t> lit_part(const std::vector<uint32_t> &p) {
    int x0 = 640, y0 = 1 << 20, x1 = -1, y1 = -1;
    for (size_t i = 0; i < p.size(); i++)
      if (p[i] != 0) {
        const int x = static_cast<int>(i % 640), y = static_cast<int>(i / 640);
        x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
      }
    std::vector<uint32_t> out{static_cast<uint32_t>(x1 - x0 + 1), static_cast<uint32_t>(y1 - y0 + 1)};
    for (int y = y0; y <= y1; y++)
      for (int x = x0; x <= x1; x++) out.push_back(p[static_cast<size_t>(y) * 640 + x]);
    return out;
  }

  qvCommandCall cc;
  qvLibraryStack libs;
  qvDisplay *d = nullptr;
};
