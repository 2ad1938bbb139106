// The pixel scaler: one job record resamples a rectangle of an image set
// (pixels, 1-bit mask, 8-bit alpha channel or palette pixels) to a new size,
// nearest neighbour or bilinear, on buffers the caller has allocated, locked
// and advanced to the rectangle. Also the nearest scalers of masks and
// planes it shares with the planes-only jobs, and the pixel unpacker and
// packer of the bilinear path.
#pragma once

#include <cstdint>

// Pointer fields a job does not use are null; the record is zeroed before it
// is filled. Positions in the tables are 16.16 fixed point in 64 bits, so
// sources of 32768 pixels and more do not overflow.
struct qvScaleJob {
  const void *src;           // at the rectangle's top-left pixel
  void *dst;                 //
  const uint8_t *src_mask;   // the rectangle's top row; the column offset is src_x, in bits
  uint8_t *dst_mask;         //
  const uint8_t *src_plane;  // alpha channel or palette pixels, at the top-left byte
  uint8_t *dst_plane;        //
  int32_t src_x, src_y;
  int32_t src_width, src_height;
  int32_t dst_width, dst_height;
  int32_t src_pitch, dst_pitch;  // in pixels
  int32_t src_mask_row_bytes, dst_mask_row_bytes;
  int32_t src_plane_row_bytes, dst_plane_row_bytes;
  int32_t smooth;  // 0 nearest neighbour, else bilinear
  int32_t format;  // 0-15
  int32_t bytes_per_pixel;
  int64_t *columns;  // dst_width + 1 entries
  int64_t *rows;     // dst_height + 1 entries
};

// Fills the destination parts the job has. Nearest neighbour copies 16- and
// 32-bit pixels; bilinear interpolates them through the unpacker. Without
// source pixels (or with another pixel size) only the mask and the plane
// are scaled, nearest. Cannot fail.
void gfx_scale_kernel(const qvScaleJob &job);

// Nearest scaling of the job's mask and of its 8-bit plane; the steps are
// the single-precision ratios source size / destination size.
void gfx_scale_mask_rows(const qvScaleJob &job, float x_step, float y_step);
void gfx_scale_plane_rows(const qvScaleJob &job, float x_step, float y_step);

// Where a nearest scale from src_width x src_height to dst_width x
// dst_height samples its source, as the kernel itself samples it (also at
// odd and one-pixel sizes): the source column of each destination column,
// and the source row of each destination row.
void gfx_nearest_columns(int src_width, int dst_width, int32_t *columns);
void gfx_nearest_rows(int src_height, int dst_height, int32_t *rows);

// One pixel of formats 0-7 (16-bit words) or 10-13 (32-bit words) to the
// bytes R, G, B, A and back. 16-bit formats leave A alone; other formats
// leave the bytes (or the pixel) unchanged.
void gfx_unpack_pixel_rgba(const void *pixel, int format, uint8_t out[4]);
void gfx_pack_pixel_rgba(void *pixel, int format, const uint8_t in[4]);

// The plain loops behind the tuned scaler paths; each must match the
// kernel bit for bit.
void gfx_scale_kernel_plain(const qvScaleJob &job);

// The tuned kernel with the vector build of one instruction-set level (0
// SSE2, 1 AVX2, 2 AVX-512, as qv_vector_level counts them) whatever the
// processor's best; false, with nothing done, when the processor has no
// such instructions.
bool gfx_scale_kernel_build(const qvScaleJob &job, int level);
