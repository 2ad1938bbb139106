// The raster target, its pixel plotter and the kernels that draw through
// it: the anti-aliased line, the thick line and coverage plotting.
#pragma once

#include <cstdint>

// Filled by the caller for one drawing; the kernels set the current opacity
// and the fixed alpha byte per pixel.
struct qvRasterTarget {
  void *pixels;
  int pitch;            // in pixels
  int bytes_per_pixel;  // 2 or 4; any other value writes only the outputs
  // The picture's size: pixels outside it are never plotted, so a line or
  // run that leaves the picture cannot write outside the buffer.
  int width, height;
  const void *texture;  // optional: its pixel replaces the pen colour
  int texture_pitch;
  const uint8_t *texture_alpha;  // optional: source of the alpha output
  int texture_alpha_pitch;
  uint8_t *mask_out;  // optional
  int mask_out_row_bytes;
  uint8_t *alpha_out;  // optional
  int alpha_out_pitch;
  int thickness;
  int format;
  uint32_t pen;            // in the pixel format
  int opacity;             // 0-255, the current pixel's
  int global_opacity;      // 0-255, 255 opaque
  uint8_t texture_rgb[3];  // the last texture colour read
  bool clip;               //
  int clip_x, clip_y, clip_width, clip_height;
  const uint8_t *clip_mask;  // optional, positioned at the clip rectangle
  int clip_mask_row_bytes;
  int mask_mode;        // MASKVISIBLE ... MASKOR
  bool alpha_union;     // coverage joins the existing alpha output
  uint8_t fixed_alpha;  // the alpha output's byte without texture alpha
};

// Plots one pixel: clip test, colour (texture or pen) stored at opacity 255
// or with an alpha output, else blended by the opacity; mask output by mask
// mode; alpha output from the texture alpha or the fixed alpha byte.
void gfx_plot_blended(qvRasterTarget *target, int x, int y);

// An anti-aliased one-pixel line: two pixels per step with complementary
// opacities, scaled by the global opacity.
void gfx_aa_line(qvRasterTarget *target, int x1, int y1, int x2, int y2);
// A line of the target's thickness: Bresenham steps with a perpendicular
// run per step, at the caller's opacity.
void gfx_thick_line(qvRasterTarget *target, int x1, int y1, int x2, int y2);
// Plots an 8-bit coverage image whose top-left pixel lands at (x, y); zero
// bytes plot nothing. plain: every covered pixel at the target's current
// settings; else the coverage (joined with the alpha output under the
// alpha-union flag) is the opacity.
void gfx_plot_coverage(const uint8_t *coverage, int x, int y, qvRasterTarget *target, int width, int height,
                       int coverage_pitch, bool plain);
