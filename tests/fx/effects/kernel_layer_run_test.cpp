// The roll and wallpaper, dissolve, pixel zoom, clock, sun and star run in
// layer mode through the harness's layer variant: after every frame the
// layer's work set (its coverage and the pixels it shows) against the
// models of the effects, revealing and hiding, at sizes down to one pixel;
// an image with its own mask or alpha channel never shows more than it
// has itself; and every allocation of a layer-mode set-up failing in turn.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "../fx_layer_harness.h"
#include "gfx/store/masks.h"
#include "kernel_wipe_model.h"
#include "quorvanta/error_codes.h"

namespace {

using kernel_wipe::by_columns;
using kernel_wipe::kClock;
using kernel_wipe::kStar;
using kernel_wipe::kSun;
using kernel_wipe::masked_on;
using kernel_wipe::Sweep;

constexpr uint64_t kSeed = 17;

uint32_t image_at(int32_t x, int32_t y) { return qvFxHarness::noise(1, x, y); }
// The alpha channel of the alpha variant: the checker's cells in varying
// strengths, none elsewhere.
uint32_t alpha_at(int32_t x, int32_t y) {
  return masked_on(x, y) ? 40 + static_cast<uint32_t>(x * 5 + y * 3) % 200 : 0;
}

bool is_shape(int32_t effect) { return effect == kClock || effect == kStar || effect == kSun; }
bool is_roll(int32_t effect) { return effect >= 84 && effect <= 87; }

// What a frame's model says of a pixel of the work set: whether it must be
// covered (1), must not be (-1) or is free (0), and, when covered, the
// pixel of the image it shows (-1: any).
struct Expect {
  int8_t covered;
  int64_t shows;
};

// The models of the frames, by effect, for a run revealing (or hiding) an
// image of w x h at a speed.
class Model {
 public:
  Model(int32_t effect, int32_t w, int32_t h, int32_t speed, bool hide)
      : effect_(effect), w_(w), h_(h), speed_(speed), hide_(hide), sweep_(w, h) {
    if (is_shape(effect)) shapes_ = kernel_wipe::shapes_of(effect, w, h, speed);
    if (effect == kDissolve) map_ = kernel_wipe::thresholds(kSeed, w, h);
  }

  // Frame k (1-based) of `frames` has been drawn.
  void frame(int32_t k, int32_t frames) {
    k_ = k;
    last_ = k == frames;
    if (!is_shape(effect_)) return;
    // Each ellipse holds the ones before it.
    if (effect_ == kSun) sweep_ = Sweep(w_, h_);
    kernel_wipe::sweep_frame(&sweep_, effect_, shapes_, w_, h_, static_cast<size_t>(k - 1), last_);
  }

  Expect at(int32_t x, int32_t y) const {
    const int64_t own = image_at(x, y);
    if (effect_ == kDissolve) {
      const int32_t level = k_ * dissolve_step();
      const bool revealed = level >= 256 || map_[static_cast<size_t>(y) * w_ + x] < level;
      return {static_cast<int8_t>(revealed != hide_ ? 1 : -1), own};
    }
    if (effect_ == kPixelZoom) {
      if (hide_ && last_) return {-1, 0};
      const int32_t block = hide_ ? k_ + 1 : last_ ? 1 : 25 - k_;
      return {1, image_at(x / block * block, y / block * block)};
    }
    if (is_shape(effect_)) {
      const int s = sweep_.at(x, y);
      return {static_cast<int8_t>(hide_ ? -s : s), own};
    }
    return roll_at(x, y);
  }

 private:
  int32_t dissolve_step() const {
    return speed_ == FX_FASTSPEED     ? 8
           : speed_ == FX_NORMALSPEED ? 4
           : speed_ == FX_SLOWSPEED   ? 2
                                      : std::clamp(speed_, 1, 8);
  }
  // The curl at the roll's position shows its lines' image lines; the flat
  // image lies behind it, nothing of the image ahead of it.
  Expect roll_at(int32_t x, int32_t y) const {
    const bool across = by_columns(effect_);
    const int32_t size = across ? w_ : h_, line = across ? x : y;
    const int32_t step = kernel_wipe::roll_step(speed_);
    const int32_t pos = hide_ ? size - k_ * step : k_ * step;
    const int64_t own = image_at(x, y);
    if (!hide_ && (last_ || pos >= size)) return {1, own};
    if (hide_ && (last_ || pos < 1)) return {-1, 0};
    const std::vector<int32_t> curl = kernel_wipe::curl_at(kernel_wipe::lines_of(effect_, size), size, pos);
    int32_t first = -1;
    for (int32_t f = 0; f < size && first < 0; ++f)
      if (curl[static_cast<size_t>(f)] >= 0) first = f;
    const int32_t shows = curl[static_cast<size_t>(line)];
    if (shows >= 0) return {1, across ? image_at(shows, y) : image_at(x, shows)};
    if (line > pos) return {-1, 0};
    // Behind the curl: flat from the second frame on (hiding: from the
    // start).
    if (first >= 0 && line < first && (hide_ || k_ > 1)) return {1, own};
    return {0, -1};
  }

