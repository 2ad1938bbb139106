/*
 * Changes the colours of locked bitmaps in place, builds masks from a key colour and turns palette
 * pixels into RGB images. Most filters follow one path: with_lock supplies a lock, by_depth limits
 * the size to the bitmap and chooses the 32- or 16-bit kernel, and the kernel does the arithmetic.
 * Filters made of several steps take one lock and hand it to each step, so that the bitmap is not
 * locked again in between. The functions returning int give 0 or an error code, and a depth other
 * than 16 or 32 bits is passed over without an error.
 */
#include "gfx/filters/colour_filters.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

#include "gfx/filters/convolve_filters.h"
#include "gfx/filters/quantize.h"
#include "gfx/kernels/blit.h"
#include "gfx/kernels/colour_kernels.h"
#include "gfx/store/gfx_formats.h"
#include "quorvanta/error_codes.h"
#include "vm/vm_number.h"

namespace {

// Runs f on the caller's lock, or on one taken for the call.
template <typename F>
int with_lock(qvBitmap *bitmap, qvBitmapLock *given, F f) {
  // A caller that already holds the lock passes it in, and it stays held afterwards; only a lock
  // taken here is released here.
  if (given != nullptr) {
    f(*given);
    return 0;
  }
  qvScopedLock own(bitmap, 0);
  if (!own) return ERR_LOCKBMAP;
  f(own.lock);
  return 0;
}

// The lock's pixels as the 32- or 16-bit kernel's arguments; other depths
// run nothing. The size is the caller's, kept inside the locked bitmap.
template <typename F32, typename F16>
void by_depth(const qvBitmapLock &lock, int width, int height, F32 f32, F16 f16) {
  width = std::min(width, lock.width);
  height = std::min(height, lock.height);
  // Empty or negative sizes end here, so the kernels can count on at least one pixel in each
  // direction.
  if (width <= 0 || height <= 0) return;
  if (lock.bytes_per_pixel == 4)
    f32(static_cast<uint32_t *>(lock.pixels), width, height, lock.pitch, lock.format);
  else if (lock.bytes_per_pixel == 2)
    f16(static_cast<uint16_t *>(lock.pixels), width, height, lock.pitch, lock.format);
}

// One filter over both depths: the kernel pair gets the common arguments
// followed by the extra ones.
#define QV_BY_DEPTH(lock, width, height, kernel, ...)                                                             \
  by_depth(                                                                                                       \
      lock, width, height,                                                                                        \
      [&](uint32_t *p_, int w_, int h_, int pitch_, int f_) { kernel##32(p_, w_, h_, pitch_, f_, __VA_ARGS__); }, \
      [&](uint16_t *p_, int w_, int h_, int pitch_, int f_) { kernel##16(p_, w_, h_, pitch_, f_, __VA_ARGS__); })

// Does not go through by_depth because one kernel serves both depths and takes the pixel size as
// an argument; the size limit is therefore repeated here.
void normalize_locked(const qvBitmapLock &lock, int width, int height, int black_count, int white_count) {
  int w = std::min(width, lock.width), h = std::min(height, lock.height);
  if (w <= 0 || h <= 0) return;
  gfx_normalize_kernel(lock.pixels, w, h, lock.pitch, lock.format, lock.bytes_per_pixel, black_count, white_count);
}

void normalize_auto_locked(const qvBitmapLock &lock, int width, int height) {
  // The counts are 2 % and 99 % of the size the caller passed, taken before normalize_locked
  // limits it: 100 by 100 pixels give 200 and 9900. The product is formed in double, so large
  // sizes do not overflow an int.
  double pixels = static_cast<double>(width) * height;
  normalize_locked(lock, width, height, vm_double_to_int32(0.02 * pixels), vm_double_to_int32(0.99 * pixels));
}

// The weights add up to 1000 and the sum is not divided, so results run from 0 to 255000.
// Thresholds compared with it need the same factor.
int gray_of(uint32_t colour) {
  qvRgb8 c = gfx_argb_split(colour);
  return c.r * 299 + c.g * 587 + c.b * 114;
}

// Written out instead of using QV_BY_DEPTH because the invert kernels take neither the format nor
// extra arguments.
void invert_locked(const qvBitmapLock &lock, int width, int height) {
  by_depth(
      lock, width, height, [](uint32_t *p, int w, int h, int pitch, int) { gfx_invert32(p, w, h, pitch); },
      [](uint16_t *p, int w, int h, int pitch, int) { gfx_invert16(p, w, h, pitch); });
}

// Leaves the byte that holds no colour out of comparisons: the lowest one in BGRA32 and RGBA32,
// the highest one in the other 32-bit formats.
uint32_t compare_mask32(int format) {
  return format == PIXFMT_BGRA32 || format == PIXFMT_RGBA32 ? 0xFFFFFF00u : 0x00FFFFFFu;
}

template <typename P>
void replace_colors(int width, int height, const uint32_t *pairs, P *pixels, int pitch, uint32_t compare_mask) {
  // The list is old/new pairs ended by 0xFFFFFFFF in the old position. The end mark is tested on
  // the full 32 bits, so white given as 0x00FFFFFF is still a usable entry.
  if (pairs[0] == 0xFFFFFFFFu) return;
  for (int y = 0; y < height; ++y) {
    P *row = gfx_at(pixels, 0, y, pitch);
    for (int x = 0; x < width; ++x) {
      uint32_t v = row[x];
      // The search does not stop at a match, and later pairs see the replaced value: with A to B
      // followed by B to C, a pixel A ends as C. The order of the pairs therefore matters. A match
      // replaces the whole pixel, including the byte the comparison ignored.
      for (const uint32_t *pair = pairs; pair[0] != 0xFFFFFFFFu; pair += 2)
        if ((v & compare_mask) == (pair[0] & compare_mask)) v = static_cast<P>(pair[1]);
      row[x] = static_cast<P>(v);
    }
  }
}

// A pixel equal to the key gets a clear bit, any other a set bit. Both cases are written, so the
// mask's earlier content does not matter within the width; padding bits beyond it are left alone.
template <typename P>
void mask_from_key(const P *pixels, uint8_t *mask, int width, int height, int mask_row_bytes, uint32_t key, int pitch,
                   uint32_t compare_mask) {
  for (int y = 0; y < height; ++y) {
    const P *row = gfx_at(pixels, 0, y, pitch);
    uint8_t *bits = gfx_at(mask, 0, y, mask_row_bytes);
    for (int x = 0; x < width; ++x) {
      if ((row[x] & compare_mask) == (key & compare_mask))
        gfx_mask_clear(bits, x);
      else
        gfx_mask_set(bits, x);
    }
  }
}

}  // namespace

void gfx_gamma_table(uint8_t *table, double gamma) {
  for (int i = 0; i < 256; ++i) {
    // Gamma 0 would divide by zero in the exponent, so it is defined as an all-black table.
    if (gamma == 0) {
      table[i] = 0;
      continue;
    }
    // Value 64 with gamma 2 becomes sqrt(64 / 255) = 0.501, times 255 plus 0.5 is 128.25, stored
    // as 128. Gamma above 1 thus brightens the middle tones while 255 stays 255.
    double a = std::pow(i / 255.0, 1 / gamma);
    table[i] = static_cast<uint8_t>(std::clamp(vm_double_to_int32(a * 255 + 0.5), 0, 255));
  }
}

int gfx_to_gray(qvBitmap *bitmap, int width, int height, bool two_level, qvBitmapLock *lock) {
  return with_lock(bitmap, lock, [&](const qvBitmapLock &l) { QV_BY_DEPTH(l, width, height, gfx_gray, two_level); });
}

// Without dithering this is the two-level mode of the gray kernel. With it, the quantizer reduces
// the image to two pens, the pens are put in dark/light order, and the result is written back over
// the same pixels.
int gfx_to_monochrome(qvBitmap *bitmap, int width, int height, int dither) {
  if (!dither) return gfx_to_gray(bitmap, width, height, true, nullptr);
  qvScopedLock own(bitmap, 0);
  if (!own) return ERR_LOCKBMAP;
  const qvBitmapLock &lock = own.lock;
  // The size has to be limited before the pen buffer is made: its rows are exactly `width` bytes
  // long, and the kernel that writes the result receives no separate row length for them.
  width = std::min(width, lock.width);
  height = std::min(height, lock.height);
  if (width <= 0 || height <= 0 || (lock.bytes_per_pixel != 2 && lock.bytes_per_pixel != 4)) return 0;
  std::unique_ptr<uint8_t[]> pens(new (std::nothrow) uint8_t[static_cast<size_t>(width) * height]());
  if (!pens) return ERR_MEM;
  qvQuantizeArgs job{};
  job.src = lock.pixels;
  job.src_pitch = lock.pitch;
  job.src_format = lock.format;
  job.src_bytes_per_pixel = lock.bytes_per_pixel;
  job.width = width;
  job.height = height;
  job.dst = pens.get();
  job.dst_row_bytes = width;
  uint32_t palette[256] = {};
  job.palette_out = palette;
  job.colours = 2;
  int count = 2;
  // The builder may report fewer than two colours, for example for an image of a single colour;
  // palette[1] is then not consulted below.
  job.colours_out = &count;
  job.flags = QUANT_DITHER;
  if (int rc = gfx_quantize_to_palette(job); rc != 0) return rc;
  // Pen 0 is written black. When the builder gave pen 0 the lighter colour
  // (an image whose first colour is the light one), the pens swap so that
  // light stays white; a single colour is white above mid grey.
  const bool swap = count < 2 ? gray_of(palette[0]) > 128 * 1000 : gray_of(palette[0]) > gray_of(palette[1]);
  if (swap) {
    for (size_t i = 0, n = static_cast<size_t>(width) * height; i < n; ++i) pens[i] = pens[i] == 0 ? 1 : 0;
  }
  QV_BY_DEPTH(lock, width, height, gfx_write_mono, pens.get());
  return 0;
}

int gfx_invert_colors(qvBitmap *bitmap, int width, int height, qvBitmapLock *lock) {
  return with_lock(bitmap, lock, [&](const qvBitmapLock &l) { invert_locked(l, width, height); });
}

void gfx_invert_bytes(uint8_t *data, int rows, int row_bytes) {
  // Runs over rows times row_bytes as one block, so padding at the row ends is flipped too. The
  // count is 64-bit because the product could overflow an int.
  for (int64_t i = 0, n = static_cast<int64_t>(rows) * row_bytes; i < n; ++i) data[i] = static_cast<uint8_t>(~data[i]);
}

int gfx_fill_rect(qvBitmap *bitmap, int x, int y, int width, int height, uint32_t colour, int opacity) {
  qvScopedLock out(bitmap, 0);
  if (!out) return ERR_LOCKBMAP;
  // bmp_shift_inside also adjusts a second coordinate along with the first; a fill has no use for
  // it, so these variables only receive it.
  int unused_x = 0, unused_y = 0;
  bmp_shift_inside(x, unused_x, width);
  bmp_shift_inside(y, unused_y, height);
  // Cuts the right and bottom edges: on a bitmap 100 wide, x = 90 with width 20 leaves 10. A start
  // beyond the edge gives a negative width, which the test below turns into no drawing.
  width = std::min(width, out.lock.width - x);
  height = std::min(height, out.lock.height - y);
  if (width > 0 && height > 0)
    gfx_fill_rect_buf(out.lock.pixels, x, y, width, height, colour, opacity, out.lock.pitch, out.lock.format);
  return 0;
}

int gfx_solarize(qvBitmap *bitmap, int width, int height, int threshold) {
  threshold = std::clamp(threshold, 0, 255);
  return with_lock(bitmap, nullptr,
                   [&](const qvBitmapLock &l) { QV_BY_DEPTH(l, width, height, gfx_solarize, threshold); });
}

int gfx_gamma(qvBitmap *bitmap, int width, int height, double red, double green, double blue) {
  red = std::max(red, 0.0);
  green = std::max(green, 0.0);
  blue = std::max(blue, 0.0);
  // Tells the kernel which channels change; a gamma of exactly 1 leaves its channel out. If none
  // changes, the bitmap is not even locked.
  int flags = (red != 1 ? GAMMA_RED : 0) | (green != 1 ? GAMMA_GREEN : 0) | (blue != 1 ? GAMMA_BLUE : 0);
  if (flags == 0) return 0;
  uint8_t tables[3][256];
  gfx_gamma_table(tables[0], red);
  // Channels with equal gamma share one table, and all three start on red's. For 2, 1, 1 a second
  // table is built for green and blue takes it over; the third table is filled only when blue
  // differs from both others.
  const uint8_t *r = tables[0], *g = r, *b = r;
  if (green != red) {
    gfx_gamma_table(tables[1], green);
    g = tables[1];
  }
  if (blue == green)
    b = g;
  else if (blue != red) {
    gfx_gamma_table(tables[2], blue);
    b = tables[2];
  }
  return with_lock(bitmap, nullptr,
                   [&](const qvBitmapLock &l) { QV_BY_DEPTH(l, width, height, gfx_gamma, r, g, b, flags); });
}

int gfx_contrast(qvBitmap *bitmap, int width, int height, bool sharpen, int repeat, qvBitmapLock *lock) {
  if (repeat <= 0) return 0;
  int sign = sharpen ? 1 : -1;
  return with_lock(bitmap, lock, [&](const qvBitmapLock &l) {
    // Each pass works on the result of the one before, all under a single lock.
    for (int i = 0; i < repeat; ++i) QV_BY_DEPTH(l, width, height, gfx_contrast, sign);
  });
}

int gfx_modulate(qvBitmap *bitmap, int width, int height, double brightness, double saturation, double hue) {
  if (brightness == 1 && saturation == 1 && hue == 1) return 0;
  // The kernels take whole percentages: a factor of 1.5 becomes 150, and negative factors count as
  // 0.
  auto percent = [](double f) { return vm_double_to_int32(std::max(f, 0.0) * 100); };
  int l = percent(brightness), s = percent(saturation), h = percent(hue);
  return with_lock(bitmap, nullptr,
                   [&](const qvBitmapLock &lk) { QV_BY_DEPTH(lk, width, height, gfx_modulate, l, s, h); });
}

int gfx_normalize(qvBitmap *bitmap, int width, int height, int black_count, int white_count, qvBitmapLock *lock) {
  return with_lock(bitmap, lock,
                   [&](const qvBitmapLock &l) { normalize_locked(l, width, height, black_count, white_count); });
}

int gfx_normalize_auto(qvBitmap *bitmap, int width, int height, qvBitmapLock *lock) {
  return with_lock(bitmap, lock, [&](const qvBitmapLock &l) { normalize_auto_locked(l, width, height); });
}

// Three steps under one lock: the sepia kernel, an automatic normalisation of its result, and one
// sharpening contrast pass. The contrast pass gets the lock as an argument, since with NULL it
// would lock the bitmap a second time.
int gfx_sepia_tone(qvBitmap *bitmap, int width, int height, int threshold) {
  threshold = std::clamp(threshold, 0, 255);
  qvScopedLock own(bitmap, 0);
  if (!own) return ERR_LOCKBMAP;
  QV_BY_DEPTH(own.lock, width, height, gfx_sepia, threshold);
  normalize_auto_locked(own.lock, width, height);
  return gfx_contrast(bitmap, width, height, true, 1, &own.lock);
}

// The order is gray, edge detection, blur, normalisation, inversion, gray, each step working on
// the pixels the last one left. Normalisation has to precede the inversion because its dark and
// light limits (2 % and 99 %) are not symmetrical. If a convolution fails, its error is returned
// and the steps already done remain in the bitmap.
int gfx_charcoal(qvBitmap *bitmap, qvBitmap *alpha, int width, int height, double radius, double sigma) {
  qvScopedLock own(bitmap, 0);
  if (!own) return ERR_LOCKBMAP;
  // Only the radius is limited to 0 or more; sigma is handed on as given. The edge step gets 0 in
  // sigma's place.
  radius = std::max(radius, 0.0);
  QV_BY_DEPTH(own.lock, width, height, gfx_gray, false);
  if (int rc = gfx_convolve(CONVOLVE_EDGE, bitmap, alpha, width, radius, 0, height, &own.lock); rc != 0) return rc;
  if (int rc = gfx_convolve(CONVOLVE_BLUR, bitmap, alpha, width, radius, sigma, height, &own.lock); rc != 0) return rc;
  normalize_auto_locked(own.lock, width, height);
  invert_locked(own.lock, width, height);
  QV_BY_DEPTH(own.lock, width, height, gfx_gray, false);
  return 0;
}

// Returns a new mask that the caller must release with bmp_free_mask, or NULL when a lock or the
// allocation fails. The bitmap itself is only read.
qvBitmap *gfx_mask_from_key_color(qvBitmap *bitmap, int width, int height, uint32_t key) {
  qvScopedLock in(bitmap, BMP_LOCK_READ);
  if (!in) return nullptr;
  const qvBitmapLock &lock = in.lock;
  width = std::min(width, lock.width);
  height = std::min(height, lock.height);
  qvBitmap *mask = bmp_alloc_mask(bitmap, width, height, 1, nullptr, 0);
  if (mask == nullptr) return nullptr;
  {
    // The inner block ends the mask's lock before the mask is handed to the caller. In the failure
    // case nothing is locked, so the mask can be freed at once.
    qvScopedPlane out(mask, true);
    if (!out) {
      bmp_free_mask(mask);
      return nullptr;
    }
    // The key arrives as ARGB and is converted once, so that the loops compare raw pixel values.
    uint32_t pixel_key = gfx_argb_to_pixel(key, lock.format, false);
    if (lock.bytes_per_pixel == 4)
      gfx_mask_from_key32(static_cast<const uint32_t *>(lock.pixels), out.data, width, height, out.row_bytes, pixel_key,
                          lock.pitch, compare_mask32(lock.format));
    else if (lock.bytes_per_pixel == 2)
      gfx_mask_from_key16(static_cast<const uint16_t *>(lock.pixels), out.data, width, height, out.row_bytes, pixel_key,
                          lock.pitch);
  }
  return mask;
}

// Here the key is a pixel value in the bitmap's own format, not ARGB, and the caller supplies the
// compare mask that suits that format.
void gfx_mask_from_key32(const uint32_t *pixels, uint8_t *mask, int width, int height, int mask_row_bytes, uint32_t key,
                         int pitch, uint32_t compare_mask) {
  mask_from_key(pixels, mask, width, height, mask_row_bytes, key, pitch, compare_mask);
}
void gfx_mask_from_key16(const uint16_t *pixels, uint8_t *mask, int width, int height, int mask_row_bytes, uint32_t key,
                         int pitch) {
  mask_from_key(pixels, mask, width, height, mask_row_bytes, key, pitch, 0xFFFF);
}

// The pairs must hold pixel values in the bitmap's format, since nothing is converted on the way.
void gfx_replace_colors32(int width, int height, const uint32_t *pairs, uint32_t *pixels, int pitch,
                          uint32_t compare_mask) {
  replace_colors(width, height, pairs, pixels, pitch, compare_mask);
}
void gfx_replace_colors16(int width, int height, const uint32_t *pairs, uint16_t *pixels, int pitch) {
  replace_colors(width, height, pairs, pixels, pitch, 0xFFFF);
}

namespace {

// Copies a rectangle of pens into a new RGB bitmap and, if there is a transparent pen, a new mask
// or alpha channel. The outputs stay NULL until everything has succeeded; then the caller owns
// them.
int palette_planes_to_rgb(qvBitmap *pens, int x, int y, int width, int height, int transparent_pen, bool mask_wanted,
                          const uint32_t *palette, qvBitmap **out_bitmap, qvBitmap **out_mask, qvBitmap **out_alpha) {
  *out_bitmap = *out_mask = *out_alpha = nullptr;
  qvBitmap *rgb = bmp_alloc_rgb(width, height, 0, nullptr);
  if (rgb == nullptr) return ERR_BITMAP;
  qvBitmap *mask = nullptr, *alpha = nullptr;
  // Captures the pointers by reference, so it releases whatever exists at the moment of the call;
  // for parts not made yet the free functions receive NULL.
  auto fail = [&](int rc) {
    bmp_free_mask(mask);
    bmp_free_alpha(alpha);
    bmp_free_rgb(rgb);
    return rc;
  };
  // mask_wanted only chooses between mask and alpha channel; with pen -1 neither is made.
  if (transparent_pen != -1 && mask_wanted) {
    mask = bmp_alloc_mask(rgb, width, height, 1, nullptr, 0);
    if (mask == nullptr) return fail(ERR_ALLOCMASK);
  } else if (transparent_pen != -1) {
    alpha = bmp_alloc_alpha(width, height, 1, nullptr, 0);
    if (alpha == nullptr) return fail(ERR_ALLOCALPHA);
  }
  // Declared outside the block so that the outcome survives the release of the locks.
  bool locked = false;
  {
    qvScopedPlane in(pens, false);
    qvScopedPlane plane(mask != nullptr ? mask : alpha, true);
    qvScopedLock out(rgb, 0);
    // A missing plane counts as a failed lock only if a mask or alpha channel was allocated.
    locked = in && out && ((mask == nullptr && alpha == nullptr) || plane);
    const qvBitmapLock &lock = out.lock;
    // Each pen's pixel value in the bitmap's format, converted at its first
    // use: the palette need only cover the pens that occur.
    uint32_t values[256];
    bool known[256] = {};
    auto value_of = [&](uint8_t pen) {
      if (!known[pen]) {
        values[pen] = gfx_argb_to_pixel(palette[pen], lock.format, false);
        known[pen] = true;
      }
      return values[pen];
    };
    for (int row = 0; locked && row < height; ++row) {
      // x and y shift only the reading side; output starts at column and row 0. The rectangle is
      // not clipped here, so it must lie inside the pens.
      const uint8_t *src = gfx_at(in.data, x, y + row, in.row_bytes);
      if (lock.bytes_per_pixel == 4) {
        uint32_t *dst = gfx_at(static_cast<uint32_t *>(lock.pixels), 0, row, lock.pitch);
        for (int column = 0; column < width; ++column) dst[column] = value_of(src[column]);
      } else if (lock.bytes_per_pixel == 2) {
        uint16_t *dst = gfx_at(static_cast<uint16_t *>(lock.pixels), 0, row, lock.pitch);
        for (int column = 0; column < width; ++column) dst[column] = static_cast<uint16_t>(value_of(src[column]));
      }
      if (!plane) continue;
      uint8_t *bits = gfx_at(plane.data, 0, row, plane.row_bytes);
      for (int column = 0; column < width; ++column) {
        // Transparent pixels are skipped, not written, so they keep the value the plane was
        // allocated with; only opaque ones are marked.
        if (src[column] == transparent_pen) continue;
        if (mask != nullptr)
          gfx_mask_set(bits, column);
        else
          bits[column] = 255;
      }
    }
  }
  // The parts are freed only after their locks are released.
  if (!locked) return fail(ERR_LOCKBMAP);
  *out_bitmap = rgb;
  *out_mask = mask;
  *out_alpha = alpha;
  return 0;
}

}  // namespace

int gfx_palette_to_rgb(const qvImage &src, int x, int y, int width, int height, int transparent_pen, bool mask_wanted,
                       qvImage *out) {
  // The planes are collected in a local record first, so `out` is untouched on an error.
  qvImage made{};
  if (int error = palette_planes_to_rgb(src.pixels, x, y, width, height, transparent_pen, mask_wanted, src.palette,
                                        &made.rgb, &made.mask, &made.alpha))
    return error;
  // The old plane pointers in `out` are overwritten without being freed, so a caller that converts
  // an image into itself must keep its own pointer to the pens. Fields not assigned here keep
  // their values.
  out->rgb = made.rgb;
  out->mask = made.mask;
  out->alpha = made.alpha;
  out->pixels = nullptr;
  out->width = width;
  out->height = height;
  return 0;
}
