// The stretch and zoom, flow, strange-push and zoom-in/zoom-out effects
// drawn through the harness against the model of their formulas
// (grower_model.h): a noise image over an old picture of other noise, with
// a disc mask, an alpha ramp, or as palette pixels with a transparent pen;
// the first, a middle and the last frame equal the model exactly, the last
// one the image laid whole over the old picture.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "fx/effects/effects.h"
#include "fx/fx_alloc.h"
#include "gfx/kernels/blit.h"
#include "grower_model.h"
#include "palette/palette_settings.h"
#include "platform/os/os_thread.h"
#include "quorvanta/error_codes.h"
#include "support/fx_harness.h"

namespace {

namespace gm = grower_model;

enum class Look { opaque, disc, ramp, pens };

const char *name_of(Look look) {
  static const char *const names[] = {"opaque", "disc", "ramp", "pens"};
  return names[static_cast<int>(look)];
}

bool is_stretch(int32_t id) { return id >= 55 && id <= 69; }
bool is_flow(int32_t id) { return id >= 70 && id <= 73; }
bool is_push(int32_t id) { return id == 99 || id == 100; }
bool is_zoom(int32_t id) { return id == 118 || id == 119; }

std::vector<int32_t> grower_ids() {
  std::vector<int32_t> ids;
  for (int32_t id = 55; id <= 73; ++id) ids.push_back(id);
  for (int32_t id : {99, 100, 118, 119}) ids.push_back(id);
  return ids;
}

class FxGrowers : public ::testing::Test {
 protected:
  // The models hide a palette image's transparent pen: pens are remapped
  // (a test may choose the other mode); the next test finds the mode as it
  // was.
  void SetUp() override {
    palette_mode = pal_settings().palettemode;
    pal_settings().palettemode = 1;
    pal_settings_install();
    ASSERT_EQ(fx.open(), 0);
  }
  void TearDown() override {
    fx_fail_allocation(0);
    pal_settings().palettemode = palette_mode;
    pal_settings_install();
  }

  // A record for the effect: the image of the look at 0, 0 over an old
  // picture of other noise, which the target shows when the run starts.
  qvTransition *make(int32_t effect, int32_t w, int32_t h, int32_t speed, Look look) {
    qvTransition *t = fx.make(effect, w, h, speed);
    t->old_image = noise_image(w, h, 2);
    img_blit_colour(t->old_image, 0, 0, *t->target_bitmap, 0, 0, w, h);
    qvImage &image = t->image;
    const int32_t cx = w / 2, cy = h / 2, r2 = (w * w + h * h) / 16;
    if (look == Look::disc) {
      image.mask = bmp_alloc_mask(image.rgb, w, h, 1, nullptr, 0);
      t->owns_mask = 1;
      qvScopedPlane m(image.mask, true);
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
          if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r2 || w * h == 1)
            m.data[y * m.row_bytes + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    } else if (look == Look::ramp) {
      image.alpha = bmp_alloc_alpha(w, h, 1, nullptr, 0);
      t->owns_alpha = 1;
      qvScopedPlane a(image.alpha, true);
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) a.data[y * a.row_bytes + x] = static_cast<uint8_t>((x * 29 + y * 7) % 256);
    } else if (look == Look::pens) {
      bmp_free_rgb(image.rgb);
      image.rgb = nullptr;
      t->owns_source = 0;
      image.pixels = bmp_alloc_palette(w, h, 1);
      t->owns_palette_pixels = 1;
      image.palette = static_cast<uint32_t *>(os_alloc(256 * sizeof(uint32_t), 1));
      t->owns_palette = 1;
      for (int32_t i = 0; i < 256; ++i) image.palette[i] = 0xFF000000u | qvFxHarness::noise(5, i, 0);
      image.depth = 4;
      img_set_pen(&image, 3);
      qvScopedPlane p(image.pixels, true);
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) p.data[y * p.row_bytes + x] = qvFxHarness::noise(1, x, y) % 16;
    }
    return t;
  }

  static qvImage noise_image(int32_t w, int32_t h, uint32_t seed) {
    return qvFxHarness::rgb_image(w, h, [seed](int32_t x, int32_t y) { return qvFxHarness::noise(seed, x, y); });
  }

  // What the model says frame k of a fresh run leaves in the box.
  static gm::Box expected(const qvTransition &t, const gm::Pixels &image, const gm::Pixels &old, int32_t k,
                          const qvImage &source, const qvImage &old_image, bool pens_hide) {
    const int32_t id = t.effect, W = image.w, H = image.h;
    if (is_stretch(id)) {
      const gm::Rect r = gm::stretch_rect(id, W, H, t.step, k);
      qvImage scaled{};
      img_scale(source, 0, 0, W, H, r.w, r.h, false, nullptr, &scaled);
      const gm::Pixels s = gm::read(scaled);
      img_free(&scaled);
      gm::Box b = gm::box_of(old);
      b.over(s, 0, 0, r.w, r.h, r.x, r.y);
      return b;
    }
    if (is_flow(id)) return gm::flow_frame(id, image, old, t.step, k);
    if (is_push(id)) {
      gm::Pixels shown = image;
      if (!pens_hide && source.pixels != nullptr) shown = gm::read(source, false);
      return gm::push_frame(id, shown, old, t.step, k);
    }
    return gm::zoom_frame(id, source, old_image, t.step, k, static_cast<uint32_t>(t.parameter));
  }

  static std::string differs(const gm::Box &want, const std::vector<uint32_t> &got) {
    if (got.size() != want.px.size()) return "size";
    for (size_t i = 0; i < got.size(); ++i)
      if (got[i] != want.px[i])
        return "at " + std::to_string(i % want.w) + "," + std::to_string(i / want.w) + ": " + std::to_string(got[i]) +
               " want " + std::to_string(want.px[i]);
    return "";
  }

  int32_t palette_mode = 0;
  qvFxHarness fx;
};

