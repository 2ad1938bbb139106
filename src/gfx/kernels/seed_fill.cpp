// The replace fill (a scan-line seed fill over a bounded segment stack) and
// the boundary fill (a recursive scan-line fill whose nesting lives on a
// growable stack of its own, never the thread's).
#include "gfx/kernels/seed_fill.h"

#include <cstddef>
#include <cstdlib>
#include <vector>

namespace {

// The pixel access of one pixel size; callers stay inside the target.
template <int B>
struct qvFillSurface {
  uint8_t *base;
  ptrdiff_t pitch_bytes;
  uint8_t *plane;
  ptrdiff_t plane_row_bytes;
  uint8_t plane_value;

  explicit qvFillSurface(const qvSeedFill &f, bool with_plane)
      : base(static_cast<uint8_t *>(f.pixels)),
        pitch_bytes(static_cast<ptrdiff_t>(f.pitch) * B),
        plane(with_plane ? f.plane : nullptr),
        plane_row_bytes(f.plane_row_bytes),
        plane_value(f.plane_value) {}

  uint32_t get(int x, int y) const {
    const uint8_t *p = base + y * pitch_bytes + static_cast<ptrdiff_t>(x) * B;
    if constexpr (B == 1) return *p;
    if constexpr (B == 2) return *reinterpret_cast<const uint16_t *>(p);
    if constexpr (B == 3) return static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
    if constexpr (B == 4) return *reinterpret_cast<const uint32_t *>(p);
  }

  void set(int x, int y, uint32_t colour) const {
    uint8_t *p = base + y * pitch_bytes + static_cast<ptrdiff_t>(x) * B;
    if constexpr (B == 1) *p = static_cast<uint8_t>(colour);
    if constexpr (B == 2) *reinterpret_cast<uint16_t *>(p) = static_cast<uint16_t>(colour);
    if constexpr (B == 3) {
      p[0] = static_cast<uint8_t>(colour >> 16);
      p[1] = static_cast<uint8_t>(colour >> 8);
      p[2] = static_cast<uint8_t>(colour);
    }
    if constexpr (B == 4) *reinterpret_cast<uint32_t *>(p) = colour;
    if (plane != nullptr) plane[y * plane_row_bytes + x] = plane_value;
  }
};

struct qvSeedSegment {
  int32_t y, xl, xr, dy;
};

// Surfaces narrower than four pixels are walked along their rows from the
// seed's column down to the first pixel of another colour.
template <int B>
void narrow_walk(const qvSeedFill &f, const qvFillSurface<B> &s, int x, int y, uint32_t old_colour) {
  for (int cx = x, cy = y;;) {
    if (s.get(cx, cy) != old_colour) return;
    s.set(cx, cy, f.fill_color);
    if (++cx >= f.width) {
      cx = x;
      if (++cy >= f.height) return;
    }
  }
}

template <int B>
void seed_fill(const qvSeedFill &f, int x, int y) {
  const qvFillSurface<B> s(f, true);
  const uint32_t old_colour = s.get(x, y);
  const uint32_t nv = f.fill_color;
  if (old_colour == nv) return;
  if (f.width < 4) {
    narrow_walk<B>(f, s, x, y, old_colour);
    return;
  }
  // The segment stack holds width x height / 4 entries, as the fill always
  // has: a push onto a full stack is dropped, so an area that needs more
  // pending segments than that is left partly unfilled. A quarter of the
  // pixels covers every area of ordinary shape many times over.
  const size_t capacity = static_cast<size_t>(f.width) * static_cast<size_t>(f.height) / 4;
  auto *stack = static_cast<qvSeedSegment *>(std::malloc(capacity * sizeof(qvSeedSegment)));
  if (stack == nullptr) return;
  size_t sp = 0;
  const int last_row = f.height - 1, last_column = f.width - 1;
  auto push = [&](int row, int xl, int xr, int dy) {
    if (sp < capacity && row + dy >= 0 && row + dy <= last_row) stack[sp++] = {row, xl, xr, dy};
  };
  push(y, x, x, 1);
  push(y + 1, x, x, -1);
  while (sp > 0) {
    const qvSeedSegment seg = stack[--sp];
    const int row = seg.y + seg.dy, x1 = seg.xl, x2 = seg.xr, dy = seg.dy;
    int cx = x1;
    for (; cx >= 0 && s.get(cx, row) == old_colour; --cx) s.set(cx, row, nv);
    int left = 0;
    bool skip = cx >= x1;
    if (!skip) {
      left = cx + 1;
      if (left < x1) push(row, left, x1 - 1, -dy);
      cx = x1 + 1;
    }
    do {
      if (!skip) {
        for (; cx <= last_column && s.get(cx, row) == old_colour; ++cx) s.set(cx, row, nv);
        push(row, left, cx - 1, dy);
        if (cx > x2 + 1) push(row, x2 + 1, cx - 1, -dy);
      }
      skip = false;
      for (++cx; cx <= x2 && s.get(cx, row) != old_colour; ++cx) {
      }
      left = cx;
    } while (cx <= x2);
  }
  std::free(stack);
}

// The boundary fill. Each frame is one filled run whose rows above and
// below are being scanned; a nested fill pushes its frame and the scan of
// the frame below it resumes once the nested one is done.
template <int B>
void boundary_fill(const qvSeedFill &f, int x, int y, uint32_t mask, bool with_plane) {
  const qvFillSurface<B> s(f, with_plane);
  const int left_limit = f.clip_left, right_limit = f.clip_left + f.width;  // exclusive
  const int top = f.clip_top, bottom = f.clip_top + f.height - 1;
  // Both colours are compared under the mask too: a colour given with an
  // alpha byte could otherwise never match its own pixels, and the fill
  // would start again on the runs it has just filled.
  const uint32_t border_colour = f.border_color & mask, fill_colour = f.fill_color & mask;
  auto border = [&](int cx, int row) { return (s.get(cx, row) & mask) == border_colour; };
  if (x < left_limit || border(x, y)) return;

  struct qvFrame {
    int32_t y, xl, xr, next, phase;  // phase 0: the row above, 1: below
    bool start;
  };
  std::vector<qvFrame> frames;
  auto fill_run = [&](int cx, int row) {
    s.set(cx, row, f.fill_color);
    int xl = cx;
    while (xl - 1 >= left_limit && !border(xl - 1, row)) s.set(--xl, row, f.fill_color);
    int xr = cx;
    while (xr + 1 < right_limit && !border(xr + 1, row)) s.set(++xr, row, f.fill_color);
    frames.push_back({row, xl, xr, xl, 0, true});
  };
  fill_run(x, y);
  while (!frames.empty()) {
    qvFrame &fr = frames.back();
    const bool has_row = fr.phase == 0 ? fr.y > top : fr.y < bottom;
    if (!has_row || fr.next > fr.xr) {
      if (++fr.phase == 2) {
        frames.pop_back();
      } else {
        fr.next = fr.xl;
        fr.start = true;
      }
      continue;
    }
    const int row = fr.phase == 0 ? fr.y - 1 : fr.y + 1;
    const int cx = fr.next++;
    const uint32_t p = s.get(cx, row) & mask;
    if (p == border_colour || p == fill_colour) {
      fr.start = true;
    } else if (fr.start) {
      fr.start = false;
      fill_run(cx, row);  // may move the frames: fr is not used after this
    }
  }
}

template <int B>
void flood(const qvSeedFill &f, int x, int y, uint32_t mask, bool with_plane) {
  if (f.seed_fill != 0) {
    gfx_seed_fill(f, x, y);
    return;
  }
  if (f.pixels == nullptr || y < 0 || y >= f.height || x >= f.width) return;
  boundary_fill<B>(f, x, y, mask, with_plane);
}

}  // namespace

