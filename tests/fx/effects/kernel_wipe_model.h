// What the kernel-driven transitions (roll, dissolve, pixel zoom, clock,
// sun and star) need in their tests: records over a noise image with a
// noise old picture, the target starting as that old picture, so that
// every pixel of a frame is either the image's or the old picture's; and
// the geometric model of the shape wipes: a pixel is surely revealed when
// it lies inside a swept shape by at least a pixel, surely hidden when it
// lies outside every one by at least a pixel, and free on the edges the
// rasteriser decides.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fx/fx_alloc.h"
#include "fx/transition.h"
#include "gfx/store/gfx_formats.h"
#include "libs/math/math_ops.h"
#include "support/fx_harness.h"

namespace kernel_wipe {

constexpr uint32_t kNewSeed = 1, kOldSeed = 2;

template <class Colour>
inline qvBitmap *rgb_plane(int32_t width, int32_t height, Colour colour) {
  qvBitmap *rgb = bmp_alloc_rgb(width, height, 0, nullptr);
  qvScopedLock lock(rgb, 0);
  auto *pixels = static_cast<uint32_t *>(lock.lock.pixels);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x)
      pixels[static_cast<size_t>(y) * lock.lock.pitch + x] = 0xFF000000u | colour(x, y);
  return rgb;
}

inline uint32_t old_at(int32_t x, int32_t y) { return qvFxHarness::noise(kOldSeed, x, y); }
inline uint32_t new_at(int32_t x, int32_t y) { return qvFxHarness::noise(kNewSeed, x, y); }

// A mask with a bit set where `on` says.
template <class On>
inline qvBitmap *mask_plane(qvBitmap *rgb, int32_t width, int32_t height, On on) {
  qvBitmap *mask = bmp_alloc_mask(rgb, width, height, 1, nullptr, 0);
  qvScopedPlane bits(mask, true);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x)
      if (on(x, y)) gfx_mask_set(bits.data + static_cast<size_t>(y) * bits.row_bytes, x);
  return mask;
}

// The image's own mask of the masked variants: a checker of 3-pixel cells.
inline bool masked_on(int32_t x, int32_t y) { return (x / 3 + y / 3) % 2 == 0; }

class Fixture : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(fx.open(), 0); }
  void TearDown() override { fx_fail_allocation(0); }

  // A record for the effect whose old picture, and the target under it,
  // is the old noise; `masked` gives the image the checker mask.
  qvTransition *make(int32_t effect, int32_t w, int32_t h, int32_t speed, bool masked = false) {
    qvTransition *t = fx.make(effect, w, h, speed);
    t->old_image.rgb = rgb_plane(w, h, old_at);
    t->old_image.width = w;
    t->old_image.height = h;
    t->old_image.depth = 24;
    if (masked) {
      t->image.mask = mask_plane(t->image.rgb, w, h, masked_on);
      t->owns_mask = 1;
    }
    qvScopedLock lock(t->target_bitmap->rgb, 0);
    auto *pixels = static_cast<uint32_t *>(lock.lock.pixels);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) pixels[static_cast<size_t>(y) * lock.lock.pitch + x] = 0xFF000000u | old_at(x, y);
    return t;
  }

  // A jump of a record set up (state 0) to frame n, which stays its frame.
  static void jump(qvTransition *t, int32_t n) {
    t->frame = n;
    t->state = 2;
    int32_t done = 0;
    ASSERT_EQ(t->renderer(t, &done), 0);
    EXPECT_EQ(t->frame, n);
  }

  // The state of each pixel of the target: 1 new, 0 old, -1 neither.
  std::vector<int8_t> states(int32_t w, int32_t h) const {
    const std::vector<uint32_t> px = fx.target_pixels();
    std::vector<int8_t> out(px.size());
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        const uint32_t v = px[static_cast<size_t>(y) * w + x];
        out[static_cast<size_t>(y) * w + x] = v == new_at(x, y) ? 1 : v == old_at(x, y) ? 0 : -1;
      }
    return out;
  }

  qvFxHarness fx;
};

// ------------------------------------------------------------ geometry

struct P {
  double x, y;
};
using Polygon = std::vector<P>;

