/*
 * Changes 1-bit masks, 8-bit planes and coloured pixels held in bitmaps. Most functions take the
 * same path: they lock the source for reading and the destination for writing, return without
 * drawing when either gives no data, then loop over the bits here or pass the base pointers and
 * row lengths to a kernel. Few of them clip, so callers must otherwise pass rectangles that lie
 * inside both bitmaps. The plane updates sit on top of this and choose between a palette remap and
 * an alpha fill, whose value may come from the shared graphics state.
 */
#include "gfx/store/masks.h"

#include "gfx/kernels/gfx_copy.h"
#include "gfx/kernels/palette_blit.h"
#include "gfx/store/gfx_formats.h"
#include "gfx/store/gfx_state.h"

#include <algorithm>
#include <cstring>

namespace {

// The plane's bits: a raw source, or the locked bitmap.
struct Bits {
  // Declared before data and row_bytes because members are initialised in declaration order and
  // both may read it. A raw source takes precedence over the bitmap, which is then not locked at
  // all.
  qvScopedPlane plane;
  const uint8_t *data;
  int row_bytes;
  Bits(qvBitmap *bitmap, const uint8_t *raw, int raw_row_bytes)
      : plane(raw == nullptr ? bitmap : nullptr, false),
        data(raw != nullptr ? raw : plane.data),
        row_bytes(raw != nullptr ? raw_row_bytes : plane.row_bytes) {}
};

int alpha_value(bool rgb_drawn) {
  int intensity = gfx_state().alpha_intensity;
  // Drawn RGB overrides the setting: intensity 128 gives 255 after an RGB draw and 128 otherwise.
  return rgb_drawn || intensity == VANILLACOPY ? 255 : intensity;
}

}  // namespace

void bmp_combine_mask(qvBitmap *src, int sx, int sy, qvBitmap *dst, int dx, int dy, int width, int height, int mode,
                      const uint8_t *raw, int raw_row_bytes) {
  if (mode < MASKVISIBLE || mode > MASKOR || dst == nullptr) return;
  Bits in(src, raw, raw_row_bytes);
  qvScopedPlane out(dst, true);
  if (in.data == nullptr || !out) return;
  for (int row = 0; row < height; ++row) {
    const uint8_t *s = gfx_at(in.data, 0, sy + row, in.row_bytes);
    uint8_t *d = gfx_at(out.data, 0, dy + row, out.row_bytes);
    for (int column = 0; column < width; ++column) {
      // Works bit by bit because sx and dx may fall at different positions within a byte, so whole
      // bytes of the two rows need not line up.
      bool bit = gfx_combine_mask_bit(mode, gfx_mask_bit(d, dx + column), gfx_mask_bit(s, sx + column));
      if (bit)
        gfx_mask_set(d, dx + column);
      else
        gfx_mask_clear(d, dx + column);
    }
  }
}

// Acts as if every source bit in the rectangle were set. ANDing with set bits changes nothing, so
// MASKAND returns early; MASKINVISIBLE clears, MASKXOR flips, and the remaining modes all set.
void bmp_mask_fill_rect(qvBitmap *mask, int x, int y, int width, int height, int mode) {
  if (mode == MASKAND || mode < MASKVISIBLE || mode > MASKOR || mask == nullptr) return;
  qvScopedPlane out(mask, true);
  if (!out) return;
  int left = std::max(x, 0), top = std::max(y, 0);
  int right = std::min(x + width, mask->width), bottom = std::min(y + height, mask->height);
  // Only the horizontal test is needed here: with no rows left the loop below does not run, but an
  // empty column range would still give edge masks that touch bits.
  if (left >= right) return;
  // A row's bits change a byte at a time (a whole frame's mask is filled
  // each layer-mode frame): the partial bytes at the ends, whole bytes
  // between them.
  const int first = left >> 3, last = (right - 1) >> 3;
  // For columns 3 to 20 (left 3, right 21), first is 0 and last is 2; head is 0x1F, tail is 0xF8,
  // and byte 1 is changed whole.
  const auto head = static_cast<uint8_t>(0xFF >> (left & 7));
  const auto tail = static_cast<uint8_t>(0xFF << (7 - ((right - 1) & 7)));
  auto apply = [mode](uint8_t &byte, uint8_t bits) {
    if (mode == MASKINVISIBLE)
      byte = static_cast<uint8_t>(byte & ~bits);
    else if (mode == MASKXOR)
      byte = static_cast<uint8_t>(byte ^ bits);
    else
      byte = static_cast<uint8_t>(byte | bits);
  };
  for (int row = top; row < bottom; ++row) {
    uint8_t *d = gfx_at(out.data, 0, row, out.row_bytes);
    if (first == last) {
      // Both ends share this byte, so the masks are intersected and applied once: columns 2 to 5
      // give 0x3F & 0xFC = 0x3C. Two separate applications would reach beyond the span.
      apply(d[first], static_cast<uint8_t>(head & tail));
      continue;
    }
    apply(d[first], head);
    if (mode == MASKXOR) {
      for (int i = first + 1; i < last; ++i) d[i] = static_cast<uint8_t>(~d[i]);
    } else if (last > first + 1) {
      std::memset(d + first + 1, mode == MASKINVISIBLE ? 0x00 : 0xFF, static_cast<size_t>(last - first - 1));
    }
    apply(d[last], tail);
  }
}

