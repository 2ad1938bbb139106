// Small pure routines the whole graphics side shares: transforms and their
// bounds, blit clipping, KEEPASPRAT sizes, the special coordinates, colour
// mixing, one polygon clipping step and the points of an elliptic arc.
#pragma once

#include <cstdint>

#include "gfx/store/gfx_planes.h"  // qvPoint
#include "runtime/transform.h"

enum : int32_t {
  CENTER = -100000,
  LEFT = -90000,
  RIGHT = -80000,
  TOP = -70000,
  BOTTOM = -60000,
  LEFTOUT = -50000,
  RIGHTOUT = -40000,
  TOPOUT = -30000,
  BOTTOMOUT = -20000,
  KEEPASPRAT = 100000,
};

// A clip rectangle as the blit clipping reads it.
struct qvClipRect {
  int32_t x, y, width, height;
};

void gfx_matrix_identity(qvTransform *matrix);
void gfx_make_transform(qvTransform *out, int target_width, int target_height, int source_width, double scalex,
                        double scaley, double angle, int source_height);
void gfx_transform_bounds(int x, int y, int width, int height, double anchorx, double anchory,
                          const qvTransform &matrix, int *out_x, int *out_y, int *out_width, int *out_height);
void gfx_clip_blit(const qvClipRect *clip, int *sx, int *sy, int *dx, int *dy, int *width, int *height,
                   int source_width, int source_height, int dest_width, int dest_height, bool use_clip);
// 0, ERR_BADDIMENSIONS or ERR_WRONGUSAGE.
int gfx_apply_keep_aspect(int source_width, int source_height, int *width, int *height);
// reference 0: the current output picture (or its active clip region).
int gfx_resolve_x(int x, int width, int reference, double anchor);
int gfx_resolve_y(int y, int height, int reference, double anchor);
uint32_t gfx_mix_rgb(uint32_t a, uint32_t b, int ratio);
int gfx_clip_polygon_edge(int n, qvPoint *points, qvPoint *out, int value, int kind);
int gfx_arc_points(qvPoint *out, int rx, int ry, int start, int end);
// The fixed-point table: cos x 1024 of whole degrees 0-359 at [0, 360),
// sin x 1024 at [360, 720).
const int32_t *gfx_trig_table(void);