inline double segment_distance(P p, P a, P b) {
  const double dx = b.x - a.x, dy = b.y - a.y, len = dx * dx + dy * dy;
  double u = len == 0 ? 0 : ((p.x - a.x) * dx + (p.y - a.y) * dy) / len;
  u = std::clamp(u, 0.0, 1.0);
  return std::hypot(p.x - (a.x + u * dx), p.y - (a.y + u * dy));
}

// 1 inside by at least `margin`, -1 outside by at least it, 0 near an edge.
inline int side(const Polygon &poly, P p, double margin = 1.0) {
  bool inside = false;
  double nearest = 1e30;
  for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
    const P a = poly[j], b = poly[i];
    nearest = std::min(nearest, segment_distance(p, a, b));
    if ((a.y > p.y) != (b.y > p.y) && p.x < a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y)) inside = !inside;
  }
  if (nearest < margin) return 0;
  return inside ? 1 : -1;
}

// What the swept shapes so far say of each pixel: 1 surely revealed, -1
// surely hidden, 0 free.
class Sweep {
 public:
  Sweep(int32_t w, int32_t h) : w_(w), h_(h), sure_(static_cast<size_t>(w) * h, 0), near_(sure_.size(), 0) {}

  void add(const Polygon &poly, double margin = 1.0) {
    double left = 1e30, right = -1e30, top = 1e30, bottom = -1e30;
    for (const P &p : poly)
      left = std::min(left, p.x), right = std::max(right, p.x), top = std::min(top, p.y),
      bottom = std::max(bottom, p.y);
    for (int32_t y = 0; y < h_; ++y)
      for (int32_t x = 0; x < w_; ++x) {
        const size_t i = static_cast<size_t>(y) * w_ + x;
        // Far off the polygon's box: outside by the margin.
        if (x < left - margin || x > right + margin || y < top - margin || y > bottom + margin) continue;
        const int s = side(poly, {static_cast<double>(x), static_cast<double>(y)}, margin);
        if (s == 1) sure_[i] = 1;
        if (s == 0) near_[i] = 1;
      }
  }
  // 1 revealed, -1 hidden, 0 free.
  int at(int32_t x, int32_t y) const {
    const size_t i = static_cast<size_t>(y) * w_ + x;
    return sure_[i] != 0 ? 1 : near_[i] != 0 ? 0 : -1;
  }

 private:
  int32_t w_, h_;
  std::vector<int8_t> sure_, near_;
};

// Compares a frame with the sweep; the first disagreement is reported.
inline bool agrees(const Sweep &sweep, const std::vector<int8_t> &state, int32_t w, int32_t h,
                   const std::string &what) {
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const int8_t s = state[static_cast<size_t>(y) * w + x];
      const int m = sweep.at(x, y);
      if (s < 0 || (m == 1 && s != 1) || (m == -1 && s != 0)) {
        ADD_FAILURE() << what << ": pixel " << x << "," << y << " is " << int{s} << ", the model says " << m;
        return false;
      }
    }
  return true;
}

// ------------------------------------------------------------ the shapes

// The clock's hand, turned as the effect turns it: each frame's wedge, or
// the whole area swept up to frame n.
struct Clock {
  int32_t w, h, s, cx, cy;
  int32_t hx, hy, px, py, edge = 0;
  Clock(int32_t width, int32_t height, int32_t step)
      : w(width), h(height), s(step), cx(width / 2), cy(height / 2), hx(cx + step), hy(0), px(cx), py(0) {}

