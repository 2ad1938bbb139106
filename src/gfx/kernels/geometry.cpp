/*
 * Does the integer and fixed-point geometry behind drawing: placing, scaling, rotating, clipping,
 * colour mixing and arcs. The routines work on their arguments alone, with two exceptions. The
 * axis resolvers share one helper, which asks the graphics services for the output size when a
 * special coordinate comes with reference 0. The arc routine reads a sine and cosine table that is
 * built on first use and then stays unchanged.
 */
#include "gfx/kernels/geometry.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>

#include "gfx/gfx_services.h"
#include "quorvanta/error_codes.h"

namespace {

constexpr double kDegree = 0.017453292519943295;
// The special coordinates are 10000 apart, so offsets of up to 4999 either way never reach a
// neighbour: LEFT with offset 10 is -89990, and LEFT owns -94999 to -85001.
constexpr int kSpread = 4999;

// The special coordinate a value stands for and its offset, or false.
bool special(int value, int constant, int *offset) {
  if (value < constant - kSpread || value > constant + kSpread) return false;
  *offset = value - constant;
  return true;
}

// One axis of the resolvers: near, far, before and after the reference.
// A plain coordinate, what every move of a sprite gives, is the answer
// itself, without asking for the output.
int resolve(int value, int size, int reference, double anchor, int near_c, int far_c, int before_c, int after_c,
            bool horizontal) {
  // Every special coordinate lies between CENTER and BOTTOMOUT.
  if (value < CENTER - kSpread || value > BOTTOMOUT + kSpread) return value;
  int origin = 0;
  if (reference == 0) {
    qvGfxOutput output = gfx_services()->output();
    reference = horizontal ? output.width : output.height;
    if (output.clipped) {
      reference = horizontal ? output.clip_width : output.clip_height;
      origin = horizontal ? output.clip_x : output.clip_y;
    }
  }
  // The anchor's distance into the object is added to every special position, so the result places
  // the anchor, not the left or top edge. With size 100, reference 640 and anchor 0.5, CENTER
  // gives 50 + 270 = 320.
  const int k = static_cast<int>(size * anchor);
  int d = 0;
  if (special(value, CENTER, &d)) return origin + k + (reference - size) / 2 + d;
  if (special(value, near_c, &d)) return origin + k + d;
  if (special(value, far_c, &d)) return origin + k + (reference - size) + d;
  if (special(value, before_c, &d)) return origin + k - size + d;
  if (special(value, after_c, &d)) return origin + k + reference + d;
  // Reached by values between two ranges, such as -95000, and by the other axis's constants; they
  // pass through as plain coordinates.
  return value;
}

qvPoint arc_point(int rx, int ry, int angle) {
  const int32_t *trig = gfx_trig_table();
  // Wraps negative angles too: -90 becomes 270.
  int a = ((angle % 360) + 360) % 360;
  // Multiplying by the full diameter 2r + 1 and dividing by 2 x 1024 keeps the half pixel until
  // the final truncation: radius 10 spans 0 to 20.
  return qvPoint{rx + trig[a] * (2 * rx + 1) / 2048, ry + trig[360 + a] * (2 * ry + 1) / 2048};
}

}  // namespace

const int32_t *gfx_trig_table(void) {
  // Rounded from the exact values; every entry is an exact integer result.
  static const std::array<int32_t, 720> table = [] {
    std::array<int32_t, 720> t{};
    for (int d = 0; d < 360; ++d) {
      t[d] = static_cast<int32_t>(std::lround(std::cos(d * kDegree) * 1024.0));
      t[360 + d] = static_cast<int32_t>(std::lround(std::sin(d * kDegree) * 1024.0));
    }
    return t;
  }();
  return table.data();
}

void gfx_matrix_identity(qvTransform *matrix) { *matrix = qvTransform{1, 0, 0, 1}; }

