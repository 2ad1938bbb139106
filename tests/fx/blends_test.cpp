// The blending renderers (cross-fade, fade and blend, water, strudel) drawn
// through the harness into a software target, frame by frame against the
// model of their formulas (blend_model.h): constant pictures, on which any
// displacement is invisible and every frame is the plain blend of the two
// colours at the frame's weight, and noise pictures where the arithmetic is
// fixed (the cross-fade's and the fade's blends, the strudel's whirl).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "blend_model.h"
#include "display/window/draw_image.h"
#include "fx/effects/crossfade.h"
#include "fx/effects/fade.h"
#include "fx/effects/strudel.h"
#include "fx/effects/water.h"
#include "fx/fx_alloc.h"
#include "gfx/store/adapter_view.h"
#include "gfx/store/gfx_planes.h"
#include "gfx/store/masks.h"
#include "quorvanta/error_codes.h"
#include "support/display_services_scope.h"
#include "support/fx_harness.h"

namespace {

using blend_model::Colour;
using blend_model::mix;

constexpr uint32_t kOld = 0x3070A0, kNew = 0xE05010;

Colour noise(uint32_t seed) {
  return [seed](int32_t x, int32_t y) { return qvFxHarness::noise(seed, x, y); };
}
Colour constant(uint32_t c) {
  return [c](int32_t, int32_t) { return c; };
}

class FxBlends : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(fx.open(), 0); }
  void TearDown() override {
    fx_fail_allocation(0);
    for (qvImage &image : targets) img_free(&image);
  }

  // A record for the effect: the new and the old picture of the colour
  // functions (the record owns both), drawn into a target of the image's
  // size that starts black.
  qvTransition *make(int32_t effect, int32_t w, int32_t h, int32_t speed, const Colour &new_colour,
                     const Colour &old_colour, int32_t parameter = 0x00FF00) {
    qvTransition *t = fx.make(effect, w, h, speed, parameter);
    img_free(&t->image);
    t->image = blend_model::rgb_image(w, h, new_colour);
    t->old_image = blend_model::rgb_image(w, h, old_colour);
    targets.push_back(blend_model::rgb_image(w, h, constant(0)));
    t->target_bitmap = &targets.back();
    return t;
  }

  // Runs the record; each frame's target goes to `check` with the frame's
  // index. The number of frames drawn, or -1 on an error.
  int32_t run(qvTransition *t, const std::function<void(int32_t k, const std::vector<uint32_t> &)> &check) {
    const qvImage *target = t->target_bitmap;
    int32_t drawn = 0;
    const int32_t rc = fx.run(t, [&](const qvTransition &) {
      if (check) check(drawn, qvFxHarness::pixels_of(*target));
      ++drawn;
    });
    return rc == 0 ? drawn : -1;
  }

  // The first pixel that differs from the expectation, as a failure.
  static bool same(const std::vector<uint32_t> &got, int32_t w, int32_t h,
                   const std::function<uint32_t(int32_t, int32_t)> &expected, const std::string &where) {
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        const uint32_t want = expected(x, y) & 0xFFFFFF, have = got[static_cast<size_t>(y) * w + x];
        if (want != have) {
          ADD_FAILURE() << where << ": pixel " << x << "," << y << " is " << std::hex << have << ", expected " << want;
          return false;
        }
      }
    return true;
  }

  qvFxHarness fx;
  std::deque<qvImage> targets;  // records point at them
};

// ---- Cross-fade ----------------------------------------------------------

TEST_F(FxBlends, CrossfadeBlendsTheOldPictureOverTheNewImageAtEachLevel) {
  struct Case {
    int32_t speed;
    size_t frames;
  } cases[] = {{FX_NORMALSPEED, 26}, {FX_FASTSPEED, 26}, {FX_SLOWSPEED, 26}, {0, 26}, {200, 3}, {64, 4}};
  for (const Case &c : cases) {
    const std::vector<int32_t> levels = blend_model::crossfade_levels(c.speed);
    ASSERT_EQ(levels.size(), c.frames) << c.speed;
    for (bool noisy : {false, true}) {
      SCOPED_TRACE(testing::Message() << "speed " << c.speed << (noisy ? " noise" : " constant"));
      const Colour n = noisy ? noise(1) : constant(kNew), o = noisy ? noise(2) : constant(kOld);
      const int32_t w = 37, h = 23;
      qvTransition *t = make(kCrossfade, w, h, c.speed, n, o);
      bool ok = true;
      const int32_t drawn = run(t, [&](int32_t k, const std::vector<uint32_t> &got) {
        if (!ok) return;
        const int32_t level = levels[static_cast<size_t>(k)];
        ok = same(
            got, w, h, [&](int32_t x, int32_t y) { return level == 255 ? n(x, y) : mix(o(x, y), n(x, y), level); },
            "frame " + std::to_string(k));
      });
      EXPECT_EQ(drawn, static_cast<int32_t>(c.frames));
    }
  }
  EXPECT_EQ(blend_model::crossfade_levels(200), (std::vector<int32_t>{120, 240, 255}));
}