  // The points on the hand's way from (px, py) to (hx, hy), along the border.
  Polygon wedge() const {
    Polygon p{{double(cx), double(cy)}, {double(px), double(py)}};
    const int32_t corner_x[4] = {w - 1, w - 1, 0, 0}, corner_y[4] = {0, h - 1, h - 1, 0};
    // The corner passed between the two, if any.
    if (edge >= 1 && edge <= 4 && passed_corner_) p.push_back({double(corner_x[edge - 1]), double(corner_y[edge - 1])});
    p.push_back({double(hx), double(hy)});
    return p;
  }
  // The whole area from 12 o'clock to the hand.
  Polygon swept() const {
    Polygon p{{double(cx), double(cy)}, {double(cx), 0}};
    const int32_t corner_x[4] = {w - 1, w - 1, 0, 0}, corner_y[4] = {0, h - 1, h - 1, 0};
    for (int32_t e = 1; e <= std::min(edge, 4); ++e) p.push_back({double(corner_x[e - 1]), double(corner_y[e - 1])});
    p.push_back({double(hx), double(hy)});
    return p;
  }
  // Moves on a frame; true when the hand was back at 12 o'clock.
  bool advance() {
    px = hx, py = hy;
    passed_corner_ = false;
    switch (edge) {
      case 0:
        if ((hx += s) >= w) hy = hx - w + 1, hx = w - 1, edge = 1, passed_corner_ = true;
        return false;
      case 1:
        if ((hy += s) >= h) hx = w - 1 + (h - 1 - hy), hy = h - 1, edge = 2, passed_corner_ = true;
        return false;
      case 2:
        if ((hx -= s) < 0) hy = hx + h - 1, hx = 0, edge = 3, passed_corner_ = true;
        return false;
      case 3:
        if ((hy -= s) < 0) hx = -hy, hy = 0, edge = 4, passed_corner_ = true;
        return false;
      case 4:
        if (cx + 1 < hx + s)
          hx = cx + 1, edge = 5;
        else
          hx += s;
        return false;
      default:
        return true;
    }
  }

 private:
  bool passed_corner_ = false;
};

// The five-pointed star of a size, one point up, centred on the image.
inline Polygon star(int32_t w, int32_t h, int32_t size, int32_t *across = nullptr) {
  double hs = size, vs = size;
  if (w < h)
    hs = std::max(1.0, std::trunc(1 + double(size) * w / h));
  else
    vs = std::max(1.0, std::trunc(1 + double(size) * h / w));
  if (across != nullptr) *across = static_cast<int32_t>(hs);
  const double bx = std::trunc((w - hs) / 2), by = std::trunc((h - vs) / 2);
  const double shoulder = by + std::trunc(0.375 * vs);
  const double fifth = std::trunc(hs / 5), half = std::trunc(hs / 2);
  return {{bx, shoulder},
          {bx + std::trunc(0.4 * hs), shoulder},
          {bx + half, by},
          {bx + hs - std::trunc(0.4 * hs), shoulder},
          {bx + hs - 1, shoulder},
          {bx + hs - std::trunc(0.3 * hs), by + std::trunc(0.6 * vs)},
          {bx + hs - fifth, by + vs - 1},
          {bx + half, by + vs - std::trunc(vs / 4)},
          {bx + fifth, by + vs - 1},
          {bx + std::trunc(0.3 * hs), by + std::trunc(0.6 * vs)}};
}

// The sun's ellipse of a size: the box of the image's proportions (odd
// sides, at least 3 across the shorter one) centred on the image.
inline Polygon ellipse(int32_t w, int32_t h, int32_t size) {
  const int32_t shorter = static_cast<int32_t>(1 + double(size) * std::min(w, h) / std::max(w, h));
  int32_t across = size, down = shorter <= 2 ? 3 : shorter;
  if (w < h) std::swap(across, down);
  across |= 1;
  down |= 1;
  const double rx = across / 2, ry = down / 2;
  const double ox = (w - across) / 2, oy = (h - down) / 2;
  Polygon p;
  for (int32_t a = 0; a < 360; ++a) {
    const double r = a * 3.141592653589793 / 180;
    p.push_back({ox + rx + std::cos(r) * (2 * rx + 1) / 2, oy + ry + std::sin(r) * (2 * ry + 1) / 2});
  }
  return p;
}

// ------------------------------------------------------------ the frames

constexpr int32_t kClock = 97, kStar = 98, kSun = 114;

inline int32_t shape_step(int32_t speed, int32_t w, int32_t h) {
  return std::min(fx_step_size(speed, std::max(w, h), 12, 6, 24), 100);
}
inline int32_t clock_step(int32_t speed) {
  return speed == FX_FASTSPEED     ? 15
         : speed == FX_NORMALSPEED ? 10
         : speed == FX_SLOWSPEED   ? 5
                                   : std::clamp(speed, 1, 30);
}

// The model's shapes of frames 1, 2, ... of an effect: an empty polygon
// where the frame shows the image whole. The sun's frames go on until its
// ellipse holds every corner; the effect counts them on the core's
// integer ellipse, which may take a frame or two longer, so its shapes are
// had by frame through `sun`.
struct Shapes {
  std::vector<Polygon> frames;
  double margin = 1.0;
  int32_t step = 0;
};

