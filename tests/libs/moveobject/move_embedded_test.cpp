// The engine's embedded jobs as the scroll transitions drive them: a job
// prepared here with its own image set (type 7), or carrying a layer,
// stepped through the callbacks the engine hands back.
#include <gtest/gtest.h>

#include <cstdlib>

#include "display/layers/layer.h"
#include "display/pictures/bgpic.h"
#include "display/window/draw_image.h"
#include "gfx/kernels/geometry.h"
#include "move_fixture.h"
#include "quorvanta/error_codes.h"

namespace {

class qvMoveEmbedded : public qvMoveTest {
 protected:
  qvMoveJob *job(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t speed = 10) {
    qvMoveJob *j = sprite_new_move_job();
    j->vm = cc->state();
    j->type = MOVEOBJ_IMAGE;
    j->embedded = 1;
    j->start_x = x1;
    j->start_y = y1;
    j->target_x = x2;
    j->target_y = y2;
    j->speed = speed;
    j->draw_flags = DRAWF_BACKGROUNDALWAYS;
    j->ref = {1, nullptr};  // a brush's id: the job must not look it up
    return j;
  }
  // Steps until done: the number of frames.
  static int32_t drive(qvMoveJob *j) {
    int32_t done = 0, n = 0;
    while (done == 0 && n < 1000) {
      EXPECT_EQ(j->frame_step(j, &done), 0);
      ++n;
    }
    return n;
  }
  static void release(qvMoveJob *j) {
    img_free(&j->image);
    std::free(j);
  }
};

TEST_F(qvMoveEmbedded, AnImageJobDrawsIntoTheBackgroundBufferAndFreesOnlyWhatTheEngineMade) {
  qvDisplay *d = open();
  ASSERT_NE(d, nullptr);
  qvBrush *b = brush(1, 4, 4);
  ASSERT_EQ(cc->call("EnableLayers").code, 0);
  qvMoveJob *j = job(0, 0, 60, 40);
  j->image = noise_image(5, 16, 12, true);
  ASSERT_EQ(sprite_run_move(j, nullptr), 0);
  ASSERT_NE(j->frame_step, nullptr);
  ASSERT_NE(j->free_step, nullptr);
  EXPECT_EQ(locks(b), 0);
  EXPECT_EQ(j->locks, nullptr);
  EXPECT_EQ(drive(j), 6);
  EXPECT_EQ(positions().back(), std::make_pair(60, 40));
  // Layers are on, yet the draws went to the display's background buffer.
  EXPECT_EQ(plain(d->pic.rgb), model({{5, 60, 40, 16, 12, true}}));
  EXPECT_EQ(layer_count(disp_globals().output), 0);
  j->free_step(j, 1);
  EXPECT_EQ(j->path, nullptr);
  EXPECT_TRUE(img_is_empty(j->clean));
  EXPECT_TRUE(img_is_empty(j->work));
  EXPECT_NE(j->image.rgb, nullptr);
  release(j);
}

TEST_F(qvMoveEmbedded, ALayerJobMovesItsLayerInPictureSpaceAndInsertsNone) {
  qvDisplay *d = open();
  ASSERT_NE(d, nullptr);
  brush(2, 10, 10, false);
  ASSERT_EQ(cc->call("EnableLayers").code, 0);
  ASSERT_EQ(cc->call("DisplayBrush", 2, 0, 0).code, 0);
  qvLayer *layer = layer_get_nth(disp_globals().output, 1);
  qvMoveJob *j = job(RIGHTOUT, 20, 50, 30, 15);
  j->layer = layer;
  j->layer_space = 1;
  ASSERT_EQ(sprite_run_move(j, nullptr), 0);
  // RIGHTOUT: just right of the picture.
  EXPECT_EQ(j->start_x, kWidth);
  drive(j);
  EXPECT_EQ(layer->shown->left, 50);
  EXPECT_EQ(layer->shown->top, 30);
  EXPECT_EQ(layer_count(disp_globals().output), 1);
  EXPECT_EQ(window_pixels(d), model({{2, 50, 30, 10, 10, false}}));
  j->free_step(j, 1);
  release(j);
}

TEST_F(qvMoveEmbedded, StartsBesideItsEndSkipsTargetChecksButNotTheSpeed) {
  qvDisplay *d = open();
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(cc->call("BeginRefresh", true).code, 0);
  qvMoveJob *j = job(40, 40, 40, 40);
  j->image = noise_image(5, 8, 8, false);
  ASSERT_EQ(sprite_run_move(j, nullptr), 0);
  EXPECT_EQ(j->start_x, 30);
  EXPECT_EQ(j->start_y, 30);
  EXPECT_EQ(drive(j), 1);
  j->free_step(j, 1);
  ASSERT_EQ(cc->call("EndRefresh").code, 0);
  // CENTER against the image's size.
  j->frame_step = nullptr;
  j->start_x = CENTER;
  j->start_y = 0;
  j->target_x = 0;
  j->target_y = 0;
  ASSERT_EQ(sprite_run_move(j, nullptr), 0);
  EXPECT_EQ(j->start_x, (kWidth - 8) / 2);
  j->free_step(j, 1);
  // A speed below 1 that is no named speed: the job stays the caller's.
  j->frame_step = nullptr;
  j->start_x = 0;
  j->speed = 0;
  EXPECT_EQ(sprite_run_move(j, nullptr), ERR_WRONGUSAGE);
  EXPECT_EQ(j->frame_step, nullptr);
  release(j);
}

TEST_F(qvMoveEmbedded, EachFailedAllocationLeavesNothingOfTheEngines) {
  qvDisplay *d = open();
  ASSERT_NE(d, nullptr);
  int32_t failed = 0;
  for (int32_t k = 1; k <= 6; ++k) {
    SCOPED_TRACE(k);
    qvMoveJob *j = job(0, 0, 50, 20);
    j->effect = MOVEFX_BOUNCE;
    j->image = noise_image(5, 8, 8, false);
    sprite_move_fail_allocation(k);
    const int32_t rc = sprite_run_move(j, nullptr);
    sprite_move_fail_allocation(0);
    if (rc != 0) {
      ++failed;
      EXPECT_TRUE(rc == ERR_MEM || rc == ERR_BITMAP) << rc;
      EXPECT_EQ(j->frame_step, nullptr);
      EXPECT_EQ(j->free_step, nullptr);
      EXPECT_EQ(j->path, nullptr);
      EXPECT_TRUE(img_is_empty(j->clean));
      EXPECT_TRUE(img_is_empty(j->work));
    } else {
      drive(j);
      j->free_step(j, 1);
    }
    release(j);
  }
  // The path table and the two background copies.
  EXPECT_EQ(failed, 3);
}

}  // namespace
