/*
 * Draws palette pens, and single colours shaped by a coverage plane, into palette or RGB bitmaps.
 * The functions mostly work alike: they lock the bitmaps through scoped guards, describe the
 * rectangle in a zeroed job and hand it to a pixel kernel, and a failed lock ends the call early.
 * A palette destination receives pens or constants through the plane routines, an RGB one goes to
 * a kernel chosen by its bytes per pixel. Calls that blend one colour many times can share a
 * single lock through the run object, which falls back to separate blends where that lock does not
 * suit.
 */
#include "gfx/kernels/palette_blit.h"

#include "gfx/filters/quantize.h"
#include "gfx/kernels/blit.h"
#include "gfx/kernels/gfx_blend.h"
#include "gfx/kernels/gfx_copy.h"
#include "gfx/store/adapter_view.h"
#include "gfx/store/gfx_formats.h"
#include "gfx/store/gfx_state.h"
#include "gfx/store/masks.h"

#include <cstring>

namespace {

// Palette entries for a depth: 1 << depth below 8, so 4 gives 16; 256 from 8 to 31; 0 for a
// negative depth or one of 32 and more, where the shift would not be defined.
int colours_of(int depth) { return depth >= 0 && depth < 32 ? (depth >= 8 ? 256 : 1 << depth) : 0; }

uint32_t remap_flags(int dither, bool keep) {
  // -1 stands for the global dither mode, which is read at each call, so a change of it takes
  // effect at the next remap.
  if (dither == -1) dither = gfx_state().dither_mode;
  uint32_t flags = QUANT_REMAP | QUANT_KEEP_PALETTE;
  if (dither == DITHERMODE_FLOYDSTEINBERG) flags |= QUANT_DITHER;
  if (!keep) flags |= QUANT_BLEND;
  return flags;
}

// Equal pointers match without a look at the entries, two nulls included. Otherwise both must hold
// 256 entries, whatever the depth in use.
bool same_palette(const uint32_t *a, const uint32_t *b) {
  return a == b || (a != nullptr && b != nullptr && std::memcmp(a, b, 256 * sizeof(uint32_t)) == 0);
}

}  // namespace

// Remaps a rectangle to the destination's palette and returns the quantizer's result, or 0 when
// there is no source, nothing is left after the clip or a lock fails. Pens in src_pixels take
// precedence over src_rgb; mask and alpha count only for an RGB source.
int bmp_remap_to_palette(qvBitmap *src_rgb, qvBitmap *mask, qvBitmap *alpha, qvBitmap *src_pixels, int sx, int sy,
                         qvBitmap *dst, int dx, int dy, int width, int height, const uint32_t *src_palette, int pen,
                         const uint32_t *dst_palette, int depth, int dither, bool keep, int32_t *remap_out) {
  qvBitmap *src = src_pixels != nullptr ? src_pixels : src_rgb;
  if (src == nullptr || dst == nullptr ||
      !bmp_clip_plane_rect(sx, sy, dx, dy, width, height, src->width, src->height, dst->width, dst->height) || sx < 0 ||
      sy < 0)
    return 0;
  qvScopedPlane out(dst, true);
  if (!out) return 0;
  // Zeroed, so the mask and alpha fields stay null on the pen path, which never sets them.
  qvQuantizeArgs job{};
  job.sx = sx, job.sy = sy, job.dx = dx, job.dy = dy, job.width = width, job.height = height;
  job.dst = out.data;
  job.dst_row_bytes = out.row_bytes;
  job.dst_palette = dst_palette;
  job.colours = colours_of(depth);
  job.flags = remap_flags(dither, keep);
  job.remap_out = remap_out;
  // A pen source is one byte per pixel and needs its own palette to have colours at all; src_pen
  // goes along with it.
  if (src_pixels != nullptr) {
    qvScopedPlane pens(src_pixels, false);
    if (!pens) return 0;
    job.src = pens.data;
    job.src_pitch = pens.row_bytes;
    job.src_palette = src_palette;
    job.src_pen = pen;
    job.src_bytes_per_pixel = 1;
    job.src_format = PIXFMT_PLANE8;
    return gfx_quantize_to_palette(job);
  }
  qvScopedLock in(src_rgb, BMP_LOCK_READ);
  qvScopedPlane bits(mask, false);
  qvScopedPlane coverage(alpha, false);
  // A null mask or alpha is a valid absence. Only a bitmap that was given but could not be locked
  // stops the remap.
  if (!in || (mask != nullptr && !bits) || (alpha != nullptr && !coverage)) return 0;
  job.src = in.lock.pixels;
  job.src_pitch = in.lock.pitch;
  job.src_format = in.lock.format;
  job.src_bytes_per_pixel = in.lock.bytes_per_pixel;
  job.mask = bits.data;
  job.mask_row_bytes = bits.row_bytes;
  job.alpha = coverage.data;
  job.alpha_row_bytes = coverage.row_bytes;
  return gfx_quantize_to_palette(job);
}

