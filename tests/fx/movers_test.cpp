// The pushes, gates, slides, cards, turn-downs, flip-coins and crushes
// drawn through the harness over an old picture (noise of another seed, so
// that every pixel tells which picture and which source pixel it came
// from), against the model of their formulas (mover_model.h): frame by
// frame, in jumps to any frame, and through the allocation seam.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fx/fx_alloc.h"
#include "gfx/kernels/blit.h"
#include "mover_canvas.h"
#include "mover_model.h"
#include "palette/palette.h"
#include "platform/os/os_thread.h"
#include "quorvanta/error_codes.h"
#include "support/fx_harness.h"

namespace {

using mover_model::Canvas;
using mover_model::Op;
using mover_model::Pic;

constexpr uint32_t kOldSeed = 2;
constexpr uint32_t kElsewhere = 0x0000FE;  // what a jump draws over

std::vector<int32_t> mover_ids() {
  std::vector<int32_t> ids;
  for (int32_t id = 74; id <= 81; ++id) ids.push_back(id);
  for (int32_t id = 101; id <= 104; ++id) ids.push_back(id);
  ids.push_back(111);
  ids.push_back(112);
  for (int32_t id = 120; id <= 131; ++id) ids.push_back(id);
  return ids;
}

qvImage noise_picture(uint32_t seed, int32_t w, int32_t h) {
  return qvFxHarness::rgb_image(w, h, [seed](int32_t x, int32_t y) { return qvFxHarness::noise(seed, x, y); });
}

void fill_picture(const qvImage &image, uint32_t colour) {
  bmp_fill_rect(image.rgb, 0, 0, image.width, image.height, colour);
}

class FxMovers : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(fx.open(), 0); }
  void TearDown() override {
    img_free(&target);
    img_free(&old);
    fx_fail_allocation(0);
  }

  // A record over the noise image with the old picture beside it; the
  // target starts showing the old picture, as a picture change starts.
  qvTransition *make(int32_t effect, int32_t w, int32_t h, int32_t speed, int32_t parameter = FX_RANDOMPARAMETER) {
    qvTransition *t = fx.make(effect, w, h, speed, parameter);
    t->old_image = noise_picture(kOldSeed, w, h);
    img_free(&target);
    target = noise_picture(kOldSeed, w, h);
    t->target_bitmap = &target;
    img_free(&old);
    old = noise_picture(kOldSeed, w, h);
    return t;
  }

  // The model's canvas starting from `start`, with the record's pictures.
  Canvas canvas(const qvTransition &t, const std::vector<uint32_t> &start, int32_t parameter) {
    return Canvas{t.image.width, t.image.height,
                  start,         &t.image,
                  &old,          parameter == FX_RANDOMPARAMETER ? 0u : static_cast<uint32_t>(parameter)};
  }

  qvFxHarness fx;
  qvImage target{}, old{};
};

class FxMoverFrames : public FxMovers, public ::testing::WithParamInterface<int32_t> {};

// Every frame of small pictures and the first, a middle and the last of
// large ones equal the model; the last shows the image everywhere.
TEST_P(FxMoverFrames, ShowWhatTheFormulasPlaceFrameByFrame) {
  struct Size {
    int32_t w, h;
  } sizes[] = {{320, 200}, {37, 23}, {21, 201}, {1, 1}, {2, 3}};
  const int32_t effect = GetParam();
  for (const Size &s : sizes)
    for (int32_t speed : {int32_t{FX_NORMALSPEED}, 7}) {
      SCOPED_TRACE(testing::Message() << "effect " << effect << " " << s.w << "x" << s.h << " speed " << speed);
      const int32_t parameter = speed == 7 ? 0xFF0000 : FX_RANDOMPARAMETER;
      const mover_model::Model m = mover_model::of(effect, s.w, s.h, speed);
      qvTransition *t = make(effect, s.w, s.h, speed, parameter);
      qvImage image{};
      ASSERT_EQ(img_copy(t->image, &image), 0);
      Canvas want = canvas(*t, qvFxHarness::pixels_of(old), parameter);
      want.image = &image;
      const bool every = s.w * s.h <= 1000;
      int32_t drawn = 0, step = 0, frames = 0;
      bool ok = true;
      ASSERT_EQ(fx.run(t,
                       [&](const qvTransition &r) {
                         const int32_t k = r.frame - 1;
                         ++drawn;
                         step = r.step;
                         frames = r.frames;
                         if (k >= m.frames) return;
                         want.apply(m.frame(k, false));
                         if (!ok || !(every || k == 0 || k == m.frames / 2 || k == m.frames - 1)) return;
                         const std::vector<uint32_t> got = qvFxHarness::pixels_of(target);
                         for (size_t i = 0; i < got.size() && ok; ++i)
                           if (got[i] != want.px[i]) {
                             ADD_FAILURE() << "pixel " << i % s.w << "," << i / s.w << " after frame " << k << " is "
                                           << std::hex << got[i] << ", the model says " << want.px[i];
                             ok = false;
                           }
                       }),
                0);
      EXPECT_EQ(step, m.step);
      EXPECT_EQ(frames, m.frames);
      EXPECT_EQ(drawn, m.frames);
      EXPECT_EQ(qvFxHarness::pixels_of(target), qvFxHarness::pixels_of(image));
      img_free(&image);
      if (HasFailure()) return;
    }
}

