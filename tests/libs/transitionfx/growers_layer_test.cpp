// The scaled growers, the flows and the strange pushes run as jobs on a
// layer (layer mode): after every frame the window shows what the growers'
// model (tests/fx/grower_model.h) lays over the picture under the layer,
// hiding shrinks and clears the coverage frame by frame until nothing is
// left, and a jump to any frame gives the coverage and visible pixels of
// that many frames drawn in turn without showing anything.
#include <algorithm>

#include "../../fx/grower_model.h"
#include "layer_job_fixture.h"

namespace {

namespace gm = grower_model;

using namespace fx_layer_job;
constexpr uint32_t kGroundSeed = 3;
constexpr uint32_t kKey = 0x010203;  // the masked brush's transparent colour

std::vector<int32_t> grower_ids() {
  std::vector<int32_t> ids;
  for (int32_t id = 55; id <= 73; ++id) ids.push_back(id);
  ids.push_back(99);
  ids.push_back(100);
  return ids;
}

bool is_stretch(int32_t id) { return id <= 69; }
bool is_flow(int32_t id) { return id >= 70 && id <= 73; }

// Inside the disc the masked brush shows.
bool in_disc(int32_t x, int32_t y) {
  const int32_t dx = 2 * x + 1 - kW, dy = 2 * y + 1 - kH;
  return dx * dx + dy * dy <= kH * kH;
}

class GrowersLayer : public qvLayerJobTest {
 protected:
  void SetUp() override {
    qvLayerJobTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    d = open(kDisplayW, kDisplayH);
    ASSERT_NE(d, nullptr);
    fill_noise(d->pic, kGroundSeed);
    fill_noise(*d->bgpic->shown, kGroundSeed);
    ASSERT_EQ(cc->call("EnableLayers").code, 0);
    under.w = kW;
    under.h = kH;
    for (int32_t y = 0; y < kH; ++y)
      for (int32_t x = 0; x < kW; ++x) under.rgb.push_back(noise(kGroundSeed, x + kAt, y + kAt));
    under.cover.assign(under.rgb.size(), 255);
  }

  // Brush 1 as a hidden layer at kAt, kAt: noise, or noise cut to a disc
  // (its corners the transparent colour).
  qvLayer *add_layer(bool masked) {
    make_noise_brush(1, kW, kH);
    image = gm::Pixels{};
    image.w = kW;
    image.h = kH;
    for (int32_t y = 0; y < kH; ++y)
      for (int32_t x = 0; x < kW; ++x) {
        const bool shows = !masked || in_disc(x, y);
        image.rgb.push_back(shows ? noise(1, x, y) : kKey);
        image.cover.push_back(shows ? 255 : 0);
      }
    if (masked) {
      qvObjectImage brush;
      EXPECT_EQ(brush.load(3, qvObjectRef{1, nullptr}, 0), 0);
      for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x)
          if (!in_disc(x, y)) bmp_fill_rect(brush.image.rgb, x, y, 1, 1, kKey);
      EXPECT_EQ(cc->call("SetBrushTransparency", 1, static_cast<int64_t>(kKey)).code, 0);
    }
    EXPECT_EQ(cc->call("DisplayBrush", 1, kAt, kAt, qvCallTable{{"hidden", 1}}).code, 0);
    window_pixels(d);  // the window shows the picture from here on
    return layer_get_nth(d->bgpic, layer_count(d->bgpic));
  }

  qvAsyncDraw *start(const char *command, int32_t effect, int32_t speed) {
    const qvCallResult r = cc->call(command, 1, qvCallTable{{"type", effect}, {"async", true}, {"speed", speed}});
    EXPECT_EQ(r.code, 0);
    if (r.code != 0 || r.size() != 1) return nullptr;
    return static_cast<qvAsyncDraw *>(r.pointer(0));
  }

  // The work set's coverage, and its pixels where it shows (0 elsewhere).
  std::vector<bool> coverage() const {
    const qvImage &work = layer->shown->xf;
    std::vector<bool> out;
    for (int32_t y = 0; y < work.height; ++y)
      for (int32_t x = 0; x < work.width; ++x) out.push_back(bmp_read_pixel(work.mask, x, y, true) != 0);
    return out;
  }
  std::vector<uint32_t> visible() const {
    std::vector<uint32_t> out = qvFxRecorder::pixels(layer->shown->xf);
    const std::vector<bool> covered = coverage();
    for (size_t i = 0; i < out.size(); ++i)
      if (!covered[i]) out[i] = 0;
    return out;
  }

