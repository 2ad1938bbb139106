// The gradient cursor's colours at 16.16 positions under each spread mode,
// and the renderer's positions and pixels for the three styles.
#include "gfx/kernels/gradient.h"

#include <gtest/gtest.h>

#include <vector>

#include "gfx/store/gfx_formats.h"
#include "gfx/store/gfx_plain.h"

namespace {

// Checks gradient colours at two levels. The cursor tests feed hand-made stops into a cursor and
// look up one position at a time, often several times on the same cursor, so its remembered state
// is exercised along with the colours. The render tests build a whole gradient, then compare
// either the 16.16 positions of one row or the finished pixels, where 0 is the start and 65536 the
// end. Expected values follow from sampling at pixel centres and truncating each channel.
qvGradientCursorStop stop(int32_t position, uint32_t colour) {
  // Multiplying by 257 repeats the byte in both halves of 16 bits, so 0x12 becomes 0x1212 and 0xFF
  // becomes 0xFFFF, the full range.
  return {position, static_cast<uint16_t>(((colour >> 16) & 0xFF) * 257),
          static_cast<uint16_t>(((colour >> 8) & 0xFF) * 257), static_cast<uint16_t>((colour & 0xFF) * 257)};
}

// The cursor points into the caller's vector, so the vector must outlive it and must not be
// resized meanwhile; never pass a temporary.
qvGradientCursor cursor_of(const std::vector<qvGradientCursorStop> &stops, int spread) {
  qvGradientCursor c{};
  c.stops = stops.data();
  c.stop_count = static_cast<int32_t>(stops.size());
  c.spread = spread;
  c.reset = 1;
  return c;
}

// The style is written after bgpic_init_gradient, so the requested value stands whatever that call
// leaves in the field. The colours are already in place when it runs.
qvGradient gradient_of(int32_t style, uint32_t start, uint32_t end) {
  qvGradient g{};
  g.startcolor = start;
  g.endcolor = end;
  bgpic_init_gradient(&g, 0);
  g.style = style;
  return g;
}

// The vector holds one zeroed entry per column, so a false return is reported while the caller can
// still index the row.
std::vector<int32_t> positions(const qvGradient &g, int width, int height, int row) {
  std::vector<int32_t> t(static_cast<size_t>(width));
  EXPECT_TRUE(gfx_gradient_positions(g, width, height, row, t.data()));
  return t;
}

// Rows are packed, with the pitch equal to the width. The fill's nonzero top byte makes a pixel
// the renderer skipped differ from the expected colours, whose top byte is 0.
std::vector<uint32_t> render32(const qvGradient &g, int width, int height, uint32_t fill = 0xDEADBEEF) {
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * height, fill);
  gfx_render_gradient(pixels.data(), 4, PIXFMT_ARGB32, 0, 0, width, height, width, g);
  return pixels;
}

const std::vector<qvGradientCursorStop> kBlackWhite = {stop(0, 0x000000), stop(0x10000, 0xFFFFFF)};

TEST(GradientCursor, HalfwayBetweenBlackAndWhiteIsSevenF) {
  qvGradientCursor c = cursor_of(kBlackWhite, GRADIENT_SPREAD_PAD);
  // Half of 255 is 127.5, so 0x7F rather than 0x80 pins truncation.
  EXPECT_EQ(gfx_gradient_color32(&c, 0x8000), 0x7F7F7Fu);
  EXPECT_EQ(c.step, 256);
  EXPECT_EQ(gfx_gradient_color16(&c, 0x8000), gfx_rgb565_pack({0x7F, 0x7F, 0x7F}));
  // This steps back below the previous position on the same cursor, so lookups may not rely on
  // rising positions.
  EXPECT_EQ(gfx_gradient_color32(&c, 0), 0x000000u);
  EXPECT_EQ(gfx_gradient_color32(&c, 0x10000), 0xFFFFFFu);
}

TEST(GradientCursor, PadWithOneStopIsThatColourEverywhere) {
  const std::vector<qvGradientCursorStop> one = {stop(0x8000, 0x123456)};
  qvGradientCursor c = cursor_of(one, GRADIENT_SPREAD_PAD);
  // The extremes are here because subtracting the stop's position from INT32_MIN would overflow 32
  // bits.
  for (int32_t t : {INT32_MIN, -5, 0, 0x7FFF, 0x8000, 0x8001, 0x10000, INT32_MAX})
    EXPECT_EQ(gfx_gradient_color32(&c, t), 0x123456u) << t;
}