class FxGrowerFrames : public FxGrowers, public ::testing::WithParamInterface<int32_t> {};

TEST_P(FxGrowerFrames, FirstMiddleAndLastFramesAreTheModels) {
  const int32_t id = GetParam();
  struct Size {
    int32_t w, h;
  };
  for (Size s : {Size{320, 200}, Size{37, 23}, Size{1, 1}})
    for (int32_t speed : {int32_t{FX_NORMALSPEED}, int32_t{FX_FASTSPEED}})
      for (Look look : {Look::opaque, Look::disc, Look::ramp, Look::pens}) {
        if (is_zoom(id) && look != Look::opaque) continue;  // pictures are opaque
        if (s.w == 320 && (look == Look::ramp || look == Look::pens)) continue;
        SCOPED_TRACE(testing::Message() << "effect " << id << " " << s.w << "x" << s.h << " speed " << speed << " "
                                        << name_of(look));
        qvTransition *t = make(id, s.w, s.h, speed, look);
        const gm::Pixels image = gm::read(t->image), old = gm::read(t->old_image);
        const qvImage source = t->image, old_image = t->old_image;
        // The model reads the images while the run holds them.
        std::vector<gm::Box> models;
        std::vector<std::vector<uint32_t>> got;
        int32_t frames = 0;
        const int32_t rc = fx.run(t, [&](const qvTransition &r) {
          frames = r.frames;
          const int32_t k = r.frame - 1;
          if (k == 0 || k == r.frames / 2 || k == r.frames - 1) {
            models.push_back(expected(r, image, old, k, source, old_image, true));
            got.push_back(fx.target_pixels());
          }
        });
        ASSERT_EQ(rc, 0);
        ASSERT_FALSE(got.empty());
        for (size_t i = 0; i < got.size(); ++i) {
          const std::string d = differs(models[i], got[i]);
          ASSERT_EQ(d, "") << "checked frame " << i;
        }
        // The end: the image laid whole over the old picture.
        gm::Box whole = gm::box_of(old);
        whole.over(image, 0, 0, s.w, s.h, 0, 0);
        if (is_zoom(id)) whole.px = image.rgb;
        EXPECT_EQ(differs(whole, got.back()), "");
        EXPECT_GE(frames, 1);
      }
}

INSTANTIATE_TEST_SUITE_P(Effect, FxGrowerFrames, ::testing::ValuesIn(grower_ids()),
                         [](const ::testing::TestParamInfo<int32_t> &info) { return std::to_string(info.param); });

