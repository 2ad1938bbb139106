// The built-in vector engine on FreeType: every operation turns the path's
// command stream into one FreeType outline (the filled shape, or the
// stroke of it) and answers from that outline; the draw library's
// anti-aliased arcs, pies, ellipses and rounded boxes come from its shape
// renderer.
//
// Main thread only; the shared FreeType instance starts at the first outline
// or font made here (font_tt_start).
#pragma once

#include <cstdint>

#include "platform/dynlib/first_use_freetype.h"

#include "quorvanta/plugin.h"

// The outline of a command stream. Mode 1 builds it into *out (the caller
// frees it with FT_Outline_Done on font_tt_library()) and returns true;
// false when it cannot be made. Mode 0 adds (dx, dy) to the absolute items
// of the stream in place and builds nothing. The current point after the
// last item goes to *cx, *cy when given.
enum : int { VEC_BI_TRANSLATE = 0, VEC_BI_BUILD = 1 };
bool vec_bi_build_outline(int mode, uint8_t *stream, const qvVectorState *state, int32_t line_width, double dx,
                          double dy, int fill_only, FT_Outline *out, double *cx, double *cy);

// The eight engine operations. Measuring and drawing keep the outlines of
// the last stream of straight lines they built, to answer the same stream
// again; forgetting them changes no answer.
void vec_bi_forget_outlines();
void vec_bi_get_extents(qvVectorExtents *request);
int32_t vec_bi_draw(qvVectorDrawRequest *request);
void vec_bi_translate(qvVectorTranslate *request);
void vec_bi_current_point(const uint8_t *stream, const qvVectorState *state, double *x, double *y);
// The engine's font handle of a face: the face with an FT_Size of its own,
// so that text items never change the size the text library draws with.
struct qvBuiltinFontHandle {
  FT_Face face;
  FT_Size size;
};
void *vec_bi_create_font(void *face);
void vec_bi_free_font(void *handle);
void *vec_bi_open_font(const void *data, int32_t size);
void vec_bi_close_font(void *face);

// A shape of the draw library, measured (buffer NULL: out_width and
// out_height set) or rendered as 8-bit coverage into a buffer of
// out_width x out_height pixels, row 0 the smallest y.
enum : int32_t { VEC_SHAPE_BOX = 14, VEC_SHAPE_ARC = 31 };
struct qvVecShape {
  uint8_t *buffer;
  int32_t pitch;
  int32_t kind;  // VEC_SHAPE_BOX, VEC_SHAPE_ARC, anything else an ellipse
  int32_t rx, ry;
  int32_t start, end;  // degrees
  int32_t width, height;
  int32_t direction;  // 1 clockwise, 0 counter-clockwise
  int32_t out_width, out_height;
  int32_t margin;
  const double *transform;  // {sx, rx, ry, sy}
  const int32_t *corners;   // four percentages (box)
  int32_t filled;
  int32_t thickness;
};
int32_t vec_bi_render_shape(qvVecShape *shape);

// Saturating conversions into FreeType's fixed-point forms (NaN gives 0).
FT_Pos vec_to_26_6(double v);
FT_Fixed vec_to_16_16(double v);
