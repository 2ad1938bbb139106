// A VM with the display, picture and graphics libraries registered and
// display 1 (640 x 480) current; every list cleared after each case.
#pragma once

#include <gtest/gtest.h>

#include "command_call.h"
#include "display/pictures/bgpic.h"
#include "display/window/display.h"
#include "gfx/store/gfx_state.h"
#include "libs/bgpic/lib_bgpic.h"
#include "libs/display/lib_display.h"
#include "libs/graphics/lib_graphics.h"
#include "runtime/registry/registry.h"
#include "support/library_stack.h"

class qvGraphicsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(libs.add(cc, {"display", "bgpic", "graphics"}), 0);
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
  }

  qvCommandCall cc;
  qvLibraryStack libs;
  qvDisplay *d = nullptr;
};