void gfx_make_transform(qvTransform *out, int target_width, int target_height, int source_width, double scalex,
                        double scaley, double angle, int source_height) {
  bool size_form;
  // A target size that differs from the source replaces scalex and scaley altogether, and a side
  // given as 0 keeps its source size. A 100 x 50 source with target 200 x 0 gets factors 2 and 1.
  if (target_width != 0) {
    if (target_height == 0) target_height = source_height;
    size_form = target_width != source_width || target_height != source_height;
  } else {
    size_form = target_height != 0 && target_height != source_height;
  }
  qvTransform m{scalex, 0, 0, scaley};
  if (size_form) {
    m.sx = target_width != 0 && source_width != 0 ? static_cast<double>(target_width) / source_width : 1.0;
    m.sy = source_height != 0 ? static_cast<double>(target_height) / source_height : 1.0;
  }
  if (angle != 0) {
    // Turns by the negative of the angle, after the scaling: 90 degrees at scale 1 gives about {0,
    // -1, 1, 0}.
    double t = (360 - std::fmod(angle, 360.0)) * kDegree;
    double c = std::cos(t), s = std::sin(t);
    m = qvTransform{m.sx * c - m.rx * s, m.sx * s + m.rx * c, m.ry * c - m.sy * s, m.ry * s + m.sy * c};
  }
  *out = m;
}

void gfx_transform_bounds(int x, int y, int width, int height, double anchorx, double anchory, const qvTransform &m,
                          int *out_x, int *out_y, int *out_width, int *out_height) {
  double ax = width * anchorx, ay = height * anchory;
  // Corners are pixel positions, hence width - 1; the + 1 below turns the span back into a size,
  // so ten pixels unscaled run 0 to 9 and measure 10.
  const double corners[4][2] = {{0, 0}, {width - 1.0, 0}, {width - 1.0, height - 1.0}, {0, height - 1.0}};
  double min_x = 100000, min_y = 100000, max_x = -100000, max_y = -100000;
  for (const auto &c : corners) {
    double px = ax + (c[0] - ax) * m.sx + (c[1] - ay) * m.ry;
    double py = ay + (c[0] - ax) * m.rx + (c[1] - ay) * m.sy;
    min_x = std::fmin(min_x, px), max_x = std::fmax(max_x, px);
    min_y = std::fmin(min_y, py), max_y = std::fmax(max_y, py);
  }
  if (out_x != nullptr) *out_x = static_cast<int>(x + min_x);
  if (out_y != nullptr) *out_y = static_cast<int>(y + min_y);
  if (out_width != nullptr) *out_width = static_cast<int>(max_x - min_x + 1);
  if (out_height != nullptr) *out_height = static_cast<int>(max_y - min_y + 1);
}

