/*
 * Blends a source over a destination rectangle, either through the alpha blitters or pixel by
 * pixel with the mix kernels. gfx_blend_image picks the route: an alpha channel goes to the
 * blitters with a copy scaled by the opacity, while a bitmap or pens are locked and described in a
 * qvMixJob. The destination's pixel size then selects gfx_mix32 or gfx_mix16, which supply only
 * the channel arithmetic. mix_rows walks the rectangle for both and asks mask_bit and source_at
 * whether a pixel takes part. The locks are scoped objects, so an early return releases whatever
 * was taken.
 */
#include "gfx/blend_image.h"

#include <optional>

#include "gfx/bitmap.h"
#include "gfx/blit.h"
#include "gfx/gfx_formats.h"
#include "gfx/masks.h"
#include "quorvanta/error_codes.h"

namespace {

// The shift rounds a negative product down, so falling and rising channels differ by a step. With
// opacity 128 (inverse 127), s = 200 and d = 100 give -12700 >> 8 = -50, hence 150.
inline int mix_channel(int s, int d, int inverse) { return s + ((inverse * (d - s)) >> 8); }

// j.mask must already point at the row being drawn; only the column is added here. The leftmost
// pixel is the high bit: column 10 tests 0x20 of byte 1.
bool mask_bit(const qvMixJob &j, int x) {
  if (j.mask == nullptr) return true;
  const int bit = j.sx + x;
  return (j.mask[bit >> 3] & (0x80 >> (bit & 7))) != 0;
}

// The source value of column x of row y: a pixel, or a pen's colour
// converted by `from_pen`; false for the transparent pen.
template <typename T, typename FromPen>
bool source_at(const qvMixJob &j, int x, int y, FromPen from_pen, uint32_t *out) {
  if (j.src_bytes_per_pixel == 1) {
    const auto *row = static_cast<const uint8_t *>(j.src) + static_cast<size_t>(j.sy + y) * j.src_pitch;
    const int pen = row[j.sx + x];
    if (pen == j.transparent_pen) return false;
    *out = from_pen(j.palette != nullptr ? j.palette[pen] : 0u);
    return true;
  }
  // The pitch counts pixels of T, so the pointer is cast before the row offset is added; for pens
  // above it counts bytes.
  const auto *row = static_cast<const T *>(j.src) + static_cast<size_t>(j.sy + y) * j.src_pitch;
  *out = row[j.sx + x];
  return true;
}

}  // namespace

namespace {

// Every pixel of the rectangle that the mask lets through and that is not
// the transparent pen: mix(source in the destination's format, pixel).
template <typename T, typename Mix>
void mix_rows(const qvMixJob &j, Mix mix) {
  const auto from_pen = [&](uint32_t c) { return gfx_argb_to_pixel(c, j.format, false); };
  for (int y = 0; y < j.height; ++y) {
    auto *dst = static_cast<T *>(j.dst) + static_cast<size_t>(j.dy + y) * j.dst_pitch + j.dx;
    // The copy exists only to carry a mask pointer moved to this row. source_at gets the unmoved
    // job because it adds y itself.
    qvMixJob row = j;
    if (j.mask != nullptr) row.mask = j.mask + static_cast<size_t>(y) * j.mask_row_bytes;
    for (int x = 0; x < j.width; ++x) {
      uint32_t s = 0;
      if (mask_bit(row, x) && source_at<T>(j, x, y, from_pen, &s)) dst[x] = static_cast<T>(mix(s, dst[x]));
    }
  }
}

}  // namespace

void gfx_mix32(const qvMixJob &j) {
  const int inverse = 255 - j.opacity;
  mix_rows<uint32_t>(j, [&](uint32_t s, uint32_t d) {
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8)
      out |= static_cast<uint32_t>(mix_channel((s >> shift) & 0xFF, (d >> shift) & 0xFF, inverse) & 0xFF) << shift;
    return out;
  });
}

