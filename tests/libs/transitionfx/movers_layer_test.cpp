// The effects that move the old picture, run as jobs on a layer that
// stands for a picture change ("bgpicemu"): the layer's image is the
// emulated picture (noise of one seed), the old picture what lies under
// the layer (noise of another), and after every frame the work set and the
// window equal the movers' model (tests/fx/mover_model.h), and for the
// zooms the growers' (tests/fx/grower_model.h); jumps to any frame draw
// what that many frames drew, and present nothing.
#include <algorithm>
#include <string>

#include "../../fx/grower_model.h"
#include "../../fx/mover_canvas.h"
#include "layer_job_fixture.h"

namespace {

using mover_model::Canvas;

using namespace fx_layer_job;
constexpr uint32_t kImageSeed = 2, kOldSeed = 3;

// The slides and flip-coins fill what the old picture leaves; the half of
// their run is the distance it travels.
bool fills(int32_t id) { return (id >= 101 && id <= 104) || (id >= 124 && id <= 127); }
int32_t reach(int32_t id) { return id == 103 || id == 104 || id == 124 || id == 125 ? kH : kW; }

// Where two pictures of the layer's size first differ, and how ("" where
// they do not).
std::string first_difference(const std::vector<uint32_t> &got, const std::vector<uint32_t> &want) {
  if (got.size() != want.size()) return "sizes differ";
  for (size_t i = 0; i < got.size(); ++i)
    if (got[i] != want[i])
      return "at " + std::to_string(i % kW) + "," + std::to_string(i / kW) + ": " + std::to_string(got[i]) + " want " +
             std::to_string(want[i]);
  return "";
}

class MoversLayer : public qvLayerJobTest {
 protected:
  void SetUp() override {
    qvLayerJobTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    d = open(kDisplayW, kDisplayH);
    ASSERT_NE(d, nullptr);
    fill_noise(d->pic, kOldSeed);
    fill_noise(*d->bgpic->shown, kOldSeed);
    ASSERT_EQ(cc->call("EnableLayers").code, 0);
    make_noise_brush(1, kW, kH);
    ASSERT_EQ(cc->call("CreateBGPic", 7, kDisplayW, kDisplayH, 0).code, 0);
    qvBGPic *emulated = nullptr;
    ASSERT_EQ(bgpic_get(qvObjectRef{7, nullptr}, 0, &emulated), 0);
    fill_noise(*emulated->shown, kImageSeed);
    ASSERT_EQ(cc->call("DisplayBrush", 1, kAt, kAt, qvCallTable{{"hidden", 1}}).code, 0);
    layer = layer_get_nth(d->bgpic, layer_count(d->bgpic));
    ASSERT_NE(layer, nullptr);
    image = qvFxHarness::rgb_image(kW, kH, [](int32_t x, int32_t y) { return noise(kImageSeed, x, y); });
    old = qvFxHarness::rgb_image(kW, kH, [](int32_t x, int32_t y) { return noise(kOldSeed, x + kAt, y + kAt); });
  }
  void TearDown() override {
    img_free(&image);
    img_free(&old);
    qvLayerJobTest::TearDown();
  }

  // A job running the effect on the layer as a picture change to picture 7.
  qvAsyncDraw *start(int32_t effect, int32_t speed, int32_t parameter) {
    qvCallTable options{{"type", effect}, {"async", true}, {"bgpicemu", true}, {"bgpic", 7}, {"speed", speed}};
    if (parameter != FX_RANDOMPARAMETER) options.entries.emplace_back("parameter", parameter);
    const qvCallResult r = cc->call("ShowLayerFX", 1, options);
    EXPECT_EQ(r.code, 0);
    if (r.code != 0 || r.size() != 1) return nullptr;
    return static_cast<qvAsyncDraw *>(r.pointer(0));
  }
  std::vector<uint32_t> work() const { return qvFxRecorder::pixels(layer->shown->xf); }
  Canvas canvas(uint32_t colour) { return Canvas{kW, kH, qvFxHarness::pixels_of(old), &image, &old, colour}; }

