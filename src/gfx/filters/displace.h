// Displacement effects over an image set: a swirl around the centre, a
// water ripple of concentric waves, and pixelation in square blocks. The
// drivers give one still result; the transition effects fill the jobs
// themselves (second image, fade plane, frames) and call the kernels once
// per frame. 32-bit kernels work on 0x00RRGGBB values, 16-bit ones on
// RGB565, converting other formats of the same depth.
#pragma once

#include <cstdint>

#include "gfx/kernels/int_sqrt.h"
#include "gfx/store/bitmap.h"

// Sine and cosine tables: entry k is the value at k steps of 0.001 radians.
constexpr int kGfxTrigEntries = 6300;

struct qvSwirlJob {
  const void *src;     // NULL: a private copy of the destination
  const void *second;  // NULL: no blending
  void *dst;
  int src_pitch;  // in pixels
  int second_pitch;
  int reserved;     // the transitions' source bytes per pixel
  int second_kind;  // 1: pens through second_palette
  int dst_pitch;
  double *sine, *cosine;
  int format;
  int width, height;
  int fade_dir;
  const uint8_t *src_plane;  // fade mode when set
  int src_plane_row_bytes;
  uint8_t *dst_plane;  // alpha channel or palette pixels
  int dst_plane_row_bytes;
  const uint8_t *src_mask;  // NULL: a private copy of the destination mask
  int src_mask_row_bytes;
  uint8_t *dst_mask;
  int dst_mask_row_bytes;
  const uint32_t *src_palette;  // the source is pens when set
  const uint32_t *second_palette;
};

struct qvRippleJob {
  const void *src;  // NULL: a private copy of the destination
  const void *second;
  void *dst;
  int src_pitch;
  int second_pitch;
  int second_kind;
  int dst_pitch;
  int32_t *distance;  // width x height, row order
  double *sine;
  int reserved;
  double wavelength, amplitude, amplitude_step;
  int half_period;
  int width, height;
  int format;
  int fade_dir;
  const uint8_t *src_plane;
  int src_plane_row_bytes;
  uint8_t *dst_plane;
  int dst_plane_row_bytes;
  int cx, cy;
  int distance_cursor;
  double decay;
  int out_x, out_y;
  double phase;  // used with frame -1
  const uint8_t *src_mask;
  int src_mask_row_bytes;
  uint8_t *dst_mask;
  int dst_mask_row_bytes;
  const uint32_t *src_palette;
  const uint32_t *second_palette;
};

struct qvPixelateJob {
  const void *src;
  void *dst;
  const uint8_t *src_mask;
  uint8_t *dst_mask;
  const uint8_t *src_plane;
  uint8_t *dst_plane;
  int src_pitch;  // in pixels
  int bytes_per_pixel;
  int dst_pitch;
  int src_mask_row_bytes, dst_mask_row_bytes;
  int src_plane_row_bytes, dst_plane_row_bytes;
  int width, height;
  int block;
  int format;
  const uint32_t *palette;  // the source is pens when set
  int transparent_pen;
};

// 0, ERR_MEM or ERR_LOCKBMAP; on failure the image is unchanged.
int gfx_swirl(qvBitmap *bitmap, qvBitmap *mask, qvBitmap *plane, int width, int height, int degrees);
void gfx_swirl_setup(qvSwirlJob *job);
// degrees (-359..359), or a frame 0..720 of the transitions (above 359
// counting as 720 - frame); ERR_MEM when a private copy cannot be had.
int gfx_swirl_render32(const qvSwirlJob &job, int degrees);
int gfx_swirl_render16(const qvSwirlJob &job, int degrees);
// The same frames by the plain per-pixel mapping and blend (bytes 2 or 4),
// kept as the reference that the tuned kernels match bit for bit.
int gfx_swirl_render_plain(const qvSwirlJob &job, int degrees, int bytes);

int gfx_water_ripple(qvBitmap *bitmap, qvBitmap *mask, qvBitmap *plane, int width, double fx, double fy, int height,
                     int wavelength, int amplitude, int phase);
void gfx_ripple_setup(qvRippleJob *job);
// The displaced position of the next pixel in row order (the distance
// cursor advances), stored in out_x and out_y.
void gfx_ripple_displace(double phase, int x, int y, qvRippleJob *job);
// frame -1 uses the job's phase and amplitude.
int gfx_ripple_render32(qvRippleJob *job, int frame);
int gfx_ripple_render16(qvRippleJob *job, int frame);
int gfx_ripple_render_plain(qvRippleJob *job, int frame, int bytes);

int gfx_pixelate(qvBitmap *bitmap, qvBitmap *mask, qvBitmap *plane, int width, int height, int block);
void gfx_pixelate32(const qvPixelateJob &job);
void gfx_pixelate16(const qvPixelateJob &job);
void gfx_pixelate8(const qvPixelateJob &job);
