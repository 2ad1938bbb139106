// The content of gradient and texture fills: a bitmap that the shape's
// fill is painted from instead of its colour.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "runtime/registry/readers.h"  // qvTransform
#include "shapes/draw_style.h"

struct qvBitmap;

// True for the fills that paint from a bitmap (FILLGRADIENT, FILLTEXTURE).
bool draw_fill_has_source(int32_t fill_type);

struct qvImage;

// Repeats the texture brush over the rectangle of the bitmap, starting at
// the style's texture offsets inside the brush.
void draw_tile_texture(qvBitmap *bitmap, int32_t x, int32_t y, int32_t width, int32_t height, const qvImage &brush,
                       const qvDrawStyle &style);

// Paints the rectangle of the bitmap with the style's texture brush tiled
// from its texture offsets, scaled by |sx| and |sy| first when the matrix
// scales without turning (a texture scaled to no pixels paints nothing).
// 0, the brush lookup's error or the scaler's.
int32_t draw_fill_texture(qvBitmap *bitmap, int32_t x, int32_t y, int32_t width, int32_t height,
                          const qvDrawStyle &style, const qvTransform &matrix);

// For a FILLTEXTURE style whose brush has palette pixels: a new palette
// plane of width x height holding the brush's pens tiled from the texture
// offsets (*out NULL for other fills and brushes). 0, the lookup's error
// or ERR_ALLOCCHUNKY. The caller frees *out with bmp_free_palette.
int32_t draw_make_texture_pens(const qvDrawStyle &style, int32_t width, int32_t height, qvBitmap **out);

// A new RGB image of width x height painted with the style's gradient, or
// with its texture brush tiled from the style's texture offsets (scaled by
// |sx| and |sy| first when the matrix scales without turning). *out empty
// for other fills and when the scaled texture has no pixels (the fill then
// draws nothing). 0, the brush lookup's error, ERR_BITMAP, or the
// gradient's and the scaler's errors. The caller frees *out with img_free.
int32_t draw_make_fill_source(const qvDrawStyle &style, const qvTransform &matrix, int32_t width, int32_t height,
                              qvImage *out);
