// The clock wipe, sun and star against a geometric model of their shapes:
// after every frame a pixel inside the area swept so far by at least a
// pixel shows the image, one outside it by at least a pixel the old
// picture, and the rasteriser decides the edges; every pixel is old or new
// and once new stays new; the last frame shows the image whole.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "kernel_wipe_model.h"
#include "quorvanta/error_codes.h"

namespace {

using kernel_wipe::Fixture;
using kernel_wipe::Polygon;
using kernel_wipe::Sweep;

using kernel_wipe::clock_step;
using kernel_wipe::kClock;
using kernel_wipe::kStar;
using kernel_wipe::kSun;
using kernel_wipe::Shapes;
using kernel_wipe::shapes_of;
using kernel_wipe::sun;
using kernel_wipe::sweep_frame;

using FxShapeWipes = Fixture;

TEST_F(FxShapeWipes, FrameCountsOfTheExamples) {
  struct Case {
    int32_t effect, w, h, speed, step, frames;
  } cases[] = {
      {kClock, 100, 100, FX_NORMALSPEED, 10, 40},
      {kClock, 640, 480, FX_NORMALSPEED, 10, 224},
      {kClock, 100, 100, FX_FASTSPEED, 15, -1},
      {kClock, 100, 100, FX_SLOWSPEED, 5, -1},
      {kClock, 100, 100, 50, 30, -1},
      {kClock, 100, 100, 0, 1, -1},
      {kSun, 640, 480, FX_NORMALSPEED, 53, 17},
      {kSun, 640, 480, FX_FASTSPEED, 100, -1},
      {kSun, 640, 480, FX_SLOWSPEED, 26, -1},
      {kSun, 1, 1, FX_NORMALSPEED, 1, 1},
      {kStar, 400, 300, 20, 20, 80},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.effect << " " << c.w << "x" << c.h << " speed " << c.speed);
    qvTransition *t = make(c.effect, c.w, c.h, c.speed);
    ASSERT_EQ(t->renderer(t, nullptr), 0);
    EXPECT_EQ(t->step, c.step);
    if (c.frames >= 0) {
      EXPECT_EQ(t->frames, c.frames);
    }
    EXPECT_EQ(t->frame, 0);
    EXPECT_EQ(t->frames, static_cast<int32_t>(shapes_of(c.effect, c.w, c.h, c.speed).frames.size()));
    fx_free_transition(t, 1);
  }
  // A star taller than wide counts its frames by the width the size gives.
  qvTransition *t = make(kStar, 30, 60, FX_NORMALSPEED);
  ASSERT_EQ(t->renderer(t, nullptr), 0);
  int32_t frames = 1;
  for (int32_t size = t->step + 10; static_cast<int32_t>(1 + double(size) * 30 / 60) < 120; size += t->step) ++frames;
  EXPECT_EQ(t->frames, frames);
  fx_free_transition(t, 1);
}

// The first clock frame fills the wedge from 12 o'clock to (60, 0) and the
// last one the wedge that ends at (51, 0); the sun's first ellipse box on
// 640 x 480 is 63 x 49.
TEST_F(FxShapeWipes, WorkedExamples) {
  kernel_wipe::Clock c(100, 100, 10);
  const Polygon first = c.wedge();
  EXPECT_EQ(first[1].x, 50);
  EXPECT_EQ(first.back().x, 60);
  Polygon last;
  do {
    last = c.wedge();
  } while (!c.advance());
  EXPECT_EQ(last.back().x, 51);
  EXPECT_EQ(last.back().y, 0);
  const Polygon sun = kernel_wipe::ellipse(640, 480, 63);
  double left = 1e9, right = -1e9, top = 1e9, bottom = -1e9;
  for (const kernel_wipe::P &p : sun)
    left = std::min(left, p.x), right = std::max(right, p.x), top = std::min(top, p.y), bottom = std::max(bottom, p.y);
  EXPECT_NEAR(right - left, 62, 1);
  EXPECT_NEAR(bottom - top, 48, 1);
}

class FxShapeFrames : public FxShapeWipes, public ::testing::WithParamInterface<int32_t> {};