// Uses the quantizer to fill with one colour: the plane takes the place of the source picture, and
// the colour travels in the job's key under the fill flags. Returns 0 if the clip leaves nothing
// or a lock fails.
int bmp_fill_palette_through_plane(qvBitmap *plane, int sx, int sy, qvBitmap *dst, int dx, int dy, int width,
                                   int height, const uint32_t *palette, int depth, uint32_t colour) {
  if (plane == nullptr || dst == nullptr ||
      !bmp_clip_plane_rect(sx, sy, dx, dy, width, height, plane->width, plane->height, dst->width, dst->height) ||
      sx < 0 || sy < 0)
    return 0;
  qvScopedPlane in(plane, false);
  qvScopedPlane out(dst, true);
  if (!in || !out) return 0;
  qvQuantizeArgs job{};
  job.sx = sx, job.sy = sy, job.dx = dx, job.dy = dy, job.width = width, job.height = height;
  job.src = in.data;
  job.src_pitch = in.row_bytes;
  job.src_bytes_per_pixel = 1;
  job.src_format = PIXFMT_PLANE8;
  job.dst = out.data;
  job.dst_row_bytes = out.row_bytes;
  job.dst_palette = palette;
  job.colours = colours_of(depth);
  job.flags = QUANT_FILL_FLAGS;
  job.key = colour;
  return gfx_quantize_to_palette(job);
}

