// The rectangle effects run through the harness's layer variant: the work
// set on a real picture's layer after every frame against the rectangles
// each frame copies, revealing and hiding, at sizes down to one pixel; and
// the end of a run on a layer cut to part of its image while the work set
// is installed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "fx/fx_draw.h"
#include "fx_layer_harness.h"
#include "wipe_model.h"

namespace {

using wipe_model::Rect;

// The rectangles the copy helper was given, by frame.
std::vector<std::vector<Rect>> given;
void record_rect(const qvTransition *t, int32_t sx, int32_t sy, int32_t width, int32_t height) {
  if (given.size() <= static_cast<size_t>(t->frame)) given.resize(static_cast<size_t>(t->frame) + 1);
  given[static_cast<size_t>(t->frame)].push_back({sx, sy, width, height});
}

bool is_wipe(int32_t id) {
  return (id >= 24 && id <= 46 && id != 28 && id != 29) || id == 82 || id == 83 || (id >= 88 && id <= 96) ||
         (id >= 105 && id <= 110);
}

constexpr long kSeed = 21;  // the puzzle's tile order

class FxLayerRun : public qvFxLayerHarness {
 protected:
  void TearDown() override {
    fx_set_rect_hook(nullptr);
    qvFxLayerHarness::TearDown();
  }
  // Covered (hiding: uncovered) where the rectangles of frames 0..last lie,
  // cut to the image; one starting left of or above it adds nothing.
  static std::vector<bool> model(const std::vector<std::vector<Rect>> &frames, int32_t last, int32_t w, int32_t h,
                                 bool hide) {
    std::vector<bool> out(static_cast<size_t>(w) * h, hide);
    for (int32_t k = 0; k <= last && k < static_cast<int32_t>(frames.size()); ++k)
      for (const Rect &r : frames[static_cast<size_t>(k)]) {
        if (r.x < 0 || r.y < 0) continue;
        for (int32_t y = r.y; y < std::min(h, r.y + r.h); ++y)
          for (int32_t x = r.x; x < std::min(w, r.x + r.w); ++x) out[static_cast<size_t>(y) * w + x] = !hide;
      }
    return out;
  }
};

// Every stripe, blind, bar and quarter effect and every rectangle wipe in
// layer mode: after each frame the work coverage is what the frames so far
// cover (the wipes' from their formulas, the stripes' as the copy helper
// got them), the covered pixels are the image's, and the run ends after
// its counted frames with the work set gone, the layer shown, or hidden,
// in its place.
TEST_F(FxLayerRun, EachRectangleEffectCoversTheWorkSetFrameByFrame) {
  std::vector<int32_t> ids;
  for (int32_t id = 0; id <= 110; ++id)
    if (id <= 29 || is_wipe(id)) ids.push_back(id);
  struct Size {
    int32_t w, h;
  };
  fx_set_rect_hook(record_rect);
  for (const Size s : {Size{37, 23}, Size{7, 30}, Size{1, 1}})
    for (const bool hide : {false, true}) {
      qvLayer *layer = add_noise_layer(s.w, s.h, hide);
      ASSERT_NE(layer, nullptr);
      for (int32_t id : ids) {
        SCOPED_TRACE(testing::Message() << "effect " << id << " " << s.w << "x" << s.h << (hide ? " hiding" : ""));
        qvTransition *t = make_layer_run(id, layer, hide);
        ASSERT_NE(t, nullptr) << prepared;
        const int32_t effect = t->effect;
        given.clear();
        srand48(kSeed);
        int32_t frames = 0, last = -1;
        wipe_model::Model m;
        bool ok = true;
        ASSERT_EQ(run(t,
                      [&](const qvTransition &r) {
                        if (last < 0 && is_wipe(effect)) m = wipe_model::of(effect, s.w, s.h, r.speed, kSeed);
                        frames = r.frames;
                        last = r.frame - 1;
                        if (!ok) return;
                        const qvImage &work = layer->shown->xf;
                        const std::vector<bool> covered = coverage(work);
                        if (covered != model(is_wipe(effect) ? m.frames : given, last, s.w, s.h, hide)) {
                          ADD_FAILURE() << "coverage after frame " << last;
                          ok = false;
                        }
                        for (int32_t i = 0; ok && i < s.w * s.h; ++i)
                          if (covered[static_cast<size_t>(i)] &&
                              (bmp_read_pixel(work.rgb, i % s.w, i / s.w, false) & 0xFFFFFF) !=
                                  qvFxHarness::noise(1, i % s.w, i / s.w)) {
                            ADD_FAILURE() << "pixel " << i % s.w << "," << i / s.w << " after frame " << last;
                            ok = false;
                          }
                      }),
                  0);
        EXPECT_EQ(last + 1, frames);
        if (is_wipe(effect)) {
          EXPECT_EQ(frames, static_cast<int32_t>(m.frames.size()));
        }
        EXPECT_TRUE(img_is_empty(layer->shown->xf));
        EXPECT_EQ(layer->hidden, hide ? 1 : 0);
        EXPECT_EQ(layer->shown->x, kX);
        EXPECT_EQ(layer->shown->width, s.w);
        layer->hidden = hide ? 0 : 1;  // as the next run finds it
        if (HasFailure()) return;
      }
      layer_remove(cc.state(), layer, false, nullptr, nullptr, true);
    }
}

// A layer whose image was cut to part of it (a text shown up to one of its
// frames) has its placement moved and sized to the cut while the work set
// is installed; when the run ends, or is broken off, the placement is
// exactly as before and the work set gone.
TEST_F(FxLayerRun, ACutLayerGetsItsPlacementBackWithItsWorkSetGone) {
  const Box cut{5, 7, 20, 10};
  for (const bool hide : {false, true})
    for (const bool broken_off : {false, true}) {
      SCOPED_TRACE(testing::Message() << (hide ? "hiding" : "revealing") << (broken_off ? ", broken off" : ""));
      qvLayer *layer = add_noise_layer(40, 30, hide);
      ASSERT_NE(layer, nullptr);
      const qvLayerExtra before = *layer->shown;
      qvTransition *t = make_layer_run(38, layer, hide, FX_NORMALSPEED, cut);
      ASSERT_NE(t, nullptr) << prepared;
      EXPECT_EQ(layer->shown->x, kX + cut.x);
      EXPECT_EQ(layer->shown->y, kY + cut.y);
      EXPECT_EQ(layer->shown->width, cut.width);
      EXPECT_EQ(layer->shown->height, cut.height);
      EXPECT_EQ(t->x, kX + cut.x);
      EXPECT_EQ(layer->shown->xf.width, cut.width);
      EXPECT_EQ(layer->shown->xf.height, cut.height);
      int32_t frames = 0;
      if (broken_off) {
        t->state = 0;
        ASSERT_EQ(t->renderer(t, nullptr), 0);
        t->state = 1;
        int32_t done = 0;
        ASSERT_EQ(t->renderer(t, &done), 0);
        ASSERT_EQ(done, 0);
        fx_free_transition(t, 0);
      } else {
        ASSERT_EQ(run(t,
                      [&](const qvTransition &) {
                        ++frames;
                        // The cut's pixels: column 0 of the work set is column 5 of the image.
                        const std::vector<bool> covered = coverage(layer->shown->xf);
                        for (int32_t i = 0; i < cut.width * cut.height; ++i) {
                          if (!covered[static_cast<size_t>(i)]) continue;
                          const int32_t x = i % cut.width, y = i / cut.width;
                          ASSERT_EQ(bmp_read_pixel(layer->shown->xf.rgb, x, y, false) & 0xFFFFFF,
                                    qvFxHarness::noise(1, cut.x + x, cut.y + y));
                        }
                      }),
                  0);
        EXPECT_GT(frames, 1);
      }
      EXPECT_EQ(layer->shown->x, before.x);
      EXPECT_EQ(layer->shown->y, before.y);
      EXPECT_EQ(layer->shown->width, before.width);
      EXPECT_EQ(layer->shown->height, before.height);
      EXPECT_TRUE(img_is_empty(layer->shown->xf));
      layer_remove(cc.state(), layer, false, nullptr, nullptr, true);
    }
}

}  // namespace
