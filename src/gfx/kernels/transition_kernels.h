// Kernels the transition effects build on: the threshold-map reveal of
// dissolves, and the wave kernel that copies lines of a picture with a
// per-line offset through keyed rectangle copies (masks, alpha bytes or a
// transparent pen decide what is copied).
#pragma once

#include <cstdint>

// Reveals the pixels whose threshold-map byte lies below the level.
struct qvRevealJob {
  const uint8_t *src;  // plane, or source mask rows in mask mode (may be NULL there)
  uint8_t *dst;        // plane or mask
  int32_t width;
  int32_t height;
  int32_t src_row_bytes;
  int32_t dst_row_bytes;
  const uint8_t *map;  // width x height bytes, rows without gaps
  int32_t plane_mode;
  int32_t invert;
};

// A pixel is visible when (map byte < level) differs from the invert flag.
// Plane mode: a visible byte is copied, an invisible one becomes 0. Mask
// mode: a visible bit is set (or copied from the source mask), an invisible
// one cleared.
void gfx_threshold_reveal(const qvRevealJob &job, int level);

struct qvWaveJob {
  const void *src;
  void *dst;
  const uint8_t *src_mask;
  uint8_t *dst_mask;
  const uint8_t *src_plane;
  uint8_t *dst_plane;
  const double *offsets;  // n entries
  int32_t format;
  int32_t src_pitch;  // in pixels
  int32_t src_bytes_per_pixel;
  int32_t dst_pitch;
  int32_t width;
  int32_t height;
  int32_t src_mask_row_bytes;
  int32_t dst_mask_row_bytes;
  int32_t src_plane_row_bytes;
  int32_t dst_plane_row_bytes;
  int32_t columns;     // set: the lines are columns
  int32_t line_count;  // n
  int32_t front;
  int32_t depth;  // 1 pens, 2 16-bit, 4 32-bit
  int32_t lines_copied;
  int32_t first_line;  // WAVE_NO_LINE when none
  int32_t front_out;
  const uint32_t *src_palette;  // 256 ARGB entries when the source is pens
  int32_t transparent_pen;
};

constexpr int32_t WAVE_NO_LINE = -100000;

// Lines front - n + 1 .. front of the destination get source line
// front + (int)(offset[k] / (2 pi / n)); lines outside the picture are
// skipped.
void gfx_wave_rows(qvWaveJob &job);

// Keyed copies of a rectangle; 1 when a row was processed, else 0. Pens:
// the transparent pen clears the destination mask bit and leaves the pen.
// 16-bit: by the source mask, else the source plane, else the source
// palette (pens to colours), else a plain copy.
int gfx_copy_rect8_keyed(const qvWaveJob &job, int sx, int sy, int width, int height, int dx, int dy);
int gfx_copy_rect16_keyed(const qvWaveJob &job, int sx, int sy, int width, int height, int dx, int dy);
