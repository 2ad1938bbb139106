// The backfill display behind a fake full screen, made from a brush under
// the test X server: a picture backfill with "scalepicture" shows the brush
// scaled to the monitor, and the brush a texture or picture backfill makes
// goes with the display.
#include "display/window/display_backfill.h"
#include "brush_window_fixture.h"

#include <utility>
#include <vector>

namespace {

// The backfill covers every other test's windows on the shared server:
// full screens wait for each other as input and read-backs do.
using BackfillWindow = qvInputLocked<qvBrushWindowTest>;

int count_brushes() {
  auto brushes = rt_objects(brush_first());
  return static_cast<int>(std::distance(brushes.begin(), brushes.end()));
}

// Brush 1: two by two pixels, one colour a quadrant.
constexpr uint32_t kQuadrants[2][2] = {{0xFF0000, 0x00FF00}, {0x0000FF, 0xFFFF00}};

void make_quadrant_brush(qvCommandCall &cc) {
  ASSERT_EQ(cc.call("CreateBrush", 1, 2, 2, kQuadrants[0][0]).code, 0);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) ASSERT_EQ(cc.call("WriteBrushPixel", 1, x, y, kQuadrants[y][x]).code, 0);
}

TEST_F(BackfillWindow, ScalePictureShowsTheBrushScaledToTheMonitor) {
  make_quadrant_brush(cc);
  ASSERT_EQ(create(1, qvCallTable{{"title", "qv-backfill-pic"},
                                  {"width", 320},
                                  {"height", 240},
                                  {"mode", "fakefullscreen"},
                                  {"backfill", qvCallTable{{"type", "picture"}, {"brush", 1}, {"scalepicture", 1}}}}),
            0);
  ASSERT_EQ(cc.call("OpenDisplay", 1).code, 0);
  qvDisplay *behind = disp_backfill_of(display(1));
  ASSERT_NE(behind, nullptr);
  const int screen_w = DisplayWidth(inspector_, DefaultScreen(inspector_));
  const int screen_h = DisplayHeight(inspector_, DefaultScreen(inspector_));
  Window back = 0;
  ASSERT_TRUE(pump_until([&] { return (back = find_window(behind->x11.title)) != 0; }));
  ASSERT_TRUE(pump_until([&] { return attributes(back).width == screen_w; }));
  EXPECT_EQ(attributes(back).height, screen_h);
  // The backfill shows what ScaleBrush makes of the brush at the monitor's
  // size: read along the first row and column and around the middle, away
  // from the display itself.
  ASSERT_EQ(cc.call("CopyBrush", 1, 2).code, 0);
  ASSERT_EQ(cc.call("ScaleBrush", 2, screen_w, screen_h).code, 0);
  auto expected = [&](int x, int y) {
    return static_cast<unsigned long>(cc.call("ReadBrushPixel", 2, x, y).num(0)) & 0xFFFFFF;
  };
  ASSERT_TRUE(pump_until([&] { return pixel_at(back, 0, 0) == expected(0, 0); }));
  std::vector<std::pair<int, int>> points;
  for (int x = 0; x < screen_w; x += 31) points.push_back({x, 0});
  for (int y = 0; y < screen_h; y += 29) points.push_back({0, y});
  for (int x = screen_w / 2 - 4; x <= screen_w / 2 + 4; ++x) points.push_back({x, screen_h - 1});
  for (int y = screen_h / 2 - 4; y <= screen_h / 2 + 4; ++y) points.push_back({screen_w - 1, y});
  for (const auto &[x, y] : points) EXPECT_EQ(pixel_at(back, x, y), expected(x, y)) << x << "," << y;
  // The four colours all show.
  EXPECT_EQ(pixel_at(back, 0, 0), kQuadrants[0][0]);
  EXPECT_EQ(pixel_at(back, screen_w - 1, 0), kQuadrants[0][1]);
  EXPECT_EQ(pixel_at(back, 0, screen_h - 1), kQuadrants[1][0]);
  EXPECT_EQ(pixel_at(back, screen_w - 1, screen_h - 1), kQuadrants[1][1]);
}

TEST_F(BackfillWindow, TheBrushOfATextureOrPictureBackfillIsFreedWithTheDisplay) {
  make_quadrant_brush(cc);
  int32_t id = 2;
  for (const char *type : {"texture", "picture"}) {
    SCOPED_TRACE(type);
    const int brushes = count_brushes();
    ASSERT_EQ(
        create(id,
               qvCallTable{{"title", "qv-backfill-brush"}, {"width", 100}, {"height", 80}, {"mode", "fakefullscreen"}}),
        0);
    // OpenDisplay's options bring their own backfill.
    ASSERT_EQ(cc.call("OpenDisplay", id,
                      qvCallTable{{"noselect", 1}, {"backfill", qvCallTable{{"type", type}, {"brush", 1}}}})
                  .code,
              0);
    const qvDisplay *d = display(id);
    ASSERT_NE(d->backfill_brush.handle, nullptr);
    EXPECT_EQ(count_brushes(), brushes + 1);
    ASSERT_EQ(cc.call("CloseDisplay", id).code, 0);
    EXPECT_EQ(d->backfill_brush.handle, nullptr);
    EXPECT_EQ(count_brushes(), brushes);
    ASSERT_EQ(cc.call("FreeDisplay", id++).code, 0);
  }
}

}  // namespace