INSTANTIATE_TEST_SUITE_P(Effect, FxMoverFrames, ::testing::ValuesIn(mover_ids()),
                         [](const ::testing::TestParamInfo<int32_t> &info) { return std::to_string(info.param); });

// A jump to frame n draws over whatever is shown the picture of n frames,
// presents nothing and leaves `frame` at n; the next frame goes on from
// there. For the slides and flip-coins a jump fills the whole area first,
// so it differs from the frames only where a step that does not divide the
// distance leaves a strip of the old picture for one frame.
TEST_F(FxMovers, AJumpDrawsThePictureOfThatManyFrames) {
  struct Size {
    int32_t w, h;
  } sizes[] = {{37, 23}, {11, 200}, {2, 3}};
  for (int32_t effect : mover_ids())
    for (const Size &s : sizes)
      for (int32_t speed : {int32_t{FX_NORMALSPEED}, 3, 4}) {
        SCOPED_TRACE(testing::Message() << "effect " << effect << " " << s.w << "x" << s.h << " speed " << speed);
        const mover_model::Model m = mover_model::of(effect, s.w, s.h, speed);
        const bool fills = (effect >= 101 && effect <= 104) || (effect >= 124 && effect <= 127);
        qvTransition *t = make(effect, s.w, s.h, speed, 0x00FF00);
        const std::unique_ptr<qvTransition, void (*)(qvTransition *)> owned(
            t, [](qvTransition *r) { fx_free_transition(r, 0); });
        t->state = 0;
        ASSERT_EQ(t->renderer(t, nullptr), 0);
        Canvas run = canvas(*t, qvFxHarness::pixels_of(old), 0x00FF00);
        for (int32_t n = 1; n <= m.frames; ++n) {
          fill_picture(target, kElsewhere);
          t->frame = n;
          t->state = 2;
          int32_t done = 0;
          ASSERT_EQ(t->renderer(t, &done), 0);
          EXPECT_EQ(t->frame, n);
          EXPECT_EQ(done, n == m.frames ? 1 : 0) << "jump to " << n;
          Canvas jump = canvas(*t, std::vector<uint32_t>(run.px.size(), kElsewhere), 0x00FF00);
          jump.apply(m.frame(n - 1, true));
          run.apply(m.frame(n - 1, false));
          const std::vector<uint32_t> got = qvFxHarness::pixels_of(target);
          ASSERT_EQ(got, jump.px) << "jump to " << n;
          if (!fills) {
            ASSERT_EQ(jump.px, run.px) << "the model's jump to " << n << " is not its run";
          }
          if (n == m.frames || jump.px != run.px) {
            continue;
          }
          // The next frame goes on from the jump as from n frames.
          t->state = 1;
          ASSERT_EQ(t->renderer(t, &done), 0);
          EXPECT_EQ(t->frame, n + 1);
          Canvas next = run;
          next.apply(m.frame(n, false));
          ASSERT_EQ(qvFxHarness::pixels_of(target), next.px) << "frame after a jump to " << n;
        }
      }
}

