// Copying and scaling image sets (an RGB bitmap with its optional mask and
// alpha channel, or palette pixels with their palette) and plain pixel
// arrays, and reading any 32-bit bitmap back as ARGB values. The per-pixel
// work is the scaler kernel's; this module prepares its jobs and keeps its
// coordinate tables.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gfx/image/image.h"
#include "gfx/store/bitmap.h"

struct qvDisplay;

// Hands the planes of a newly made image to the out pointers given; a plane
// without one was not asked for and is not made.
inline void gfx_hand_out(const qvImage &made, qvBitmap **out_rgb, qvBitmap **out_mask, qvBitmap **out_alpha,
                         qvBitmap **out_pixels) {
  if (out_rgb != nullptr) *out_rgb = made.rgb;
  if (out_mask != nullptr) *out_mask = made.mask;
  if (out_alpha != nullptr) *out_alpha = made.alpha;
  if (out_pixels != nullptr) *out_pixels = made.pixels;
}

// A video bitmap the display adapter holds: its pixels are not in memory.
inline bool gfx_adapter_holds(const qvBitmap *bitmap) {
  return bitmap != nullptr && bmp_get_attr(bitmap, 13) && !bmp_get_attr(bitmap, 17);
}

// Fills a scale or transform job's pixel fields from the locks of its
// source and destination, the source advanced to (x, y): false when either
// lock failed or their pixel sizes differ (the kernels copy pixels as they
// are). The unpacker knows no 3-byte pixels, so those are never smoothed.
template <typename Job>
bool gfx_job_pixels(Job &job, const qvScopedLock &in, const qvScopedLock &out, int x, int y) {
  if (!in || !out || in.lock.bytes_per_pixel != out.lock.bytes_per_pixel) return false;
  const int bytes = in.lock.bytes_per_pixel;
  job.src = static_cast<const uint8_t *>(in.lock.pixels) + (static_cast<ptrdiff_t>(y) * in.lock.pitch + x) * bytes;
  job.dst = out.lock.pixels;
  job.src_pitch = in.lock.pitch;
  job.dst_pitch = out.lock.pitch;
  job.format = in.lock.format;
  job.bytes_per_pixel = bytes;
  if (bytes != 2 && bytes != 4) job.smooth = 0;
  return true;
}

// The cached column and row tables of gfx_scale_image: they only grow, and
// live from first use to shutdown. 0 or ERR_MEM (the table is then gone).
int gfx_scale_tables_reserve(int width, int height);
void gfx_free_scale_tables(void);

// Scales the rectangle (x, y, width, height) of the source's planes to
// new_width x new_height: into new planes, one for each the source has
// (*out gets them and the new size; its other fields are left as they
// were), or, when `into` is given, into that image's RGB pixels and palette
// pixels (no mask then, and no alpha channel: ERR_LOCKBMAP; `out` may be
// NULL). The scaler carries one byte plane: the palette pixels, else the
// alpha channel. A new size of 0 or less does nothing. The display is
// handed to the adapter for a video bitmap. 0 or an error code; a failure
// leaves *out as it was.
int gfx_scale_image(const qvImage &src, int x, int y, const qvImage *into, int width, int height, int new_width,
                    int new_height, bool smooth, qvDisplay *display, qvImage *out);

// Scales a rectangle of a plain array (pitches in pixels; format 14 for an
// 8-bit plane) into the destination array, or into a new one of new_width
// x new_height (os_free it). The destination array, or NULL when memory
// runs out.
void *gfx_scale_pixels(const void *src, int x, int y, int width, int height, void *dst, int dx, int dy, int new_width,
                       int new_height, int src_pitch, int dst_pitch, int format, bool smooth);

// Copies the source's planes, or their rectangle, into new planes (a width
// or height of 0 takes the first plane's) and, when the source has a
// palette, a new 1024-byte palette the copy owns. *out gets them and the
// size; its other fields are left as they were. With video set the RGB
// plane becomes a video bitmap of the target display where the adapter
// makes one (and no palette is copied). 0 or an error code; a failure
// leaves *out as it was.
int gfx_copy_image(const qvImage &src, int x, int y, int width, int height, bool video, bool video_option,
                   qvDisplay *src_display, qvDisplay *dst_display, qvImage *out);

// A rectangle of the bitmap as a new array of width x height ARGB values
// (os_free it); the bitmap's flag word into out_flags when given. 0,
// ERR_MEM, ERR_LOCKBMAP or ERR_READVIDEOPIXELS.
int bmp_read_argb_pixels(qvBitmap *bitmap, int x, int y, int width, int height, int32_t *out_flags,
                         uint32_t **out_values);