// Draws pens into an RGB bitmap by one of three routes: a plane copy if the destination holds pens
// itself, the adapter if it takes the work, else the software kernels for 2- and 4-byte pixels.
void bmp_blit_palette_to_rgb(qvBitmap *src_pixels, int sx, int sy, qvBitmap *dst, int dx, int dy, int width, int height,
                             const uint32_t *palette, int pen, qvBitmap *mask) {
  if (src_pixels == nullptr || dst == nullptr) return;
  if (bmp_is_palette_buffer(dst)) {
    bmp_blit_plane(src_pixels, sx, sy, dst, dx, dy, width, height, PLANE_KEYED_COPY, 0);
    return;
  }
  bool video = dst->video && bmp_get_attr(dst, 17) == 0;
  // An adapter gets the work for a video destination, or for others if it reports the palette copy
  // operation. The rectangle is passed on as it came, since the clip below belongs to the software
  // route.
  if (gfx_adapter() != nullptr && (video || (gfx_adapter_operations() & QV_ADAPTER_OP_PALETTE_COPY))) {
    if (!gfx_adapter_has(QV_ADAPTER_PALETTE_BLIT)) return;
    qvBltBitMapBlock block{};
    block.src_x = sx, block.src_y = sy, block.dst_x = dx, block.dst_y = dy;
    block.width = width, block.height = height;
    block.palette = palette;
    block.pen = pen;
    block.mask = reinterpret_cast<uintptr_t>(mask != nullptr ? mask->handle : nullptr);
    gfx_adapter_invoke<qvBltBitMapFn>(QVPW_BltBitMap, src_pixels->handle, dst->handle, &block, video ? 0x44u : 0x42u,
                                      0);
    return;
  }
  if (palette == nullptr) return;
  qvScopedLock out(dst, 0);
  qvScopedPlane pens(src_pixels, false);
  qvScopedPlane bits(mask, false);
  if (!out || !pens || (mask != nullptr && !bits)) return;
  int sw = src_pixels->width, sh = src_pixels->height;
  // The destination bounds come from the lock, the source bounds from the bitmap. The clip must
  // come before the job is filled, as the start addresses below depend on its result.
  if (!bmp_clip_plane_rect(sx, sy, dx, dy, width, height, sw, sh, out.lock.width, out.lock.height)) return;
  if (sx < 0 || sy < 0) return;
  qvPaletteJob job{};
  job.pens = gfx_at(pens.data, sx, sy, pens.row_bytes);
  job.pen_row_bytes = pens.row_bytes;
  job.width = width;
  job.height = height;
  job.pitch = out.lock.pitch;
  job.transparent_pen = pen;
  job.format = out.lock.format;
  job.palette = palette;
  if (mask != nullptr) {
    // The mask is laid out in source coordinates, one bit per pixel. For sx = 13 the job starts at
    // byte 1 with bit offset 5.
    job.clip_mask = gfx_at(bits.data, sx >> 3, sy, bits.row_bytes);
    job.clip_bit_offset = sx & 7;
    job.clip_row_bytes = bits.row_bytes;
  }
  if (out.lock.bytes_per_pixel == 2) {
    job.pixels = gfx_at(static_cast<uint16_t *>(out.lock.pixels), dx, dy, out.lock.pitch);
    gfx_palette_to_rgb16(job);
  } else if (out.lock.bytes_per_pixel == 4) {
    job.pixels = gfx_at(static_cast<uint32_t *>(out.lock.pixels), dx, dy, out.lock.pitch);
    gfx_palette_to_rgb32(job);
  }
}