int adapter_fades(int) { return 0x2; }
int adapter_lacks_fade(int) { return ~0x2; }

// With an adapter that fades composed images, every frame draws the new
// image composed over the old picture (here opaque: the new image) and
// leaves the fade to the adapter; anything short of that flag blends in
// software.
TEST_F(FxBlends, CrossfadeLeavesTheFadeToAnAdapterOnlyWhenItSaysItCan) {
  const int32_t w = 16, h = 9;
  qvDisplayServicesScope services;
  // The landed adapter glue, as the program's wiring reaches it, never
  // grants the flag.
  for (auto source : {adapter_fades, adapter_lacks_fade, plugin_adapter_bitmap_flags}) {
    services.table.adapter_bitmap_flags = source;
    services.install();
    qvTransition *t = make(kCrossfade, w, h, 100, noise(1), noise(2));
    std::vector<uint32_t> first;
    std::vector<uint32_t> flags;
    fx.run(t, [&](const qvTransition &r) {
      if (first.empty()) first = qvFxHarness::pixels_of(*r.target_bitmap);
      flags.push_back(r.draw_flags & ~uint32_t{0x10});  // without the harness's explicit-target bit
    });
    const bool hardware = source == adapter_fades;
    same(
        first, w, h,
        [&](int32_t x, int32_t y) {
          return hardware ? qvFxHarness::noise(1, x, y)
                          : mix(qvFxHarness::noise(2, x, y), qvFxHarness::noise(1, x, y), 100);
        },
        hardware ? "adapter" : "software");
    ASSERT_EQ(flags.size(), 3u);
    if (hardware) {
      EXPECT_EQ(flags, (std::vector<uint32_t>{3, 3, 4}));
    }
  }
  // A palette image keeps the software path even with the flag.
  services.table.adapter_bitmap_flags = adapter_fades;
  services.install();
  qvTransition *t = make(kCrossfade, w, h, 100, noise(1), noise(2));
  qvImage pens{};
  pens.pixels = bmp_alloc_palette(w, h, 1);
  pens.palette = static_cast<uint32_t *>(std::calloc(256, sizeof(uint32_t)));
  pens.owns_palette = true;
  pens.width = w;
  pens.height = h;
  pens.depth = 8;
  pens.palette[0] = kNew;
  img_free(&t->image);
  t->image = pens;
  t->owns_palette_pixels = 1;
  std::vector<uint32_t> first;
  fx.run(t, [&](const qvTransition &r) {
    if (first.empty()) first = qvFxHarness::pixels_of(*r.target_bitmap);
    EXPECT_EQ(r.draw_flags, 0x13u);  // the harness's, untouched
  });
  same(
      first, w, h, [&](int32_t x, int32_t y) { return mix(qvFxHarness::noise(2, x, y), kNew, 100); }, "palette");
}

// ---- Fade and blend ------------------------------------------------------

// FADE tints the old picture up to the colour, then the new image emerges
// from it; BLEND tints the new image from the first frame on. The last
// frame is the new image untinted.
TEST_F(FxBlends, FadeAndBlendTintThePictureAtTheColoursOpacity) {
  struct Case {
    int32_t effect, speed, frames;
  } cases[] = {
      {kFade, FX_NORMALSPEED, 52}, {kFade, 300, 3}, {kFade, 100, 6}, {kBlend, FX_NORMALSPEED, 52}, {kBlend, 255, 3}};
  const uint32_t colour = 0x20C040;
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "effect " << c.effect << " speed " << c.speed);
    const int32_t w = 29, h = 17, step = blend_model::fade_step(c.speed);
    const Colour n = noise(1), o = noise(2);
    qvTransition *t = make(c.effect, w, h, c.speed, n, o, static_cast<int32_t>(colour));
    bool ok = true;
    const int32_t drawn = run(t, [&](int32_t k, const std::vector<uint32_t> &got) {
      if (!ok) return;
      const int32_t level = step * (k + 1);
      const int32_t a = blend_model::fade_opacity(level);
      // The picture switches to the new image after the frame whose level
      // is the last one up to 255.
      const bool old_shown = c.effect == kFade && level <= 255;
      ok = same(
          got, w, h, [&](int32_t x, int32_t y) { return blend_model::tint(old_shown ? o(x, y) : n(x, y), colour, a); },
          "frame " + std::to_string(k));
    });
    EXPECT_EQ(drawn, c.frames);
  }
}

