// The blending effects as their formulas give them: the frame schedule of
// the cross-fade, fade/blend, water and strudel renderers, the blend of two
// colours at a weight (each channel a + ((w x (b - a)) >> 8), an arithmetic
// shift), and the strudel's whole whirl written out per pixel from its
// statement (angle, aspect scales, integer square root, table index,
// sampled position, mix).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "gfx/image/image.h"
#include "support/fx_harness.h"

namespace blend_model {

using Colour = std::function<uint32_t(int32_t x, int32_t y)>;

inline int32_t channel(uint32_t c, int32_t shift) { return static_cast<int32_t>((c >> shift) & 0xFF); }

// a + ((w x (b - a)) >> 8) per channel: a colour w/256 of the way to b.
inline uint32_t mix(uint32_t a, uint32_t b, int32_t w) {
  uint32_t out = 0;
  for (int32_t shift : {16, 8, 0}) {
    const int32_t ca = channel(a, shift), cb = channel(b, shift);
    out |= static_cast<uint32_t>((ca + ((w * (cb - ca)) >> 8)) & 0xFF) << shift;
  }
  return out;
}

// A picture tinted towards a colour at an opacity: the blend, except that
// the full opacity is the colour itself.
inline uint32_t tint(uint32_t c, uint32_t colour, int32_t a) {
  return a >= 255 ? colour & 0xFFFFFF : mix(c, colour, a);
}

// A new RGB image (the caller frees it) of the colour function.
inline qvImage rgb_image(int32_t width, int32_t height, const Colour &colour) {
  return qvFxHarness::rgb_image(width, height, colour);
}

// Cross-fade: levels step, 2 step, ... up to 255; the new image's weight.
inline std::vector<int32_t> crossfade_levels(int32_t speed) {
  const int32_t step = speed > 0 ? std::min(speed, 120) : 10;
  std::vector<int32_t> levels;
  for (int32_t level = step;; level += step) {
    levels.push_back(std::min(level, 255));
    if (level > 254) break;
  }
  return levels;
}

// Fade and blend: the level of frame k and the colour's opacity there.
inline int32_t fade_step(int32_t speed) { return speed > 0 ? std::min(speed, 255) : 10; }
inline int32_t fade_opacity(int32_t level) { return level > 510 ? 0 : level <= 255 ? level : 511 - level; }

// Water: half the number of frames.
inline int32_t water_half(int32_t speed) {
  if (speed == -2) return 10;
  if (speed == -1) return 25;
  if (speed == -3) return 50;
  return std::clamp(speed, 5, 100);
}

inline int32_t strudel_step(int32_t speed) {
  if (speed == -2) return 16;
  if (speed == -1) return 8;
  if (speed == -3) return 4;
  return std::clamp(speed, 2, 16);
}

inline int32_t isqrt_floor(int64_t v) {
  auto r = static_cast<int64_t>(std::sqrt(static_cast<double>(v)));
  while (r * r > v) --r;
  while ((r + 1) * (r + 1) <= v) ++r;
  return static_cast<int32_t>(r);
}

// Where the strudel's output pixel (i, j) samples at counter c.
inline void strudel_sample(int32_t w, int32_t h, int32_t c, int32_t i, int32_t j, int32_t *u, int32_t *v) {
  const int32_t degrees = c >= 360 ? 720 - c : c;
  const double angle = degrees * 0.017453292519943295;
  const double cx = w * 0.5, cy = h * 0.5, radius = std::max(cx, cy);
  double sx = 1, sy = 1;
  if (h < w)
    sy = static_cast<double>(w) / h;
  else
    sx = static_cast<double>(h) / w;
  const double xo = (i - cx) * sx, yo = (j - cy) * sy;
  const double dd = xo * xo + yo * yo;
  if (!(dd < radius * radius)) {
    *u = i, *v = j;
    return;
  }
  const int32_t d = isqrt_floor(static_cast<int64_t>(dd));
  const double t = 1 - d / radius;
  const double turn = angle * t * t;
  const int32_t index = std::clamp(static_cast<int32_t>(turn / 0.001), 0, 6299);
  const double s = std::sin(index * 0.001), co = std::cos(index * 0.001);
  *u = std::clamp(static_cast<int32_t>((co * xo - s * yo) / sx + cx), 0, w - 1);
  *v = std::clamp(static_cast<int32_t>((co * yo + s * xo) / sy + cy), 0, h - 1);
}

inline uint32_t strudel_pixel(const Colour &old_colour, const Colour &new_colour, int32_t w, int32_t h, int32_t c,
                              int32_t i, int32_t j) {
  int32_t u = 0, v = 0;
  strudel_sample(w, h, c, i, j, &u, &v);
  return mix(old_colour(u, v), new_colour(u, v), c * 255 / 720);
}

}  // namespace blend_model

// The blending effects' ids.
inline constexpr int32_t kCrossfade = 115, kFade = 116, kBlend = 117, kWater1 = 134, kStrudel = 138;
