// A nearest scale of a picture with a mask laid over another picture in one
// pass: each destination pixel takes the source pixel its column and row
// sample where the source mask's bit of that pixel is set, and the pixel
// under it where the bit is clear. With the scaler's own tables
// (gfx_nearest_columns, gfx_nearest_rows) these are the pixels of scaling
// the picture and its mask first and then copying the scaled picture
// through the scaled mask, without making either scaled copy: a growing
// masked picture pays one pass a frame, not four.
#pragma once

#include <cstdint>

// 32-bit pixels; pitches in pixels. Table entries are not negative and lie
// inside the source; a window of a larger scale is the job of its tables'
// window (columns + first column, rows + first row).
struct qvMaskedScaleJob {
  const uint32_t *src;         // source row 0's column 0
  int32_t src_pitch;           //
  int32_t src_width;           // the pixels of a source row that may be read
  const uint8_t *src_mask;     // the mask row of source row 0
  int32_t src_mask_row_bytes;  // the mask's rows are read no further
  int32_t src_mask_x;          // the bit of source column 0 in its mask row
  const uint32_t *under;       // what the clear bits show; may be dst itself
  int32_t under_pitch;         //
  uint32_t *dst;               //
  int32_t dst_pitch;           //
  const int32_t *columns;      // the source column of each of the width destination columns
  const int32_t *rows;         // the source row of each of the height destination rows
  int32_t width, height;
};

// With the widest vector build the processor runs.
void gfx_masked_scale(const qvMaskedScaleJob &job);
// The plain loop every build must match bit for bit.
void gfx_masked_scale_plain(const qvMaskedScaleJob &job);
// The build of one instruction-set level (0 the plain loop, 1 AVX2, 2
// AVX-512, as qv_vector_level counts them); false, with nothing done, when
// the processor has no such instructions.
bool gfx_masked_scale_build(const qvMaskedScaleJob &job, int level);
