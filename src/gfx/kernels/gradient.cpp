// The gradient stop cursor and the gradient renderer. Positions along a
// gradient are 16.16 fixed point; the geometry is computed in doubles and
// truncated through the saturating conversions, so a NaN or a huge value
// cannot reach an undefined cast.
#include "gfx/kernels/gradient.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "gfx/store/bitmap.h"
#include "gfx/store/gfx_formats.h"
#include "gfx/store/gfx_plain.h"
#include "quorvanta/error_codes.h"
#include "vm/vm_number.h"

namespace {

// Renders linear, radial and conical gradients into 16- or 32-bit pixel rows. A row function
// picked by style turns each pixel centre into a position along the gradient. A cursor then turns
// that position into a colour by blending the two stops around it. The cursor caches the current
// interval between stops, so neighbouring pixels share one lookup, and it searches again only when
// a position leaves that interval. The cursor points at a stop array held by the caller, which has
// to outlive it.
constexpr int64_t kUnit = 0x10000;
constexpr qvGradientCursorStop kBlack{0, 0, 0, 0};

// Interval ends are worked out in 64 bits because a period at the edge of the range passes int32:
// 0x7FFF0000 + kUnit is 0x80000000.
int32_t clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// Packs red into bits 16-23 and blue into bits 0-7, so one multiplication blends both. The empty
// byte above each channel takes the growth from a weight of up to 256.
uint32_t rb_of(const qvGradientCursorStop &s) {
  return static_cast<uint32_t>(s.red >> 8) << 16 | static_cast<uint32_t>(s.blue >> 8);
}
uint32_t green_of(const qvGradientCursorStop &s) { return static_cast<uint32_t>(s.green >> 8); }

// Caches an interval and its blend step: 256 steps across the span in 16.16, rounded to nearest. A
// span of 0x4000 gives a step of 1024, so its midpoint has weight 1024 * 0x2000 >> 16 = 128. An
// empty span or equal 8-bit end colours give step 0, which avoids dividing by zero and yields the
// left colour exactly.
void set_interval(qvGradientCursor *c, int64_t left, int64_t right, const qvGradientCursorStop &a,
                  const qvGradientCursorStop &b) {
  c->left = clamp32(left);
  c->right = clamp32(right);
  c->left_rb = rb_of(a);
  c->left_green = green_of(a);
  c->right_rb = rb_of(b);
  c->right_green = green_of(b);
  const int64_t span = right - left;
  const bool same = c->left_rb == c->right_rb && c->left_green == c->right_green;
  c->step = span <= 0 || same ? 0 : static_cast<int32_t>((0x1000000 + span / 2) / span);
}

// The segment [s(i), s(i+1)) that holds u, or -1 (stops out of order).
int segment_of(const qvGradientCursor *c, int64_t u) {
  // The half-open test means two stops at one position make a segment that holds nothing. With
  // stops at 0, 0x8000, 0x8000 and 0x10000, u = 0x8000 gives segment 2, a hard colour edge.
  for (int i = 0; i + 1 < c->stop_count; ++i)
    if (c->stops[i].position <= u && u < c->stops[i + 1].position) return i;
  return -1;
}

// Positions inside the stop range that no segment holds (stops given out of
// order) take the colour of the last stop at or before them, as an empty
// interval, so the next position looks again.
void set_unordered(qvGradientCursor *c, int32_t position) {
  const qvGradientCursorStop *found = &c->stops[0];
  for (int i = 0; i < c->stop_count; ++i)
    if (c->stops[i].position <= position) found = &c->stops[i];
  set_interval(c, position, position, *found, *found);
}

// Returns the right stop's share, 0 to 256; the left stop gets the rest. The clamp matters because
// the step is rounded: a span of 0x1800000 has step 1, which would reach 383 at its last position
// and make 256 - t wrap.
inline uint32_t weight(const qvGradientCursor *c, int32_t position) {
  const int64_t t = (static_cast<int64_t>(c->step) * (static_cast<int64_t>(position) - c->left)) >> 16;
  return static_cast<uint32_t>(std::clamp<int64_t>(t, 0, 256));
}

// An empty interval fails one of the two range tests for every position, so it is looked up again
// each time.
inline void refresh(qvGradientCursor *c, int32_t position) {
  if (c->reset != 0 || position < c->left || position >= c->right) gfx_gradient_find_stops(c, position);
}

// Returns 0x00RRGGBB. The weights add up to 256, so blue's sum is at most 0xFF00 and cannot carry
// into red. Green's sum already sits in bits 8-15, so it is masked without a shift.
inline uint32_t colour32(qvGradientCursor *c, int32_t position) {
  refresh(c, position);
  const uint32_t t = weight(c, position);
  const uint32_t rb = ((c->right_rb * t + c->left_rb * (256 - t)) >> 8) & 0xFF00FFu;
  const uint32_t g = (c->right_green * t + c->left_green * (256 - t)) & 0xFF00u;
  return rb | g;
}

// Blends as colour32 does but takes RGB565 straight from the unshifted sums, keeping the top 5
// bits of red and blue and the top 6 of green. Full red sums to 0xFF000000 and comes out as
// 0xF800.
inline uint32_t colour16(qvGradientCursor *c, int32_t position) {
  refresh(c, position);
  const uint32_t t = weight(c, position);
  const uint32_t rb = c->right_rb * t + c->left_rb * (256 - t);
  const uint32_t g = c->right_green * t + c->left_green * (256 - t);
  return ((rb >> 16) & 0xF800u) | ((rb & 0xFF00u) >> 11) | ((g >> 5) & 0x7E0u);
}

// Multiplying by 257 repeats the byte, 0x80 becoming 0x8080, so the later shift by 8 gives back
// the exact value. The colour's top byte is dropped.
qvGradientCursorStop stop_of(uint32_t colour, int32_t position) {
  return {position, static_cast<uint16_t>(((colour >> 16) & 0xFF) * 257),
          static_cast<uint16_t>(((colour >> 8) & 0xFF) * 257), static_cast<uint16_t>((colour & 0xFF) * 257)};
}

// The stops of a gradient: its own in the given order, else start to end
// (a conical gradient runs end, start at the balance, end).
int build_stops(const qvGradient &g, qvGradientCursorStop *stops) {
  // The caller's array holds RT_GRADIENT_MAX_STOPS entries; stops beyond that are ignored.
  if (g.stop_count > 0) {
    const int n = std::min(g.stop_count, RT_GRADIENT_MAX_STOPS);
    for (int i = 0; i < n; ++i) stops[i] = stop_of(g.stops[i].color, vm_double_to_int32(g.stops[i].position * 65536.0));
    return n;
  }
  if (g.style == GRADIENT_CONICAL) {
    stops[0] = stop_of(g.endcolor, 0);
    // A balance of 0.25 puts the start colour at 0x4000. At 0 the first segment is empty, leaving
    // a plain ramp from start to end.
    stops[1] = stop_of(g.startcolor, vm_double_to_int32(g.balance * 65536.0));
    stops[2] = stop_of(g.endcolor, 0x10000);
    return 3;
  }
  stops[0] = stop_of(g.startcolor, 0);
  stops[1] = stop_of(g.endcolor, 0x10000);
  return 2;
}

// A coordinate held in 16.16, truncated.
double fixed16(double v) { return vm_double_to_int32(v * 65536.0) / 65536.0; }

struct qvLinearLine {
  double x1, y1, x2, y2;
};

// The gradient line of an angle: the four right angles run edge to edge;
// any other angle runs between the corners its direction meets.
qvLinearLine linear_line(int32_t angle, double w, double h) {
  // The remainder keeps the sign of the angle, so -90 becomes 270 after the correction.
  int a = angle % 360;
  if (a < 0) a += 360;
  switch (a) {
    case 0:
      return {0, 0, 0, h};
    case 90:
      return {0, 0, w, 0};
    case 180:
      return {0, h, 0, 0};
    case 270:
      return {w, 0, 0, 0};
    default:
      break;
  }
  const double t = std::tan(a * std::numbers::pi / 180.0);
  // With y pointing up, the gradient direction leaves the origin and meets its perpendicular
  // through the far corner at (ox, oy). At 45 degrees in a 200 x 100 rectangle, m is -300 and the
  // point is (150, -150). The line returned runs from (0, 0) to (150, 150), and the corner (200,
  // 100) projects exactly onto its end.
  const double m = (a >= 90 && a <= 270 ? h : -h) - t * (a <= 180 ? w : -w);
  const double ox = m / (-1.0 / t - t);
  const double oy = m + t * ox;
  // The signs tell the quadrants apart, and each return flips y back to pointing down: 91-179
  // degrees, then 1-89, 181-269 and 271-359.
  if (ox > 0 && oy > 0) return {0, h, ox, h - oy};
  if (ox >= 0 && oy <= 0) return {0, 0, ox, -oy};
  if (oy >= 0 && ox <= 0) return {-ox, oy, 0, 0};
  return {w, 0, w + ox, -oy};
}

// Projects pixel centres onto the gradient line, where its start is 0 and its end 0x10000. The
// projection is linear in x, so a constant step replaces a division per pixel. At 90 degrees and
// width 4 the step is 0x4000 and the positions are 0x2000, 0x6000, 0xA000 and 0xE000.
void linear_row(const qvGradient &g, int width, int height, int32_t *t, int row, int count) {
  qvLinearLine line = linear_line(g.angle, width, height);
  line = {fixed16(line.x1), fixed16(line.y1), fixed16(line.x2), fixed16(line.y2)};
  const double dx = line.x2 - line.x1, dy = line.y2 - line.y1;
  const double length2 = dx * dx + dy * dy;
  // A height of 0 at angle 0, which gfx_gradient_positions lets through, gives a line of no
  // length; the test avoids dividing by zero.
  if (length2 == 0) {
    std::fill(t, t + count, 0);
    return;
  }
  const double step = 65536.0 * dx / length2;
  double position = 65536.0 * ((0.5 - line.x1) * dx + (row + 0.5 - line.y1) * dy) / length2;
  for (int x = 0; x < count; ++x) {
    t[x] = vm_double_to_int32(position);
    position += step;
  }
}

struct qvCentre {
  double x, y;
};
qvCentre centre_of(const qvGradient &g, int width, int height) {
  return {fixed16(g.centerx * width), fixed16(g.centery * height)};
}

// Position is the distance from the centre over the radius. The radius is the diagonal times a
// spread of 0.5 for a centred gradient, rising to 1 with the centre at a corner. A centred 300 x
// 400 gradient without border has radius 250, so its corners land on 0x10000. A border of exactly
// 1 is taken as 0.99 to keep the radius from vanishing.
void radial_row(const qvGradient &g, int width, int height, int32_t *t, int row, int count) {
  const qvCentre c = centre_of(g, width, height);
  const double border = g.border == 1.0 ? 0.99 : g.border;
  const double spread = 0.5 + std::max(std::fabs(0.5 - g.centerx), std::fabs(0.5 - g.centery));
  const double w = width, h = height;
  const double radius = fixed16(std::sqrt(w * w + h * h) * spread * (1.0 - border));
  const double dy = row + 0.5 - c.y;
  for (int x = 0; x < count; ++x) {
    const double dx = x + 0.5 - c.x;
    // A circle of no size leaves every pixel on or beyond its edge.
    t[x] = radius == 0 ? 0x10000 : vm_double_to_int32(65536.0 * std::sqrt(dx * dx + dy * dy) / radius);
  }
}

void conical_row(const qvGradient &g, int width, int height, int32_t *t, int row, int count) {
  constexpr double kTurn = 2.0 * std::numbers::pi;
  const qvCentre c = centre_of(g, width, height);
  const double start = g.angle * std::numbers::pi / 180.0;
  const double dy = row + 0.5 - c.y;
  for (int x = 0; x < count; ++x) {
    // The extra turn keeps the sum positive for angles of 0 and up, as atan2 goes down to minus
    // half a turn. At angle 0 a pixel directly right of the centre gets 0x10000 and one directly
    // below it 0xC000, so positions fall clockwise on screen.
    const double turn = std::fmod(start + std::atan2(dy, x + 0.5 - c.x) + kTurn, kTurn) / kTurn;
    t[x] = vm_double_to_int32(65536.0 * (1.0 - turn));
  }
}

// Every size other than 4 is written as 16-bit pixels, so callers check the size first. The cursor
// is passed by reference to carry its interval from row to row.
void write_row(void *pixels, int bytes_per_pixel, int format, int x, int y, int pitch, const int32_t *t, int width,
               qvGradientCursor &c) {
  if (bytes_per_pixel == 4) {
    uint32_t *out = gfx_at(static_cast<uint32_t *>(pixels), x, y, pitch);
    if (format == PIXFMT_ARGB32) {
      for (int i = 0; i < width; ++i) out[i] = colour32(&c, t[i]);
    } else {
      for (int i = 0; i < width; ++i) out[i] = gfx_argb_from_internal32(format, colour32(&c, t[i]));
    }
    return;
  }
  uint16_t *out = gfx_at(static_cast<uint16_t *>(pixels), x, y, pitch);
  if (format == PIXFMT_RGB565) {
    for (int i = 0; i < width; ++i) out[i] = static_cast<uint16_t>(colour16(&c, t[i]));
  } else {
    for (int i = 0; i < width; ++i) out[i] = static_cast<uint16_t>(gfx_rgb565_to_format16(format, colour16(&c, t[i])));
  }
}

// The positions of the first `count` pixels of a row.
using qvRowFn = void (*)(const qvGradient &, int, int, int32_t *, int, int);

qvRowFn row_function(int32_t style) {
  switch (style) {
    case GRADIENT_LINEAR:
      return linear_row;
    case GRADIENT_RADIAL:
      return radial_row;
    case GRADIENT_CONICAL:
      return conical_row;
    default:
      return nullptr;
  }
}

}  // namespace

