// The Move commands on display 1: what the window shows against a model
// composed here from the noise picture and the objects' images, the
// pictures the move must leave alone, and the frames the engine traced.
#include <gtest/gtest.h>

#include "display/layers/layer.h"
#include "display/pictures/bgpic.h"
#include "move_fixture.h"
#include "quorvanta/error_codes.h"
#include "runtime/errors/error_messages.h"

namespace {

using qvMoveDraw = qvMoveTest;
using Points = std::vector<std::pair<int32_t, int32_t>>;

TEST_F(qvMoveDraw, ABrushMovedWithoutLayersIsDrawnAtTheEndOverARestoredPicture) {
  qvDisplay *d = open();
  ASSERT_NE(d, nullptr);
  qvBrush *b = brush(1, 16, 12);
  const std::vector<uint32_t> picture = plain(d->bgpic->shown->rgb);
  ASSERT_EQ(cc->call("MoveBrush", 1, 0, 0, 100, 0).code, 0);
  Points want;
  for (int32_t x = 10; x <= 100; x += 10) want.emplace_back(x, 0);
  EXPECT_EQ(positions(), want);
  EXPECT_EQ(window_pixels(d), model({{1, 100, 0, 16, 12, true}}));
  EXPECT_EQ(plain(d->bgpic->shown->rgb), picture);
  EXPECT_EQ(locks(b), 0);
  // A diagonal, and an effect that swings past both ends of the path.
  frames().clear();
  ASSERT_EQ(cc->call("MoveBrush", 1, 100, 0, 20, 60, qvCallTable{{"fx", 1}, {"speed", 4}}).code, 0);
  EXPECT_EQ(positions().back(), std::make_pair(20, 60));
  // What the first move left on the display is part of the display's
  // picture now: the second move restores it where it passes.
  EXPECT_EQ(window_pixels(d), model({{1, 100, 0, 16, 12, true}, {1, 20, 60, 16, 12, true}}));
  EXPECT_EQ(plain(d->bgpic->shown->rgb), picture);
}

}  // namespace