TEST_F(FxBlends, ARandomColourIsDrawnWithRandAndKeptInTheRecord) {
  for (unsigned seed : {3u, 4u}) {
    std::srand(seed);
    const int32_t expected = std::rand() % 16777216;
    std::srand(seed);
    qvTransition *t = make(kFade, 8, 8, 255, constant(kNew), constant(kOld), FX_RANDOMPARAMETER);
    std::vector<uint32_t> first;
    int32_t parameter = -1;
    fx.run(t, [&](const qvTransition &r) {
      if (first.empty()) first = qvFxHarness::pixels_of(*r.target_bitmap);
      parameter = r.parameter;
    });
    EXPECT_EQ(parameter, expected);
    // Level 255: the colour alone.
    EXPECT_EQ(first[0], static_cast<uint32_t>(expected));
  }
}

// The image's mask limits the fade to the image: outside it the old
// picture shows untinted.
TEST_F(FxBlends, FadeDrawsThroughTheImagesMask) {
  const int32_t w = 13, h = 5;
  qvTransition *t = make(kBlend, w, h, 100, constant(kNew), constant(kOld), 0x000000);
  t->image.mask = bmp_alloc_mask(t->image.rgb, w, h, 1, nullptr, 0);
  t->owns_mask = 1;
  bmp_mask_fill_rect(t->image.mask, 0, 0, 6, h, MASKVISIBLE);
  std::vector<uint32_t> first;
  fx.run(t, [&](const qvTransition &r) {
    if (first.empty()) first = qvFxHarness::pixels_of(*r.target_bitmap);
  });
  same(
      first, w, h, [&](int32_t x, int32_t) { return x < 6 ? blend_model::tint(kNew, 0, 100) : kOld; }, "masked");
}

// A palette image of one pen on a palette of these colours, owning a copy
// of the palette.
qvImage pen_image(int32_t w, int32_t h, uint8_t pen) {
  static const uint32_t colours[] = {0x000000, 0x20C040, kOld, kNew};
  qvImage image{};
  image.pixels = bmp_alloc_palette(w, h, 1);
  bmp_fill_plane_rect(image.pixels, 0, 0, w, h, pen);
  image.palette = static_cast<uint32_t *>(std::calloc(256, sizeof(uint32_t)));
  std::copy(std::begin(colours), std::end(colours), image.palette);
  image.owns_palette = true;
  image.width = w;
  image.height = h;
  image.depth = 8;
  return image;
}

// On a palette display the old picture is pens of the picture's palette:
// the fade tints in pens (the colour drawn through a plane of pen 0) and
// remaps into the palette, so a colour of the palette comes out exactly;
// the cross-fade's last frame is the new image remapped.
TEST_F(FxBlends, OnAPaletteDisplayTheWorkIsInThePicturesPens) {
  const int32_t w = 12, h = 7;
  qvTransition *t = make(kFade, w, h, 255, constant(kNew), constant(kOld), 0x20C040);
  fx_free_sources(t);
  img_free(&t->old_image);
  t->old_image = pen_image(w, h, 2);
  t->image = pen_image(w, h, 3);
  t->owns_palette_pixels = 1;
  std::vector<uint32_t> firsts;
  int32_t drawn = 0;
  ASSERT_EQ(fx.run(t,
                   [&](const qvTransition &r) {
                     const std::vector<uint32_t> got = qvFxHarness::pixels_of(*r.target_bitmap);
                     const uint32_t want = drawn == 0 ? 0x20C040 : kNew;
                     same(
                         got, w, h, [&](int32_t, int32_t) { return want; }, "frame " + std::to_string(drawn));
                     ++drawn;
                   }),
            0);
  EXPECT_EQ(drawn, 3);

  t = make(kCrossfade, w, h, 120, constant(kNew), constant(kOld));
  img_free(&t->old_image);
  t->old_image = pen_image(w, h, 2);
  std::vector<uint32_t> last;
  drawn = 0;
  ASSERT_EQ(fx.run(t,
                   [&](const qvTransition &r) {
                     last = qvFxHarness::pixels_of(*r.target_bitmap);
                     ++drawn;
                   }),
            0);
  EXPECT_EQ(drawn, 3);
  same(last, w, h, constant(kNew), "last frame");
}