TEST(GradientCursor, SpreadModesOutsideTheStops) {
  const std::vector<qvGradientCursorStop> inner = {stop(0x4000, 0x0000FF), stop(0xC000, 0xFF0000)};
  struct Case {
    int spread;
    int32_t position;
    uint32_t expected;
  };
  qvGradientCursor probe = cursor_of(kBlackWhite, GRADIENT_SPREAD_PAD);
  const uint32_t at_c000 = gfx_gradient_color32(&probe, 0xC000);
  // With a period of 0x10000, -0x4000 repeats to 0xC000. Under reflect, 0x14000 is 0x4000 into an
  // odd period and mirrors to 0x10000 - 0x4000 = 0xC000, while 0x10000 itself mirrors to the far
  // end, white.
  const Case cases[] = {
      // Repeat and reflect fold into one period; reflect mirrors odd periods.
      {GRADIENT_SPREAD_REPEAT, 0x18000, 0x7F7F7F},  {GRADIENT_SPREAD_REPEAT, -0x4000, at_c000},
      {GRADIENT_SPREAD_REFLECT, 0x18000, 0x7F7F7F}, {GRADIENT_SPREAD_REFLECT, 0x14000, at_c000},
      {GRADIENT_SPREAD_REFLECT, 0x20000, 0x000000}, {GRADIENT_SPREAD_REFLECT, 0x10000, 0xFFFFFF},
  };
  for (const Case &c : cases) {
    qvGradientCursor cursor = cursor_of(kBlackWhite, c.spread);
    EXPECT_EQ(gfx_gradient_color32(&cursor, c.position), c.expected) << c.spread << " " << c.position;
  }
  // Without a spread mode the outside is black; pad keeps the end colours.
  qvGradientCursor none = cursor_of(inner, 0);
  EXPECT_EQ(gfx_gradient_color32(&none, 0x1000), 0u);
  EXPECT_EQ(gfx_gradient_color32(&none, 0xF000), 0u);
  qvGradientCursor pad = cursor_of(inner, GRADIENT_SPREAD_PAD);
  EXPECT_EQ(gfx_gradient_color32(&pad, 0x1000), 0x0000FFu);
  EXPECT_EQ(gfx_gradient_color32(&pad, 0xF000), 0xFF0000u);
  // Repeat runs from the last stop into the next period's first.
  qvGradientCursor repeat = cursor_of(inner, GRADIENT_SPREAD_REPEAT);
  // The next period's first stop is at 0x14000, so the span from 0xC000 is 0x8000 wide and 0x10000
  // is its middle: half red, half blue.
  EXPECT_EQ(gfx_gradient_color32(&repeat, 0x10000), 0x7F007Fu);
  // Reflect keeps the end stop's colour out to the mirror line.
  qvGradientCursor reflect = cursor_of(inner, GRADIENT_SPREAD_REFLECT);
  EXPECT_EQ(gfx_gradient_color32(&reflect, 0xF000), 0xFF0000u);
  // 0x11000 folds back to 0xF000, which lies beyond the last stop at 0xC000, so both sides of the
  // mirror line agree.
  EXPECT_EQ(gfx_gradient_color32(&reflect, 0x11000), 0xFF0000u);
  EXPECT_EQ(gfx_gradient_color32(&reflect, 0x1000), 0x0000FFu);
}

TEST(GradientCursor, StopsSharingAPositionGiveTheLaterColourFromThere) {
  const std::vector<qvGradientCursorStop> stops = {stop(0, 0x000000), stop(0x8000, 0xFF0000), stop(0x8000, 0x0000FF),
                                                   stop(0x10000, 0x0000FF)};
  qvGradientCursor c = cursor_of(stops, GRADIENT_SPREAD_PAD);
  EXPECT_EQ(gfx_gradient_color32(&c, 0x8000), 0x0000FFu);
  // One position lower still belongs to the black-to-red span: 255 x 0x7FFF / 0x8000 is 254.99,
  // truncated to 0xFE. No blue may leak in from the later stop.
  EXPECT_EQ(gfx_gradient_color32(&c, 0x7FFF) & 0xFF00FFu, 0xFE0000u);
}

TEST(GradientCursor, StopsOutOfOrderStillGiveAStopColour) {
  const std::vector<qvGradientCursorStop> falling = {stop(0x8000, 0xFF0000), stop(0x3333, 0x00FF00)};
  qvGradientCursor c = cursor_of(falling, GRADIENT_SPREAD_PAD);
  EXPECT_EQ(gfx_gradient_color32(&c, 0x1000), 0xFF0000u);
  EXPECT_EQ(gfx_gradient_color32(&c, 0x9000), 0x00FF00u);
  // 0x4000 lies between the two stop positions, yet plain green is expected and not a mix. The
  // three lookups share one cursor, so keep their order.
  EXPECT_EQ(gfx_gradient_color32(&c, 0x4000), 0x00FF00u);
}