  // What a frame with the rectangle (scaled image) shows over the picture
  // under the layer.
  gm::Box stretched(const gm::Rect &r) const {
    gm::Box b = gm::box_of(under);
    if (r.w <= 0 || r.h <= 0) return b;
    qvImage source = qvFxHarness::rgb_image(kW, kH, [&](int32_t x, int32_t y) { return image.at(x, y); });
    qvImage scaled{};
    EXPECT_EQ(img_scale(source, 0, 0, kW, kH, r.w, r.h, false, nullptr, &scaled), 0);
    gm::Pixels s = gm::read(scaled);
    img_free(&scaled);
    img_free(&source);
    // The scaled mask is the nearest source pixel's, as the colours.
    for (int32_t y = 0; y < r.h; ++y)
      for (int32_t x = 0; x < r.w; ++x) s.cover[static_cast<size_t>(y) * r.w + x] = s.at(x, y) == kKey ? 0 : 255;
    b.over(s, 0, 0, r.w, r.h, r.x, r.y, &under);
    return b;
  }

  // The model's picture after frame k of a reveal.
  gm::Box reveal_frame(int32_t id, int32_t step, int32_t k) const {
    if (is_stretch(id)) return stretched(gm::stretch_rect(id, kW, kH, step, k));
    if (is_flow(id)) return gm::flow_frame(id, image, under, step, k);
    return gm::push_frame(id, image, under, step, k);
  }

  gm::Pixels image, under;
};

// Each effect revealing an opaque brush and one cut to a disc, at the
// normal speed and at speed 7: after every frame the window shows the
// model's frame over the picture under the layer (the disc's corners show
// that picture, never an earlier frame's smaller copy), the last frame the
// brush whole, and the job's end leaves the layer shown.
TEST_F(GrowersLayer, EveryFrameOfARevealShowsTheModelsFrame) {
  for (const bool masked : {false, true}) {
    layer = add_layer(masked);
    ASSERT_NE(layer, nullptr);
    for (int32_t id : grower_ids())
      for (const int32_t speed : {int32_t{FX_NORMALSPEED}, 7}) {
        SCOPED_TRACE(testing::Message() << "effect " << id << " speed " << speed << (masked ? " masked" : ""));
        qvAsyncDraw *job = start("ShowLayerFX", id, speed);
        ASSERT_NE(job, nullptr);
        ASSERT_EQ(record(job)->layer_mode, 1);
        const int32_t frames = record(job)->frames, s = record(job)->step;
        for (int32_t f = 0; f < frames; ++f) {
          ASSERT_EQ(step(job), 0);
          ASSERT_EQ(window_box(), reveal_frame(id, s, f).px) << "frame " << f;
        }
        EXPECT_EQ(window_box(), stretched(gm::Rect{0, 0, kW, kH}).px);
        EXPECT_TRUE(job->finished);
        ASSERT_EQ(step(job), 0);
        EXPECT_FALSE(disp_async_draw_alive(job));
        EXPECT_TRUE(img_is_empty(layer->shown->xf));
        EXPECT_EQ(layer->hidden, 0);
        ASSERT_EQ(cc->call("HideLayer", 1).code, 0);
        if (HasFatalFailure()) return;
      }
    ASSERT_EQ(cc->call("RemoveLayer", 1).code, 0);
  }
}