  qvImage image{}, old{};
};

// Every mover at the normal speed and at speed 7 (with a red fill): after
// each frame the work set holds what the model's frames so far draw over
// the old picture, and the window shows it in the layer's box; the last
// frame holds the new picture whole, and the job's end leaves the layer
// shown without its work set.
TEST_F(MoversLayer, EveryFrameOfEachMoverIsTheModelsInTheWorkSetAndTheWindow) {
  for (int32_t id : mover_ids())
    for (const int32_t speed : {int32_t{FX_NORMALSPEED}, 7}) {
      SCOPED_TRACE(testing::Message() << "effect " << id << " speed " << speed);
      const int32_t parameter = speed == 7 ? 0xFF0000 : FX_RANDOMPARAMETER;
      qvAsyncDraw *job = start(id, speed, parameter);
      ASSERT_NE(job, nullptr);
      ASSERT_EQ(record(job)->layer_mode, 1);
      const mover_model::Model m = mover_model::of(id, kW, kH, speed);
      ASSERT_EQ(record(job)->frames, m.frames);
      Canvas want = canvas(speed == 7 ? 0xFF0000u : 0u);
      for (int32_t f = 0; f < m.frames; ++f) {
        ASSERT_EQ(step(job), 0);
        want.apply(m.frame(f, false));
        ASSERT_EQ(work(), want.px) << "frame " << f;
        ASSERT_EQ(window_box(), want.px) << "window after frame " << f;
      }
      EXPECT_EQ(want.px, qvFxHarness::pixels_of(image));
      EXPECT_TRUE(job->finished);
      ASSERT_EQ(step(job), 0);
      EXPECT_FALSE(disp_async_draw_alive(job));
      EXPECT_TRUE(img_is_empty(layer->shown->xf));
      EXPECT_EQ(layer->hidden, 0);
      ASSERT_EQ(cc->call("HideLayer", 1).code, 0);
      if (HasFatalFailure()) return;
    }
}

// A jump to frame n, from the start or back from a later frame, draws the
// work set that n frames drawn in turn left, and shows nothing. The slides
// and flip-coins fill the whole area first, so on the first frame of their
// second half, where the frames in turn still show a strip of the old
// picture when the step does not divide the distance, the jump equals the
// model of the jump instead.
TEST_F(MoversLayer, AJumpDrawsWhatThatManyFramesDrewAndShowsNothing) {
  for (int32_t id : mover_ids()) {
    SCOPED_TRACE(testing::Message() << "effect " << id);
    const int32_t speed = 6;  // a step that leaves a rest on this size
    const mover_model::Model m = mover_model::of(id, kW, kH, speed);
    qvAsyncDraw *job = start(id, speed, 0x00FF00);
    ASSERT_NE(job, nullptr);
    std::vector<std::vector<uint32_t>> in_turn;
    for (int32_t f = 0; f < m.frames; ++f) {
      ASSERT_EQ(step(job), 0);
      in_turn.push_back(work());
    }
    cancel(job);

    job = start(id, speed, 0x00FF00);
    ASSERT_NE(job, nullptr);
    const std::vector<uint32_t> shown = window_box();
    // Down from the last frame: every jump but the first goes back.
    for (int32_t n = m.frames; n >= 2; --n) {
      SCOPED_TRACE(testing::Message() << "jump to " << n);
      ASSERT_EQ(disp_query_async_draw(job, ADQ_JUMP, reinterpret_cast<intptr_t>(&n)), 0);
      EXPECT_EQ(record(job)->frame, n);
      Canvas jumped = canvas(0x00FF00);
      jumped.apply(m.frame(n - 1, true));
      ASSERT_EQ(work(), jumped.px);
      const bool kept_strip = fills(id) && m.step * (n - 1) <= reach(id) && m.step * n > reach(id);
      if (!kept_strip) {
        ASSERT_EQ(work(), in_turn[static_cast<size_t>(n - 1)]);
      }
    }
    EXPECT_EQ(window_box(), shown);
    // The command's jump, and the job goes on from there like a run that
    // drew the frames.
    if (m.frames > 4) {
      ASSERT_EQ(cc->call("AsyncDrawFrame", static_cast<void *>(job), 4).code, 0);
      if (!(fills(id) && m.step * 3 <= reach(id) && m.step * 4 > reach(id))) {
        EXPECT_EQ(work(), in_turn[3]);
      }
      ASSERT_EQ(step(job), 0);
      EXPECT_EQ(work(), in_turn[4]);
    }
    cancel(job);
    if (HasFatalFailure()) return;
  }
}

// The script draws into both pictures while a run goes on (their changed
// flags set): the next frame composes the layer's image from the emulated
// picture and the old picture from the shown one afresh, and puts back
// whatever of them it does not draw itself, so the work set and the window
// show the frame the model's jump draws with the new pictures; the gates
// and the turn-down among them, whose frames draw only what moved.
TEST_F(MoversLayer, AFrameAfterThePicturesChangedShowsThemAfresh) {
  qvBGPic *emulated = nullptr;
  ASSERT_EQ(bgpic_get(qvObjectRef{7, nullptr}, 0, &emulated), 0);
  constexpr uint32_t kNewImageSeed = 5, kNewOldSeed = 6;
  qvImage new_image = qvFxHarness::rgb_image(kW, kH, [](int32_t x, int32_t y) { return noise(kNewImageSeed, x, y); });
  // The old picture comes again from the shown picture's corner, where the
  // picture the layer stands for lies.
  qvImage new_old = qvFxHarness::rgb_image(kW, kH, [](int32_t x, int32_t y) { return noise(kNewOldSeed, x, y); });
  for (int32_t id : mover_ids()) {
    SCOPED_TRACE(testing::Message() << "effect " << id);
    fill_noise(d->pic, kOldSeed);
    fill_noise(*d->bgpic->shown, kOldSeed);
    fill_noise(*emulated->shown, kImageSeed);
    d->bgpic->modified = 0;  // a second half composes only the image again
    const mover_model::Model m = mover_model::of(id, kW, kH, FX_NORMALSPEED);
    qvAsyncDraw *job = start(id, FX_NORMALSPEED, 0x00FF00);
    ASSERT_NE(job, nullptr);
    const int32_t k = 3 * m.frames / 4;
    for (int32_t f = 0; f < k; ++f) ASSERT_EQ(step(job), 0);
    fill_noise(*emulated->shown, kNewImageSeed);
    emulated->modified = 1;
    fill_noise(d->pic, kNewOldSeed);
    fill_noise(*d->bgpic->shown, kNewOldSeed);
    d->bgpic->modified = 1;
    ASSERT_EQ(step(job), 0);
    Canvas want{kW, kH, std::vector<uint32_t>(kW * kH, 0), &new_image, &new_old, 0x00FF00};
    want.apply(m.frame(k, true));
    EXPECT_EQ(first_difference(work(), want.px), "") << "frame " << k;
    EXPECT_EQ(window_box(), want.px) << "frame " << k;
    EXPECT_EQ(emulated->modified, 0);
    cancel(job);
    if (HasFatalFailure()) break;
  }
  img_free(&new_image);
  img_free(&new_old);
}

// ZOOMIN and ZOOMOUT on the layer, at two speeds: every frame's work set
// and window are the model's; a jump draws the frame the model's jump
// draws (ZOOMIN's first half lacks the ring of colour a frame in turn
// fills into the picture's edge, elsewhere it is the frame drawn in turn)
// and shows nothing; after the pictures changed, the next frame shows
// them afresh.
TEST_F(MoversLayer, TheZoomsDrawTheModelsFramesJumpsAndRefreshes) {
  qvBGPic *emulated = nullptr;
  ASSERT_EQ(bgpic_get(qvObjectRef{7, nullptr}, 0, &emulated), 0);
  for (int32_t id : {118, 119})
    for (const int32_t speed : {int32_t{FX_NORMALSPEED}, 7}) {
      SCOPED_TRACE(testing::Message() << "effect " << id << " speed " << speed);
      const uint32_t colour = speed == 7 ? 0xFF0000u : 0u;
      const int32_t parameter = speed == 7 ? 0xFF0000 : FX_RANDOMPARAMETER;
      qvAsyncDraw *job = start(id, speed, parameter);
      ASSERT_NE(job, nullptr);
      const int32_t frames = record(job)->frames, s = record(job)->step;
      std::vector<std::vector<uint32_t>> in_turn;
      for (int32_t f = 0; f < frames; ++f) {
        ASSERT_EQ(step(job), 0);
        in_turn.push_back(work());
        ASSERT_EQ(first_difference(work(), grower_model::zoom_frame(id, image, old, s, f, colour).px), "")
            << "frame " << f;
        ASSERT_EQ(window_box(), in_turn.back()) << "frame " << f;
      }
      EXPECT_EQ(in_turn.back(), qvFxHarness::pixels_of(image));
      cancel(job);

      job = start(id, speed, parameter);
      ASSERT_NE(job, nullptr);
      const std::vector<uint32_t> shown = window_box();
      const int32_t M = std::max(kW, kH);
      for (int32_t n = frames; n >= 2; --n) {
        ASSERT_EQ(disp_query_async_draw(job, ADQ_JUMP, reinterpret_cast<intptr_t>(&n)), 0);
        const bool ringless = id == 118 && s * n <= M;
        if (ringless) {
          ASSERT_EQ(work(), grower_model::zoom_frame(id, image, old, s, n - 1, colour, true).px) << "jump to " << n;
        } else {
          ASSERT_EQ(work(), in_turn[static_cast<size_t>(n - 1)]) << "jump to " << n;
        }
      }
      EXPECT_EQ(window_box(), shown);
      cancel(job);

      // The pictures change a third of the way in, and again in the second
      // half.
      job = start(id, speed, parameter);
      ASSERT_NE(job, nullptr);
      qvImage new_image = qvFxHarness::rgb_image(kW, kH, [](int32_t x, int32_t y) { return noise(5, x, y); });
      qvImage new_old = qvFxHarness::rgb_image(kW, kH, [](int32_t x, int32_t y) { return noise(6, x, y); });
      for (int32_t f = 0; f < frames; ++f) {
        if (f == frames / 3 || f == 3 * frames / 4) {
          fill_noise(*emulated->shown, 5);
          emulated->modified = 1;
          fill_noise(d->pic, 6);
          fill_noise(*d->bgpic->shown, 6);
          d->bgpic->modified = 1;
          ASSERT_EQ(step(job), 0);
          ASSERT_EQ(work(), grower_model::zoom_frame(id, new_image, new_old, s, f, colour).px) << "frame " << f;
        } else {
          ASSERT_EQ(step(job), 0);
        }
      }
      img_free(&new_image);
      img_free(&new_old);
      cancel(job);
      fill_noise(*emulated->shown, kImageSeed);
      fill_noise(d->pic, kOldSeed);
      fill_noise(*d->bgpic->shown, kOldSeed);
      d->bgpic->modified = 0;  // a second half composes only the image again
      if (HasFatalFailure()) return;
    }
}

// Every mover and zoom, its k-th allocation failing for every k, ends
// its run with that allocation's code and leaves the layer clean.
TEST_F(MoversLayer, EveryFailingAllocationEndsTheRunWithItsCode) {
  std::vector<int32_t> ids = mover_ids();
  ids.push_back(118);
  ids.push_back(119);
  for (int32_t id : ids) {
    SCOPED_TRACE(testing::Message() << "effect " << id);
    expect_each_failing_allocation_ends_the_run(
        qvCallTable{{"type", id}, {"async", true}, {"bgpicemu", true}, {"bgpic", 7}});
    if (HasFailure()) return;
  }
}

}  // namespace