// Draws pens into a palette bitmap, as a constant, a straight copy or a remap, chosen by selector
// bit 0 first and palette_mode second. Any other mode draws nothing.
void bmp_blit_palette(qvBitmap *src_pixels, int sx, int sy, qvBitmap *dst, int dx, int dy, int width, int height,
                      const uint32_t *src_palette, const uint32_t *dst_palette, int depth, int pen, int selector,
                      int palette_mode, int dither, qvBitmap *mask, int32_t *remap_out) {
  // Set before the early returns, so the caller finds the unchanged pen here even when no remap
  // takes place.
  if (remap_out != nullptr) remap_out[0] = pen;
  if (src_pixels == nullptr || dst == nullptr || width <= 0 || height <= 0) return;
  // Under a mask the rectangle is saved first, and what lies outside the
  // mask restored afterwards, so that no pen outside it changes.
  qvBitmap *saved = nullptr;
  if (mask != nullptr) {
    saved = bmp_alloc_palette(width, height, 0);
    if (saved == nullptr) return;
    bmp_blit_plane(dst, dx, dy, saved, 0, 0, width, height, PLANE_COPY, 0);
  }
  if (selector & 0x1) {
    int intensity = gfx_state().alpha_intensity;
    int v = intensity == VANILLACOPY || (selector & 0x2) ? 255 : intensity;
    // A pen of -1 means no transparent pen, so the whole rectangle takes the constant. Otherwise
    // the value and the pen share one argument: v = 255 with pen 3 gives 0xFF03.
    if (pen == -1)
      bmp_fill_plane_rect(dst, dx, dy, width, height, static_cast<uint8_t>(v));
    else
      bmp_blit_plane(src_pixels, sx, sy, dst, dx, dy, width, height, PLANE_KEYED_CONST,
                     static_cast<uint32_t>(v) << 8 | static_cast<uint32_t>(pen & 0xFF));
  } else if (palette_mode == PALETTEMODE_PEN ||
             (palette_mode == PALETTEMODE_REMAP && same_palette(src_palette, dst_palette))) {
    // With the same palette on both sides a remap would find the colours already in place, so the
    // pens are copied as they are.
    if (pen == -1)
      bmp_blit_plane(src_pixels, sx, sy, dst, dx, dy, width, height, PLANE_COPY, 0);
    else
      bmp_blit_plane(src_pixels, sx, sy, dst, dx, dy, width, height, PLANE_KEYED_COPY, static_cast<uint32_t>(pen));
  } else if (palette_mode == PALETTEMODE_REMAP) {
    bmp_remap_to_palette(nullptr, nullptr, nullptr, src_pixels, sx, sy, dst, dx, dy, width, height, src_palette, pen,
                         dst_palette, depth, dither, (selector & 0x4) != 0, remap_out);
  }
  if (saved != nullptr) {
    qvScopedPlane bits(mask, false);
    qvScopedPlane copy(saved, false);
    qvScopedPlane out(dst, true);
    if (bits && copy && out) {
      for (int row = 0; row < height; ++row) {
        const uint8_t *b = gfx_at(bits.data, 0, sy + row, bits.row_bytes);
        for (int column = 0; column < width; ++column) {
          // The mask is indexed by source position, the saved copy from 0 and the destination from
          // dx, dy. A clear bit puts the old pen back.
          if (!gfx_mask_bit(b, sx + column)) {
            *gfx_at(out.data, dx + column, dy + row, out.row_bytes) = *gfx_at(copy.data, column, row, copy.row_bytes);
          }
        }
      }
    }
  }
  bmp_free_palette(saved);
}

// Blends one colour into the destination through 8-bit coverage taken from args.raw or, without
// it, from the coverage bitmap. A palette destination has no channels to blend, so it gets a
// constant set through the plane instead.
void bmp_blend_color_through_alpha(qvBitmap *coverage, int sx, int sy, qvBitmap *dst, int dx, int dy, int width,
                                   int height, const qvCoverageArgs &args) {
  if (dst == nullptr) return;
  if (bmp_is_palette_buffer(dst)) {
    if (args.raw != nullptr) {
      qvScopedPlane out(dst, true);
      if (!out) return;
      gfx_plane_combine(args.raw, sx, sy, out.data, dx, dy, width, height, args.raw_row_bytes, out.row_bytes,
                        PLANE_CONST_SET, args.colour, nullptr, 0);
    } else {
      bmp_blit_plane(coverage, sx, sy, dst, dx, dy, width, height, PLANE_CONST_SET, args.colour);
    }
    return;
  }
  if (args.mode == COVERAGE_8BIT && args.mask == nullptr && args.extra2 == nullptr && args.second == nullptr &&
      (plugin_adapter_bitmap_flags(1) & 1)) {
    return;
  }
  qvScopedLock out(dst, 0);
  qvScopedLock second(args.second, BMP_LOCK_READ);
  // Raw bytes take precedence, so the bitmap is locked only without them. If neither yields data,
  // the check below returns before drawing.
  qvScopedPlane plane(args.raw == nullptr ? coverage : nullptr, false);
  qvScopedPlane dst_alpha(args.extra3, true);
  const uint8_t *data = args.raw != nullptr ? args.raw : plane.data;
  int row_bytes = args.raw != nullptr ? args.raw_row_bytes : plane.row_bytes;
  if (!out || data == nullptr || (args.second != nullptr && !second) || (args.extra3 != nullptr && !dst_alpha)) return;
  qvCoverageJob job{};
  job.coverage = data;
  job.coverage_pitch = row_bytes;
  job.sx = sx, job.sy = sy, job.dx = dx, job.dy = dy, job.width = width, job.height = height;
  job.dst = out.lock.pixels;
  job.dst_pitch = out.lock.pitch;
  job.format = out.lock.format;
  // Converted once here, so the kernel works with a colour already in the destination's pixel
  // format.
  job.colour = gfx_argb_to_pixel(args.colour, out.lock.format, false);
  job.mode = args.mode;
  job.intensity = args.extra1;
  job.words = args.extra2;
  // The words have no pitch of their own and must be laid out with the coverage's row bytes.
  job.words_pitch = row_bytes;
  job.dst_alpha = dst_alpha.data;
  job.dst_alpha_pitch = dst_alpha.row_bytes;
  job.second = args.second != nullptr ? second.lock.pixels : nullptr;
  job.second_pitch = second.lock.pitch;
  if (out.lock.bytes_per_pixel == 2)
    gfx_coverage_color16(job);
  else if (out.lock.bytes_per_pixel == 4)
    gfx_coverage_color32(job);
}

