// The synchronous frame loop against what script handlers do between
// frames: a resized picture restarts an object's effect from its first
// frame and ends a picture's; a closed display, a replaced picture or a
// removed layer ends the run without touching them.
#include "display/window/display_geometry.h"
#include "transitionfx_fixture.h"

namespace {

class Restart : public qvTransitionFxTest {
 protected:
  void SetUp() override {
    qvTransitionFxTest::SetUp();
    current = cc.get();
    handled = false;
    qvFxRecorder::frames = 6;
  }
  void TearDown() override {
    TearDownHook();
    current = nullptr;
    qvTransitionFxTest::TearDown();
  }
  int state0_calls() const { return static_cast<int>(qvFxRecorder::seen.size()); }
  void restarts_in_layer_mode(bool scaling, const qvCallTable &options);
  // The work set went with the run: the shown placement caches nothing, or
  // on a display scaling its layers the compositor's own render of the
  // brush at the placement's size, without the run's coverage mask.
  static void expect_no_work_set(const qvLayer *layer, bool scaling) {
    const qvImage &cached = layer->shown->xf;
    if (!scaling) {
      EXPECT_TRUE(img_is_empty(cached));
      return;
    }
    EXPECT_EQ(cached.mask, nullptr);
    if (!img_is_empty(cached)) {
      EXPECT_EQ(cached.width, layer->shown->draw_width);
      EXPECT_EQ(cached.height, layer->shown->draw_height);
    }
  }

  // What a handler does once, in the event poll after the third frame (a
  // poll hook runs where the script's handlers run).
  void once_at_frame_3(const char *command, std::vector<qvCallValue> args) {
    action = command;
    action_args = std::move(args);
    polls = 0;
    handled = false;
    if (hook == nullptr)
      hook = rt_add_poll_hook(
          [](qvVmState *, void *) -> int32_t {
            if (++polls != 4 || handled) return 0;
            handled = true;
            EXPECT_EQ(current->call_values(action, action_args).code, 0) << action;
            return 0;
          },
          nullptr);
  }
  void TearDownHook() {
    if (hook != nullptr) rt_remove_hook(hook);
    hook = nullptr;
  }