// ---- Water -----------------------------------------------------------------

TEST_F(FxBlends, WaterBlendsAtTheFramesWeightAndEndsOnTheNewImage) {
  struct Case {
    int32_t speed, frames;
  } cases[] = {{FX_NORMALSPEED, 50}, {FX_FASTSPEED, 20}, {FX_SLOWSPEED, 100}, {3, 10}, {500, 200}, {0, 10}};
  for (int32_t effect = kWater1; effect <= kWater1 + 3; ++effect)
    for (const Case &c : cases) {
      if (effect != kWater1 && c.speed != FX_FASTSPEED) continue;
      SCOPED_TRACE(testing::Message() << "effect " << effect << " speed " << c.speed);
      const int32_t w = 31, h = 20, full = 2 * blend_model::water_half(c.speed);
      qvTransition *t = make(effect, w, h, c.speed, constant(kNew), constant(kOld));
      bool ok = true;
      std::vector<int32_t> fades;
      const int32_t drawn = fx.run(t,
                                   [&](const qvTransition &r) {
                                     const int32_t k = r.frame - 1;
                                     fades.push_back(r.fade_value);
                                     if (!ok) return;
                                     const int32_t weight = (k + 1) * 255 / full;
                                     const uint32_t want = k + 1 == full ? kNew : mix(kOld, kNew, weight);
                                     ok = same(
                                         qvFxHarness::pixels_of(*r.target_bitmap), w, h,
                                         [&](int32_t, int32_t) { return want; }, "frame " + std::to_string(k));
                                   }) == 0
                                ? static_cast<int32_t>(fades.size())
                                : -1;
      EXPECT_EQ(drawn, c.frames);
      for (size_t k = 0; k < fades.size(); ++k) EXPECT_EQ(fades[k], static_cast<int32_t>(k + 1) * 255 / full);
    }
}

// Each rippled frame is the ripple kernel's, run on a record filled as the
// effect's table says (wavelength by id, amplitude factor 0.05, centre and
// radius from the size): the four ids differ only in the wavelength.
TEST_F(FxBlends, WaterHandsTheKernelItsWavelengthAndLevels) {
  const double wavelengths[] = {32.0, 64.0, 16.0, 8.0};
  const int32_t w = 64, h = 41;
  qvImage new_image = blend_model::rgb_image(w, h, noise(1)), old = blend_model::rgb_image(w, h, noise(2));
  qvImage out = blend_model::rgb_image(w, h, constant(0));
  std::vector<int32_t> distance(static_cast<size_t>(w) * h);
  std::vector<double> sine(kGfxTrigEntries);
  std::vector<std::vector<uint32_t>> first_frames;
  for (int32_t id = kWater1; id <= kWater1 + 3; ++id) {
    SCOPED_TRACE(id);
    qvTransition *t = make(id, w, h, FX_FASTSPEED, noise(1), noise(2));
    bool ok = true;
    fx.run(t, [&](const qvTransition &r) {
      const int32_t k = r.frame - 1;
      if (!ok || k == 19 || (k != 0 && k != 9 && k != 14)) return;
      qvRippleJob job{};
      job.distance = distance.data();
      job.sine = sine.data();
      job.wavelength = wavelengths[id - kWater1];
      job.amplitude_step = 0.05;
      job.half_period = 10;
      job.width = w;
      job.height = h;
      job.cx = w / 2;
      job.cy = h / 2;
      job.decay = std::max(job.cx, job.cy);
      gfx_ripple_setup(&job);
      qvScopedLock src(new_image.rgb, BMP_LOCK_READ), second(old.rgb, BMP_LOCK_READ), dst(out.rgb, 0);
      job.src = src.lock.pixels;
      job.src_pitch = src.lock.pitch;
      job.second = second.lock.pixels;
      job.second_pitch = second.lock.pitch;
      job.dst = dst.lock.pixels;
      job.dst_pitch = dst.lock.pitch;
      job.format = dst.lock.format;
      gfx_ripple_render32(&job, k + 1);
      std::vector<uint32_t> want(static_cast<size_t>(w) * h);
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
          want[static_cast<size_t>(y) * w + x] =
              static_cast<uint32_t *>(dst.lock.pixels)[static_cast<size_t>(y) * dst.lock.pitch + x] & 0xFFFFFF;
      const std::vector<uint32_t> got = qvFxHarness::pixels_of(*r.target_bitmap);
      ok = same(
          got, w, h, [&](int32_t x, int32_t y) { return want[static_cast<size_t>(y) * w + x]; },
          "frame " + std::to_string(k));
      if (k == 9) first_frames.push_back(got);
    });
  }
  ASSERT_EQ(first_frames.size(), 4u);
  EXPECT_NE(first_frames[0], first_frames[1]);
  EXPECT_NE(first_frames[2], first_frames[3]);
  for (qvImage *image : {&new_image, &old, &out}) img_free(image);
}