// The frame tables the effects are known by.
TEST_F(FxGrowers, TheWorkedExamples) {
  struct Case {
    int32_t effect, w, h, speed, step, frames;
  } cases[] = {
      {70, 320, 100, FX_NORMALSPEED, 2, 50},
      {70, 320, 100, 100, 30, 4},
      {72, 320, 100, 100, 30, 11},
      {55, 320, 200, FX_NORMALSPEED, 10, 32},
      {56, 320, 200, FX_NORMALSPEED, 10, 32},
      {100, 320, 200, FX_NORMALSPEED, 4, 50},
      {118, 320, 200, FX_NORMALSPEED, 5, 128},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.effect);
    qvTransition *t = make(c.effect, c.w, c.h, c.speed, Look::opaque);
    t->state = 0;
    ASSERT_EQ(t->renderer(t, nullptr), 0);
    EXPECT_EQ(t->step, c.step);
    EXPECT_EQ(t->frames, c.frames);
    if (c.effect == 56) {
      EXPECT_EQ(fx_stretch_position(t, 1), 310);
    }
    fx_free_transition(t, 0);
  }
  // ZOOMNORTH on 100 x 300, hiding, step 10: frame 3 stands at 270.
  qvTransition *t = make(62, 100, 300, 10, Look::opaque);
  t->reverse = 1;
  t->step = 10;
  EXPECT_EQ(fx_stretch_position(t, 3), 270);
  fx_free_transition(t, 0);

  // A reversed VFLOWRIGHT takes its frames from the size less two steps.
  t = make(73, 90, 10, 30, Look::opaque);
  t->reverse = 1;
  t->state = 0;
  ASSERT_EQ(t->renderer(t, nullptr), 0);
  EXPECT_EQ(t->frames, fx_frame_count(90 - 60, 30, 0));
  fx_free_transition(t, 0);

  // HFLOWTOP's first frame on 100 rows: rows 0-1 of the image, row 1
  // streamed over rows 2-99.
  t = make(70, 16, 100, FX_NORMALSPEED, Look::opaque);
  std::vector<uint32_t> first;
  fx.run(t, [&](const qvTransition &r) {
    if (r.frame == 1) first = fx.target_pixels();
  });
  ASSERT_EQ(first.size(), 1600u);
  for (int32_t y = 0; y < 100; ++y)
    for (int32_t x = 0; x < 16; ++x)
      ASSERT_EQ(first[static_cast<size_t>(y) * 16 + x], qvFxHarness::noise(1, x, std::min(y, 1))) << x << "," << y;

  // ZOOMCENTER's first rectangle on 320 x 200 is 10 x 6 at (155, 97): the
  // only pixels that change.
  t = make(61, 320, 200, FX_NORMALSPEED, Look::opaque);
  std::vector<uint32_t> before, after;
  before = fx.target_pixels();
  fx.run(t, [&](const qvTransition &r) {
    if (r.frame == 1) after = fx.target_pixels();
  });
  int32_t x0 = 320, y0 = 200, x1 = -1, y1 = -1;
  for (int32_t i = 0; i < 320 * 200; ++i)
    if (before[static_cast<size_t>(i)] != after[static_cast<size_t>(i)]) {
      x0 = std::min(x0, i % 320);
      x1 = std::max(x1, i % 320);
      y0 = std::min(y0, i / 320);
      y1 = std::max(y1, i / 320);
    }
  EXPECT_EQ(x0, 155);
  EXPECT_EQ(y0, 97);
  EXPECT_EQ(x1 - x0 + 1, 10);
  EXPECT_EQ(y1 - y0 + 1, 6);

  // ZOOMOUT at p = M shows the old picture's centre pixel over the whole
  // area.
  t = make(119, 320, 200, FX_NORMALSPEED, Look::opaque);
  std::vector<uint32_t> middle;
  fx.run(t, [&](const qvTransition &r) {
    if (r.frame * r.step == 320) middle = fx.target_pixels();
  });
  EXPECT_EQ(middle, std::vector<uint32_t>(320 * 200, qvFxHarness::noise(2, 159, 99)));
}

