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
    ASSERT_EQ(libs.add(cc, {"graphics", "brush"}), 0);
  }
  void TearDown() override {
    if (started) {
      libs.free_all();
      brush_reset();
    }
    qvDisplayWindowTest::TearDown();
  }
};

inline constexpr int kSnapDisplay = 1;  // the display the snapshot cases open