// Finds the interval around a position and stores it in the cursor with its end colours. Clearing
// the reset flag lets the following positions reuse it.
void gfx_gradient_find_stops(qvGradientCursor *c, int32_t position) {
  c->reset = 0;
  const int n = c->stop_count;
  // Without stops the whole range is one black interval.
  if (n <= 0 || c->stops == nullptr) {
    set_interval(c, INT32_MIN, INT32_MAX, kBlack, kBlack);
    return;
  }
  const qvGradientCursorStop *s = c->stops;
  const int64_t first = s[0].position, last = s[n - 1].position;
  if (c->spread == GRADIENT_SPREAD_REPEAT || c->spread == GRADIENT_SPREAD_REFLECT) {
    // The mask rounds down for negative positions too: -1 has fraction 0xFFFF and base -0x10000.
    const int64_t fraction = position & 0xFFFF;
    const int64_t base = static_cast<int64_t>(position) - fraction;
    // Odd periods run backwards under reflect. Position 0x14000 has base 0x10000 and fraction
    // 0x4000, so it looks up u = 0xC000.
    const bool mirrored = c->spread == GRADIENT_SPREAD_REFLECT && (position & 0x10000) != 0;
    const int64_t u = mirrored ? kUnit - fraction : fraction;
    int64_t left = 0, right = 0;
    const qvGradientCursorStop *a = nullptr, *b = nullptr;
    const int i = u < first || u >= last ? -1 : segment_of(c, u);
    if (u < first) {
      // Repeat runs on from the last stop of the period before; reflect
      // mirrors the first stop across the period's start.
      if (c->spread == GRADIENT_SPREAD_REPEAT) {
        // The gap between the last stop and the first is one blend across the period boundary.
        // With stops from 0x2000 to 0xE000 it runs from -0x2000 to 0x2000 here, and from 0xE000 to
        // 0x12000 when reached from the other side.
        left = last - kUnit, right = first, a = &s[n - 1], b = &s[0];
      } else {
        left = -first, right = first, a = b = &s[0];
      }
    } else if (u >= last) {
      if (c->spread == GRADIENT_SPREAD_REPEAT) {
        left = last, right = first + kUnit, a = &s[n - 1], b = &s[0];
      } else {
        left = last, right = 2 * kUnit - last, a = b = &s[n - 1];
      }
    } else if (i >= 0) {
      left = s[i].position, right = s[i + 1].position, a = &s[i], b = &s[i + 1];
    } else {
      set_unordered(c, position);
      return;
    }
    // Maps the interval back from the period to real positions. Mirroring swaps the ends and so
    // the colours: at position 0x14000, the segment 0x8000-0x10000 becomes 0x10000-0x18000 with b
    // on the left.
    if (mirrored) {
      set_interval(c, base + kUnit - right, base + kUnit - left, *b, *a);
    } else {
      set_interval(c, base + left, base + right, *a, *b);
    }
    return;
  }
  // Pad keeps the end stops' colours beyond them; no spread gives black.
  const bool pad = c->spread == GRADIENT_SPREAD_PAD;
  // These two tests come before the segment search, so a search that fails can only mean stops out
  // of order. A single stop is fully handled here, as first equals last.
  if (position < first) {
    const qvGradientCursorStop &outside = pad ? s[0] : kBlack;
    set_interval(c, INT32_MIN, first, outside, outside);
  } else if (position >= last) {
    const qvGradientCursorStop &outside = pad ? s[n - 1] : kBlack;
    set_interval(c, last, INT32_MAX, outside, outside);
  } else if (const int i = segment_of(c, position); i >= 0) {
    set_interval(c, s[i].position, s[i + 1].position, s[i], s[i + 1]);
  } else {
    set_unordered(c, position);
  }
}

