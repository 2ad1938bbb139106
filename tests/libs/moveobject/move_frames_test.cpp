// Anims and sprites keep playing their frames while they move: the frame
// the engine draws, and the times at which the frame changes (monotonic
// clock, through the engine's trace). The frame is looked at once per move
// frame, so a change waits for the next frame wait.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer's count of the bytes allocated and not freed.
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);
#define QV_HAVE_ASAN 1
#else
#include <malloc.h>
#define QV_HAVE_ASAN 0
#endif

#include "display/layers/layer.h"
#include "move_fixture.h"
#include "quorvanta/error_codes.h"
#include "runtime/registry/object_attributes.h"
#include "support/temp_dir.h"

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

  // Changes paced by the delays of the frame changed from (each at least
  // its delay, on average at most one frame wait more).
  static void expect_paced_by(const Changes &c, const std::vector<int64_t> &delays_us) {
    ASSERT_GE(c.gaps.size(), 5u);
    const auto n = static_cast<int32_t>(delays_us.size());
    double over = 0;
    for (size_t i = 0; i < c.gaps.size(); ++i) {
      const int64_t delay = delays_us[static_cast<size_t>((c.to[i] + n - 1) % n)];
      EXPECT_GE(c.gaps[i], delay - 1000) << i;
      over += static_cast<double>(c.gaps[i] - delay);
    }
    EXPECT_LE(over / c.gaps.size(), 20000);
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
  expect_paced_by(c, {30000, 70000, 30000, 70000});

  frames().clear();
  sprite(5, 8, 8, 3);
  ASSERT_EQ(cc->call("MoveSprite", 5, 0, 0, 100, 0, 1, MOVE_DEFAULTSPEED).code, 0);
  c = changes();
  ASSERT_GE(c.gaps.size(), 5u);
  for (int64_t gap : c.gaps) EXPECT_GE(gap, 59000);
  const double mean = std::accumulate(c.gaps.begin(), c.gaps.end(), 0.0) / c.gaps.size();
  EXPECT_LE(mean, 80000);
}

// The same with a GIF that ImageMagick wrote with delays of 3 and 7
// hundredths in turn: loaded, and disk-based (the delays read from the file
// as the frames change).
TEST_F(qvMoveFramesTimed, DefaultSpeedFollowsTheDelaysOfAGifFile) {
  qvDisplay *d = open();
  ASSERT_NE(d, nullptr);
  qvTempDir tmp;
  const std::string gif = tmp.file("delays.gif");
  ASSERT_EQ(std::system(
                ("convert -size 8x8 -delay 3 xc:red -delay 7 xc:lime -delay 3 xc:blue -delay 7 xc:yellow '" + gif + "'")
                    .c_str()),
            0);
  ASSERT_EQ(cc->call("LoadAnim", 4, gif).code, 0);
  ASSERT_EQ(cc->call("OpenAnim", 5, gif).code, 0);
  for (int32_t id : {4, 5}) {
    SCOPED_TRACE(id);
    frames().clear();
    ASSERT_EQ(cc->call("MoveAnim", id, 0, 0, 100, 0, 1, MOVE_DEFAULTSPEED).code, 0);
    expect_paced_by(changes(), {30000, 70000, 30000, 70000});
  }
}

}  // namespace

namespace {

// What the engine holds of a disk-based anim as its frames change: the
// number of changes, how many of them still held the frame decoded for the
// one before, and the memory in use at the 100th and the 500th change.
struct DiskFrames {
  int32_t changes = 0, kept = 0;
  size_t at100 = 0, at500 = 0;
};
DiskFrames disk_frames;

size_t bytes_in_use() {
#if QV_HAVE_ASAN
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

void watch_disk_frames(const qvMoveJob *job, bool changed) {
  DiskFrames &w = disk_frames;
  if (!changed) return;
  ++w.changes;
  if (job->owned_frame != 0 || !img_is_empty(job->image)) ++w.kept;
  if (w.changes == 100) w.at100 = bytes_in_use();
  if (w.changes == 500) w.at500 = bytes_in_use();
}

int open_files() { return static_cast<int>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {})); }

TEST_F(qvMoveFrames, ADiskAnimDecodesEachFrameItShowsAndDropsItAtTheNextChange) {
  qvDisplay *d = open();
  ASSERT_NE(d, nullptr);
  qvTempDir tmp;
  const std::string gif = tmp.file("noise.gif");
  ASSERT_EQ(
      std::system(("convert -size 32x32 -seed 122 plasma:red-blue plasma:lime-yellow plasma:white-black '" + gif + "'")
                      .c_str()),
      0);
  ASSERT_EQ(cc->call("OpenAnim", 4, gif).code, 0);
  qvAnim *anim = nullptr;
  ASSERT_EQ(anim_get(cc->state(), qvObjectRef{4, nullptr}, &anim, 0), 0);
  ASSERT_NE(anim->disk, 0);
  const size_t before = bytes_in_use();
  const int files = open_files();
  disk_frames = DiskFrames{};
  sprite_move_set_trace(watch_disk_frames);
  // One pixel a step and a new frame at every step: 600 steps.
  const qvCallResult r = cc->call("MoveAnim", 4, 0, 30, 600, 30,
                                  qvCallTable{{"speed", 1}, {"animspeed", MOVE_FASTSPEED}, {"async", true}});
  ASSERT_EQ(r.code, 0);
  bool done = false;
  for (int i = 0; i < 700 && !done; ++i) {
    const qvCallResult step = cc->call("AsyncDrawFrame", r[0]);
    ASSERT_EQ(step.code, 0);
    done = step[0].boolean;
  }
  sprite_move_set_trace(nullptr);
  ASSERT_TRUE(done);
  ASSERT_GE(disk_frames.changes, 500);
  EXPECT_EQ(disk_frames.kept, 0);
  // 400 frames of 32 x 32 kept would be 1.6 MB and more. Over the whole
  // move the interpreter may also open one 64 KB slab of small blocks for
  // the calls' own values, which is not a frame.
  EXPECT_LT(disk_frames.at500 - std::min(disk_frames.at500, disk_frames.at100), size_t{64} << 10);
  EXPECT_LT(bytes_in_use() - std::min(bytes_in_use(), before), size_t{128} << 10);
  EXPECT_EQ(open_files(), files);
  EXPECT_EQ(locks(anim), 0);
  EXPECT_EQ(cc->call("CloseAnim", 4).code, 0);
}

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
