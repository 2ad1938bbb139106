// The effects that move whole pictures (pushes, gates, slides, cards,
// turn-downs, flip-coins and crushes) as their formulas place them: for
// each frame, written per frame rather than as the renderers' running
// counters, the pictures' rectangles (plain, or scaled to a size), and the
// rectangles filled with the colour. A jump to frame n draws the picture
// after n frames; its list is the frame's own, with the whole-area draws a
// jump makes first. Scaled pieces are scaled by the graphics core's
// nearest-neighbour scaling itself: only the geometry is modelled here.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fx/transition.h"

namespace mover_model {

enum class Pic { image, old };

struct Op {
  enum Kind { draw, scale, fill } kind;
  Pic pic;
  int32_t sx, sy, sw, sh;  // the picture's rectangle
  int32_t nw, nh;          // scale: the new size
  int32_t dx, dy;          // where it goes
  bool operator==(const Op &o) const {
    return kind == o.kind && pic == o.pic && sx == o.sx && sy == o.sy && sw == o.sw && sh == o.sh && nw == o.nw &&
           nh == o.nh && dx == o.dx && dy == o.dy;
  }
};

inline Op draw(Pic p, int32_t sx, int32_t sy, int32_t sw, int32_t sh, int32_t dx, int32_t dy) {
  return Op{Op::draw, p, sx, sy, sw, sh, 0, 0, dx, dy};
}
inline Op scale(Pic p, int32_t sx, int32_t sy, int32_t sw, int32_t sh, int32_t nw, int32_t nh, int32_t dx, int32_t dy) {
  return Op{Op::scale, p, sx, sy, sw, sh, nw, nh, dx, dy};
}
inline Op fill(int32_t x, int32_t y, int32_t w, int32_t h) { return Op{Op::fill, Pic::image, 0, 0, w, h, 0, 0, x, y}; }

struct Model {
  int32_t step = 0, frames = 0;
  std::vector<Op> (*ops)(const Model &, int32_t k, bool jump) = nullptr;
  int32_t effect = 0, w = 0, h = 0;
  // The ops of frame k (0-based) of a run, or of a jump to frame k + 1.
  std::vector<Op> frame(int32_t k, bool jump) const { return ops(*this, k, jump); }
};

inline int32_t fs(int32_t speed, int32_t size, int32_t n, int32_t f, int32_t s) {
  return fx_step_size(speed, size, n, f, s);
}

// Pushes 78-81: the whole image and the whole old picture side by side.
inline std::vector<Op> push_ops(const Model &m, int32_t k, bool) {
  const int32_t w = m.w, h = m.h, size = m.effect >= 80 ? h : w;
  const int32_t pos = std::min(m.step * (k + 1), size);
  switch (m.effect) {
    case 78:
      return {draw(Pic::image, 0, 0, w, h, pos - w, 0), draw(Pic::old, 0, 0, w, h, pos, 0)};
    case 79:
      return {draw(Pic::image, 0, 0, w, h, w - pos, 0), draw(Pic::old, 0, 0, w, h, -pos, 0)};
    case 80:
      return {draw(Pic::image, 0, 0, w, h, 0, pos - h), draw(Pic::old, 0, 0, w, h, 0, pos)};
    default:
      return {draw(Pic::image, 0, 0, w, h, 0, h - pos), draw(Pic::old, 0, 0, w, h, 0, -pos)};
  }
}

// Lines [a, b) of a picture at line p, rows or columns.
inline Op lines(const Model &m, bool rows, Pic pic, int32_t a, int32_t b, int32_t p) {
  return rows ? draw(pic, 0, a, m.w, b - a, 0, p) : draw(pic, a, 0, b - a, m.h, p, 0);
}

// Open gates 74 (rows) and 76 (columns).
inline std::vector<Op> open_gate_ops(const Model &m, int32_t k, bool jump) {
  const bool rows = m.effect == 74;
  const int32_t size = rows ? m.h : m.w, half = size / 2, half_up = size - half, s = m.step;
  int32_t upper = half_up - s * (k + 1), lower = size - half_up + s * (k + 1);
  if (lower >= size || upper <= 0) {
    upper = 0;
    lower = size;
  }
  std::vector<Op> ops;
  if (jump) ops.push_back(lines(m, rows, Pic::image, upper, lower + 1, upper));
  ops.push_back(lines(m, rows, Pic::old, 0, half, upper - half));
  if (!jump) {
    ops.push_back(lines(m, rows, Pic::image, upper, upper + s, upper));
    ops.push_back(lines(m, rows, Pic::image, lower - s, lower, lower - s));
  }
  ops.push_back(lines(m, rows, Pic::old, half, size, lower));
  return ops;
}

// Close gates 75 (rows) and 77 (columns).
inline std::vector<Op> close_gate_ops(const Model &m, int32_t k, bool jump) {
  const bool rows = m.effect == 75;
  const int32_t size = rows ? m.h : m.w, half = size / 2, rest = size - half, s = m.step;
  int32_t upper = s * (k + 1), lower = size - s * (k + 1);
  std::vector<Op> ops;
  if (jump) ops.push_back(lines(m, rows, Pic::old, 0, size, 0));
  if (rest >= lower || upper >= half) {
    ops.push_back(lines(m, rows, Pic::image, 0, size, 0));
  } else {
    ops.push_back(lines(m, rows, Pic::image, 0, half, upper - half));
    ops.push_back(lines(m, rows, Pic::image, half, size, lower));
  }
  return ops;
}

// Slides 101-104: the old picture out over the colour, the image in.
inline std::vector<Op> slide_ops(const Model &m, int32_t k, bool jump) {
  const int32_t w = m.w, h = m.h, step = m.step;
  const bool across = m.effect <= 102;
  const int32_t f = across ? w : h;
  const int32_t c = std::min(step * (k + 1), 2 * f);
  std::vector<Op> ops;
  if (jump) ops.push_back(fill(0, 0, w, h));
  if (c == 2 * f) {
    ops.push_back(draw(Pic::image, 0, 0, w, h, 0, 0));
    return ops;
  }
  int32_t ox = 0, oy = 0, iw = w, ih = h;
  switch (m.effect) {
    case 101:
      ox = c <= w ? c : 2 * w - c;
      iw = w - ox;
      break;
    case 102:
      ox = c <= w ? -c : c - 2 * w;
      if (c <= w) iw = w - c;
      break;
    case 103:
      oy = c <= h ? c : 2 * h - c;
      ih = h - oy;
      break;
    default:
      oy = c <= h ? -c : c - 2 * h;
      if (c <= h) ih = h - c;
      break;
  }
  const bool first = c <= f;
  // The strip uncovered since the last frame: where the old picture was
  // (one step back) up to where it is now.
  if (first && !jump) {
    switch (m.effect) {
      case 101:
        ops.push_back(fill(c - step, 0, step, h));
        break;
      case 102:
        ops.push_back(fill(w - c, 0, step, h));
        break;
      case 103:
        ops.push_back(fill(0, c - step, w, step));
        break;
      default:
        ops.push_back(fill(0, h - c, w, step));
        break;
    }
  }
  if (iw > 0 && ih > 0) ops.push_back(draw(first ? Pic::old : Pic::image, 0, 0, w, h, ox, oy));
  return ops;
}

// Cards 111, 112: two bands of rows split at the travelling line. The
// bands turn at the rounded-up half (the formulas say the half, which on
// an odd height leaves the row at the split undrawn in that frame).
inline std::vector<Op> card_ops(const Model &m, int32_t k, bool) {
  const int32_t w = m.w, h = m.h, h2 = h - h / 2;
  const int32_t c = std::min(m.step * (k + 1), h);
  if (m.effect == 111) {
    if (c < h2) return {draw(Pic::image, 0, c, w, c, 0, 0), draw(Pic::old, 0, 0, w, h - c, 0, c)};
    return {draw(Pic::image, 0, h - c, w, c, 0, 0), draw(Pic::old, 0, 2 * c - h, w, h - c, 0, c)};
  }
  if (c < h2) return {draw(Pic::old, 0, c, w, h - c, 0, 0), draw(Pic::image, 0, h - 2 * c, w, c, 0, h - c)};
  return {draw(Pic::old, 0, h - c, w, h - c, 0, 0), draw(Pic::image, 0, 0, w, c, 0, h - c)};
}

// Turn-downs 128-131, from the table of their halves.
inline std::vector<Op> turndown_ops(const Model &m, int32_t k, bool jump) {
  const int32_t w = m.w, h = m.h, w2 = w / 2, h2 = h / 2, eh = h & 1, ew = w & 1, step = m.step;
  const bool rows = m.effect <= 129;
  const int32_t d = rows ? h : w, half = d / 2;
  const int32_t p = std::min(step * (k + 1), d);
  std::vector<Op> ops;
  // The first half's old part at progress q.
  const auto old_part = [&](int32_t q) {
    switch (m.effect) {
      case 128:
        if (h2 - q > 0) ops.push_back(scale(Pic::old, 0, 0, w, h2, w, h2 - q, 0, q));
        break;
      case 129:
        if (h2 - q > 0) ops.push_back(scale(Pic::old, 0, h2, w, h2, w, h2 - q, 0, h2));
        break;
      case 130:
        if (w2 - q > 0) ops.push_back(scale(Pic::old, 0, 0, w2, h, w2 - q, h, q, 0));
        break;
      default:
        if (w2 - q > 0) ops.push_back(scale(Pic::old, w2, 0, w2, h, w2 - q, h, w2, 0));
        break;
    }
  };
  if (jump) {
    ops.push_back(draw(Pic::old, 0, 0, w, h, 0, 0));
    // On an odd size the bottom and right effects leave one line between
    // the frame's two parts as the frame before drew it.
    if (p <= half && p > step) old_part(p - step);
    // The half the first half's last frame left unfolded, where it left it.
    if (p > half && step <= half) {
      switch (m.effect) {
        case 128:
          ops.push_back(draw(Pic::image, 0, 0, w, h2, 0, 0));
          break;
        case 129:
          ops.push_back(draw(Pic::image, 0, h2, w, h2, 0, h - h2));
          break;
        case 130:
          ops.push_back(draw(Pic::image, 0, 0, w2, h, 0, 0));
          break;
        default:
          ops.push_back(draw(Pic::image, w2, 0, w2, h, w - w2, 0));
          break;
      }
    }
  }
  if (p <= half) {
    const int32_t kk = p + step > half ? half : p;
    switch (m.effect) {
      case 128:
        ops.push_back(scale(Pic::image, 0, 0, w, h2, w, kk, 0, 0));
        break;
      case 129:
        ops.push_back(scale(Pic::image, 0, h2, w, h2, w, kk, 0, h - kk));
        break;
      case 130:
        ops.push_back(scale(Pic::image, 0, 0, w2, h, kk, h, 0, 0));
        break;
      default:
        ops.push_back(scale(Pic::image, w2, 0, w2, h, kk, h, w - kk, 0));
        break;
    }
    old_part(kk);
  } else {
    switch (m.effect) {
      case 128:
        ops.push_back(scale(Pic::image, 0, h2, w, h2 + eh, w, std::min(p - h2, h - h2), 0, h2));
        break;
      case 129: {
        const int32_t ny = h - p + eh;
        ops.push_back(scale(Pic::image, 0, 0, w, h2 + eh, w, std::min(p - h2, h - ny), 0, ny));
        break;
      }
      case 130:
        ops.push_back(scale(Pic::image, w2, 0, w2 + ew, h, std::min(p - w2, w - w2), h, w2, 0));
        break;
      default: {
        const int32_t nx = w - p + ew;
        ops.push_back(scale(Pic::image, 0, 0, w2 + ew, h, std::min(p - w2, w - nx), h, nx, 0));
        break;
      }
    }
  }
  if (p == d) ops.push_back(draw(Pic::image, 0, 0, w, h, 0, 0));
  return ops;
}

struct Box {
  int32_t x, y, w, h;
};

// The flip-coin's rectangle at counter c (c at most 2R).
inline Box coin(const Model &m, int32_t c) {
  const int32_t w = m.w, h = m.h, r = m.effect >= 126 ? w : h;
  const int32_t s = std::max(std::abs(r - c), 1);
  switch (m.effect) {
    case 124:
      return {0, (h - s) / 2, w, s};
    case 125:
      return {0, h - s, w, s};
    case 126:
      return {(w - s) / 2, 0, s, h};
    default:
      return {w - s, 0, s, h};
  }
}

// Flip-coins 124-127.
inline std::vector<Op> flipcoin_ops(const Model &m, int32_t k, bool jump) {
  const int32_t w = m.w, h = m.h, r = m.effect >= 126 ? w : h;
  const int32_t c = std::min(m.step * (k + 1), 2 * r);
  const Box b = coin(m, c);
  std::vector<Op> ops;
  if (jump) ops.push_back(fill(0, 0, w, h));
  if (c <= r && !jump) {
    const Box l = k == 0 ? Box{0, 0, w, h} : coin(m, c - m.step);
    switch (m.effect) {
      case 124:
        ops.push_back(fill(l.x, l.y, l.w, b.y - l.y + 1));
        ops.push_back(fill(l.x, b.y + b.h - 1, l.w, l.y + l.h - (b.y + b.h) + 1));
        break;
      case 125:
        ops.push_back(fill(0, l.y, l.w, l.h - b.h));
        break;
      case 126:
        ops.push_back(fill(l.x, l.y, b.x - l.x + 1, l.h));
        ops.push_back(fill(b.x + b.w - 1, l.y, l.x + l.w - (b.x + b.w) + 1, l.h));
        break;
      default:
        ops.push_back(fill(l.x, 0, l.w - b.w, l.h));
        break;
    }
  }
  ops.push_back(scale(c <= r ? Pic::old : Pic::image, 0, 0, w, h, b.w, b.h, b.x, b.y));
  return ops;
}

// Crushes 120-123.
inline std::vector<Op> crush_ops(const Model &m, int32_t k, bool) {
  const int32_t w = m.w, h = m.h, r = m.effect <= 121 ? w : h;
  const int32_t c = std::min(m.step * (k + 1), r);
  std::vector<Op> ops;
  switch (m.effect) {
    case 120:
      ops = {scale(Pic::image, 0, 0, w, h, c, h, 0, 0), scale(Pic::old, 0, 0, w, h, w - c, h, c, 0)};
      break;
    case 121:
      ops = {scale(Pic::image, 0, 0, w, h, c, h, w - c, 0), scale(Pic::old, 0, 0, w, h, w - c, h, 0, 0)};
      break;
    case 122:
      ops = {scale(Pic::image, 0, 0, w, h, w, c, 0, 0), scale(Pic::old, 0, 0, w, h, w, h - c, 0, c)};
      break;
    default:
      ops = {scale(Pic::image, 0, 0, w, h, w, c, 0, h - c), scale(Pic::old, 0, 0, w, h, w, h - c, 0, 0)};
      break;
  }
  if (c == r) ops.pop_back();  // no share left for the old picture
  return ops;
}

inline Model of(int32_t effect, int32_t w, int32_t h, int32_t speed) {
  Model m;
  m.effect = effect;
  m.w = w;
  m.h = h;
  if (effect >= 78 && effect <= 81) {
    const int32_t size = effect >= 80 ? h : w;
    m.step = std::max(fs(speed, size, 40, 10, 100), 1);
    m.frames = fx_frame_count(size - m.step, m.step, 0);
    m.ops = push_ops;
  } else if (effect == 74 || effect == 76) {
    const int32_t size = effect == 74 ? h : w;
    m.step = std::max(fs(speed, size, 80, 30, 200), 1);
    m.frames = fx_frame_count(size - size / 2 - m.step, m.step, 0);
    m.ops = open_gate_ops;
  } else if (effect == 75 || effect == 77) {
    const int32_t size = effect == 75 ? h : w;
    m.step = std::max(fs(speed, size, 80, 30, 200), 1);
    m.frames = fx_frame_count(size / 2 - m.step, m.step, 0);
    m.ops = close_gate_ops;
  } else if (effect >= 101 && effect <= 104) {
    const int32_t f = effect <= 102 ? w : h;
    m.step = std::clamp(fs(speed, f, 60, 30, 120), 1, 30);
    m.frames = fx_frame_count(2 * f - m.step, m.step, 0);
    m.ops = slide_ops;
  } else if (effect == 111 || effect == 112) {
    m.step = std::clamp(fs(speed, std::max(w, h), 60, 30, 120), 1, 30);
    m.frames = fx_frame_count(h - m.step, m.step, 0);
    m.ops = card_ops;
  } else if (effect >= 128 && effect <= 131) {
    const int32_t d = effect <= 129 ? h : w;
    m.step = std::max(fs(speed, d, 60, 30, 120), 1);
    m.frames = fx_frame_count(d - m.step, m.step, 0);
    m.ops = turndown_ops;
  } else if (effect >= 124 && effect <= 127) {
    const int32_t r = effect >= 126 ? w : h;
    m.step = std::max(fs(speed, r, 60, 30, 120), 1);
    m.frames = fx_frame_count(2 * r - m.step, m.step, 0);
    m.ops = flipcoin_ops;
  } else {
    const int32_t r = effect <= 121 ? w : h;
    m.step = std::max(fs(speed, r, 60, 30, 120), 1);
    m.frames = fx_frame_count(r - m.step, m.step, 0);
    m.ops = crush_ops;
  }
  return m;
}

}  // namespace mover_model