  int32_t effect_, w_, h_, speed_;
  bool hide_;
  int32_t k_ = 0;
  bool last_ = false;
  kernel_wipe::Shapes shapes_;
  Sweep sweep_;
  std::vector<uint8_t> map_;
};

class FxKernelLayerRun : public qvFxLayerHarness {
 protected:
  // A layer of a w x h noise image at kX, kY, with the checker mask when
  // `masked`, or the alpha channel of alpha_at; shown, or hidden unless
  // `shown`.
  qvLayer *add_layer(int32_t w, int32_t h, bool shown, bool masked, bool alpha = false) {
    qvImage image = qvFxHarness::rgb_image(w, h, image_at);
    if (masked) image.mask = kernel_wipe::mask_plane(image.rgb, w, h, masked_on);
    if (alpha) {
      image.alpha = bmp_alloc_alpha(w, h, 1, nullptr, 0);
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
          bmp_fill_plane_rect(image.alpha, x, y, 1, 1, static_cast<uint8_t>(alpha_at(x, y)));
    }
    auto *p = static_cast<qvLayerExtra *>(std::calloc(1, sizeof(qvLayerExtra)));
    qvLayer *made = nullptr;
    EXPECT_EQ(
        layer_new(cc.state(), LAYER_BRUSH, nullptr, kX, kY, w, h, nullptr, nullptr, image, p, -1, 0, 0, -1, &made), 0);
    if (made != nullptr) made->hidden = shown ? 0 : 1;
    return made;
  }