void gfx_mix16(const qvMixJob &j) {
  const int inverse = 255 - j.opacity;
  mix_rows<uint16_t>(j, [&](uint32_t s, uint32_t d) {
    const uint32_t sp = gfx_format16_to_rgb565(j.format, s), dp = gfx_format16_to_rgb565(j.format, d);
    const int r = mix_channel(sp >> 11, dp >> 11, inverse) & 0x1F;
    // Green sits in bits 2 to 7 while it is mixed. The two low bits the mix produces must be cut
    // off, or the shift by 3 below would push them into the top of blue.
    const int g = mix_channel((sp & 0x7E0) >> 3, (dp & 0x7E0) >> 3, inverse) & 0xFC;
    const int b = mix_channel(sp & 0x1F, dp & 0x1F, inverse) & 0x1F;
    return gfx_rgb565_to_format16(j.format, static_cast<uint32_t>((r << 11) | (g << 3) | b));
  });
}

int32_t gfx_blend_image(qvBitmap *dst, qvBitmap *dst_pixels, const uint32_t *, int32_t, qvBitmap *src,
                        qvBitmap *src_mask, qvBitmap *src_alpha, qvBitmap *src_pixels, const uint32_t *src_palette,
                        int32_t transparent, int32_t dx, int32_t dy, int32_t sx, int32_t sy, int32_t width,
                        int32_t height, int32_t opacity, int32_t, int32_t, int32_t) {
  if (dst == nullptr) return dst_pixels != nullptr ? ERR_WRONGUSAGE : 0;
  if (width <= 0 || height <= 0) return 0;
  // An alpha channel takes precedence: src_mask and src_pixels are not looked at on this route.
  if (src_alpha != nullptr) {
    // The alpha channel scaled by the opacity carries both.
    qvBitmap *scaled = bmp_alloc_alpha(src_alpha->width, src_alpha->height, 0, nullptr, 0);
    if (scaled == nullptr) return ERR_ALLOCALPHA;
    // The caller's alpha channel stays unchanged; the scaled copy lives only for this one blit.
    bmp_scale_alpha(src_alpha, scaled, src_alpha->height, opacity);
    if (src != nullptr) {
      bmp_blit_alpha_any(src, sx, sy, dst, dx, dy, width, height, scaled);
    } else {
      bmp_blit_alpha(nullptr, sx, sy, dst, dx, dy, width, height, scaled, nullptr, 0,
                     static_cast<uint32_t>(transparent));
    }
    bmp_free_alpha(scaled);
    return 0;
  }
  // From here on the rectangle is used as given, so it must already lie inside both source and
  // destination.
  qvScopedLock to(dst, 0);
  if (!to) return ERR_LOCKBMAP;
  qvScopedPlane mask(src_mask, false);
  if (src_mask != nullptr && mask.data == nullptr) return ERR_LOCKBMAP;
  qvMixJob job{};
  std::optional<qvScopedLock> from;
  if (src != nullptr) {
    from.emplace(src, BMP_LOCK_READ);
    if (!*from) return ERR_LOCKBMAP;
    job.src = from->lock.pixels;
    job.src_pitch = from->lock.pitch;
    job.src_bytes_per_pixel = from->lock.bytes_per_pixel;
  }
  // A bitmap wins over pens: when src is given, the pens are not locked.
  qvScopedPlane pens(src == nullptr ? src_pixels : nullptr, false);
  if (src == nullptr) {
    if (pens.data == nullptr) return src_pixels != nullptr ? ERR_LOCKBMAP : 0;
    job.src = pens.data;
    job.src_pitch = pens.row_bytes;
    job.src_bytes_per_pixel = 1;
    job.palette = src_palette;
    job.transparent_pen = transparent;
  } else {
    // Pens run from 0 to 255, so -1 matches none of them.
    job.transparent_pen = -1;
  }
  job.dst = to.lock.pixels;
  job.dst_pitch = to.lock.pitch;
  job.sx = sx;
  job.sy = sy;
  job.dx = dx;
  job.dy = dy;
  job.width = width;
  job.height = height;
  job.opacity = opacity;
  job.format = to.lock.format;
  if (src_mask != nullptr) {
    // The mask starts at source row sy because mix_rows adds only y: with sy = 5, the third drawn
    // row reads mask row 7.
    job.mask = mask.data + static_cast<size_t>(sy) * mask.row_bytes;
    job.mask_row_bytes = mask.row_bytes;
  }
  if (to.lock.bytes_per_pixel == 4) {
    gfx_mix32(job);
  } else if (to.lock.bytes_per_pixel == 2) {
    gfx_mix16(job);
  }
  return 0;
}
