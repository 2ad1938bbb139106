// Inside the built-in engine: the stroker used as a path accumulator and
// the arc and box builders that feed it.
#pragma once

#include <vector>

#include "platform/dynlib/first_use_freetype.h"

// FreeType fixes a sub-path's open flag when the sub-path begins, but a
// path only knows it at the end (ClosePath or not): each sub-path is kept
// here and replayed into the stroker once its end is known.
struct qvVecAccumulator {
  struct Segment {
    int kind;  // 1 line, 2 conic, 3 cubic
    FT_Vector p[3];
  };
  FT_Stroker stroker = nullptr;
  bool begun = false;
  FT_Vector start{};
  std::vector<Segment> segments;
  bool failed = false;

  void begin(double x, double y);
  void begin_fixed(FT_Vector p);
  void line_to(double x, double y);
  void cubic_to(double x1, double y1, double x2, double y2, double x3, double y3);
  void add(int kind, const FT_Vector *p);
};

// Ends the current sub-path: replays the buffered segments into the
// stroker, an open sub-path with caps, a closed one with a line back to its
// start. Nothing without segments.
void vec_end_subpath(qvVecAccumulator &acc, bool open);

// One elliptic arc (angles in degrees, clockwise on the screen). `lone`:
// part of a contour; else a pie from the centre and back. `begin` (may be
// NULL): begin a sub-path at the anchor first, then cleared. The arc's end
// goes to *ex, *ey; a begun sub-path's start to *sx, *sy.
void vec_bi_add_arc(qvVecAccumulator &acc, bool lone, bool clockwise, double cx, double cy, double rx, double ry,
                    double start, double end, bool *begin, double *ex, double *ey, bool open, double *sx, double *sy);
// A box contour with rounded corners (percent, a top-left, b bottom-left, c
// bottom-right, d top-right), walked counter-clockwise on the screen; the
// caller closes it. The start point goes to *x, *y.
void vec_bi_add_box(qvVecAccumulator &acc, const int32_t corners[4], double x1, double y1, double x2, double y2,
                    double *x, double *y);
// Feeds an outline's contours into the accumulator as FreeType's own
// outline parse does, without rewinding the stroker first.
void vec_append_outline_to_stroker(qvVecAccumulator &acc, const FT_Outline &outline, bool opened);
