// The blending effects (cross-fade, fade, blend, the four waters, strudel)
// on layers through the commands, the window read back from the test X
// server: ShowLayerFX and HideLayerFX end on the picture with and without
// the layer, and a job's AsyncDrawFrame(h, n) shows what n frames drawn
// in turn show.
#include "display/window/async_draw.h"
#include "transitionfx_fixture.h"

namespace {

class BlendLayers : public qvTransitionFxTest {
 protected:
  static constexpr int32_t kW = 37, kH = 23;
  void SetUp() override {
    qvTransitionFxTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    d = open(80, 60);
    ASSERT_NE(d, nullptr);
    make_noise_brush(1, kW, kH);
    ASSERT_EQ(cc->call("EnableLayers").code, 0);
    ASSERT_EQ(cc->call("DisplayBrush", 1, 4, 4, qvCallTable{{"hidden", 1}}).code, 0);
  }
  std::vector<uint32_t> with_layer() {
    std::vector<uint32_t> with(80 * 60, kGround);
    for (int32_t y = 0; y < kH; ++y)
      for (int32_t x = 0; x < kW; ++x) with[static_cast<size_t>(y + 4) * 80 + x + 4] = noise(1, x, y);
    return with;
  }
  qvAsyncDraw *start(const char *command, int32_t effect, int32_t speed) {
    const qvCallResult r =
        cc->call(command, 1, qvCallTable{{"type", effect}, {"speed", speed}, {"parameter", 0x336699}, {"async", true}});
    EXPECT_EQ(r.code, 0);
    if (r.code != 0 || r.size() != 1) return nullptr;
    return static_cast<qvAsyncDraw *>(r.pointer(0));
  }
  int32_t frames(qvAsyncDraw *job) { return static_cast<int32_t>(disp_query_async_draw(job, ADQ_FRAME_COUNT, 0)); }
  int32_t step(qvAsyncDraw *job) { return cc->call("AsyncDrawFrame", static_cast<void *>(job)).code; }
  int32_t jump(qvAsyncDraw *job, int32_t n) { return cc->call("AsyncDrawFrame", static_cast<void *>(job), n).code; }
  int32_t cancel(qvAsyncDraw *job) { return cc->call("CancelAsyncDraw", static_cast<void *>(job)).code; }

  qvDisplay *d = nullptr;
};

// Short runs: 7, 9, 9, 10 and 45 frames.
constexpr EffectRun kShortRuns[] = {{115, 40}, {116, 60}, {117, 60}, {134, 5}, {135, 5}, {136, 5}, {137, 5}, {138, 16}};

// Shown and hidden by each effect, drawn straight onto the display and in
// layer mode: the window ends on the picture with the layer, then without.
TEST_F(BlendLayers, ShowAndHideEndOnThePictureWithAndWithoutTheLayer) {
  const std::vector<uint32_t> without(80 * 60, kGround);
  for (const bool layer_mode : {false, true})
    for (const EffectRun &run : kShortRuns) {
      SCOPED_TRACE(testing::Message() << "effect " << run.id << (layer_mode ? " layer mode" : ""));
      const qvCallTable options{{"type", run.id}, {"speed", run.speed}, {"forcerealtimelayers", layer_mode}};
      ASSERT_EQ(cc->call("ShowLayerFX", 1, options).code, 0);
      EXPECT_EQ(window_pixels(d), with_layer());
      ASSERT_EQ(cc->call("HideLayerFX", 1, options).code, 0);
      EXPECT_EQ(window_pixels(d), without);
    }
}

// Revealing and hiding as a job: after AsyncDrawFrame(h, n) of a fresh job
// the window shows what it showed after frame n of a job stepped frame by
// frame, for every n from 2 to the last.
TEST_F(BlendLayers, AJumpShowsWhatThatManyFramesInTurnShow) {
  for (const bool hide : {false, true})
    for (const EffectRun &run : kShortRuns) {
      SCOPED_TRACE(testing::Message() << "effect " << run.id << (hide ? " hiding" : " revealing"));
      const char *command = hide ? "HideLayerFX" : "ShowLayerFX";
      if (hide) {
        ASSERT_EQ(cc->call("ShowLayer", 1).code, 0);
      }
      qvAsyncDraw *job = start(command, run.id, run.speed);
      ASSERT_NE(job, nullptr);
      const int32_t total = frames(job);
      std::vector<std::vector<uint32_t>> shown{{}};
      for (int32_t n = 1; n <= total; ++n) {
        ASSERT_EQ(step(job), 0);
        shown.push_back(window_pixels(d));
      }
      ASSERT_EQ(cancel(job), 0);
      for (int32_t n = 2; n <= total; ++n) {
        ASSERT_EQ(cc->call(hide ? "ShowLayer" : "HideLayer", 1).code, 0);
        job = start(command, run.id, run.speed);
        ASSERT_NE(job, nullptr);
        ASSERT_EQ(jump(job, n), 0);
        EXPECT_EQ(window_pixels(d), shown[static_cast<size_t>(n)]) << "jump to " << n;
        ASSERT_EQ(cancel(job), 0);
      }
      ASSERT_EQ(cc->call("HideLayer", 1).code, 0);
    }
}

}  // namespace