TEST_P(FxShapeFrames, RevealWhatTheShapesSweep) {
  const int32_t effect = GetParam();
  struct Size {
    int32_t w, h;
  } sizes[] = {{320, 200}, {37, 23}, {23, 37}, {5, 5}, {1, 1}, {1, 40}, {40, 1}};
  for (const Size &s : sizes)
    for (int32_t speed : {int32_t{FX_NORMALSPEED}, int32_t{FX_FASTSPEED}, int32_t{FX_SLOWSPEED}, 3, 30}) {
      const bool small = s.w * s.h <= 2000;
      if (!small && speed != FX_NORMALSPEED && speed != 30) continue;
      const std::string what = std::to_string(effect) + " " + std::to_string(s.w) + "x" + std::to_string(s.h) +
                               " speed " + std::to_string(speed);
      SCOPED_TRACE(what);
      const Shapes model = shapes_of(effect, s.w, s.h, speed);
      Sweep sweep(s.w, s.h);
      std::vector<int8_t> before;
      int32_t drawn = 0;
      bool ok = true;
      qvTransition *t = make(effect, s.w, s.h, speed);
      ASSERT_EQ(fx.run(t,
                       [&](const qvTransition &r) {
                         const auto k = static_cast<size_t>(r.frame - 1);
                         ++drawn;
                         const bool last = r.frame == r.frames;
                         const bool checked = small || last || k < 2 || r.frame % 7 == 0;
                         // Each ellipse holds the ones before it: the area
                         // swept so far is the frame's own.
                         if (effect == kSun && checked) sweep = Sweep(s.w, s.h);
                         if (effect != kSun || checked) sweep_frame(&sweep, effect, model, s.w, s.h, k, last);
                         if (!ok || !checked) return;
                         const std::vector<int8_t> now = states(s.w, s.h);
                         ok = kernel_wipe::agrees(sweep, now, s.w, s.h, "frame " + std::to_string(r.frame));
                         for (size_t i = 0; ok && i < now.size(); ++i) {
                           if (!before.empty() && before[i] == 1 && now[i] != 1) {
                             ADD_FAILURE() << "pixel " << i << " went back at frame " << r.frame;
                             ok = false;
                           }
                           if (last && now[i] != 1) {
                             ADD_FAILURE() << "pixel " << i << " not shown at the end";
                             ok = false;
                           }
                         }
                         before = now;
                       }),
                0);
      if (effect != kSun) {
        EXPECT_EQ(drawn, static_cast<int32_t>(model.frames.size()));
      }
    }
}

// A jump fills the shape of frame n (the clock: the whole area from 12
// o'clock to frame n's hand) as one polygon; the frame after it adds the
// next frame's shape.
TEST_P(FxShapeFrames, AJumpDrawsTheAreaSweptUpToItsFrame) {
  const int32_t effect = GetParam();
  const int32_t w = 37, h = 23;
  const Shapes model = shapes_of(effect, w, h, FX_NORMALSPEED);
  const auto frames = static_cast<int32_t>(model.frames.size());
  for (int32_t n = 1; n < frames; ++n) {
    SCOPED_TRACE(n);
    qvTransition *t = make(effect, w, h, FX_NORMALSPEED);
    ASSERT_EQ(t->renderer(t, nullptr), 0);
    jump(t, n);
    Sweep sweep(w, h);
    if (effect == kClock) {
      kernel_wipe::Clock c(w, h, clock_step(FX_NORMALSPEED));
      for (int32_t k = 1; k < n; ++k) c.advance();
      sweep.add(c.swept());
    } else {
      sweep_frame(&sweep, effect, model, w, h, static_cast<size_t>(n - 1), false);
    }
    bool ok = kernel_wipe::agrees(sweep, states(w, h), w, h, "the jump");
    t->state = 1;
    int32_t done = 0;
    ASSERT_EQ(t->renderer(t, &done), 0);
    sweep_frame(&sweep, effect, model, w, h, static_cast<size_t>(n), n + 1 == t->frames);
    ok = ok && kernel_wipe::agrees(sweep, states(w, h), w, h, "the frame after it");
    fx_free_transition(t, 1);
    if (!ok) break;
  }
}

INSTANTIATE_TEST_SUITE_P(Effect, FxShapeFrames, ::testing::Values(kClock, kStar, kSun));

}  // namespace

namespace {

// A palette image whose pen 0 is transparent in a checker of 3-pixel
// cells: inside the swept area as outside it, those pixels keep the old
// picture; and the last frame shows the image through its pen.
TEST_F(FxShapeWipes, ATransparentPenNeverShows) {
  const int32_t w = 37, h = 23;
  for (int32_t effect : {kClock, kStar, kSun}) {
    SCOPED_TRACE(effect);
    qvTransition *t = make(effect, w, h, FX_FASTSPEED);
    bmp_free_rgb(t->image.rgb);
    t->image.rgb = nullptr;
    t->image.pixels = bmp_alloc_palette(w, h, 1);
    t->owns_palette_pixels = 1;
    {
      qvScopedPlane pens(t->image.pixels, true);
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
          pens.data[static_cast<size_t>(y) * pens.row_bytes + x] = kernel_wipe::masked_on(x, y) ? 5 : 0;
    }
    t->image.palette = static_cast<uint32_t *>(std::calloc(256, sizeof(uint32_t)));
    t->owns_palette = 1;
    t->image.palette[5] = 0xFF112233u;
    t->image.depth = 8;
    img_set_pen(&t->image, 0);
    bool ok = true;
    ASSERT_EQ(fx.run(t,
                     [&](const qvTransition &r) {
                       const std::vector<uint32_t> px = fx.target_pixels();
                       for (int32_t y = 0; y < h && ok; ++y)
                         for (int32_t x = 0; x < w && ok; ++x) {
                           const uint32_t v = px[static_cast<size_t>(y) * w + x];
                           const bool pen = kernel_wipe::masked_on(x, y);
                           const bool last = r.frame == r.frames;
                           if ((!pen && v != kernel_wipe::old_at(x, y)) || (pen && last && v != 0x112233u) ||
                               (pen && v != 0x112233u && v != kernel_wipe::old_at(x, y))) {
                             ADD_FAILURE() << "frame " << r.frame << " pixel " << x << "," << y;
                             ok = false;
                           }
                         }
                     }),
              0);
  }
}

}  // namespace
