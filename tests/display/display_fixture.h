// A VM with the display library registered, and the display and picture
// state cleared after every case.
#pragma once

#include <gtest/gtest.h>

#include "command_call.h"
#include "display/bgpic.h"
#include "display/display.h"
#include "display/lib_display.h"

class qvDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(cc.add_library(disp_lib_init), 0);
    ASSERT_EQ(cc.add_library(bgpic_lib_init), 0);
  }
  void TearDown() override {
    disp_lib_cleanup(cc.state());
    bgpic_lib_cleanup(cc.state());
    EXPECT_EQ(bgpic_first(), nullptr);
    disp_reset();
    bgpic_reset();
  }

  // The display of a numeric id, or NULL.
  static qvDisplay *display(int32_t id) {
    qvDisplay *found = nullptr;
    disp_find(qvObjectRef{id, nullptr}, &found);
    return found;
  }
  // Creates display `id` and makes it current.
  void make_current(int32_t id) {
    ASSERT_EQ(cc.call("CreateDisplay", id).code, 0);
    ASSERT_EQ(cc.call("SelectDisplay", id).code, 0);
  }
  static int count_displays() {
    int n = 0;
    for (qvDisplay *d = disp_globals().list; d != nullptr; d = reinterpret_cast<qvDisplay *>(d->header.next)) ++n;
    return n;
  }

  qvCommandCall cc;
};