  static inline qvHook *hook = nullptr;
  static inline int polls = 0;
  static inline qvCommandCall *current = nullptr;
  static inline bool handled = false;
  static inline const char *action = nullptr;
  static inline std::vector<qvCallValue> action_args;
};

TEST_F(Restart, AResizeRestartsABrushEffectAndLeavesOneLayer) {
  qvDisplay *d = open(80, 60);
  ASSERT_NE(d, nullptr);
  make_noise_brush(1, 10, 8);
  ASSERT_EQ(cc->call("EnableLayers").code, 0);
  fx_set_test_renderer(0, qvFxRecorder::render);
  once_at_frame_3("ChangeDisplaySize", {100, 70});
  ASSERT_EQ(cc->call("DisplayBrushFX", 1, 4, 4, 0).code, 0);
  EXPECT_EQ(state0_calls(), 2);
  EXPECT_EQ(qvFxRecorder::frames_drawn, 3 + 6);
  EXPECT_EQ(d->bgpic->shown->width, 100);
  ASSERT_EQ(layer_count(d->bgpic), 1);
  EXPECT_EQ(layer_get_nth(d->bgpic, 1)->hidden, 0);
}

// In layer mode the restart goes through the work set's clean-up: the
// layer the run inserted is removed with it and the restarted run inserts
// one again; a layer the script made is put back hidden and revealed by
// the restarted run. `options` decide layer mode, or the display scales
// its layers, which decides it and refits the picture on the resize.
void Restart::restarts_in_layer_mode(bool scaling, const qvCallTable &options) {
  qvDisplay *d = open(80, 60);
  ASSERT_NE(d, nullptr);
  make_noise_brush(1, 10, 8);
  ASSERT_EQ(cc->call("EnableLayers").code, 0);
  if (scaling) {
    d->scale_flags.layerscale = 1;
    ASSERT_EQ(disp_resize(cc->state(), d, KEEPPOSITION, KEEPPOSITION, 96, 72, 0, 0, 0, 0), 0);
    ASSERT_GT(d->scale_width, 0);
  }
  fx_set_test_renderer(0, qvFxRecorder::render);
  once_at_frame_3("ChangeDisplaySize", {100, 70});
  ASSERT_EQ(cc->call("DisplayBrushFX", 1, 4, 4, options).code, 0);
  ASSERT_EQ(state0_calls(), 2);
  EXPECT_EQ(qvFxRecorder::seen[0].layer_mode, 1);
  EXPECT_EQ(qvFxRecorder::seen[1].layer_mode, 1);
  EXPECT_EQ(qvFxRecorder::frames_drawn, 3 + 6);
  ASSERT_EQ(layer_count(d->bgpic), 1);
  qvLayer *layer = layer_get_nth(d->bgpic, 1);
  EXPECT_EQ(layer->hidden, 0);
  expect_no_work_set(layer, scaling);

  ASSERT_EQ(cc->call("HideLayer", 1).code, 0);
  qvFxRecorder::seen.clear();
  qvFxRecorder::frames_drawn = 0;
  const int32_t x = layer->base->x, y = layer->base->y;
  once_at_frame_3("ChangeDisplaySize", {90, 64});
  ASSERT_EQ(cc->call("ShowLayerFX", 1, options).code, 0);
  EXPECT_EQ(state0_calls(), 2);
  EXPECT_EQ(qvFxRecorder::frames_drawn, 3 + 6);
  ASSERT_EQ(layer_count(d->bgpic), 1);
  EXPECT_EQ(layer->hidden, 0);
  EXPECT_EQ(layer->base->x, x);
  EXPECT_EQ(layer->base->y, y);
  expect_no_work_set(layer, scaling);
  d->scale_flags.layerscale = 0;
}

TEST_F(Restart, ALayerModeRunRestartsWithOneLayer) {
  restarts_in_layer_mode(false, qvCallTable{{"type", 0}, {"forcerealtimelayers", true}});
}

TEST_F(Restart, ARunOnADisplayScalingItsLayersRestartsWithOneLayer) {
  restarts_in_layer_mode(true, qvCallTable{{"type", 0}});
}

TEST_F(Restart, WithAutoscaleTheEffectRunsThroughOnce) {
  qvDisplay *d = open(80, 60);
  ASSERT_NE(d, nullptr);
  make_noise_brush(1, 10, 8);
  d->scale_flags.autoscale = 1;
  fx_set_test_renderer(0, qvFxRecorder::render);
  once_at_frame_3("ChangeDisplaySize", {100, 70});
  ASSERT_EQ(cc->call("DisplayBrushFX", 1, 4, 4, 0).code, 0);
  d->scale_flags.autoscale = 0;
  EXPECT_EQ(state0_calls(), 1);
  EXPECT_EQ(qvFxRecorder::frames_drawn, 6);
}

TEST_F(Restart, APictureTransitionEndsWhereTheSizeChangedShowingTheNewPicture) {
  qvDisplay *d = open(80, 60);
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(cc->call("CreateBGPic", 2, 80, 60, 0x00FF00).code, 0);
  fx_set_test_renderer(0, qvFxRecorder::render);
  once_at_frame_3("ChangeDisplaySize", {100, 70});
  ASSERT_EQ(cc->call("DisplayTransitionFX", 2, 0).code, 0);
  EXPECT_EQ(state0_calls(), 1);
  EXPECT_EQ(qvFxRecorder::frames_drawn, 3);
  const std::vector<uint32_t> shown = window_pixels(d);
  EXPECT_EQ(background(d), std::vector<uint32_t>(shown.size(), 0x00FF00));
  EXPECT_EQ(shown, std::vector<uint32_t>(shown.size(), 0x00FF00));
  EXPECT_FALSE(fx_bgpic_transition_active());
}

TEST_F(Restart, WhatAHandlerTookAwayEndsTheRunUntouched) {
  qvDisplay *d = open(80, 60);
  ASSERT_NE(d, nullptr);
  make_noise_brush(1, 10, 8);
  ASSERT_EQ(cc->call("CreateBGPic", 2, 80, 60, 0x00FF00).code, 0);
  fx_set_test_renderer(0, qvFxRecorder::render);
  // The picture the display showed is replaced.
  once_at_frame_3("DisplayBGPic", {2});
  ASSERT_EQ(cc->call("DisplayBrushFX", 1, 4, 4, 0).code, 0);
  EXPECT_EQ(qvFxRecorder::frames_drawn, 3);
  // The layer being revealed is removed.
  ASSERT_EQ(cc->call("EnableLayers").code, 0);
  ASSERT_EQ(cc->call("DisplayBrush", 1, 4, 4, qvCallTable{{"hidden", 1}}).code, 0);
  qvFxRecorder::reset();
  qvFxRecorder::frames = 6;
  fx_set_test_renderer(0, qvFxRecorder::render);
  once_at_frame_3("RemoveLayer", {1});
  ASSERT_EQ(cc->call("ShowLayerFX", 1, 0).code, 0);
  EXPECT_EQ(qvFxRecorder::frames_drawn, 3);
  EXPECT_EQ(layer_count(d->bgpic), 0);
  // The display is closed: the run ends, nothing crashes or leaks.
  qvFxRecorder::reset();
  qvFxRecorder::frames = 6;
  fx_set_test_renderer(0, qvFxRecorder::render);
  once_at_frame_3("CloseDisplay", {1});
  ASSERT_EQ(cc->call("DisplayBrushFX", 1, 4, 4, 0).code, 0);
  EXPECT_LE(qvFxRecorder::frames_drawn, 3);
}

}  // namespace