// ---- Strudel ---------------------------------------------------------------

TEST_F(FxBlends, StrudelFrameCountsFollowTheStepTable) {
  struct Case {
    int32_t speed, step, frames;
  } cases[] = {
      {FX_NORMALSPEED, 8, 90}, {FX_FASTSPEED, 16, 45}, {FX_SLOWSPEED, 4, 180}, {1, 2, 360}, {50, 16, 45}, {7, 7, 103}};
  for (const Case &c : cases) {
    EXPECT_EQ(blend_model::strudel_step(c.speed), c.step);
    qvTransition *t = make(kStrudel, 6, 4, c.speed, constant(kNew), constant(kOld));
    int32_t step = 0;
    EXPECT_EQ(run(t, nullptr), c.frames) << c.speed;
    t = make(kStrudel, 6, 4, c.speed, constant(kNew), constant(kOld));
    t->state = 0;
    ASSERT_EQ(t->renderer(t, nullptr), 0);
    step = t->step;
    EXPECT_EQ(step, c.step);
    EXPECT_EQ(t->frames, c.frames);
    fx_free_transition(t, 0);
  }
}

// Noise pictures whirled: every frame equals the whole kernel statement
// written out in the model, on a square, a wide and a tall image; the last
// frame is the new image unwhirled.
TEST_F(FxBlends, StrudelFramesEqualTheWhirlModel) {
  struct Size {
    int32_t w, h;
  } sizes[] = {{40, 40}, {48, 24}, {21, 34}};
  const std::set<int32_t> counters{8, 360, 368, 712};
  for (const Size &s : sizes) {
    SCOPED_TRACE(testing::Message() << s.w << "x" << s.h);
    const Colour n = noise(1), o = noise(2);
    qvTransition *t = make(kStrudel, s.w, s.h, FX_NORMALSPEED, n, o);
    int32_t checked = 0;
    fx.run(t, [&](const qvTransition &r) {
      const int32_t counter = r.frame * 8;
      const std::vector<uint32_t> got = qvFxHarness::pixels_of(*r.target_bitmap);
      if (counter == 720) {
        same(got, s.w, s.h, n, "last frame");
        ++checked;
      } else if (counters.count(counter) != 0) {
        same(
            got, s.w, s.h,
            [&](int32_t x, int32_t y) { return blend_model::strudel_pixel(o, n, s.w, s.h, counter, x, y); },
            "counter " + std::to_string(counter));
        ++checked;
      }
      if (counter == 360 && s.w == s.h) {
        // The corners lie outside the inscribed circle: mixed in place.
        for (auto [x, y] : {std::pair{0, 0}, {s.w - 1, 0}, {0, s.h - 1}, {s.w - 1, s.h - 1}})
          EXPECT_EQ(got[static_cast<size_t>(y) * s.w + x], mix(o(x, y), n(x, y), 360 * 255 / 720));
        // The centre of an even size samples itself.
        const int32_t c = s.w / 2;
        EXPECT_EQ(got[static_cast<size_t>(c) * s.w + c], mix(o(c, c), n(c, c), 360 * 255 / 720));
      }
    });
    EXPECT_EQ(checked, 5);
  }
}

// ---- All of them -----------------------------------------------------------

const int32_t kAllIds[] = {115, 116, 117, 134, 135, 136, 137, 138};

