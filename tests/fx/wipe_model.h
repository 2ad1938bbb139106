// The rectangle wipes (curtains, reveals, lines, growing and shrinking
// rectangles, puzzle, diagonal, up-and-down, splits, quad-rectangle, swiss
// and spiral) as their formulas give them: the frame count and, for each
// frame of a fresh run, the rectangles of the image it copies. Written per
// frame, or per leg for the spiral, rather than as the renderers' running
// positions.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fx/transition.h"

namespace wipe_model {

// Sizes may come out zero or negative, and positions may lie outside the image: the model leaves
// such rectangles in, and whoever compares must cut them. A half-open extent is meant, so x + w is
// the first column not copied.
struct Rect {
  int32_t x, y, w, h;
  bool operator==(const Rect &o) const { return x == o.x && y == o.y && w == o.w && h == o.h; }
};

struct Model {
  // Distance moved per frame. The line effects draw bands one line thicker than this and also move
  // by step + 1; the single and double line effects store the speed here unchanged.
  int32_t step = 0;
  std::vector<std::vector<Rect>> frames;  // the rectangles of each frame
};

// The puzzle's tile order as the formulas put it: for each tile a number
// drawn with drand48, taken when free, else the first free one going down,
// else going up from it; a linear search over every entry.
inline std::vector<int32_t> puzzle_order(int32_t n) {
  // Unset entries hold -1, which the search below never asks for, so they do not count as taken.
  std::vector<int32_t> order(static_cast<size_t>(n), -1);
  auto taken = [&](int32_t j) {
    for (int32_t v : order)
      if (v == j) return true;
    return false;
  };
  for (int32_t i = 0; i < n; ++i) {
    // drand48 stays below 1, so the draw lies in 0..n-1.
    const auto j0 = static_cast<int32_t>(drand48() * n);
    int32_t j = j0;
    while (j >= 0 && taken(j)) --j;
    // Reached when 0..j0 are all taken. Fewer than n numbers are in use at this point, so a free
    // one must exist above j0 and the loop needs no upper bound. With n = 3 and the draws 1, 1, 1
    // the order becomes 1, 0, 2.
    if (j < 0)
      for (j = j0 + 1; taken(j); ++j) {
      }
    order[static_cast<size_t>(i)] = j;
  }
  return order;
}

// Forwards to the library's own step function instead of restating it, so the model's step follows
// any change made there; fc does the same for the frame count.
inline int32_t fs(int32_t speed, int32_t size, int32_t n, int32_t f, int32_t s) {
  return fx_step_size(speed, size, n, f, s);
}
inline int32_t fc(int32_t distance, int32_t step, int32_t no_extra = 0) {
  return fx_frame_count(distance, step, no_extra);
}

// Lines a..b across the image: rows or columns.
inline Rect lines(bool rows, int32_t w, int32_t h, int32_t a, int32_t b) {
  // Both ends are included, hence the + 1: a = b gives a single line.
  return rows ? Rect{0, a, w, b - a + 1} : Rect{a, 0, b - a + 1, h};
}

// Curtains, reveals and lines (24-27, 30-37).
inline Model line_effects(int32_t effect, int32_t w, int32_t h, int32_t speed) {
  // Effects in this list move along the height and draw full-width rows; the others handled here
  // move along the width and draw columns.
  const bool rows = effect == 26 || effect == 27 || effect == 32 || effect == 33 || effect == 35 || effect == 36;
  const int32_t size = rows ? h : w;
  Model m;
  auto add = [&](int32_t n, auto frame) {
    for (int32_t k = 0; k < n; ++k) m.frames.push_back(frame(k));
  };
  switch (effect) {
    case 24:
    case 26: {  // open curtains
      // The cap keeps a band within a quarter of the size. It gives 0 for sizes below 4, which
      // still draws bands one line thick.
      const int32_t s = std::min(fs(speed, size, 140, 60, 320), size / 4);
      m.step = s;
      add(fc(size - s - size / 2, s + 1), [&](int32_t k) {
        // Bands are s + 1 thick and move by s + 1, so they meet without a gap. With size 200 and s
        // = 10 the lower band covers 99..109, then 110..120, and the clamp stops it at 189..199.
        // With size 1 this start is -1, and the other band shows the only line.
        const int32_t down = std::min(size / 2 - 1 + k * (s + 1), size - s - 1);
        const int32_t up = std::max(size / 2 - k * (s + 1), s);
        return std::vector<Rect>{lines(rows, w, h, down, down + s), lines(rows, w, h, up - s, up)};
      });
      break;
    }
    case 25:
    case 27: {  // close curtains
      int32_t s = fs(speed, size, 140, 60, 320);
      // A band thicker than half the size would already cross the middle in the first frame, so
      // the step falls back to 1.
      if (s > size / 2) s = 1;
      m.step = s;
      add(fc(size / 2, s + 1), [&](int32_t k) {
        // The first band stops at the middle, while the last one is not clamped and may run past
        // the start; that is why it is dropped below when it would begin before 0. With size 10
        // and s = 2 the bands are 0..2 and 7..9, then 3..5 and 4..6.
        const int32_t first = std::min(k * (s + 1), size / 2), last = size - 1 - k * (s + 1);
        std::vector<Rect> r{lines(rows, w, h, first, first + s)};
        if (last - s >= 0) r.push_back(lines(rows, w, h, last - s, last));
        return r;
      });
      break;
    }
    case 30:
    case 31:
    case 32:
    case 33: {  // reveals
      int32_t s = fs(speed, size, 70, 30, 200);
      // Rows and columns fall back differently: rows to half the height, columns to 1, or to 0
      // when the image is one pixel wide.
      if (s > size / 2) s = rows ? size / 2 : std::min(1, size - 1);
      m.step = s;
      const bool forward = effect == 30 || effect == 32;
      add(fc(size - s - 1, s + 1), [&](int32_t k) {
        if (forward) {
          // The clamp makes the last band end exactly on the last line, overlapping the one before
          // if need be: size 10 with s = 2 gives the starts 0, 3, 6, 7.
          const int32_t pos = std::min(k * (s + 1), size - s - 1);
          return std::vector<Rect>{lines(rows, w, h, pos, pos + s)};
        }
        // The same walk mirrored: pos is the band's far end, so it must not fall below s or the
        // band would start before 0.
        const int32_t pos = std::max(size - 1 - k * (s + 1), s);
        return std::vector<Rect>{lines(rows, w, h, pos - s, pos)};
      });
      break;
    }
    case 36:
    case 37: {  // single lines
      m.step = speed;
      // One trip down over the even lines and one back over the odd ones, two lines a frame, hence
      // twice the size as distance.
      add(fc(2 * size, 2), [&](int32_t k) {
        const int32_t mm = 2 * k;
        int32_t line = mm;
        if (mm >= size) line = std::min(std::max(2 * size + 1 - mm, 0), size - 1);
        return std::vector<Rect>{lines(rows, w, h, line, line)};
      });
      break;
    }
    default: {  // two lines
      m.step = speed;
      add(fc(size, 2), [&](int32_t k) {
        // The odd line starts at the highest odd index, 9 for size 10 and 3 for size 5, and goes
        // up the image while the even one goes down. Both are clamped to the image once they run
        // out.
        int32_t even = 2 * k, odd = size - size % 2 - 1 - 2 * k;
        odd = std::max(odd, 0);
        if (even >= size) even = size - 1;
        return std::vector<Rect>{lines(rows, w, h, even, even), lines(rows, w, h, odd, odd)};
      });
    }
  }
  return m;
}

// Where a rectangle of `inner` lies along `outer` for an alignment: 0
// start, 1 centre, 2 end.
inline int32_t place(int32_t align, int32_t outer, int32_t inner) {
  // The centre rounds down, so an odd remainder leaves the extra pixel on the right or bottom.
  return align == 0 ? 0 : align == 2 ? outer - inner : (outer - inner) / 2;
}

// The rectangle of long side `reach` in the image's proportions.
inline void proportions(int32_t w, int32_t h, int32_t reach, int32_t least, int32_t *rw, int32_t *rh) {
  // The short side is rounded down after adding 1: for 320x200 and a reach of 10 it is 1 + 6.25,
  // so 7. At full reach it is one more than the image's short side. Passing INT32_MIN as `least`
  // leaves the short side unclamped, so a reach of zero or below yields a side that is not
  // positive, which growing() reads as no rectangle.
  const int32_t longest = std::max(w, h);
  const double ratio = static_cast<double>(std::min(w, h)) / longest;
  const int32_t short_side = std::max(static_cast<int32_t>(1.0 + reach * ratio), least);
  *rw = w < h ? short_side : reach;
  *rh = w < h ? reach : short_side;
}

// The step of both rectangle wipes: 1 when above a quarter of the long
// side.
inline int32_t rectangle_step(int32_t longest, int32_t speed) {
  const int32_t s = fs(speed, longest, 70, 30, 200);
  // For a long side under 4 the quarter is 0, so the step is 1 whatever the speed.
  return s < 1 || s > longest / 4 ? 1 : s;
}

// Growing rectangles (38-46): each frame copies R minus the previous
// rectangle P lying inside it, aligned as R is.
inline Model growing(int32_t effect, int32_t w, int32_t h, int32_t speed) {
  // Alignment across and down of CENTER .. NORTHWEST: 0 left/top, 1
  // centre, 2 right/bottom.
  static constexpr int32_t kAlign[9][2] = {{1, 1}, {1, 0}, {2, 0}, {2, 1}, {2, 2}, {1, 2}, {0, 2}, {0, 1}, {0, 0}};
  // The effect number less 38 indexes kAlign, so the table's order must follow the effect numbers.
  const int32_t dir = effect - 38, longest = std::max(w, h), s = rectangle_step(longest, speed);
  Model m;
  m.step = s;
  const int32_t n = fc(longest - s, s);
  for (int32_t k = 0; k < n; ++k) {
    // L is the long side of R in this frame; at the image's long side or beyond, R stays the whole
    // image.
    const int32_t L = s * (k + 1);
    int32_t rw = w, rh = h, pw = 0, ph = 0;
    if (L < longest) {
      proportions(w, h, L, 1, &rw, &rh);
      proportions(w, h, L - s, INT32_MIN, &pw, &ph);
    } else {
      // The closing frame subtracts the rectangle two steps back, not one. With a long side of 320
      // and a step of 30, L = 330 leaves out only the rectangle of 270 and copies the ring from
      // 270 to 300 again.
      proportions(w, h, L - 2 * s, INT32_MIN, &pw, &ph);
    }
    const int32_t ax = kAlign[dir][0], ay = kAlign[dir][1];
    const int32_t ox = place(ax, w, rw), oy = place(ay, h, rh);
    // A centred rectangle with an odd remainder grows by one so that both margins match: 3 within
    // 10 starts at 3 and becomes 4 wide, leaving 3 on either side.
    if (ax == 1 && (w - rw) % 2 != 0) ++rw;
    if (ay == 1 && (h - rh) % 2 != 0) ++rh;
    std::vector<Rect> r;
    if (pw <= 0 || ph <= 0) {
      r.push_back({ox, oy, rw, rh});
    } else {
      // P is placed inside the widened R, not inside the image, so px and py are offsets from R's
      // corner.
      const int32_t px = place(ax, rw, pw), py = place(ay, rh, ph);
      // The left and right bands take R's full height, and the top and bottom ones fill only the
      // width of P between them. An aligned edge gives a band of zero size.
      r.push_back({ox, oy, px, rh});
      r.push_back({ox + px + pw, oy, rw - px - pw, rh});
      r.push_back({ox + px, oy, pw, py});
      r.push_back({ox + px, oy + py + ph, pw, rh - py - ph});
    }
    m.frames.push_back(r);
  }
  return m;
}

// Shrinking holes (88-96): the bands between the previous hole V and the
// new one N, in image coordinates.
inline Model shrinking(int32_t effect, int32_t w, int32_t h, int32_t speed) {
  // The hole's alignment, mirrored from the effect's name.
  static constexpr int32_t kHole[9][2] = {{1, 1}, {1, 2}, {0, 2}, {0, 1}, {0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}};
  const int32_t dir = effect - 88, longest = std::max(w, h), s = rectangle_step(longest, speed);
  Model m;
  m.step = s;
  const int32_t n = fc(longest - s, s);
  // The previous hole's corner, carried from frame to frame. It starts at the origin because the
  // first hole is cut out of the whole image.
  int32_t vx = 0, vy = 0;
  for (int32_t k = 0; k < n; ++k) {
    const int32_t L = longest - s - k * s;
    int32_t nw = 0, nh = 0, vw = 0, vh = 0;
    // Below 1 the hole is gone and its size stays 0, so the bands cover what was left of the
    // previous hole.
    if (L >= 1) proportions(w, h, L, 1, &nw, &nh);
    proportions(w, h, L + s, INT32_MIN, &vw, &vh);
    const int32_t nx = place(kHole[dir][0], w, nw), ny = place(kHole[dir][1], h, nh);
    // One more than the distance moved. When a centred hole leaves an odd remainder, its right or
    // bottom margin is one wider than the left or top: a hole of 3 in 10 leaves 3 and 4, and kk =
    // 4 covers both.
    const int32_t g = ny - vy + 1, kk = nx - vx + 1;
    // One band list per direction, in the order of kHole; the two tables must change together.
    const std::vector<std::vector<Rect>> bands = {
        {{vx, vy, vw, g}, {vx, ny, kk, nh}, {vx, ny + nh, vw, g}, {nx + nw, ny, kk, nh}},
        {{vx, vy, vw, vh - nh}, {vx, ny, kk, nh}, {nx + nw, ny, kk, nh}},
        {{vx, vy, vw, g}, {vx + nw, ny, vw - nw, nh}},
        {{vx, vy, vw, g}, {vx + nw, ny, vw - nw, nh}, {vx, ny + nh, vw, g}},
        {{0, nh, vw, vh - nh}, {nw, 0, vw - nw, vh}},
        {{vx, vy, kk, vh}, {nx, vy + nh, nw, vh - nh}, {nx + nw, vy, kk, vh}},
        {{vx, vy, kk, vh}, {nx, vy + nh, nw, vh - nh}},
        {{vx, vy, vw, g}, {vx, ny, kk, nh}, {vx, ny + nh, vw, g}},
        {{vx, vy, vw, vh - nh}, {vx, vy, vw - nw, vh}},
    };
    m.frames.push_back(bands[static_cast<size_t>(dir)]);
    // Updated only after the bands are built, since they need the old corner.
    vx = nx;
    vy = ny;
  }
  return m;
}

inline Model puzzle(int32_t w, int32_t h, int32_t speed, long seed) {
  const int32_t t = std::max(fs(speed, w, 20, 10, 30), 5);
  // The extra column and row cover the remainder. When the size is a multiple of t they lie
  // outside the image, yet their tiles still take frames: width 40 with t = 10 gives 5 columns,
  // the last starting at 40.
  const int32_t columns = w / t + 1, n = columns * (h / t + 1);
  // Seeding must come directly before the order is drawn, so that the same seed gives the same
  // tiles.
  srand48(seed);
  Model m;
  m.step = t;
  for (int32_t k : puzzle_order(n)) m.frames.push_back({{k % columns * t, k / columns * t, t, t}});
  return m;
}

inline Model diagonal(int32_t w, int32_t h, int32_t speed) {
  int32_t s = std::max(fs(speed, w, 60, 20, 130), 1);
  if (s > w / 4) s = 1;
  Model m;
  m.step = s;
  const int32_t n = fc(w + h - s, s);
  for (int32_t k = 0; k < n; ++k) {
    // Row i trails the front by i + 1 squares: with s = 10, frame 2 has squares at (20,0), (10,10)
    // and (0,20). The cap on `active` stops adding rows below the image.
    const int32_t front = std::min((k + 1) * s, w + h), active = std::min(k + 1, h / s + 1);
    std::vector<Rect> r;
    for (int32_t i = 0; i < active; ++i) r.push_back({front - (i + 1) * s, i * s, s, s});
    m.frames.push_back(r);
  }
  return m;
}

// Clamping to at least 1 keeps the loops moving and the divisions by position meaningful for tiny
// images.
inline int32_t step_1_30(int32_t speed, int32_t longest, int32_t n, int32_t f, int32_t s) {
  return std::clamp(fs(speed, longest, n, f, s), 1, 30);
}

inline Model upndown(int32_t w, int32_t h, int32_t speed) {
  // Eight strips of width v always reach past the right edge: width 37 gives v = 5 and 40 columns.
  const int32_t step = step_1_30(speed, std::max(w, h), 60, 30, 120), v = w / 8 + 1;
  // Strip numbers per pass, the first moving down and the second up; together the passes use each
  // of the eight strips once.
  static constexpr int32_t kPairs[4][2] = {{0, 1}, {3, 2}, {4, 5}, {7, 6}};
  Model m;
  m.step = step;
  const int32_t n = fc(4 * h, step);
  for (int32_t k = 0; k < n; ++k) {
    const int32_t p = k * step, pass = p / h, c = p % h;
    // Past the fourth pass the whole image is copied, which also covers strips that a step larger
    // than the height jumped over.
    if (pass >= 4) {
      m.frames.push_back({{0, 0, w, h}});
      continue;
    }
    const int32_t down = kPairs[pass][0] * v, up = kPairs[pass][1] * v;
    std::vector<Rect> r;
    // A new pass rarely begins at c = 0, so its strips' ends are drawn too. With h = 200 and step
    // 30, frame 7 is at 210, so c = 10, and rows 0..9 would otherwise be left out.
    if (k > 0 && pass != (k - 1) * step / h) {
      r.push_back({down, 0, v, step + 2});
      r.push_back({up, h - step - 1, v, step + 2});
    }
    r.push_back({down, c, v, step + 2});
    // Held at 0 or above, because a rectangle starting above the image counts as drawing nothing.
    r.push_back({up, std::max(h - c - step, 1) - 1, v, step + 2});
    m.frames.push_back(r);
  }
  return m;
}

inline Model split(int32_t effect, int32_t w, int32_t h, int32_t speed) {
  const bool across = effect == 108;
  const int32_t extent = across ? w : h, q = extent / 4, half = extent / 2, odd = extent % 2;
  const int32_t step = step_1_30(speed, std::max(w, h), 120, 60, 240);
  Model m;
  m.step = step;
  const int32_t n = fc(q + step, step, 1);
  for (int32_t k = 0; k < n; ++k) {
    // In each half one strip moves out from the quarter line and one moves in. For extent 200 and
    // step 10 the starts are 50 and 50, then 40 and 60, then 30 and 70.
    const int32_t o = std::max(q - k * step, 0);
    const int32_t i = k == 0 ? q : std::min(q + (k - 1) * step, half) + step;
    std::vector<Rect> r;
    for (int32_t at : {o, i, o + half + odd, i + half + odd})
      r.push_back(across ? Rect{at, 0, step, h} : Rect{0, at, w, step});
    // Once the outer strip reaches the edge the whole image is copied, including the middle line
    // of an odd extent. An extent below 4 gets there in the first frame.
    if (o == 0) r.push_back({0, 0, w, h});
    m.frames.push_back(r);
  }
  return m;
}

inline Model quadrect(int32_t w, int32_t h, int32_t speed) {
  const int32_t longest = std::max(w, h), step = step_1_30(speed, longest, 120, 60, 240);
  const int32_t c = w / 2, h2 = h / 2;
  const double ratio = static_cast<double>(std::min(w, h)) / longest;
  Model m;
  m.step = step;
  const int32_t n = fc(longest, step, 1);
  // The frame the second pair starts in: the first whose position reaches
  // half the long side.
  int32_t second = 0;
  while ((second + 1) * step < longest / 2) ++second;
  struct Quarter {
    int32_t f, d, left, top;
  };
  auto quarter = [&](int32_t k) {
    // The second pair restarts its growth from zero. For 320x200 with step 20, `second` is 7, so
    // frame 8 has base 160 and v = 20.
    const int32_t base = k > second ? (second + 1) * step : 0, v = (k + 1) * step - base;
    const int32_t s = std::max(static_cast<int32_t>(1.0 + v * ratio), 1);
    const int32_t qw = w < h ? s : v, qh = w < h ? v : s;
    Quarter q = qw >= c ? Quarter{c, h2, 0, 0} : Quarter{qw, qh, (c - qw) / 2, (h2 - qh) / 2};
    if (k > second) q.left += c;
    return q;
  };
  for (int32_t k = 0; k < n; ++k) {
    const Quarter q = quarter(k);
    int32_t lw = 0, lh = 0;
    // A pair's first frame has no earlier rectangle to leave out, so lw and lh stay 0 and the side
    // bands alone fill it.
    if (k > 0 && k != second + 1) {
      lw = quarter(k - 1).f;
      lh = quarter(k - 1).d;
    }
    // Half the growth plus one, so that rounding leaves no gap: growing from 0 to 20 gives two
    // bands of 11 that overlap in the middle.
    const int32_t g = (q.f - lw) / 2 + 1, e = (q.d - lh) / 2 + 1;
    // The partner sits in the diagonally opposite quarter, so the left edge moves by half the
    // width, and by one more when the width is odd.
    const int32_t second_left = k > second ? q.left - w % 2 - c : q.left + c + w % 2;
    std::vector<Rect> r;
    for (const auto &[x, y] : {std::pair{q.left, q.top}, std::pair{second_left, q.top + h2 + h % 2}}) {
      r.push_back({x, y, g, q.d});
      r.push_back({x + g, y, lw, e});
      r.push_back({x + q.f - g, y, g, q.d});
      r.push_back({x + g, y + q.d - e, lw, e});
    }
    // The last frame copies the whole image, also when the second pair
    // would start in it.
    if ((k + 1) * step >= longest) r.push_back({0, 0, w, h});
    m.frames.push_back(r);
  }
  return m;
}

inline Model swiss(int32_t w, int32_t h, int32_t speed) {
  const int32_t longest = std::max(w, h), step = step_1_30(speed, longest, 120, 60, 240);
  const double ratio = static_cast<double>(std::min(w, h)) / longest;
  Model m;
  m.step = step;
  const int32_t n = fc(longest / 2, step, 1);
  auto corner = [&](int32_t k, int32_t *b, int32_t *a) {
    // Before the first frame the corners are empty, which makes the first frame's bands the full
    // corner rectangles.
    if (k < 0) {
      *b = *a = 0;
      return;
    }
    const int32_t p = (k + 1) * step, s = std::max(static_cast<int32_t>(1.0 + p * ratio), 1);
    *b = w < h ? s : p;
    *a = w < h ? p : s;
  };
  for (int32_t k = 0; k < n; ++k) {
    int32_t b = 0, a = 0, lw = 0, lh = 0;
    corner(k, &b, &a);
    corner(k - 1, &lw, &lh);
    if ((k + 1) * step >= longest / 2) {
      m.frames.push_back({{0, 0, w, h}});
      continue;
    }
    // Growth since the previous frame: with 320x200 and step 20 the corners go from 20x13 to
    // 40x26, so dw = 20 and dh = 13.
    const int32_t dw = b - lw, dh = a - lh;
    // Two bands per corner form an L around the part already shown. The bands of the top corners
    // overlap where they meet, those of the bottom corners do not.
    m.frames.push_back({{lw, 0, dw, a},
                        {0, lh, b, dh},
                        {0, h - a, b, dh},
                        {lw, h - lh, dw, lh},
                        {w - b, h - a, b, dh},
                        {w - b, h - lh, dw, lh},
                        {w - b, 0, dw, a},
                        {w - b, lh, b, dh}});
  }
  return m;
}

// The spiral, leg by leg: each leg's rectangle at its start, then moved by
// the step towards the leg's end, and drawn once more at the end.
inline Model spiral(int32_t w, int32_t h, int32_t speed) {
  // Stays at 1 or above for any speed; a step of 0 would keep a leg from reaching its end.
  const int32_t s = speed == FX_FASTSPEED     ? 15
                    : speed == FX_NORMALSPEED ? 10
                    : speed == FX_SLOWSPEED   ? 5
                    : speed > 0               ? std::min(speed, 30)
                                              : 1;
  const int32_t cw = w / 7 + 1, rh = h / 6 + 1;
  Model m;
  m.step = s;
  // Legs move down or right (`forward`) or up or left, whichever side of
  // the end they start on.
  auto leg = [&](int32_t from, int32_t to, bool forward, auto rect) {
    // Clamping to the end guarantees the loop stops there: 0 to 22 by 10 draws at 0, 10, 20 and
    // 22. A start already past the end draws once, then jumps to the end.
    for (int32_t p = from;; p = forward ? std::min(p + s, to) : std::max(p - s, to)) {
      m.frames.push_back({rect(p)});
      if (p == to) break;
    }
  };
  // The two lambdas below capture cx and ry by reference, so each must be set before the leg that
  // uses it, and the order of these statements matters.
  int32_t cx = w - cw, ry = 0;
  auto column = [&](int32_t p) { return Rect{cx, p, cw, s}; };
  auto row = [&](int32_t p) { return Rect{p, ry, s, rh}; };
  leg(0, h - 1, true, column);
  ry = h - rh;
  leg(cx - s, 0, false, row);
  leg(ry - s, 0, false, [&](int32_t p) { return Rect{0, p, cw, s}; });
  leg(cw, w - cw, true, [&](int32_t p) { return Rect{p, 0, s, rh}; });
  // The second ring lies one column and one row further in, and its legs stop short of the strips
  // the first ring has covered.
  cx = w - 2 * cw;
  leg(rh, h - rh, true, column);
  ry = h - 2 * rh;
  leg(cx - s, cw, false, row);
  cx = cw;
  leg(ry - s, rh, false, column);
  ry = rh;
  leg(2 * cw, w - 2 * cw, true, row);
  cx = w - 3 * cw;
  leg(2 * rh, h - 2 * rh, true, column);
  // Counted from the top, unlike the earlier bottom rows. For h = 200 and rh = 34 it starts at
  // 102, right where the last row, at 68, ends.
  ry = 3 * rh;
  leg(cx - s, 2 * cw, false, row);
  cx = 2 * cw;
  leg(ry - s, 2 * rh, false, column);
  ry = 2 * rh;
  leg(3 * cw, w - 3 * cw, true, row);
  return m;
}

// The tests run in ascending order and the range checks rely on it: 82 and 83 must be caught
// before the check up to 96. Numbers between the known effects are not rejected but fall into the
// next range. The seed matters only to the puzzle.
inline Model of(int32_t effect, int32_t w, int32_t h, int32_t speed, long seed = 1) {
  if (effect <= 37) return line_effects(effect, w, h, speed);
  if (effect <= 46) return growing(effect, w, h, speed);
  if (effect == 82) return puzzle(w, h, speed, seed);
  if (effect == 83) return diagonal(w, h, speed);
  if (effect <= 96) return shrinking(effect, w, h, speed);
  if (effect == 105) return spiral(w, h, speed);
  if (effect == 106) return swiss(w, h, speed);
  if (effect == 107) return quadrect(w, h, speed);
  if (effect <= 109) return split(effect, w, h, speed);
  return upndown(w, h, speed);
}

}  // namespace wipe_model