  static bool covered_at(const qvImage &work, int32_t x, int32_t y) {
    return bmp_read_pixel(work.mask, x, y, true) != 0;
  }
};

// Each effect revealing and hiding a layer, at an odd size and down to a
// pixel, at two speeds: after every frame the work set is covered where
// the model says (the dissolve's thresholds below the level, the shapes
// swept so far, the roll's flat image and curl, the whole pixelated image),
// and shows there the model's pixels; a pixel once shown stays shown (once
// gone stays gone) for the dissolve and the shapes; the run ends after its
// counted frames with the work set gone and the layer shown, or hidden.
TEST_F(FxKernelLayerRun, EachFrameOfTheWorkSetAgreesWithTheModel) {
  struct Size {
    int32_t w, h;
  };
  for (const Size s : {Size{37, 23}, Size{5, 5}, Size{1, 1}, Size{1, 40}, Size{40, 1}})
    for (const bool hide : {false, true}) {
      qvLayer *layer = add_layer(s.w, s.h, hide, false);
      ASSERT_NE(layer, nullptr);
      for (int32_t effect : {84, 85, 86, 87, kClock, kStar, kSun, kPixelZoom, kDissolve})
        for (int32_t speed : {int32_t{FX_NORMALSPEED}, 30}) {
          const std::string what = std::to_string(effect) + " " + std::to_string(s.w) + "x" + std::to_string(s.h) +
                                   " speed " + std::to_string(speed) + (hide ? " hiding" : "");
          SCOPED_TRACE(what);
          qvTransition *t = make_layer_run(effect, layer, hide, speed);
          ASSERT_NE(t, nullptr) << prepared;
          Model model(effect, s.w, s.h, speed, hide);
          std::vector<bool> before;
          int32_t frames = 0, drawn = 0;
          bool ok = true;
          ASSERT_EQ(run(t,
                        [&](const qvTransition &r) {
                          ++drawn;
                          frames = r.frames;
                          model.frame(r.frame, r.frames);
                          if (!ok) return;
                          const qvImage &work = layer->shown->xf;
                          const std::vector<bool> covered = coverage(work);
                          for (int32_t y = 0; y < s.h && ok; ++y)
                            for (int32_t x = 0; x < s.w && ok; ++x) {
                              const size_t i = static_cast<size_t>(y) * s.w + x;
                              const Expect e = model.at(x, y);
                              const bool c = covered[i];
                              const uint32_t px = bmp_read_pixel(work.rgb, x, y, false) & 0xFFFFFF;
                              if ((e.covered == 1 && !c) || (e.covered == -1 && c) ||
                                  (c && e.covered == 1 && e.shows >= 0 && px != e.shows)) {
                                ADD_FAILURE() << "frame " << r.frame << " pixel " << x << "," << y << ": covered " << c
                                              << ", the model " << int{e.covered};
                                ok = false;
                              }
                              if (!is_roll(effect) && effect != kPixelZoom && !before.empty() && before[i] != c &&
                                  c == hide) {
                                ADD_FAILURE() << "frame " << r.frame << " pixel " << x << "," << y << " went back";
                                ok = false;
                              }
                            }
                          before = covered;
                        }),
                    0);
          EXPECT_EQ(drawn, frames);
          EXPECT_TRUE(img_is_empty(layer->shown->xf));
          EXPECT_EQ(layer->hidden, hide ? 1 : 0);
          layer->hidden = hide ? 0 : 1;  // as the next run finds it
          if (HasFailure()) return;
        }
      layer_remove(cc.state(), layer, false, nullptr, nullptr, true);
    }
}

// An image with its own mask, or alpha channel, never shows more of a pixel
// than it has itself, at any frame, revealing or hiding: a pixel shows
// wholly or not at all (the pixel zoom shows its blocks by the mask bit or
// alpha of their corners, and the roll's curl those of the lines it holds,
// so those two at their ends only); a reveal ends with exactly the image's
// own mask or alpha, a hide with nothing.
TEST_F(FxKernelLayerRun, AnImageNeverShowsMoreThanItsOwnMaskOrAlpha) {
  const int32_t w = 37, h = 23;
  for (const bool alpha : {false, true})
    for (const bool hide : {false, true}) {
      qvLayer *layer = add_layer(w, h, hide, !alpha, alpha);
      ASSERT_NE(layer, nullptr);
      // What a pixel of the image has, and what the work set shows of it.
      auto own = [&](int32_t x, int32_t y) -> uint32_t { return alpha ? alpha_at(x, y) : masked_on(x, y) ? 1 : 0; };
      auto shown = [&](int32_t x, int32_t y) -> uint32_t {
        const qvImage &work = layer->shown->xf;
        if (!alpha) return bmp_read_pixel(work.mask, x, y, true) != 0 ? 1 : 0;
        qvScopedPlane plane(work.alpha, false);
        return plane.data[static_cast<size_t>(y) * plane.row_bytes + x];
      };
      for (int32_t effect : {84, 85, 86, 87, kClock, kStar, kSun, kPixelZoom, kDissolve}) {
        SCOPED_TRACE(testing::Message() << effect << (hide ? " hiding" : "") << (alpha ? ", alpha" : ", masked"));
        qvTransition *t = make_layer_run(effect, layer, hide, FX_FASTSPEED);
        ASSERT_NE(t, nullptr) << prepared;
        ASSERT_EQ(layer->shown->xf.alpha != nullptr, alpha);
        std::vector<uint32_t> end(static_cast<size_t>(w) * h);
        bool ok = true;
        ASSERT_EQ(run(t,
                      [&](const qvTransition &r) {
                        for (int32_t i = 0; i < w * h; ++i) end[static_cast<size_t>(i)] = shown(i % w, i / w);
                        if (is_roll(effect) || r.frame == r.frames) return;
                        const int32_t block = hide ? r.frame + 1 : 25 - r.frame;
                        for (int32_t i = 0; i < w * h && ok; ++i) {
                          const int32_t x = i % w, y = i / w;
                          const uint32_t got = end[static_cast<size_t>(i)];
                          const bool wrong = effect == kPixelZoom ? got != own(x / block * block, y / block * block)
                                                                  : got != 0 && got != own(x, y);
                          if (wrong) {
                            ADD_FAILURE() << "frame " << r.frame << " pixel " << x << "," << y << " shows " << got;
                            ok = false;
                          }
                        }
                      }),
                  0);
        for (int32_t i = 0; i < w * h; ++i)
          ASSERT_EQ(end[static_cast<size_t>(i)], hide ? 0 : own(i % w, i / w)) << i % w << "," << i / w;
        layer->hidden = hide ? 0 : 1;
      }
      layer_remove(cc.state(), layer, false, nullptr, nullptr, true);
    }
}

// A jump (state 2) of a hiding run starts again from the image with its
// own mask: nothing outside the mask shows, and the shape swept so far is
// cut out of it.
TEST_F(FxKernelLayerRun, AHidingJumpStartsFromTheImagesOwnMask) {
  const int32_t w = 37, h = 23;
  qvLayer *layer = add_layer(w, h, true, true);
  ASSERT_NE(layer, nullptr);
  for (int32_t effect : {kClock, kStar, kSun}) {
    SCOPED_TRACE(effect);
    qvTransition *t = make_layer_run(effect, layer, true, FX_NORMALSPEED);
    ASSERT_NE(t, nullptr) << prepared;
    t->state = 0;
    ASSERT_EQ(t->renderer(t, nullptr), 0);
    const int32_t n = t->frames / 2;
    t->frame = n;
    t->state = 2;
    int32_t done = 0;
    ASSERT_EQ(t->renderer(t, &done), 0);
    Model model(effect, w, h, FX_NORMALSPEED, true);
    Sweep sweep(w, h);
    if (effect == kClock) {
      kernel_wipe::Clock c(w, h, kernel_wipe::clock_step(FX_NORMALSPEED));
      for (int32_t k = 1; k < n; ++k) c.advance();
      sweep.add(c.swept());
    } else {
      kernel_wipe::sweep_frame(&sweep, effect, kernel_wipe::shapes_of(effect, w, h, FX_NORMALSPEED), w, h,
                               static_cast<size_t>(n - 1), false);
    }
    const std::vector<bool> covered = coverage(layer->shown->xf);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        const bool c = covered[static_cast<size_t>(y) * w + x];
        if (!masked_on(x, y) || sweep.at(x, y) == 1) {
          ASSERT_FALSE(c) << x << "," << y;
        }
        if (masked_on(x, y) && sweep.at(x, y) == -1) {
          ASSERT_TRUE(c) << x << "," << y;
        }
      }
    fx_free_transition(t, 0);
    layer->hidden = 0;
  }
  layer_remove(cc.state(), layer, false, nullptr, nullptr, true);
}

