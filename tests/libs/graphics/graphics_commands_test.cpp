// The colour, pacing and refresh commands of the graphics library.
#include <cstdlib>

#include "graphics_fixture.h"
#include "platform/x11/x11_driver.h"
#include "quorvanta/error_codes.h"

namespace {

using qvGraphicsCommands = qvGraphicsTest;

// Calls the colour, rectangle, frame limit and refresh commands and compares results, error codes
// and the state they leave behind. Colour cases run from a table through one loop, while the
// random and real colour tests first steer what the command depends on: the drand48 seed and the
// host's pixel format. The refresh test sets the display's autoscale fields directly to reach the
// batching path. In the table, RGB(300, 0, 0) is 300 * 65536 = 19660800, or 0x012C0000, so Red
// reads 0x2C = 44 from it.
TEST_F(qvGraphicsCommands, ColourArithmetic) {
  struct Case {
    const char *command;
    std::vector<qvCallValue> args;
    double result;
  };
  const Case cases[] = {
      {"RGB", {300, 0, 0}, 19660800},  // no clamping: 300 spills into the alpha byte
      {"Red", {19660800}, 44},
      {"Green", {0x123456}, 0x34},
      {"Blue", {0xFF123456u}, 0x56},
      {"ARGB", {0x80, 0x123456}, 0x80123456u},
      {"MixRGB", {0xFF0000, 0x0000FF, 128}, 0x7F007F},
  };
  for (const Case &c : cases) {
    qvCallResult r = cc.call_values(c.command, c.args);
    ASSERT_EQ(r.code, 0) << c.command;
    EXPECT_EQ(r.num(0), c.result) << c.command;
  }
  // The mix level runs from 0 to 255; the values just outside either end are refused.
  EXPECT_EQ(cc.call("MixRGB", 0xFF0000, 0x0000FF, 256).code, ERR_WRONGUSAGE);
  EXPECT_EQ(cc.call("MixRGB", 0xFF0000, 0x0000FF, -1).code, ERR_WRONGUSAGE);
  EXPECT_EQ(cc.call("DumpVideoTime").num(0), -1);
}

TEST_F(qvGraphicsCommands, IntersectionOfRectangles) {
  qvCallResult apart = cc.call("Intersection", 0, 0, 10, 10, 20, 20, 5, 5);
  ASSERT_EQ(apart.size(), 4u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(apart.num(i), 0);
  // The shared area starts at the larger left and top, (5, 6), and ends at the smaller right and
  // bottom, (10, 10), which leaves 5 x 4.
  qvCallResult overlap = cc.call("Intersection", 0, 0, 10, 10, 5, 6, 10, 10);
  EXPECT_EQ(overlap.num(0), 5);
  EXPECT_EQ(overlap.num(1), 6);
  EXPECT_EQ(overlap.num(2), 5);
  EXPECT_EQ(overlap.num(3), 4);
  // Touching edges do not overlap.
  EXPECT_EQ(cc.call("Intersection", 0, 0, 10, 10, 10, 0, 5, 5).num(2), 0);
}

TEST_F(qvGraphicsCommands, RandomColoursComeFromTheTableWidened) {
  // Entries of the table at known places, each channel widened by 17.
  const std::pair<int, uint32_t> known[] = {{0, 0xCCCCCC}, {1, 0x000000}, {2, 0xFFFFFF},
                                            {3, 0x888888}, {4, 0xAA2200}, {245, 0xCC00FF}};
  for (const auto &[index, colour] : known) {
    // A seed whose first draw picks this index.
    long seed = 1;
    // drand48 returns values from 0 up to but not including 1, so the product cut to int is 0 to
    // 245, one index per table entry.
    for (;; ++seed) {
      srand48(seed);
      if (static_cast<int>(drand48() * 246) == index) break;
    }
    // The search used up the first draw, so the seed is set again for the command to get that same
    // draw.
    srand48(seed);
    EXPECT_EQ(cc.call("GetRandomColor").num(0), colour) << index;
  }
}

TEST_F(qvGraphicsCommands, RealColourFollowsTheHostDepth) {
  // The driver is a global, so its format is restored at the end for other tests.
  const int32_t saved = x11_driver.display_pixel_format;
  x11_driver.display_pixel_format = X11_FORMAT_NONE;
  EXPECT_EQ(cc.call("GetRealColor", 0xFFFFFF).num(0), 0xFFFFFF);
  x11_driver.display_pixel_format = X11_FORMAT_RGB565;
  // The 5, 6 and 5 bits kept turn 0xFF into 0xF8, 0xFC and 0xF8; the lost low bits come back as
  // zeros.
  EXPECT_EQ(cc.call("GetRealColor", 0xFFFFFF).num(0), 0xF8FCF8);
  x11_driver.display_pixel_format = saved;
}

TEST_F(qvGraphicsCommands, FrameLimitAndVWaitSwitch) {
  ASSERT_EQ(cc.call("SetFPSLimit", -5).code, 0);
  // A negative limit is accepted and reads back as 60.
  EXPECT_EQ(cc.call("GetFPSLimit").num(0), 60);
  ASSERT_EQ(cc.call("SetFPSLimit", 50).code, 0);
  EXPECT_EQ(cc.call("GetFPSLimit").num(0), 50);
  ASSERT_EQ(cc.call("DisableVWait").code, 0);
  EXPECT_EQ(gfx_state().vwait_off, 1);
  // With waiting switched off the command still succeeds.
  ASSERT_EQ(cc.call("VWait").code, 0);
  ASSERT_EQ(cc.call("EnableVWait").code, 0);
  EXPECT_EQ(gfx_state().vwait_off, 0);
}

TEST_F(qvGraphicsCommands, RefreshBatchingOnlyWhereTheWholeBufferIsPresented) {
  // A plain display: both calls do nothing.
  ASSERT_EQ(cc.call("BeginRefresh").code, 0);
  ASSERT_EQ(cc.call("BeginRefresh").code, 0);
  EXPECT_EQ(d->refresh_mode, 0);
  // Autoscaled: the second call is refused until EndRefresh.
  d->scale_flags.autoscale = 1;
  d->scale_width = 1280;
  d->scale_height = 960;
  ASSERT_EQ(cc.call("BeginRefresh").code, 0);
  EXPECT_EQ(d->refresh_mode, 1);
  // The mode does not nest, and the refused call leaves one EndRefresh enough to end it.
  EXPECT_EQ(cc.call("BeginRefresh").code, ERR_WRONGUSAGE);
  ASSERT_EQ(cc.call("EndRefresh").code, 0);
  EXPECT_EQ(d->refresh_mode, 0);
  d->scale_flags.autoscale = 0;
  // Forced on a plain display.
  ASSERT_EQ(cc.call("BeginRefresh", 1).code, 0);
  EXPECT_EQ(d->refresh_mode, 1);
  ASSERT_EQ(cc.call("EndRefresh").code, 0);
}

}  // namespace
