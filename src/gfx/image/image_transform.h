// Geometric transforms of image sets: turning, shearing and scaling by a
// 2x2 matrix into new parts sized to the transformed bounding box (the
// exact quarter and half turns and the identity recognised among the
// rotation presets), mirroring in place, and the bounding box of the
// visible pixels of a mask or alpha channel.
#pragma once

#include <cstdint>

#include "gfx/image/image.h"
#include "gfx/kernels/geometry.h"  // qvTransform
#include "gfx/store/bitmap.h"

struct qvDisplay;

// The seven preset matrices (90, 180, 270, 360, -90, -180 and -270
// degrees), built once through gfx_make_transform so that a matrix made the
// same way matches one byte for byte. The first match builds them.
void gfx_init_rotation_presets(void);

// How gfx_transform_image treats a matrix.
enum : int {
  PRESET_NONE = 0,
  PRESET_IDENTITY = 1,
  PRESET_HALF_TURN = 2,
  PRESET_QUARTER_1 = 3,  // the quarter-turn kernel's direction 1
  PRESET_QUARTER_2 = 4,  // its other direction
};
int gfx_match_rotation_preset(const qvTransform &matrix);

// The bounding box of the width x height rectangle under the matrix.
void gfx_transformed_extent(const qvTransform &matrix, int width, int height, int *out_width, int *out_height,
                            double *out_min_x, double *out_min_y);

// New planes holding the rectangle (x, y, width, height) of the source's
// planes under the matrix, each side at least 1 (*out gets them and that
// size; its other fields are left as they were). A new plane starts at the
// fill value (0 for 0 and -1); without alpha channel and palette pixels a
// new mask marks the covered area. A matrix without an inverse gives the
// planes as allocated. 0 or an error code; a failure leaves *out as it was.
int gfx_transform_image(const qvImage &src, int x, int y, int width, int height, const qvTransform &matrix, bool smooth,
                        int fill, qvDisplay *display, qvImage *out);

struct qvFlipJob {
  void *pixels;
  int32_t width, height;
  int32_t pitch;  // in pixels
  uint8_t *mask;
  int32_t mask_row_bytes;
  uint8_t *plane;  // alpha channel or palette pixels
  int32_t plane_row_bytes;
  int32_t horizontal;
  int32_t bytes_per_pixel;  // 0 without pixels
  uint8_t *row_buffer;      // one mask row, for horizontal mask flips
};
void gfx_flip_kernel(const qvFlipJob &job);

// Mirrors the given parts in place, left-right or top-bottom. 0,
// ERR_LOCKBMAP or ERR_MEM.
int gfx_flip_image(qvBitmap *bitmap, qvBitmap *mask, qvBitmap *plane, int width, int height, bool horizontal);

// The box of the visible pixels: mask bits set, or (without a mask) alpha
// bytes other than the key (0 for a key of -1); the whole image without
// either. False when nothing is visible or a plane cannot be locked.
bool gfx_find_opaque_bounds(qvBitmap *mask, qvBitmap *alpha, int width, int height, int alpha_key, int *out_x,
                            int *out_y, int *out_width, int *out_height);