// A jump (state 2) to frame n draws what n frames of a fresh run draw. A
// FADE's picture switches to the new image only in a frame (never in a
// jump), so its jumps stay in the tint of the old picture.
TEST_F(FxBlends, AJumpDrawsWhatThatManyFramesDraw) {
  const int32_t w = 24, h = 18;
  for (int32_t id : kAllIds) {
    SCOPED_TRACE(id);
    qvTransition *probe = make(id, w, h, FX_FASTSPEED, noise(1), noise(2));
    probe->state = 0;
    ASSERT_EQ(probe->renderer(probe, nullptr), 0);
    const int32_t frames = probe->frames;
    const int32_t last = id == kFade ? 255 / probe->step : frames;
    fx_free_transition(probe, 0);
    qvTransition *seq = make(id, w, h, FX_FASTSPEED, noise(1), noise(2));
    seq->state = 0;
    ASSERT_EQ(seq->renderer(seq, nullptr), 0);
    seq->state = 1;
    for (int32_t n = 1; n <= last; ++n) {
      int32_t done = 0;
      ASSERT_EQ(seq->renderer(seq, &done), 0);
      if (n < 2) continue;
      qvTransition *jump = make(id, w, h, FX_FASTSPEED, noise(1), noise(2));
      jump->state = 0;
      ASSERT_EQ(jump->renderer(jump, nullptr), 0);
      jump->frame = n;
      jump->state = 2;
      int32_t scratch = 0;
      ASSERT_EQ(jump->renderer(jump, &scratch), 0);
      EXPECT_EQ(jump->fade_value, seq->fade_value) << n;
      EXPECT_EQ(qvFxHarness::pixels_of(*jump->target_bitmap), qvFxHarness::pixels_of(*seq->target_bitmap))
          << "frame " << n;
      EXPECT_EQ(scratch, n == frames ? 1 : 0) << n;
      fx_free_transition(jump, 0);
      if (HasFailure()) break;
    }
    fx_free_transition(seq, 0);
  }
}

// Every allocation of state 0 can fail: the run ends with the code of what
// was being allocated, and everything taken before is freed (LeakSanitizer
// checks at exit).
TEST_F(FxBlends, EachFailingAllocationEndsTheRunWithItsCode) {
  struct Case {
    int32_t effect;
    std::vector<int32_t> codes;  // of the 1st, 2nd ... allocation
  } cases[] = {
      {kCrossfade, {ERR_MEM, ERR_BITMAP}},
      {kFade, {ERR_MEM, ERR_BITMAP, ERR_BITMAP}},
      {kBlend, {ERR_MEM, ERR_BITMAP, ERR_BITMAP}},
      {kWater1, {ERR_MEM, ERR_BITMAP, ERR_MEM, ERR_MEM}},
      {kWater1 + 3, {ERR_MEM, ERR_BITMAP, ERR_MEM, ERR_MEM}},
      {kStrudel, {ERR_MEM, ERR_BITMAP, ERR_MEM, ERR_MEM}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.effect);
    fx_fail_allocation(0);
    ASSERT_EQ(fx.run(make(c.effect, 11, 7, 100, noise(1), noise(2))), 0);
    EXPECT_EQ(fx_alloc_count(), static_cast<int32_t>(c.codes.size()));
    for (size_t k = 1; k <= c.codes.size() + 1; ++k) {
      fx_fail_allocation(static_cast<int32_t>(k));
      EXPECT_EQ(fx.run(make(c.effect, 11, 7, 100, noise(1), noise(2))), k <= c.codes.size() ? c.codes[k - 1] : 0)
          << "allocation " << k;
    }
  }
  // A FADE on a palette display over an image with a transparent pen: the
  // composite, the work image and the colour plane are pens, and the pen
  // becomes a mask unless the palette mode draws pens as they are.
  std::vector<int32_t> codes{ERR_MEM, ERR_ALLOCCHUNKY, ERR_ALLOCCHUNKY, ERR_ALLOCCHUNKY};
  if (gfx_draw_palette_mode() != 0) codes.push_back(ERR_ALLOCMASK);
  const auto pen_fade = [&] {
    qvTransition *t = make(kFade, 11, 7, 100, noise(1), noise(2));
    fx_free_sources(t);
    img_free(&t->old_image);
    t->old_image = pen_image(11, 7, 2);
    t->image = pen_image(11, 7, 3);
    img_set_pen(&t->image, 0);
    t->owns_palette_pixels = 1;
    return t;
  };
  fx_fail_allocation(0);
  ASSERT_EQ(fx.run(pen_fade()), 0);
  EXPECT_EQ(fx_alloc_count(), static_cast<int32_t>(codes.size()));
  for (size_t k = 1; k <= codes.size() + 1; ++k) {
    fx_fail_allocation(static_cast<int32_t>(k));
    EXPECT_EQ(fx.run(pen_fade()), k <= codes.size() ? codes[k - 1] : 0) << "palette allocation " << k;
  }
}

}  // namespace
