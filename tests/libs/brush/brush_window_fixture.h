// A display window under the test X server with the graphics and brush
// libraries registered beside the display library.
#pragma once

#include "../../display/display_window_fixture.h"
#include "libs/brush/brush.h"
#include "libs/brush/lib_brush.h"
#include "libs/graphics/lib_graphics.h"

class qvBrushWindowTest : public qvDisplayWindowTest {
 protected:
  void SetUp() override {
    qvDisplayWindowTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(cc.add_library(graphics_register), 0);
    ASSERT_EQ(cc.add_library(brush_register), 0);
  }
  void TearDown() override {
    if (started) {
      brush_free_all(cc.state());
      graphics_free_all(cc.state());
      brush_reset();
    }
    qvDisplayWindowTest::TearDown();
  }
};
