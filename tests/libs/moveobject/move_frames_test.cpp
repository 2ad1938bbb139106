// Anims and sprites keep playing their frames while they move: the frame
// the engine draws, and the times at which the frame changes (monotonic
// clock, through the engine's trace). The frame is looked at once per move
// frame, so a change waits for the next frame wait.
#include <gtest/gtest.h>

#include <numeric>

#include "display/layers/layer.h"
#include "move_fixture.h"
#include "quorvanta/error_codes.h"
#include "runtime/registry/object_attributes.h"

namespace {

// The time between each frame change and the one before, and the frame
// each change went to.
struct Changes {
  std::vector<int64_t> gaps;
  std::vector<int32_t> to;
};

class qvMoveFrames : public qvMoveTest {
 protected:
  Changes changes() {
    Changes out;
    int64_t last = -1;
    for (const qvMoveFrame &f : frames()) {
      if (!f.changed) continue;
      if (last >= 0) {
        out.gaps.push_back(f.at_us - last);
        out.to.push_back(f.frame);
      }
      last = f.at_us;
    }
    return out;
  }

  // The frame drawn last.
  int32_t last_drawn() {
    int32_t frame = -1;
    for (const qvMoveFrame &f : frames())
      if (!f.changed) frame = f.frame;
    return frame;
  }
};
using qvMoveFramesTimed = qvMoveFrames;

TEST_F(qvMoveFrames, AnAnimIsDrawnWithItsCurrentFrameWhereTheMoveEnds) {
  qvDisplay *d = open();
  ASSERT_NE(d, nullptr);
  qvAnim *anim = make_anim(4, 12, 10, {0, 0, 0});
  const std::vector<uint32_t> picture = plain(d->bgpic->shown->rgb);
  ASSERT_EQ(cc->call("MoveAnim", 4, 0, 50, 120, 50, 5, -2).code, 0);
  EXPECT_EQ(positions().back(), std::make_pair(120, 50));
  EXPECT_EQ(window_pixels(d), model({{40 + last_drawn(), 120, 50, 12, 10, false}}));
  EXPECT_EQ(plain(d->bgpic->shown->rgb), picture);
  EXPECT_EQ(locks(anim), 0);
  EXPECT_EQ(cc->call("MoveAnim", 9, 0, 0, 10, 10).code, ERR_FINDANIM);
}

TEST_F(qvMoveFramesTimed, AnimSpeedThreeChangesTheFrameEverySixtyMilliseconds) {
  qvDisplay *d = open();
  ASSERT_NE(d, nullptr);
  make_anim(4, 8, 8, {0, 0, 0, 0});
  ASSERT_EQ(cc->call("MoveAnim", 4, 0, 0, 100, 0, 1, 3).code, 0);
  const Changes c = changes();
  ASSERT_GE(c.gaps.size(), 5u);
  for (int64_t gap : c.gaps) EXPECT_GE(gap, 59000);
  const double mean = std::accumulate(c.gaps.begin(), c.gaps.end(), 0.0) / c.gaps.size();
  EXPECT_GE(mean, 60000);
  EXPECT_LE(mean, 80000);
}

TEST_F(qvMoveFramesTimed, DefaultSpeedTakesEachFramesOwnDelayAndSixtyForSprites) {
  qvDisplay *d = open();
  ASSERT_NE(d, nullptr);
  make_anim(4, 8, 8, {30, 70, 30, 70});
  ASSERT_EQ(cc->call("MoveAnim", 4, 0, 0, 100, 0, 1, MOVE_DEFAULTSPEED).code, 0);
  Changes c = changes();
  ASSERT_GE(c.gaps.size(), 5u);
  double over = 0;
  for (size_t i = 0; i < c.gaps.size(); ++i) {
    // The gap before a change is the delay of the frame changed from.
    const int64_t delay = (c.to[i] + 3) % 4 % 2 == 0 ? 30000 : 70000;
    EXPECT_GE(c.gaps[i], delay - 1000) << i;
    over += static_cast<double>(c.gaps[i] - delay);
  }
  EXPECT_LE(over / c.gaps.size(), 20000);

  frames().clear();
  sprite(5, 8, 8, 3);
  ASSERT_EQ(cc->call("MoveSprite", 5, 0, 0, 100, 0, 1, MOVE_DEFAULTSPEED).code, 0);
  c = changes();
  ASSERT_GE(c.gaps.size(), 5u);
  for (int64_t gap : c.gaps) EXPECT_GE(gap, 59000);
  const double mean = std::accumulate(c.gaps.begin(), c.gaps.end(), 0.0) / c.gaps.size();
  EXPECT_LE(mean, 80000);
}

}  // namespace

namespace {

TEST_F(qvMoveFrames, AnAnimLayerGetsItsFramesThroughTheLayerMoveCallback) {
  qvDisplay *d = open();
  ASSERT_NE(d, nullptr);
  make_anim(4, 8, 8, {0, 0, 0});
  ASSERT_EQ(cc->call("EnableLayers").code, 0);
  ASSERT_EQ(cc->call("MoveAnim", 4, 0, 0, 60, 0, 2, -2).code, 0);
  ASSERT_EQ(layer_count(disp_globals().output), 1);
  qvLayer *layer = layer_get_nth(disp_globals().output, 1);
  EXPECT_EQ(layer->base->x, 60);
  const Changes c = changes();
  ASSERT_GT(c.gaps.size(), 2u);
  // The layer shows the frame of the last change (counted from 1 there).
  const qvCallResult shown = cc->call("GetAttribute", ATTR_TYPE_LAYER, 1, ATTR_CURFRAME);
  ASSERT_EQ(shown.code, 0);
  EXPECT_EQ(shown[0].num(), c.to.back() + 1);
}

}  // namespace