// The strips kept as the frames leave them: a jump fills them.
TEST_F(FxMovers, AJumpFillsTheStripThatTheFramesLeaveOld) {
  struct Case {
    int32_t effect, w, h, speed, n;
    int32_t x, y;  // an old pixel of frame n in a run
  } cases[] = {{101, 11, 5, 4, 3, 8, 0}, {101, 11, 5, 4, 3, 9, 4}, {124, 7, 200, 3, 67, 3, 100}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.effect);
    const mover_model::Model m = mover_model::of(c.effect, c.w, c.h, c.speed);
    qvTransition *t = make(c.effect, c.w, c.h, c.speed, 0x00FF00);
    Canvas run = canvas(*t, qvFxHarness::pixels_of(old), 0x00FF00);
    for (int32_t k = 0; k < c.n; ++k) run.apply(m.frame(k, false));
    const size_t at = static_cast<size_t>(c.y) * c.w + c.x;
    EXPECT_NE(run.px[at], 0x00FF00u);  // the model keeps the strip too
    int32_t frames = 0;
    ASSERT_EQ(fx.run(t,
                     [&](const qvTransition &r) {
                       if (r.frame != c.n) return;
                       frames = r.frame;
                       const uint32_t got = qvFxHarness::pixels_of(target)[at];
                       EXPECT_NE(got, 0x00FF00u);
                       EXPECT_EQ(got, run.px[at]);
                     }),
              0);
    EXPECT_EQ(frames, c.n);
    t = make(c.effect, c.w, c.h, c.speed, 0x00FF00);
    t->state = 0;
    ASSERT_EQ(t->renderer(t, nullptr), 0);
    t->frame = c.n;
    t->state = 2;
    int32_t done = 0;
    ASSERT_EQ(t->renderer(t, &done), 0);
    EXPECT_EQ(qvFxHarness::pixels_of(target)[at], 0x00FF00u);
    fx_free_transition(t, 0);
  }
}

// Every allocation of a run can fail: the private block with "Out of
// memory!", a scaled copy with "Error allocating bitmap!" from the frame
// that scales; nothing leaks (LeakSanitizer checks at exit).
TEST_F(FxMovers, EachFailingAllocationEndsTheRunWithItsCode) {
  for (int32_t effect : mover_ids()) {
    SCOPED_TRACE(effect);
    fx_fail_allocation(0);
    ASSERT_EQ(fx.run(make(effect, 37, 23, 7)), 0);
    const int32_t allocations = fx_alloc_count();
    const bool scales = effect >= 120;
    if (scales)
      EXPECT_GT(allocations, 1);
    else
      EXPECT_EQ(allocations, 1);
    for (int32_t k = 1; k <= allocations + 1; ++k) {
      fx_fail_allocation(k);
      const int32_t want = k > allocations ? 0 : k == 1 ? ERR_MEM : ERR_BITMAP;
      EXPECT_EQ(fx.run(make(effect, 37, 23, 7)), want) << "allocation " << k;
    }
  }
}

// The figures of the effects' descriptions, each on the smallest picture
// that shows it.
TEST_F(FxMovers, TheDescribedFiguresHold) {
  struct Count {
    int32_t effect, w, h, speed, step, frames;
  } counts[] = {
      {78, 640, 4, FX_NORMALSPEED, 16, 40},
      {74, 4, 101, 10, 10, 6},
      {75, 4, 10, 6, 6, 1},
      {101, 320, 200, FX_NORMALSPEED, 5, 128},
      {101, 320, 4, 100, 30, 22},
      {111, 320, 4, 100, 30, 1},
      {128, 320, 200, FX_NORMALSPEED, 3, 67},
      {124, 640, 480, FX_NORMALSPEED, 8, 120},
      {124, 4, 510, FX_NORMALSPEED, 8, 128},
      {121, 100, 4, 30, 30, 4},
  };
  for (const Count &c : counts) {
    SCOPED_TRACE(c.effect);
    qvTransition *t = make(c.effect, c.w, c.h, c.speed);
    qvImage image{};
    ASSERT_EQ(img_copy(t->image, &image), 0);
    int32_t step = 0, frames = 0;
    ASSERT_EQ(fx.run(t,
                     [&](const qvTransition &r) {
                       step = r.step;
                       frames = r.frames;
                     }),
              0);
    EXPECT_EQ(step, c.step);
    EXPECT_EQ(frames, c.frames);
    EXPECT_EQ(qvFxHarness::pixels_of(target), qvFxHarness::pixels_of(image));
    img_free(&image);
  }
}