// A jump draws the picture n frames leave (outside layer mode), and the run
// goes on from there as if it had drawn them; ZOOMIN's jump in its first
// half has no coloured ring inside the picture's edge.
TEST_F(FxGrowers, AJumpDrawsWhatTheFramesBeforeItLeave) {
  for (int32_t id : grower_ids())
    for (Look look : {Look::opaque, Look::disc, Look::ramp}) {
      if (is_zoom(id) && look != Look::opaque) continue;
      SCOPED_TRACE(testing::Message() << "effect " << id << " " << name_of(look));
      const int32_t w = 37, h = 23, speed = 4;
      std::vector<std::vector<uint32_t>> sequential;
      ASSERT_EQ(
          fx.run(make(id, w, h, speed, look), [&](const qvTransition &) { sequential.push_back(fx.target_pixels()); }),
          0);
      const auto frames = static_cast<int32_t>(sequential.size());
      for (int32_t n = 1; n <= frames; ++n) {
        qvTransition *t = make(id, w, h, speed, look);
        t->state = 0;
        ASSERT_EQ(t->renderer(t, nullptr), 0);
        const gm::Pixels image = gm::read(t->image), old = gm::read(t->old_image);
        int32_t done = 0;
        t->frame = n;
        t->state = 2;
        ASSERT_EQ(t->renderer(t, &done), 0);
        EXPECT_EQ(t->frame, n);
        const int32_t M = std::max(w, h);
        if (id == 118 && t->step * n <= M) {
          const gm::Box want = gm::zoom_frame(id, t->image, t->old_image, t->step, n - 1, 0, true);
          EXPECT_EQ(differs(want, fx.target_pixels()), "") << "jump to " << n;
        } else {
          EXPECT_EQ(fx.target_pixels(), sequential[static_cast<size_t>(n - 1)]) << "jump to " << n;
        }
        if (n < frames && !(id == 118 && t->step * (n + 1) <= M)) {
          t->state = 1;
          ASSERT_EQ(t->renderer(t, &done), 0);
          EXPECT_EQ(fx.target_pixels(), sequential[static_cast<size_t>(n)]) << "the frame after a jump to " << n;
        }
        fx_free_transition(t, 0);
        if (HasFailure()) return;
      }
    }
}

// A hiding run (drawn here outside the layer it always runs in) takes as
// many frames as it announces; the stretches shrink by the step from the
// image's size, and the last one scales to nothing and draws nothing.
TEST_F(FxGrowers, AHidingRunEndsOnTheFrameItAnnounced) {
  for (int32_t id : grower_ids()) {
    if (is_zoom(id)) continue;
    SCOPED_TRACE(id);
    qvTransition *t = make(id, 37, 23, 5, Look::disc);
    t->reverse = 1;
    std::vector<std::vector<uint32_t>> shown;
    int32_t frames = 0;
    ASSERT_EQ(fx.run(t,
                     [&](const qvTransition &r) {
                       frames = r.frames;
                       shown.push_back(fx.target_pixels());
                     }),
              0);
    EXPECT_EQ(static_cast<int32_t>(shown.size()), frames);
    if (is_stretch(id)) {
      ASSERT_GE(shown.size(), 2u);
      EXPECT_EQ(shown[shown.size() - 1], shown[shown.size() - 2]);
    }
  }
  qvTransition *t = make(60, 100, 10, 10, Look::opaque);
  t->reverse = 1;
  t->state = 0;
  ASSERT_EQ(t->renderer(t, nullptr), 0);
  EXPECT_EQ(fx_stretch_position(t, 1), 90);
  EXPECT_EQ(t->frames, 10);
  fx_free_transition(t, 0);
}

// A palette image's transparent pen hides its pixels in a strange push only
// where the palette mode remaps pens; in pen mode the interlaced planes are
// full but for their cleared rows.
TEST_F(FxGrowers, AStrangePushMasksPensOnlyInRemapMode) {
  for (int32_t mode : {0, 1}) {
    pal_settings().palettemode = mode;
    pal_settings_install();
    for (int32_t id : {99, 100}) {
      SCOPED_TRACE(testing::Message() << "mode " << mode << " effect " << id);
      qvTransition *t = make(id, 37, 23, FX_FASTSPEED, Look::pens);
      const gm::Pixels shown = gm::read(t->image, mode == 1), old = gm::read(t->old_image);
      std::vector<std::string> bad;
      ASSERT_EQ(fx.run(t,
                       [&](const qvTransition &r) {
                         const gm::Box want = gm::push_frame(id, shown, old, r.step, r.frame - 1);
                         const std::string d = differs(want, fx.target_pixels());
                         if (!d.empty()) bad.push_back("frame " + std::to_string(r.frame - 1) + " " + d);
                       }),
                0);
      EXPECT_TRUE(bad.empty()) << bad.front();
    }
  }
}