// Trims the source and destination rectangles together. A width or height of 0 or less on return
// means nothing is left to copy, so callers must test for it.
void gfx_clip_blit(const qvClipRect *clip, int *sx, int *sy, int *dx, int *dy, int *width, int *height,
                   int source_width, int source_height, int dest_width, int dest_height, bool use_clip) {
  // In 64 bits: positions near the ends of the int range must clip to
  // nothing, not wrap round into the picture.
  int64_t x = *sx, y = *sy, tx = *dx, ty = *dy, w = *width, h = *height;
  int64_t right = dest_width, bottom = dest_height;
  if (clip != nullptr && use_clip) {
    // The source start and width must change before tx does, since both use the old distance. The
    // destination size is not consulted in this branch, so the clip rectangle has to lie inside
    // the destination already.
    if (tx < clip->x) x += clip->x - tx, w -= clip->x - tx, tx = clip->x;
    if (ty < clip->y) y += clip->y - ty, h -= clip->y - ty, ty = clip->y;
    right = int64_t{clip->x} + clip->width;
    bottom = int64_t{clip->y} + clip->height;
  } else {
    if (tx < 0) x -= tx, w += tx, tx = 0;
    if (ty < 0) y -= ty, h += ty, ty = 0;
  }
  if (x + w > source_width) w = source_width - x;
  if (tx + w > right) w = right - tx;
  if (y + h > source_height) h = source_height - y;
  if (ty + h > bottom) h = bottom - ty;
  // Clamping keeps the sign, so a hugely negative width still reads as empty.
  auto fit = [](int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  *sx = fit(x), *sy = fit(y), *dx = fit(tx), *dy = fit(ty), *width = fit(w), *height = fit(h);
}

int gfx_apply_keep_aspect(int source_width, int source_height, int *width, int *height) {
  bool keep_width = *width == KEEPASPRAT, keep_height = *height == KEEPASPRAT;
  // Must come before the range test, which KEEPASPRAT passes because it is a positive number.
  if (keep_width && keep_height) return ERR_WRONGUSAGE;
  if (*width < 1 || *height < 1) return ERR_BADDIMENSIONS;
  if (!keep_width && !keep_height) return 0;
  if (source_width < 1 || source_height < 1) return ERR_BADDIMENSIONS;
  double r = static_cast<double>(source_width) / source_height;
  double v = keep_width ? *height * r : *width / r;
  int whole = static_cast<int>(v);
  // Rounds halves up: a 3 x 2 source at height 5 gives 7.5, so 8. Comparing as float also counts a
  // fraction a hair under one half as a half.
  if (static_cast<float>(v - whole) >= 0.5f) whole += 1;
  (keep_width ? *width : *height) = whole;
  return 0;
}

int gfx_resolve_x(int x, int width, int reference, double anchor) {
  return resolve(x, width, reference, anchor, LEFT, RIGHT, LEFTOUT, RIGHTOUT, true);
}

int gfx_resolve_y(int y, int height, int reference, double anchor) {
  return resolve(y, height, reference, anchor, TOP, BOTTOM, TOPOUT, BOTTOMOUT, false);
}

uint32_t gfx_mix_rgb(uint32_t a, uint32_t b, int ratio) {
  uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    int ca = static_cast<int>((a >> shift) & 0xFF), cb = static_cast<int>((b >> shift) & 0xFF);
    // The ratio is in 256ths and the shift floors, also for falling channels: 255 to 0 at 128
    // gives 255 - 128 = 127.
    out |= static_cast<uint32_t>((ca + ((ratio * (cb - ca)) >> 8)) & 0xFF) << shift;
  }
  return out;
}

// Keeps the part of a polygon on one side of a line. points needs room for n + 1 entries, as the
// first is repeated at the end; out must be a separate buffer, and 2n entries always suffice. The
// result is not closed, but a following call closes it itself.
int gfx_clip_polygon_edge(int n, qvPoint *points, qvPoint *out, int value, int kind) {
  if (n <= 0) return 0;
  points[n] = points[0];
  auto inside = [&](const qvPoint &p) {
    switch (kind) {
      case 0:
        return p.x >= value;
      case 1:
        return p.y >= value;
      case 2:
        return p.x <= value;
      default:
        return p.y <= value;
    }
  };
  int count = 0;
  for (int k = 1; k <= n; ++k) {
    const qvPoint &p0 = points[k - 1], &p1 = points[k];
    bool in0 = inside(p0), in1 = inside(p1);
    if (in0) out[count++] = p0;
    if (in0 != in1) {
      // A vertical edge crosses a horizontal clip line at its own x: its
      // slope has no finite value to divide by.
      if (p1.x == p0.x) {
        // The line is horizontal here, because both ends of a vertical edge lie on the same side
        // of a vertical line.
        out[count++] = qvPoint{p0.x, value};
        continue;
      }
      // For a horizontal line the ends differ in y, so m is not 0 when it divides.
      double m = static_cast<double>(p1.y - p0.y) / (p1.x - p0.x);
      if (kind == 0 || kind == 2)
        out[count++] = qvPoint{value, p0.y + static_cast<int32_t>(m * (value - p0.x))};
      else
        out[count++] = qvPoint{p0.x + static_cast<int32_t>((value - p0.y) / m), value};
    }
  }
  return count;
}

int gfx_arc_points(qvPoint *out, int rx, int ry, int start, int end) {
  int count = 0;
  out[count++] = arc_point(rx, ry, start);
  for (int a = start + 1; a <= end; ++a) out[count++] = arc_point(rx, ry, a);
  // A partial arc runs on to the centre and back to its start, forming a closed slice: 0 to 90
  // writes 91 + 2 points. The full circle writes 361 and closes itself, since 360 wraps to 0.
  if (!(start == 0 && end == 360)) {
    out[count++] = qvPoint{rx, ry};
    out[count++] = arc_point(rx, ry, start);
  }
  return count;
}