void bmp_mask_from_pen(qvBitmap *plane, int sx, int sy, qvBitmap *mask, int dx, int dy, int width, int height, int mode,
                       int sense, int pen) {
  qvScopedPlane in(plane, false);
  qvScopedPlane out(mask, true);
  if (!in || !out) return;
  // A hit is a pen equal to pen (sense 1) or different from it (sense 0).
  gfx_mask_from_pens(in.data, sx, sy, in.row_bytes, out.data, dx, dy, out.row_bytes, width, height, mode, pen,
                     sense == 1);
}

void bmp_mask_to_plane(qvBitmap *mask, int sx, int sy, qvBitmap *plane, int dx, int dy, int width, int height,
                       uint8_t value) {
  qvScopedPlane in(mask, false);
  qvScopedPlane out(plane, true);
  if (!in || !out) return;
  for (int row = 0; row < height; ++row) {
    const uint8_t *bits = gfx_at(in.data, 0, sy + row, in.row_bytes);
    uint8_t *bytes = gfx_at(out.data, dx, dy + row, out.row_bytes);
    // Writes every byte of the rectangle, with 0 where the bit is clear; bmp_fill_plane_masked
    // leaves those bytes as they were.
    for (int column = 0; column < width; ++column) bytes[column] = gfx_mask_bit(bits, sx + column) ? value : 0;
  }
}

void bmp_fill_plane_masked(qvBitmap *mask, int sx, int sy, qvBitmap *plane, int dx, int dy, int width, int height,
                           uint8_t value, const uint8_t *raw, int raw_row_bytes) {
  Bits in(mask, raw, raw_row_bytes);
  qvScopedPlane out(plane, true);
  if (in.data == nullptr || !out) return;
  gfx_plane_fill_masked(in.data, sx, sy, in.row_bytes, out.data, dx, dy, out.row_bytes, width, height, value);
}

void bmp_fill_plane_rect(qvBitmap *plane, int x, int y, int width, int height, uint8_t value) {
  qvScopedPlane out(plane, true);
  if (!out) return;
  gfx_plane_fill_rect(out.data, x, y, width, height, out.row_bytes, value);
}

void bmp_blit_plane(qvBitmap *src, int sx, int sy, qvBitmap *dst, int dx, int dy, int width, int height, int mode,
                    uint32_t param) {
  qvScopedPlane in(src, false);
  qvScopedPlane out(dst, true);
  if (!in || !out) return;
  // No second plane is passed, so mode must not be PLANE_SECOND_SET, which reads one.
  gfx_plane_combine(in.data, sx, sy, out.data, dx, dy, width, height, in.row_bytes, out.row_bytes, mode, param, nullptr,
                    0);
}

// Rewrites the caller's origins and size in place, even when it returns false. The origins are
// adjusted first because the limits below are measured from them. With sx 10, dx 90, width 50, a
// source 40 wide and a destination 100 wide, the width becomes min(50, 30, 10) = 10.
bool bmp_clip_plane_rect(int &sx, int &sy, int &dx, int &dy, int &width, int &height, int src_width, int src_height,
                         int dst_width, int dst_height) {
  bmp_shift_inside(dx, sx, width);
  bmp_shift_inside(dy, sy, height);
  width = std::min({width, src_width - sx, dst_width - dx});
  height = std::min({height, src_height - sy, dst_height - dy});
  return width > 0 && height > 0;
}

void bmp_blit_plane_clipped(qvBitmap *src, int sx, int sy, qvBitmap *dst, int dx, int dy, int width, int height,
                            int src_width, int src_height, int dst_width, int dst_height, int mode, uint32_t param) {
  if (!bmp_clip_plane_rect(sx, sy, dx, dy, width, height, src_width, src_height, dst_width, dst_height)) return;
  bmp_blit_plane(src, sx, sy, dst, dx, dy, width, height, mode, param);
}

