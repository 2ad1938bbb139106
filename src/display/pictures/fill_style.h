// Fill styles: what covers a picture where nothing else does (nothing, a
// colour, a gradient or a repeated texture brush). The readers of gradient
// options and arguments that every library with gradients shares, the
// writer of a gradient into a result table, the rendering of a fill with
// or without a picture on top, and the brush seam a texture fill reads.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "gfx/image/image.h"
#include "runtime/applet/decl_records.h"
#include "runtime/registry/registry.h"

struct qvBitmap;
struct qvVmState;

enum : int32_t {
  FILLNONE = 0,
  FILLCOLOR = 1,
  FILLGRADIENT = 2,
  FILLTEXTURE = 3,
};

// Copied by value into each picture; the texture copies are the picture's
// own (bgpic_fill_copy and bgpic_fill_free handle them).
struct qvFillStyle {
  int32_t fill_type;
  uint32_t color;  // 0xRRGGBB, or a pen of a palette picture
  qvGradient gradient;
  qvObjectRef texture;
  // A private copy of the texture brush's RGB bitmap or palette pixels and
  // palette (owned), with its size, made on first use: after that the brush
  // is never consulted.
  qvImage texture_image;
  int32_t texture_x, texture_y;
  int32_t fill_defined;  // the picture was made from this fill
};

// What a texture fill reads of a brush, as the object registry answers it:
// its RGB pixels or palette pixels with the palette, its size and depth; a
// texture tiles colours, so the mask and alpha channel are left out. The
// planes and palette stay the brush's. Without a brush type no brush exists
// (ERR_FINDBRUSH with the id recorded, ERR_FINDARRAY for a handle).
int32_t bgpic_brush_image(qvObjectRef ref, qvImage *out);

// The texture copies of a fill taken from a brush image (its colour plane,
// a palette image's palette, and the size). 0 or the copy's error; the
// fill keeps no half-made copy.
int32_t bgpic_fill_take_texture(qvFillStyle *fill, const qvImage &brush);
// A copy with texture copies of its own. 0 or the copy's error.
int32_t bgpic_fill_copy(const qvFillStyle &from, qvFillStyle *to);
// Frees the texture copies.
void bgpic_fill_free(qvFillStyle *fill);

// ---------------------------------------------------------------- readers
//
// They read the option table or arguments on the VM stack, return the first
// error (with the offending name or argument recorded) and leave the fields
// read so far in the record. Raising readers of the runtime raise for wrong
// value types.

// The "gradient..." keys of an option table: style, start and end colour,
// angle, then the centre, balance, border and colour keys. With `reset` the
// gradient is first reset (bgpic_init_gradient with `keep`).
int32_t bgpic_read_gradient_options(qvVmState *L, int idx, qvGradient *gradient, int keep, int reset);
// The centre, balance and border keys (only for RADIAL and CONICAL), and a
// colour table {colour, position, colour, position, ...} from index 0. A
// key of NULL is not read. Sets *stops_given when pairs were read.
int32_t bgpic_read_fill_options(qvVmState *L, int idx, qvGradient *gradient, const char *key_center_x,
                                const char *key_center_y, const char *key_balance, const char *key_border,
                                const char *key_colors, int *stops_given);
// The create-gradient arguments from argument n: the angle (LINEAR and
// CONICAL) and an option table at n + 1. The style the caller stored is
// kept; 0 and 1 become LINEAR at 0 and 90 degrees.
int32_t bgpic_read_gradient_args(qvVmState *L, int n, qvGradient *gradient);
// Writes the gradient's keys (each prefixed) into the table on the stack
// top; the colour table only when there are stops.
void bgpic_push_fill_style(qvVmState *L, const char *prefix, const qvGradient *gradient);

// ---------------------------------------------------------------- rendering

// The fill of a display's own picture; the fill of a picture made from a
// fill style, and of a fill rendered under a picture.
//
// Paints a fill over a new picture of width x height: into the RGB bitmap,
// the palette pixels (a colour fill takes the colour as pen; a texture fill
// needs a palette texture) or a raw 32-bit buffer (rows of `width`
// values). A texture fill without copies looks its brush up and, unless
// `keep_texture` is false, keeps copies in the fill. 0 or an error.
int32_t disp_fill_picture(qvFillStyle *fill, qvBitmap *rgb, qvBitmap *pixels, uint32_t *raw, int32_t width,
                          int32_t height, bool keep_texture);

// Renders a fill, with a picture on top when `argb` is given (width x
// height values, rows `modulo` apart; `pen` the key colour of its mask, -1
// none; an alpha channel is made when `alpha` is given). The result is an
// RGB bitmap, or palette pixels for a palette texture without a picture,
// with no mask and no alpha channel; a picture without a fill, or without
// transparency to fill under, is the result alone, mask and alpha included.
int32_t bgpic_render_fill(const uint32_t *argb, qvFillStyle *fill, int32_t pen, int32_t width, int32_t height,
                          int32_t modulo, qvBitmap **out_rgb, qvBitmap **out_mask, qvBitmap **out_alpha,
                          qvBitmap **out_pixels);