uint32_t gfx_gradient_color32(qvGradientCursor *cursor, int32_t position) { return colour32(cursor, position); }
uint32_t gfx_gradient_color16(qvGradientCursor *cursor, int32_t position) { return colour16(cursor, position); }

// The array must hold `width` values. It is left untouched when the style is unknown or the width
// is not positive.
bool gfx_gradient_positions(const qvGradient &gradient, int width, int height, int row, int32_t *positions) {
  const qvRowFn row_of = row_function(gradient.style);
  if (row_of == nullptr || width <= 0) return false;
  row_of(gradient, width, height, positions, row, width);
  return true;
}

namespace {

// How the positions of a rectangle repeat: a linear gradient running top to
// bottom has one position per row, one running left to right the same
// positions in every row. Such rows are written once and repeated, which
// gives the same pixels as computing each one.
struct qvRowRepeat {
  bool uniform_row;
  bool same_rows;
};

// Relies on linear_line returning exact axis-parallel lines for these four angles. With dx = 0 the
// step along a row is 0, and with dy = 0 the row number drops out of the position.
qvRowRepeat repeat_of(const qvGradient &g) {
  if (g.style != GRADIENT_LINEAR) return {false, false};
  int a = g.angle % 360;
  if (a < 0) a += 360;
  return {a == 0 || a == 180, a == 90 || a == 270};
}

// The cursor keeps the pointer to `stops`, so the array must live as long as the cursor does.
qvGradientCursor cursor_for(const qvGradient &gradient, qvGradientCursorStop *stops) {
  qvGradientCursor cursor{};
  cursor.stops = stops;
  cursor.stop_count = build_stops(gradient, stops);
  // The cone's seam meets itself: its ramp reflects instead of padding.
  cursor.spread = gradient.style == GRADIENT_CONICAL ? GRADIENT_SPREAD_REFLECT : GRADIENT_SPREAD_PAD;
  cursor.reset = 1;
  return cursor;
}

void fill_row(void *pixels, int bytes_per_pixel, int format, int x, int y, int pitch, int32_t t, int width,
              qvGradientCursor &c) {
  if (bytes_per_pixel == 4) {
    const uint32_t v = format == PIXFMT_ARGB32 ? colour32(&c, t) : gfx_argb_from_internal32(format, colour32(&c, t));
    std::fill_n(gfx_at(static_cast<uint32_t *>(pixels), x, y, pitch), width, v);
  } else {
    const uint32_t v = format == PIXFMT_RGB565 ? colour16(&c, t) : gfx_rgb565_to_format16(format, colour16(&c, t));
    std::fill_n(gfx_at(static_cast<uint16_t *>(pixels), x, y, pitch), width, static_cast<uint16_t>(v));
  }
}

// Both rows start at the same x. They must not overlap, as memcpy requires.
void copy_row(void *pixels, int bytes_per_pixel, int x, int from, int to, int pitch, int width) {
  auto *base = static_cast<uint8_t *>(pixels);
  const ptrdiff_t row_bytes = static_cast<ptrdiff_t>(pitch) * bytes_per_pixel;
  std::memcpy(base + to * row_bytes + static_cast<ptrdiff_t>(x) * bytes_per_pixel,
              base + from * row_bytes + static_cast<ptrdiff_t>(x) * bytes_per_pixel,
              static_cast<size_t>(width) * bytes_per_pixel);
}

}  // namespace

