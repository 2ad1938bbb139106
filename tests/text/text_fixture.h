// A VM with the display, picture, string and text libraries registered, the
// font engine started and display 1 (640 x 480, never opened) current;
// everything is put back after each case.
#pragma once

#include <gtest/gtest.h>

#include "command_call.h"
#include "display/bgpic.h"
#include "display/display.h"
#include "display/lib_bgpic.h"
#include "display/lib_display.h"
#include "gfx/gfx_state.h"
#include "libs/string/lib_string.h"
#include "runtime/registry/registry.h"
#include "runtime/text/charset.h"
#include "text/lib_text.h"
#include "text/text_state.h"

class qvTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(cc.add_library(disp_lib_init), 0);
    ASSERT_EQ(cc.add_library(bgpic_lib_init), 0);
    ASSERT_EQ(cc.add_library(string_register), 0);
    ASSERT_EQ(cc.add_library(text_register_library), 0);
    ASSERT_EQ(text_init_font_engine(), 0);
    ASSERT_EQ(cc.call("CreateDisplay", 1).code, 0);
    ASSERT_EQ(cc.call("SelectDisplay", 1).code, 0);
    disp_find(qvObjectRef{1, nullptr}, &d);
    ASSERT_NE(d, nullptr);
  }
  void TearDown() override {
    text_cleanup(cc.state());
    disp_lib_cleanup(cc.state());
    bgpic_lib_cleanup(cc.state());
    disp_reset();
    bgpic_reset();
    gfx_reset_state();
    rt_reset_registries();
    rt_set_text_encoding(-1);
    rt_set_string_encoding(-1);
    strlib_reset_state();
  }

  qvCommandCall cc;
  qvDisplay *d = nullptr;
};
