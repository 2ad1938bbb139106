// The scaled growers, the flows, the strange pushes and the zooms as their
// formulas give them: for a fresh run's frame k, the picture the box holds
// afterwards. The scaled pieces come from img_scale, and the model lays
// them over the old picture by their mask, alpha or pen itself.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fx/transition.h"
#include "gfx/image/image.h"
#include "gfx/store/bitmap.h"

namespace grower_model {

// An image read back: colours (no alpha byte) and how much of each pixel
// shows (0..255).
struct Pixels {
  int32_t w = 0, h = 0;
  std::vector<uint32_t> rgb;
  std::vector<uint8_t> cover;
  uint32_t at(int32_t x, int32_t y) const { return rgb[static_cast<size_t>(y) * w + x]; }
  uint8_t cover_at(int32_t x, int32_t y) const { return cover[static_cast<size_t>(y) * w + x]; }
};

// `pens_hide`: palette pixels of the transparent pen show nothing.
inline Pixels read(const qvImage &image, bool pens_hide = true) {
  Pixels p;
  p.w = image.width;
  p.h = image.height;
  const size_t n = static_cast<size_t>(p.w) * p.h;
  p.rgb.assign(n, 0);
  p.cover.assign(n, 255);
  if (n == 0) return p;
  uint32_t *values = nullptr;
  if (img_read_argb(image, 0, 0, p.w, p.h, nullptr, &values) == 0) {
    for (size_t i = 0; i < n; ++i) p.rgb[i] = values[i] & 0xFFFFFF;
    std::free(values);
  }
  if (image.alpha != nullptr) {
    qvScopedPlane a(image.alpha, false);
    for (int32_t y = 0; y < p.h; ++y)
      for (int32_t x = 0; x < p.w; ++x) p.cover[static_cast<size_t>(y) * p.w + x] = a.data[y * a.row_bytes + x];
  } else if (image.mask != nullptr) {
    qvScopedPlane m(image.mask, false);
    for (int32_t y = 0; y < p.h; ++y)
      for (int32_t x = 0; x < p.w; ++x)
        p.cover[static_cast<size_t>(y) * p.w + x] = (m.data[y * m.row_bytes + x / 8] & (0x80 >> (x % 8))) ? 255 : 0;
  } else if (image.pixels != nullptr && img_pen(image) >= 0 && pens_hide) {
    qvScopedPlane pens(image.pixels, false);
    for (int32_t y = 0; y < p.h; ++y)
      for (int32_t x = 0; x < p.w; ++x)
        if (pens.data[y * pens.row_bytes + x] == img_pen(image)) p.cover[static_cast<size_t>(y) * p.w + x] = 0;
  }
  return p;
}

// One channel as the blend kernels mix it.
inline uint32_t mix(uint32_t d, uint32_t s, int32_t a) {
  if (a == 255) return s;
  if (a == 0) return d;
  uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    const int32_t dc = static_cast<int32_t>((d >> shift) & 0xFF), sc = static_cast<int32_t>((s >> shift) & 0xFF);
    out |= static_cast<uint32_t>(dc + (((sc - dc) * a) >> 8)) << shift;
  }
  return out;
}

// The picture of the box, and the operations the formulas draw with.
struct Box {
  int32_t w, h;
  std::vector<uint32_t> px;
  uint32_t &at(int32_t x, int32_t y) { return px[static_cast<size_t>(y) * w + x]; }
  // Lays (sx, sy, cw, ch) of `src` over (dx, dy), cut to both.
  void over(const Pixels &src, int32_t sx, int32_t sy, int32_t cw, int32_t ch, int32_t dx, int32_t dy,
            const Pixels *old = nullptr) {
    for (int32_t y = 0; y < ch; ++y)
      for (int32_t x = 0; x < cw; ++x) {
        const int32_t X = dx + x, Y = dy + y, SX = sx + x, SY = sy + y;
        if (X < 0 || Y < 0 || X >= w || Y >= h || SX < 0 || SY < 0 || SX >= src.w || SY >= src.h) continue;
        const uint32_t under = old != nullptr ? old->at(X, Y) : at(X, Y);
        at(X, Y) = mix(under, src.at(SX, SY), src.cover_at(SX, SY));
      }
  }
  void fill(int32_t x0, int32_t y0, int32_t cw, int32_t ch, uint32_t colour) {
    for (int32_t y = std::max(y0, 0); y < std::min(y0 + ch, h); ++y)
      for (int32_t x = std::max(x0, 0); x < std::min(x0 + cw, w); ++x) at(x, y) = colour;
  }
};