// Draws nothing for a null buffer, an empty rectangle, a pixel size other than 2 or 4, or an
// unknown style. The rectangle is not clipped here, so it must already lie inside the buffer.
void gfx_render_gradient(void *pixels, int bytes_per_pixel, int format, int x, int y, int width, int height, int pitch,
                         const qvGradient &gradient) {
  if (pixels == nullptr || width <= 0 || height <= 0 || (bytes_per_pixel != 2 && bytes_per_pixel != 4)) return;
  const qvRowFn row_of = row_function(gradient.style);
  if (row_of == nullptr) return;
  qvGradientCursorStop stops[RT_GRADIENT_MAX_STOPS];
  qvGradientCursor cursor = cursor_for(gradient, stops);
  const qvRowRepeat repeat = repeat_of(gradient);
  std::vector<int32_t> t(static_cast<size_t>(width));
  for (int row = 0; row < height; ++row) {
    // Row 0 has to be computed first, as it is the source of all the copies.
    if (repeat.same_rows && row > 0) {
      copy_row(pixels, bytes_per_pixel, x, y, y + row, pitch, width);
      continue;
    }
    // A uniform row fills only t[0], the one entry fill_row is given.
    row_of(gradient, width, height, t.data(), row, repeat.uniform_row ? 1 : width);
    if (repeat.uniform_row) {
      fill_row(pixels, bytes_per_pixel, format, x, y + row, pitch, t[0], width, cursor);
    } else {
      write_row(pixels, bytes_per_pixel, format, x, y + row, pitch, t.data(), width, cursor);
    }
  }
}