// Every allocation of a layer-mode set-up fails in turn: the run ends with
// the code of what could not be had, in the order they are taken (the
// direct-mode scratch images and masks only where an effect takes them in
// layer mode too), the layer as it was, and nothing leaks.
TEST_F(FxKernelLayerRun, EachLayerModeAllocationFailsWithItsCode) {
  const std::vector<int32_t> shape = {ERR_MEM, ERR_BITMAP, ERR_ALLOCMASK, ERR_MEM, ERR_MEM, ERR_MEM};
  struct Case {
    int32_t effect;
    bool masked;
    std::vector<int32_t> codes;
  } cases[] = {
      {kDissolve, false, {ERR_MEM, ERR_MEM}},
      {kPixelZoom, false, {ERR_MEM, ERR_BITMAP}},
      {kPixelZoom, true, {ERR_MEM, ERR_BITMAP, ERR_BITMAP, ERR_ALLOCMASK}},
      {84, false, {ERR_MEM, ERR_BITMAP, ERR_BITMAP, ERR_MEM}},
      {85, true, {ERR_MEM, ERR_BITMAP, ERR_BITMAP, ERR_ALLOCMASK, ERR_MEM}},
      {kClock, false, shape},
      {kStar, true, shape},
      {kSun, false, shape},
  };
  for (const Case &c : cases)
    for (const bool hide : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.effect << (hide ? " hiding" : ""));
      qvLayer *layer = add_layer(37, 23, hide, c.masked);
      ASSERT_NE(layer, nullptr);
      for (size_t k = 0; k <= c.codes.size(); ++k) {
        qvTransition *t = make_layer_run(c.effect, layer, hide);
        ASSERT_NE(t, nullptr) << prepared;
        fx_fail_allocation(static_cast<int32_t>(k));
        const int32_t rc = run(t);
        if (k == 0) {
          EXPECT_EQ(rc, 0);
          EXPECT_EQ(fx_alloc_count(), static_cast<int32_t>(c.codes.size()));
        } else {
          EXPECT_EQ(rc, c.codes[k - 1]) << "allocation " << k;
        }
        fx_fail_allocation(0);
        EXPECT_TRUE(img_is_empty(layer->shown->xf));
        layer->hidden = hide ? 0 : 1;
      }
      layer_remove(cc.state(), layer, false, nullptr, nullptr, true);
    }
}

}  // namespace
