// The transformation kernels: inverse mapping of every destination pixel
// of an affine transform back into the source (nearest or bilinear, with
// the mask and the 8-bit plane carried along), and the exact quarter turns,
// which only permute pixels.
#pragma once

#include <cstdint>

// The caller allocates and clears the destination buffers, locks
// everything and advances the source pointers to the rectangle.
struct qvTransformJob {
  const void *src;  // at the rectangle's top-left pixel
  void *dst;
  const uint8_t *src_mask;  // the rectangle's top row; the column offset is src_x, in bits
  uint8_t *dst_mask;
  const uint8_t *src_plane;  // alpha channel or palette pixels, at the top-left byte
  uint8_t *dst_plane;
  int32_t src_x, src_y;
  int32_t src_width, src_height;
  int32_t src_pitch;  // in pixels
  int32_t dst_width, dst_height;
  int32_t dst_pitch;
  int32_t src_mask_row_bytes, dst_mask_row_bytes;
  int32_t src_plane_row_bytes, dst_plane_row_bytes;
  // {m0, m1, m2, m3, m4, m5}: source (x, y) goes to
  // (m0 x + m2 y + m4, m1 x + m3 y + m5).
  const double *matrix;
  int32_t smooth;
  int32_t format;
  int32_t bytes_per_pixel;
  int32_t quarter;  // 0 general, 1 or 2 a quarter turn
};

// Writes only the destination pixels inside the transformed source; the
// others keep their allocated values. A matrix without an inverse writes
// nothing.
void gfx_transform_kernel(const qvTransformJob &job);

// The plain loop behind the tuned ARGB32 path; the two must match bit for
// bit.
void gfx_transform_kernel_plain(const qvTransformJob &job);

// The tuned kernel with the vector build of one instruction-set level, as
// gfx_scale_kernel_build runs the scaler's (level 0 is the SSE2 path);
// false, with nothing done, when the processor has no such instructions.
bool gfx_transform_kernel_build(const qvTransformJob &job, int level);

// Direction 1: destination (X, Y) is source (w - 1 - Y, X), the top edge
// becoming the left one; any other: source (Y, h - 1 - X). The destination
// is h x w; its mask bits are only set, the plane bytes copied.
void gfx_rotate_quarter(const qvTransformJob &job, int direction);