TEST(GradientRender, LinearAtAngleZeroOverOneByTwo) {
  const qvGradient g = gradient_of(GRADIENT_LINEAR, 0x000000, 0xFFFFFF);
  // Positions are taken at pixel centres: row 0 is at 0.5 / 2 = 0.25, or 16384, and row 1 at 0.75,
  // or 49152. A quarter of 255 is 63.75, truncated to 0x3F.
  EXPECT_EQ(positions(g, 1, 2, 0)[0], 16384);
  EXPECT_EQ(positions(g, 1, 2, 1)[0], 49152);
  EXPECT_EQ(render32(g, 1, 2), (std::vector<uint32_t>{0x3F3F3F, 0xBFBFBF}));
}

TEST(GradientRender, LinearAngleTable) {
  // Each right angle runs from one edge to the opposite one; the corner
  // angles from one corner to the other.
  struct Case {
    int32_t angle;
    int x_first, y_first, x_last, y_last;  // pixel of the lowest and of the highest position
  };
  // Angle 0 runs downwards and 90 to the right. The entries for -90 and 450 repeat those for 270
  // and 90, so angles outside one turn must wrap.
  const Case cases[] = {{0, 0, 0, 0, 3},  {90, 0, 0, 3, 0},  {180, 0, 3, 0, 0}, {270, 3, 0, 0, 0}, {-90, 3, 0, 0, 0},
                        {45, 0, 0, 3, 3}, {135, 0, 3, 3, 0}, {225, 3, 3, 0, 0}, {315, 3, 0, 0, 3}, {450, 0, 0, 3, 0}};
  for (const Case &c : cases) {
    qvGradient g = gradient_of(GRADIENT_LINEAR, 0, 0xFFFFFF);
    g.angle = c.angle;
    const std::vector<uint32_t> p = render32(g, 4, 4);
    // Over four pixels the end centres sit at 1/8 and 7/8, giving about 0x1F and 0xDF. The limits
    // leave room for rounding but exclude the next pixel, at 3/8 or 5/8.
    EXPECT_LT(p[c.y_first * 4 + c.x_first] & 0xFF, 0x30u) << c.angle;
    EXPECT_GT(p[c.y_last * 4 + c.x_last] & 0xFF, 0xD0u) << c.angle;
  }
  qvGradient minus = gradient_of(GRADIENT_LINEAR, 0x102030, 0xF0E0D0), plus = minus;
  minus.angle = -90;
  plus.angle = 270;
  EXPECT_EQ(render32(minus, 7, 5), render32(plus, 7, 5));
}

TEST(GradientRender, OtherStylesAndPixelSizesLeaveTheBuffer) {
  // None of these numbers may become a drawn style without changing this list.
  for (int32_t style : {0, 1, 5, -1}) {
    const qvGradient g = gradient_of(style, 0, 0xFFFFFF);
    EXPECT_EQ(render32(g, 3, 3, 0x11223344), std::vector<uint32_t>(9, 0x11223344)) << style;
  }
  // Nine pixels of three bytes. The style is a drawn one, so only the pixel size can keep the
  // buffer unchanged.
  std::vector<uint8_t> bytes(27, 0x5A);
  gfx_render_gradient(bytes.data(), 3, PIXFMT_RGB24, 0, 0, 3, 3, 3, gradient_of(GRADIENT_LINEAR, 0, 0xFFFFFF));
  EXPECT_EQ(bytes, std::vector<uint8_t>(27, 0x5A));
}

TEST(GradientRender, RadialCentreAndCorners) {
  const qvGradient g = gradient_of(GRADIENT_RADIAL, 0, 0xFFFFFF);
  for (int row : {49, 50}) {
    const std::vector<int32_t> t = positions(g, 100, 100, row);
    // The centre falls between pixels 49 and 50, so these four lie 0.707 from it. The radius
    // reaches the corner at 70.71, and 65536 x 0.707 / 70.71 is 655.
    EXPECT_EQ(t[49], 655);
    EXPECT_EQ(t[50], 655);
  }
  for (int row : {0, 99}) {
    const std::vector<int32_t> t = positions(g, 100, 100, row);
    for (int x : {0, 99}) {
      EXPECT_LT(t[x], 65536);
      EXPECT_GT(t[x], 65536 * 98 / 100);
    }
  }
  // A border shrinks the circle: the corners pad with the end colour.
  qvGradient bordered = g;
  bordered.border = 1.0;
  // Positions are not clamped to 65536; padding happens when the colour is looked up.
  EXPECT_GT(positions(bordered, 100, 100, 0)[0], 65536);
  EXPECT_EQ(render32(bordered, 100, 100)[0], 0xFFFFFFu);
}