// Computes every pixel of every row without the row shortcuts, under the same checks as
// gfx_render_gradient.
void gfx_render_gradient_plain(void *pixels, int bytes_per_pixel, int format, int x, int y, int width, int height,
                               int pitch, const qvGradient &gradient) {
  if (pixels == nullptr || width <= 0 || height <= 0 || (bytes_per_pixel != 2 && bytes_per_pixel != 4)) return;
  const qvRowFn row_of = row_function(gradient.style);
  if (row_of == nullptr) return;
  qvGradientCursorStop stops[RT_GRADIENT_MAX_STOPS];
  qvGradientCursor cursor = cursor_for(gradient, stops);
  std::vector<int32_t> t(static_cast<size_t>(width));
  for (int row = 0; row < height; ++row) {
    row_of(gradient, width, height, t.data(), row, width);
    write_row(pixels, bytes_per_pixel, format, x, y + row, pitch, t.data(), width, cursor);
  }
}

// Null arguments return 0 without drawing, and so does a rectangle that is empty after cutting,
// since the renderer rejects sizes of 0 or less. Only a failed lock reports an error.
int32_t bmp_fill_gradient(qvBitmap *bitmap, int x, int y, int width, int height, const qvGradient *gradient) {
  if (bitmap == nullptr || gradient == nullptr) return 0;
  qvScopedLock out(bitmap, 0);
  if (!out) return ERR_LOCKBMAP;
  // A rectangle reaching outside the bitmap is cut to it, and the gradient
  // spans the part that is left.
  const int x2 = std::min(x + width, out.lock.width), y2 = std::min(y + height, out.lock.height);
  x = std::max(x, 0);
  y = std::max(y, 0);
  width = x2 - x;
  height = y2 - y;
  gfx_render_gradient(out.lock.pixels, out.lock.bytes_per_pixel, out.lock.format, x, y, width, height, out.lock.pitch,
                      *gradient);
  return 0;
}