void bmp_scale_alpha(qvBitmap *src, qvBitmap *dst, int height, int intensity) {
  qvScopedPlane in(src, false);
  qvScopedPlane out(dst, true);
  if (!in || !out || src == nullptr) return;
  height = std::min({height, src->height, dst->height});
  // The kernel runs over whole rows with one pitch for both planes, so planes whose row lengths
  // differ are left alone.
  if (in.row_bytes != out.row_bytes || height <= 0) return;
  gfx_plane_scale(in.data, out.data, static_cast<uint8_t>(std::clamp(intensity, 0, 255)), in.row_bytes, height);
}

void bmp_fill_polygon_plane(qvBitmap *mask, const qvPoint *points, int count, int32_t *crossings) {
  qvScopedPlane out(mask, true);
  if (!out || count < 2) return;
  // The mask must already be cleared, and crossings needs room for at least count entries. Spans
  // are clipped against the mask's own height and row length.
  gfx_fill_polygon_mask(out.data, out.row_bytes, mask->height, crossings, points, count);
}

// The mask is read at the source's coordinates (sx, sy), so it must be laid out like the source
// picture. A target without an extra plane passes null and nothing happens.
void bmp_update_plane_masked(qvBitmap *src, int sx, int sy, qvBitmap *plane, int dx, int dy, int width, int height,
                             qvBitmap *mask, const qvPlaneUpdate &update) {
  if (plane == nullptr) return;
  if (update.is_palette) {
    bmp_remap_to_palette(src, mask, nullptr, nullptr, sx, sy, plane, dx, dy, width, height, nullptr, -1, update.palette,
                         update.depth, update.dither, false, nullptr);
  } else {
    bmp_fill_plane_masked(mask, sx, sy, plane, dx, dy, width, height,
                          static_cast<uint8_t>(alpha_value(update.rgb_drawn)), nullptr, 0);
  }
}

void bmp_update_plane_rect(qvBitmap *src, int sx, int sy, qvBitmap *plane, int dx, int dy, int width, int height,
                           const qvPlaneUpdate &update) {
  if (plane == nullptr) return;
  if (update.is_palette) {
    bmp_remap_to_palette(src, nullptr, nullptr, nullptr, sx, sy, plane, dx, dy, width, height, nullptr, -1,
                         update.palette, update.depth, update.dither, false, nullptr);
  } else {
    // This branch does not use src, sx or sy; only the palette remap reads the source picture.
    bmp_fill_plane_rect(plane, dx, dy, width, height, static_cast<uint8_t>(alpha_value(update.rgb_drawn)));
  }
}

void bmp_draw_mask_colored(qvBitmap *mask, int sx, int sy, qvBitmap *dst, int dx, int dy, int width, int height,
                           uint32_t colour, const uint8_t *raw, int raw_row_bytes) {
  if (dst == nullptr) return;
  if (bmp_is_palette_buffer(dst)) {
    // For a palette destination the colour is a pen number and only its low byte is kept: 0x105
    // stores pen 5. This path returns before the locks below, since the called function takes its
    // own.
    bmp_fill_plane_masked(mask, sx, sy, dst, dx, dy, width, height, static_cast<uint8_t>(colour), raw, raw_row_bytes);
    return;
  }
  Bits in(mask, raw, raw_row_bytes);
  qvScopedLock out(dst, 0);
  if (in.data == nullptr || !out) return;
  // Converted once for all pixels, and only after locking, because the lock supplies the
  // destination's pixel format.
  uint32_t pixel = gfx_argb_to_pixel(colour, out.lock.format, false);
  // The kernel is chosen by pixel size; a destination with neither 2 nor 4 bytes per pixel is left
  // unchanged.
  if (out.lock.bytes_per_pixel == 2) {
    gfx_draw_mask_color16(in.data, static_cast<uint16_t *>(out.lock.pixels), sx, sy, dx, dy, width, height,
                          in.row_bytes, out.lock.pitch, static_cast<uint16_t>(pixel));
  } else if (out.lock.bytes_per_pixel == 4) {
    gfx_draw_mask_color32(in.data, static_cast<uint32_t *>(out.lock.pixels), sx, sy, dx, dy, width, height,
                          in.row_bytes, out.lock.pitch, pixel);
  }
}

// A clear source bit leaves d as it was in every mode except MASKVANILLACOPY and MASKAND, where
// the result is then clear. MASKVISIBLE and MASKOR give the same result. Values outside the mask
// modes also end in the OR case, so bmp_combine_mask rejects them before calling.
bool gfx_combine_mask_bit(int mode, bool d, bool s) {
  switch (mode) {
    case MASKVISIBLE:
      return d || s;
    case MASKINVISIBLE:
      return d && !s;
    case MASKVANILLACOPY:
      return s;
    case MASKXOR:
      return d != s;
    case MASKAND:
      return d && s;
    default:  // MASKOR
      return d || s;
  }
}