// An alpha channel wrapped around a caller's rows keeps their row length:
// the interlaced planes are copied row by row and read it right.
TEST_F(FxGrowers, AStrangePushReadsAnAlphaChannelOfAnotherRowLength) {
  const int32_t w = 37, h = 23, row = 64;
  std::vector<uint8_t> data(static_cast<size_t>(row) * h, 0xEE);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) data[static_cast<size_t>(y) * row + x] = static_cast<uint8_t>(x * 7 + y * 5);
  qvTransition *t = make(100, w, h, FX_FASTSPEED, Look::opaque);
  t->image.alpha = bmp_alloc_alpha(w, h, 0, data.data(), row);
  ASSERT_NE(t->image.alpha, nullptr);
  t->owns_alpha = 1;
  const gm::Pixels image = gm::read(t->image), old = gm::read(t->old_image);
  for (int32_t x = 0; x < w; ++x) ASSERT_EQ(image.cover_at(x, 1), static_cast<uint8_t>(x * 7 + 5));
  std::vector<std::string> bad;
  ASSERT_EQ(fx.run(t,
                   [&](const qvTransition &r) {
                     const std::string d =
                         differs(gm::push_frame(100, image, old, r.step, r.frame - 1), fx.target_pixels());
                     if (!d.empty()) bad.push_back(d);
                   }),
            0);
  EXPECT_TRUE(bad.empty()) << bad.front();
}

// The scaled copy takes the old picture under its holes; the image's own
// mask is never touched.
TEST_F(FxGrowers, AStretchLeavesTheImagesMaskAsItWas) {
  qvTransition *t = make(61, 37, 23, FX_FASTSPEED, Look::disc);
  const gm::Pixels before = gm::read(t->image);
  t->state = 0;
  ASSERT_EQ(t->renderer(t, nullptr), 0);
  int32_t done = 0;
  t->state = 1;
  for (int i = 0; i < 2; ++i) ASSERT_EQ(t->renderer(t, &done), 0);
  EXPECT_EQ(gm::read(t->image).cover, before.cover);
  fx_free_transition(t, 0);
}

// Every allocation can fail: the block ends the run with "Out of memory!",
// a work image with its bitmap error, an interlaced plane with its plane
// error, a scaled copy with the scaler's error; the composition under a
// scaled copy's holes only costs its frame the old picture. Nothing leaks
// (LeakSanitizer checks at exit).
TEST_F(FxGrowers, EachFailingAllocationEndsTheRunWithItsCode) {
  for (int32_t id : grower_ids())
    for (Look look : {Look::opaque, Look::disc, Look::ramp}) {
      if (is_zoom(id) && look != Look::opaque) continue;
      SCOPED_TRACE(testing::Message() << "effect " << id << " " << name_of(look));
      fx_fail_allocation(0);
      ASSERT_EQ(fx.run(make(id, 37, 23, FX_FASTSPEED, look)), 0);
      const int32_t allocations = fx_alloc_count();
      for (int32_t k = 1; k <= allocations + 1; ++k) {
        int32_t want = 0;
        if (k > allocations)
          want = 0;
        else if (k == 1)
          want = ERR_MEM;
        else if (is_stretch(id))
          want = look == Look::opaque || k % 2 == 0 ? ERR_BITMAP : 0;
        else if (is_push(id))
          want = k == 2 ? ERR_BITMAP : look == Look::ramp ? ERR_ALLOCALPHA : ERR_ALLOCMASK;
        else
          want = ERR_BITMAP;
        fx_fail_allocation(k);
        EXPECT_EQ(fx.run(make(id, 37, 23, FX_FASTSPEED, look)), want) << "allocation " << k;
      }
      if (is_flow(id)) {
        EXPECT_EQ(allocations, 2);
      }
      if (is_push(id)) {
        EXPECT_EQ(allocations, 4);
      }
    }
  // On a palette display the work images are palette pixels.
  for (int32_t id : {70, 99}) {
    qvTransition *t = make(id, 37, 23, FX_FASTSPEED, Look::opaque);
    img_free(&t->old_image);
    t->old_image.pixels = bmp_alloc_palette(37, 23, 1);
    t->old_image.width = 37;
    t->old_image.height = 23;
    t->old_image.depth = 8;
    fx_fail_allocation(2);
    EXPECT_EQ(fx.run(t), ERR_ALLOCCHUNKY) << id;
  }
  // A hiding stretch holds a bitmap of the image's size.
  qvTransition *t = make(55, 37, 23, FX_FASTSPEED, Look::opaque);
  t->reverse = 1;
  fx_fail_allocation(2);
  t->state = 0;
  EXPECT_EQ(t->renderer(t, nullptr), ERR_BITMAP);
  fx_free_transition(t, 0);
}

}  // namespace