// Hiding with each effect: the coverage after every frame is the model's
// (the stretch's shrinking rectangle, the strange push's withdrawing rows,
// the flow's whole layer until its last frame clears it), and the run ends
// with no coverage left, the layer hidden and the window showing the
// picture under it.
TEST_F(GrowersLayer, HidingClearsTheCoverageFrameByFrame) {
  layer = add_layer(false);
  ASSERT_NE(layer, nullptr);
  for (int32_t id : grower_ids()) {
    SCOPED_TRACE(testing::Message() << "effect " << id);
    ASSERT_EQ(cc->call("ShowLayer", 1).code, 0);
    qvAsyncDraw *job = start("HideLayerFX", id, FX_NORMALSPEED);
    ASSERT_NE(job, nullptr);
    ASSERT_EQ(record(job)->reverse, 1);
    const int32_t frames = record(job)->frames, s = record(job)->step;
    for (int32_t f = 0; f < frames; ++f) {
      ASSERT_EQ(step(job), 0);
      std::vector<bool> want(kW * kH, false);
      auto cover = [&](int32_t x0, int32_t y0, int32_t w, int32_t h) {
        for (int32_t y = std::max(y0, 0); y < std::min(y0 + h, kH); ++y)
          for (int32_t x = std::max(x0, 0); x < std::min(x0 + w, kW); ++x) want[static_cast<size_t>(y) * kW + x] = true;
      };
      if (is_stretch(id)) {
        const int32_t L = id <= 56 || id == 60 ? kW : id <= 59 ? kH : std::max(kW, kH);
        const int32_t g = L - s * (f + 1);  // the length left
        if (g >= 1) {
          const gm::Rect r = gm::stretch_rect(id, kW, kH, 1, g - 1);
          cover(r.x, r.y, r.w, r.h);
        }
      } else if (is_flow(id)) {
        if (f + 1 < frames) cover(0, 0, kW, kH);
      } else {
        const int32_t D = id == 99 ? kW : kH, p = std::max(D - s * (f + 1), 0);
        const gm::Pixels marks{kW, kH, std::vector<uint32_t>(kW * kH, 1), std::vector<uint8_t>(kW * kH, 255)};
        const gm::Pixels none{kW, kH, std::vector<uint32_t>(kW * kH, 0), std::vector<uint8_t>(kW * kH, 255)};
        const gm::Box b = p > 0 ? gm::push_frame(id, marks, none, 1, p - 1) : gm::box_of(none);
        for (size_t i = 0; i < want.size(); ++i) want[i] = b.px[i] != 0;
      }
      ASSERT_EQ(coverage(), want) << "frame " << f;
    }
    EXPECT_TRUE(job->finished);
    ASSERT_EQ(step(job), 0);
    EXPECT_FALSE(disp_async_draw_alive(job));
    EXPECT_EQ(layer->hidden, 1);
    EXPECT_EQ(window_box(), under.rgb);
    if (HasFatalFailure()) return;
  }
}

// A jump to frame n, from the start or back from a later one, gives the
// coverage of n frames drawn in turn and the same pixels wherever it
// shows them, and presents nothing; revealing and hiding.
TEST_F(GrowersLayer, AJumpGivesTheVisibleWorkSetOfThatManyFrames) {
  layer = add_layer(true);
  ASSERT_NE(layer, nullptr);
  for (const bool hide : {false, true})
    for (int32_t id : grower_ids()) {
      SCOPED_TRACE(testing::Message() << "effect " << id << (hide ? " hiding" : ""));
      const char *command = hide ? "HideLayerFX" : "ShowLayerFX";
      if (hide) {
        ASSERT_EQ(cc->call("ShowLayer", 1).code, 0);
      }
      qvAsyncDraw *job = start(command, id, 6);
      ASSERT_NE(job, nullptr);
      const int32_t frames = record(job)->frames;
      std::vector<std::vector<bool>> covered;
      std::vector<std::vector<uint32_t>> shown;
      for (int32_t f = 0; f < frames; ++f) {
        ASSERT_EQ(step(job), 0);
        covered.push_back(coverage());
        shown.push_back(visible());
      }
      cancel(job);
      if (hide) {
        ASSERT_EQ(cc->call("ShowLayer", 1).code, 0);
      } else {
        ASSERT_EQ(cc->call("HideLayer", 1).code, 0);
      }
      job = start(command, id, 6);
      ASSERT_NE(job, nullptr);
      const std::vector<uint32_t> before = window_box();
      for (int32_t n = frames; n >= 2; --n) {
        ASSERT_EQ(disp_query_async_draw(job, ADQ_JUMP, reinterpret_cast<intptr_t>(&n)), 0);
        EXPECT_EQ(record(job)->frame, n);
        ASSERT_EQ(coverage(), covered[static_cast<size_t>(n - 1)]) << "jump to " << n;
        ASSERT_EQ(visible(), shown[static_cast<size_t>(n - 1)]) << "jump to " << n;
      }
      EXPECT_EQ(window_box(), before);
      cancel(job);
      ASSERT_EQ(cc->call("HideLayer", 1).code, 0);
      if (HasFatalFailure()) return;
    }
}

// Every grower on a masked brush, its k-th allocation failing for every
// k, ends its run with that allocation's code and leaves the layer clean.
TEST_F(GrowersLayer, EveryFailingAllocationEndsTheRunWithItsCode) {
  layer = add_layer(true);
  ASSERT_NE(layer, nullptr);
  for (int32_t id : grower_ids()) {
    SCOPED_TRACE(testing::Message() << "effect " << id);
    expect_each_failing_allocation_ends_the_run(qvCallTable{{"type", id}, {"async", true}});
    if (HasFailure()) return;
  }
}

}  // namespace