TEST(GradientRender, ConicalRunsEndStartEndAroundTheCentre) {
  qvGradient g = gradient_of(GRADIENT_CONICAL, 0xFF0000, 0x0000FF);
  // An odd size puts the centre of pixel (50, 50) exactly on the image's centre, so row 50 and
  // column 50 lie on the axes.
  const std::vector<uint32_t> p = render32(g, 101, 101);
  auto at = [&](int x, int y) { return p[static_cast<size_t>(y) * 101 + x]; };
  EXPECT_EQ(at(0, 50), 0xFF0000u);   // half a turn from the seam: start
  EXPECT_LT(at(100, 49) >> 16, 8u);  // beside the seam, both sides: end
  EXPECT_LT(at(100, 51) >> 16, 8u);
  EXPECT_EQ(at(50, 0), at(50, 100));  // a quarter turn either way: halfway
  EXPECT_EQ(at(50, 0), 0x7F007Fu);
  // The angle turns the seam: at 180 the start lies to the right.
  g.angle = 180;
  const std::vector<uint32_t> turned = render32(g, 101, 101);
  EXPECT_EQ(turned[50 * 101 + 100], 0xFF0000u);
}

TEST(GradientRender, SixteenBitFormatsAndOffsets) {
  const qvGradient g = gradient_of(GRADIENT_LINEAR, 0x000000, 0xFFFFFF);
  std::vector<uint16_t> px(3 * 2, 0xAAAA);
  // The pitch counts pixels, so the second row's pixel is at 1 * 3 + 1 = 4. The colours match a 1
  // x 2 image because positions count from the rectangle's corner, not the buffer's.
  gfx_render_gradient(px.data(), 2, PIXFMT_RGB565, 1, 0, 1, 2, 3, g);
  EXPECT_EQ(px[0], 0xAAAA);
  EXPECT_EQ(px[1], gfx_rgb565_pack({0x3F, 0x3F, 0x3F}));
  EXPECT_EQ(px[4], gfx_rgb565_pack({0xBF, 0xBF, 0xBF}));
  EXPECT_EQ(px[2], 0xAAAA);
  std::vector<uint16_t> bgr(2);
  gfx_render_gradient(bgr.data(), 2, PIXFMT_BGR565, 0, 0, 1, 2, 1, g);
  EXPECT_EQ(bgr[0], gfx_rgb565_to_format16(PIXFMT_BGR565, px[1]));
  std::vector<uint32_t> rgba(2);
  gfx_render_gradient(rgba.data(), 4, PIXFMT_RGBA32, 0, 0, 1, 2, 1, g);
  EXPECT_EQ(rgba[1], gfx_argb_from_internal32(PIXFMT_RGBA32, 0xBFBFBF));
}

TEST(GradientRender, StopsReplaceStartAndEnd) {
  qvGradient g = gradient_of(GRADIENT_LINEAR, 0x111111, 0x222222);
  g.angle = 90;
  g.stop_count = 3;
  g.stops[0] = {0xFF0000, 0.0};
  g.stops[1] = {0x00FF00, 0.5};
  g.stops[2] = {0x0000FF, 1.0};
  // The centres are at 1/8, 3/8, 5/8 and 7/8. The first is a quarter of the way from red to green,
  // so red is about 0xBF and blue 0; the start colour 0x111111 would leave blue nonzero.
  const std::vector<uint32_t> p = render32(g, 4, 1);
  EXPECT_EQ(p[0] & 0xFF, 0u);
  EXPECT_GT(p[0] >> 16, 0x80u);
  EXPECT_GT(p[3] & 0xFF, 0x80u);
  EXPECT_EQ(p[3] >> 16, 0u);
}

TEST(GradientRender, RepeatedRowsMatchThePlainLoop) {
  // Rows written once and repeated (linear gradients at right angles) give
  // what computing every pixel gives, in both pixel sizes and with offsets.
  for (int32_t angle : {0, 90, 180, 270, -90, 30, 360}) {
    for (int format : {PIXFMT_ARGB32, PIXFMT_RGBA32, PIXFMT_RGB565, PIXFMT_BGR555}) {
      qvGradient g = gradient_of(GRADIENT_LINEAR, 0x102030, 0xF0E0D0);
      g.angle = angle;
      const int bytes = gfx_format_bytes(format), pitch = 41;
      // The rectangle leaves a margin on each side of the 41 x 23 buffer. Comparing whole buffers
      // therefore also catches writes outside the rectangle.
      std::vector<uint8_t> tuned(static_cast<size_t>(pitch) * 23 * bytes, 0x5A), plain = tuned;
      gfx_render_gradient(tuned.data(), bytes, format, 3, 2, 37, 19, pitch, g);
      gfx_render_gradient_plain(plain.data(), bytes, format, 3, 2, 37, 19, pitch, g);
      EXPECT_EQ(tuned, plain) << angle << " " << format;
    }
  }
}

}  // namespace