qvCoverageRun::qvCoverageRun(qvBitmap *dst, uint32_t colour) : dst_(dst), colour_(colour) {
  // The same tests as each blend would make: palette pixels and an adapter
  // that draws coverage itself go one by one.
  if (dst == nullptr || bmp_is_palette_buffer(dst) || (plugin_adapter_bitmap_flags(1) & 1)) return;
  bmp_lock(dst, 0, &lock_);
  // Only the software pixel buffers: their locks hold nothing, so that other
  // drawing of the run (mono glyphs) may lock the bitmap meanwhile.
  if (lock_.handle != 0 && lock_.pixels != nullptr && lock_.reserved != nullptr && lock_.bytes_per_pixel == 4 &&
      lock_.format == PIXFMT_ARGB32) {
    // From here on the lock is held until the destructor; blend and the destructor both go by this
    // flag.
    rows_ = true;
    pixel_ = gfx_argb_to_pixel(colour, PIXFMT_ARGB32, false);
  } else {
    // An unsuitable buffer is released at once, because each fallback blend locks the bitmap for
    // itself.
    bmp_unlock(&lock_);
    lock_ = {};
  }
}

qvCoverageRun::~qvCoverageRun() {
  if (rows_) bmp_unlock(&lock_);
}

// Blends one piece of coverage in the run's colour. Without the held lock it goes through the
// general blend, which tests and locks anew each time.
void qvCoverageRun::blend(const uint8_t *raw, int raw_row_bytes, int sx, int sy, int dx, int dy, int width,
                          int height) {
  if (!rows_) {
    qvCoverageArgs args{};
    args.colour = colour_;
    args.mode = COVERAGE_8BIT;
    args.raw = raw;
    args.raw_row_bytes = raw_row_bytes;
    bmp_blend_color_through_alpha(nullptr, sx, sy, dst_, dx, dy, width, height, args);
    return;
  }
  // The kernel receives only addresses, pitches and a size, so the rectangle must already lie
  // inside both the coverage and the bitmap.
  gfx_coverage_rows_argb32(gfx_at(raw, sx, sy, raw_row_bytes), raw_row_bytes,
                           gfx_at(static_cast<uint32_t *>(lock_.pixels), dx, dy, lock_.pitch), lock_.pitch, width,
                           height, pixel_);
}

// Clips first, then blends. The caller supplies both sizes because raw coverage has no bitmap to
// ask; an empty result draws nothing.
void bmp_blend_color_through_alpha_clipped(qvBitmap *coverage, int sx, int sy, qvBitmap *dst, int dx, int dy, int width,
                                           int height, int src_width, int src_height, int dst_width, int dst_height,
                                           const qvCoverageArgs &args) {
  if (!bmp_clip_plane_rect(sx, sy, dx, dy, width, height, src_width, src_height, dst_width, dst_height)) return;
  bmp_blend_color_through_alpha(coverage, sx, sy, dst, dx, dy, width, height, args);
}