inline Box box_of(const Pixels &p) { return Box{p.w, p.h, p.rgb}; }

inline int32_t step_of(int32_t speed, int32_t size, int32_t n, int32_t f, int32_t s) {
  return fx_step_size(speed, size, n, f, s);
}

// ---- stretch and zoom (55-69)

struct Rect {
  int32_t x, y, w, h;
};

// The rectangle of frame k (0-based) of a reveal.
inline Rect stretch_rect(int32_t effect, int32_t W, int32_t H, int32_t step, int32_t k) {
  const int32_t p = step * (k + 1);
  // {grows: 0 width, 1 height, 2 both; anchor across, anchor down: 0 start,
  // 1 centre, 2 end}
  static const int8_t table[15][3] = {{0, 0, 0}, {0, 2, 0}, {1, 0, 0}, {1, 0, 2}, {1, 0, 1},
                                      {0, 1, 0}, {2, 1, 1}, {2, 1, 0}, {2, 2, 0}, {2, 2, 1},
                                      {2, 2, 2}, {2, 1, 2}, {2, 0, 2}, {2, 0, 1}, {2, 0, 0}};
  const int8_t *row = table[effect - 55];
  int32_t w = W, h = H;
  if (row[0] == 0) w = std::min(p, W);
  if (row[0] == 1) h = std::min(p, H);
  if (row[0] == 2 && p < std::max(W, H)) {
    const int32_t s = std::max(static_cast<int32_t>(p * (static_cast<double>(std::min(W, H)) / std::max(W, H))), 1);
    w = W < H ? s : p;
    h = W < H ? p : s;
  }
  auto at = [](int8_t anchor, int32_t room) { return anchor == 0 ? 0 : anchor == 2 ? room : room / 2; };
  return Rect{at(row[1], W - w), at(row[2], H - h), w, h};
}

inline int32_t stretch_step(int32_t effect, int32_t W, int32_t H, int32_t speed) {
  const int32_t L = effect <= 56 || effect == 60 ? W : effect <= 59 ? H : std::max(W, H);
  return std::max(step_of(speed, L, 30, 10, 80), 1);
}

// ---- flows (70-73)

struct FlowKind {
  bool rows, from_start;
};
inline FlowKind flow_kind(int32_t effect) { return FlowKind{effect <= 71, effect == 70 || effect == 72}; }
inline int32_t flow_step(int32_t effect, int32_t W, int32_t H, int32_t speed) {
  const FlowKind k = flow_kind(effect);
  const int32_t size = k.rows ? H : W;
  return std::clamp(k.rows ? step_of(speed, size, 50, 20, 120) : step_of(speed, size, 30, 10, 80), 1, 30);
}

// After frame k: the image up to the edge, every other line the image's
// line next to the edge.
inline Box flow_frame(int32_t effect, const Pixels &image, const Pixels &old, int32_t step, int32_t k) {
  const FlowKind f = flow_kind(effect);
  const int32_t size = f.rows ? image.h : image.w;
  const int32_t e = f.from_start ? std::min(step * (k + 1), size) : std::max(size - step * (k + 1), 0);
  Box b = box_of(old);
  for (int32_t line = 0; line < size; ++line) {
    const bool image_line = f.from_start ? line < e : line >= e;
    const int32_t from = image_line ? line : e - 1;
    if (from < 0) continue;
    if (f.rows)
      b.over(image, 0, from, image.w, 1, 0, line, &old);
    else
      b.over(image, from, 0, 1, image.h, line, 0, &old);
  }
  return b;
}