inline Polygon sun(int32_t w, int32_t h, int32_t step, size_t k) {
  return ellipse(w, h, step + 10 + static_cast<int32_t>(k) * step);
}

inline Shapes shapes_of(int32_t effect, int32_t w, int32_t h, int32_t speed) {
  Shapes out;
  if (effect == kClock) {
    Clock c(w, h, clock_step(speed));
    do {
      out.frames.push_back(c.wedge());
    } while (!c.advance());
    // The circle closed, the last frame shows the image whole.
    out.frames.back().clear();
    return out;
  }
  const int32_t step = out.step = shape_step(speed, w, h);
  if (effect == kStar) {
    // The clip cuts the star's long legs at points it truncates toward
    // zero, which tilts the cut edges by up to a pixel more.
    out.margin = 2.0;
    for (int32_t size = step + 10;; size += step) {
      int32_t across = 0;
      Polygon p = star(w, h, size, &across);
      if (across >= 4 * w) break;
      out.frames.push_back(p);
    }
    out.frames.push_back({});
    return out;
  }
  // The sun's ellipse comes from the core's whole-degree table: a pixel
  // further off its edge.
  out.margin = 2.0;
  for (size_t k = 0;; ++k) {
    out.frames.push_back(sun(w, h, step, k));
    const Polygon &p = out.frames.back();
    bool covers = true;
    for (P corner : {P{0, 0}, {double(w - 1), 0}, {0, double(h - 1)}, {double(w - 1), double(h - 1)}})
      covers = covers && side(p, corner, 0) == 1;
    if (covers) return out;
  }
}

// The shape frame k (0-based) adds to the sweep: the image whole on the
// last frame.
inline void sweep_frame(Sweep *sweep, int32_t effect, const Shapes &model, int32_t w, int32_t h, size_t k, bool last) {
  if (last) return sweep->add({{-10, -10}, {w + 10.0, -10}, {w + 10.0, h + 10.0}, {-10, h + 10.0}});
  if (effect == kSun) return sweep->add(sun(w, h, model.step, k), model.margin);
  if (k < model.frames.size() && !model.frames[k].empty()) sweep->add(model.frames[k], model.margin);
}

// ------------------------------------------------------------ the roll

constexpr int32_t kRollTop = 84, kRollLeft = 85, kWallpaperTop = 86, kWallpaperLeft = 87;

inline bool by_columns(int32_t effect) { return effect == kRollLeft || effect == kWallpaperLeft; }

inline int32_t lines_of(int32_t effect, int32_t size) {
  const bool wallpaper = effect == kWallpaperTop || effect == kWallpaperLeft;
  return std::max(wallpaper ? size / 2 : size / 12, 20);
}

inline int32_t roll_step(int32_t speed) {
  return speed == FX_FASTSPEED     ? 5
         : speed == FX_NORMALSPEED ? 2
         : speed == FX_SLOWSPEED   ? 1
                                   : std::clamp(speed / 5, 1, 8);
}

// For each line of the image, the image's line it shows at roll position
// p, or -1 where the curl copies nothing.
inline std::vector<int32_t> curl_at(int32_t n, int32_t size, int32_t p) {
  std::vector<int32_t> shows(static_cast<size_t>(size), -1);
  double v = 1.0;
  for (int32_t i = 0; i < n; ++i, v -= 2.0 / n) {
    const double angle = std::asin(v) + 1.5707963267948966;
    const int32_t f = p + i - n + 1, h = p + static_cast<int32_t>(angle / (6.283185307179586 / n));
    if (f >= 0 && f < size && h >= 0 && h < size) shows[static_cast<size_t>(f)] = h;
  }
  return shows;
}

// ------------------------------------------------------------ the dissolve

// The dissolve's thresholds for a seed, one rand() % 255 per pixel in row
// order; the generator is seeded again for the run.
inline std::vector<uint8_t> thresholds(uint64_t seed, int32_t w, int32_t h) {
  math_seed_random(seed);
  std::vector<uint8_t> map(static_cast<size_t>(w) * h);
  for (uint8_t &b : map) b = static_cast<uint8_t>(std::rand() % 255);
  math_seed_random(seed);
  return map;
}

}  // namespace kernel_wipe

// The kernel effects' ids the tests run most.
inline constexpr int32_t kDissolve = 139, kPixelZoom = 132;