// The pixels the figures name, after the frame they name.
TEST_F(FxMovers, TheDescribedFramesShowWhatTheFiguresSay) {
  const auto at = [&](int32_t x, int32_t y) {
    return qvFxHarness::pixels_of(target)[static_cast<size_t>(y) * target.width + x];
  };
  const auto after = [&](qvTransition *t, int32_t frame, const std::function<void()> &check) {
    int32_t seen = 0;
    ASSERT_EQ(fx.run(t,
                     [&](const qvTransition &r) {
                       if (r.frame - 1 == frame) {
                         ++seen;
                         check();
                       }
                     }),
              0);
    EXPECT_EQ(seen, 1);
  };
  const auto image = [](int32_t x, int32_t y) { return qvFxHarness::noise(1, x, y); };
  const auto old_at = [](int32_t x, int32_t y) { return qvFxHarness::noise(kOldSeed, x, y); };
  // PUSHLEFT: the image's right-most 16 columns at the left edge, the old
  // picture from column 16.
  after(make(78, 640, 4, FX_NORMALSPEED), 0, [&] {
    EXPECT_EQ(at(0, 1), image(624, 1));
    EXPECT_EQ(at(15, 3), image(639, 3));
    EXPECT_EQ(at(16, 2), old_at(0, 2));
    EXPECT_EQ(at(639, 0), old_at(623, 0));
  });
  // HOPENGATE on 101 rows: the image in rows 41..59 (the middle row in
  // both bands), the old halves beyond them.
  after(make(74, 4, 101, 10), 0, [&] {
    for (int32_t y = 41; y < 60; ++y) EXPECT_EQ(at(1, y), image(1, y)) << y;
    EXPECT_EQ(at(1, 40), old_at(1, 49));
    EXPECT_EQ(at(1, 0), old_at(1, 9));
    EXPECT_EQ(at(1, 60), old_at(1, 50));
  });
  // SLIDELEFT: the colour where the old picture was, the image entering at
  // x 315 once the old picture is out.
  after(make(101, 320, 200, FX_NORMALSPEED, 0xFF0000), 0, [&] {
    for (int32_t x = 0; x < 5; ++x) EXPECT_EQ(at(x, 7), 0xFF0000u);
    EXPECT_EQ(at(5, 7), old_at(0, 7));
  });
  after(make(101, 320, 200, FX_NORMALSPEED, 0xFF0000), 63, [&] {
    const std::vector<uint32_t> got = qvFxHarness::pixels_of(target);
    EXPECT_EQ(std::count(got.begin(), got.end(), 0xFF0000u), 320 * 200);
  });
  after(make(101, 320, 200, FX_NORMALSPEED, 0xFF0000), 64, [&] {
    EXPECT_EQ(at(314, 9), 0xFF0000u);
    EXPECT_EQ(at(315, 9), image(0, 9));
    EXPECT_EQ(at(319, 9), image(4, 9));
  });
  // CARDTOP at half the height: the image's lower half above the old
  // picture's upper half.
  after(make(111, 6, 20, 10), 0, [&] {
    EXPECT_EQ(at(2, 0), image(2, 10));
    EXPECT_EQ(at(2, 9), image(2, 19));
    EXPECT_EQ(at(2, 10), old_at(2, 0));
    EXPECT_EQ(at(2, 19), old_at(2, 9));
  });
  // TURNDOWNTOP at p = 51: the image's upper half squeezed into rows 0..50,
  // the old one's into 51..99, the old lower half untouched.
  qvImage scaled_image{}, scaled_old{};
  qvTransition *t = make(128, 320, 200, FX_NORMALSPEED);
  ASSERT_EQ(img_scale(t->image, 0, 0, 320, 100, 320, 51, false, nullptr, &scaled_image), 0);
  ASSERT_EQ(img_scale(old, 0, 0, 320, 100, 320, 49, false, nullptr, &scaled_old), 0);
  const std::vector<uint32_t> upper = qvFxHarness::pixels_of(scaled_image), middle = qvFxHarness::pixels_of(scaled_old);
  after(t, 16, [&] {
    const std::vector<uint32_t> got = qvFxHarness::pixels_of(target);
    EXPECT_TRUE(std::equal(upper.begin(), upper.end(), got.begin()));
    EXPECT_TRUE(std::equal(middle.begin(), middle.end(), got.begin() + 51 * 320));
    const std::vector<uint32_t> whole_old = qvFxHarness::pixels_of(old);
    EXPECT_TRUE(std::equal(got.begin() + 100 * 320, got.end(), whole_old.begin() + 100 * 320));
  });
  img_free(&scaled_image);
  img_free(&scaled_old);
  // VFLIPCOIN at c = 480: the old picture one line high at y 239 over
  // black.
  t = make(124, 640, 480, FX_NORMALSPEED);
  ASSERT_EQ(img_scale(old, 0, 0, 640, 480, 640, 1, false, nullptr, &scaled_old), 0);
  const std::vector<uint32_t> line = qvFxHarness::pixels_of(scaled_old);
  after(t, 59, [&] {
    const std::vector<uint32_t> got = qvFxHarness::pixels_of(target);
    EXPECT_TRUE(std::equal(line.begin(), line.end(), got.begin() + 239 * 640));
    EXPECT_EQ(std::count(got.begin(), got.end(), 0u), 640 * 479);
  });
  img_free(&scaled_old);
  // CRUSHRIGHT at speed 30: the image 30, 60 and 90 wide at x 70, 40 and
  // 10; the last frame scales the image only.
  std::vector<int32_t> allocations;
  fx_fail_allocation(0);
  ASSERT_EQ(
      fx.run(make(121, 100, 4, 30),
             [&](const qvTransition &r) {
               allocations.push_back(fx_alloc_count());
               const int32_t c = 30 * r.frame;
               if (c >= 100) return;
               qvImage part{};
               ASSERT_EQ(img_scale(r.image, 0, 0, 100, 4, c, 4, false, nullptr, &part), 0);
               const std::vector<uint32_t> want = qvFxHarness::pixels_of(part), got = qvFxHarness::pixels_of(target);
               img_free(&part);
               for (int32_t y = 0; y < 4; ++y)
                 for (int32_t x = 0; x < c; ++x)
                   ASSERT_EQ(got[static_cast<size_t>(y) * 100 + 100 - c + x], want[static_cast<size_t>(y) * c + x]);
             }),
      0);
  EXPECT_EQ(allocations, (std::vector<int32_t>{3, 5, 7, 8}));  // the block, then two scaled copies a frame
}