// ---- strange pushes (99, 100)

inline int32_t push_step(int32_t effect, int32_t W, int32_t H, int32_t speed) {
  int32_t s = std::max(step_of(speed, effect == 99 ? W : H, 60, 30, 120), 1);
  return s + s % 2;
}

// After frame k: the two parts at p, each showing the image's rows of one
// parity only.
inline Box push_frame(int32_t effect, const Pixels &image, const Pixels &old, int32_t step, int32_t k) {
  const int32_t W = image.w, H = image.h;
  const int32_t D = effect == 99 ? W : H, p = std::min(step * (k + 1), D);
  Box b = box_of(old);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) {
      // Which source pixel a part puts here, if any, in drawing order.
      for (int part = 0; part < 2; ++part) {
        int32_t sx = x, sy = y;
        if (effect == 100) {
          if (part == 0 ? y >= p : y < H - p) continue;
          sy = part == 0 ? H - p + y : y - (H - p);
        } else {
          if (part == 0 ? x >= p : x < W - p) continue;
          sx = part == 0 ? W - p + x : x - (W - p);
        }
        if (sy % 2 != (part == 0 ? 1 : 0)) continue;
        b.at(x, y) = mix(b.at(x, y), image.at(sx, sy), image.cover_at(sx, sy));
      }
    }
  return b;
}

// ---- zoom in, zoom out (118, 119)

inline int32_t zoom_step(int32_t W, int32_t H, int32_t speed) {
  return std::max(step_of(speed, std::max(W, H), 60, 30, 120), 1);
}

inline Rect zoom_rect(int32_t W, int32_t H, int32_t p) {
  const int32_t M = std::max(W, H);
  if (p >= 2 * M) return Rect{0, 0, W, H};
  const int32_t d = std::max(std::abs(M - p), 1);
  const auto other = static_cast<int32_t>(1 + static_cast<double>(std::min(W, H)) / M * d);
  const int32_t w = W >= H ? d : other, h = W >= H ? other : d;
  return Rect{(W - w) / 2, (H - h) / 2, w, h};
}

// After frame k (`jumped`: drawn by a jump to k + 1 frames): ZOOMIN shows
// the colour around the scaled picture, and in its first half the scaled
// old picture loses its outermost ring to the colour, unless jumped;
// ZOOMOUT blows the rectangle up to the whole box.
inline Box zoom_frame(int32_t effect, const qvImage &image, const qvImage &old, int32_t step, int32_t k,
                      uint32_t colour, bool jumped = false) {
  const int32_t W = image.width, H = image.height, M = std::max(W, H);
  const int32_t p = std::min(step * (k + 1), 2 * M);
  const qvImage &picture = p <= M ? old : image;
  const Rect r = zoom_rect(W, H, p);
  Box b{W, H, std::vector<uint32_t>(static_cast<size_t>(W) * H, colour)};
  qvImage scaled{};
  if (effect == 118)
    img_scale(picture, 0, 0, W, H, r.w, r.h, false, nullptr, &scaled);
  else
    img_scale(picture, r.x, r.y, r.w, r.h, W, H, false, nullptr, &scaled);
  const Pixels s = read(scaled, false);
  img_free(&scaled);
  if (effect == 119) {
    b.px = s.rgb;
    return b;
  }
  const int32_t ring = p <= M && !jumped ? 1 : 0;
  for (int32_t y = ring; y < r.h - ring; ++y)
    for (int32_t x = ring; x < r.w - ring; ++x) b.at(r.x + x, r.y + y) = s.at(x, y);
  return b;
}

}  // namespace grower_model