uint32_t gfx_fill_get_pixel(const qvSeedFill &f, int x, int y) {
  if (f.pixels == nullptr || x < 0 || y < 0 || x >= f.width || y >= f.height) return 0;
  switch (f.bytes_per_pixel) {
    case 1:
      return qvFillSurface<1>(f, false).get(x, y);
    case 2:
      return qvFillSurface<2>(f, false).get(x, y);
    case 3:
      return qvFillSurface<3>(f, false).get(x, y);
    case 4:
      return qvFillSurface<4>(f, false).get(x, y);
    default:
      return 0;
  }
}

void gfx_fill_set_pixel(const qvSeedFill &f, int x, int y, uint32_t colour, uint8_t plane_value) {
  if (f.pixels == nullptr || x < 0 || y < 0 || x >= f.width || y >= f.height) return;
  qvSeedFill with_value = f;
  with_value.plane_value = plane_value;
  switch (f.bytes_per_pixel) {
    case 1:
      return qvFillSurface<1>(with_value, true).set(x, y, colour);
    case 2:
      return qvFillSurface<2>(with_value, true).set(x, y, colour);
    case 3:
      return qvFillSurface<3>(with_value, true).set(x, y, colour);
    case 4:
      return qvFillSurface<4>(with_value, true).set(x, y, colour);
    default:
      return;
  }
}

void gfx_seed_fill(const qvSeedFill &f, int x, int y) {
  if (f.pixels == nullptr || x < 0 || y < 0 || x >= f.width || y >= f.height) return;
  switch (f.bytes_per_pixel) {
    case 1:
      return seed_fill<1>(f, x, y);
    case 2:
      return seed_fill<2>(f, x, y);
    case 3:
      return seed_fill<3>(f, x, y);
    case 4:
      return seed_fill<4>(f, x, y);
    default:
      return;
  }
}

void gfx_flood_fill32(const qvSeedFill &f, int x, int y, uint32_t colour_mask) { flood<4>(f, x, y, colour_mask, true); }
void gfx_flood_fill16(const qvSeedFill &f, int x, int y) { flood<2>(f, x, y, 0xFFFFFFFFu, true); }
void gfx_flood_fill8(const qvSeedFill &f, int x, int y) { flood<1>(f, x, y, 0xFFFFFFFFu, false); }