// Palette pictures: the fills take the pen nearest to the colour in the
// palette of the picture shown in that half, and the run ends on the
// image's pens.
TEST_F(FxMovers, FillsOnPalettePicturesTakeTheNearestPenOfTheShownPicture) {
  constexpr int32_t w = 37, h = 23;
  const auto pens = [](uint32_t seed, uint32_t red, int32_t red_pen) {
    qvImage p{};
    p.pixels = bmp_alloc_palette(w, h, 1);
    p.width = w;
    p.height = h;
    p.depth = 8;
    p.palette = static_cast<uint32_t *>(os_alloc(256 * sizeof(uint32_t), 1));
    p.owns_palette = true;
    for (int32_t i = 0; i < 256; ++i) p.palette[i] = 0xFF000000u | static_cast<uint32_t>(i % 64) * 0x010101u;
    p.palette[red_pen] = 0xFF000000u | red;
    qvScopedPlane plane(p.pixels, true);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        plane.data[static_cast<size_t>(y) * plane.row_bytes + x] =
            static_cast<uint8_t>(64 + qvFxHarness::noise(seed, x, y) % 64);
    return p;
  };
  const auto read = [](const qvImage &p) {
    std::vector<uint8_t> out;
    qvScopedPlane plane(p.pixels, false);
    for (int32_t y = 0; y < p.height; ++y)
      for (int32_t x = 0; x < p.width; ++x) out.push_back(plane.data[static_cast<size_t>(y) * plane.row_bytes + x]);
    return out;
  };
  for (int32_t effect : {101, 124}) {
    SCOPED_TRACE(effect);
    const auto set_up = [&](qvTransition *t) {
      img_free(&t->image);
      t->image = pens(1, 0xFF0011, 9);
      t->owns_source = 0;
      t->owns_palette_pixels = 1;
      img_free(&t->old_image);
      t->old_image = pens(kOldSeed, 0xEE1100, 5);
      img_free(&target);
      target = pens(kOldSeed, 0xEE1100, 5);
      t->target_bitmap = &target;
      ASSERT_EQ(pal_nearest_pen(0xFF0000, t->old_image.palette, 8), 5);
      ASSERT_EQ(pal_nearest_pen(0xFF0000, t->image.palette, 8), 9);
    };
    qvTransition *t = make(effect, w, h, 7, 0xFF0000);
    set_up(t);
    const std::vector<uint8_t> image = read(t->image);
    ASSERT_EQ(fx.run(t,
                     [&](const qvTransition &r) {
                       if (r.frame != 1) return;
                       const std::vector<uint8_t> got = read(target);
                       EXPECT_EQ(got[0], 5);  // the first strip, in the old palette's red
                     }),
              0);
    EXPECT_EQ(read(target), image);
    // A jump into the second half fills with the image's palette.
    t = make(effect, w, h, 7, 0xFF0000);
    set_up(t);
    t->state = 0;
    ASSERT_EQ(t->renderer(t, nullptr), 0);
    t->frame = t->frames - 1;
    t->state = 2;
    int32_t done = 0;
    ASSERT_EQ(t->renderer(t, &done), 0);
    const std::vector<uint8_t> got = read(target);
    // Outside the picture: 4 columns of the slide, 4 rows of the coin.
    EXPECT_EQ(std::count(got.begin(), got.end(), 9), 4 * (effect == 101 ? h : w));
    fx_free_transition(t, 0);
  }
}

}  // namespace
