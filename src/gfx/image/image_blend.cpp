/*
 * Mixes a source image over a destination rectangle at an opacity from 0 to 255. gfx_blend_image
 * unpacks both images for blend_planes, which sends a destination with palette pixels to
 * blend_palette and one with RGB pixels to blend_rgb. Both lock their planes, clip the rectangle
 * and fill a job: blend_rgb a qvMixJob for gfx_mix32 or gfx_mix16, blend_palette a qvQuantizeArgs
 * for gfx_quantize_to_palette. A source alpha channel takes the RGB path around the mix kernels
 * and through the alpha blits. A rectangle that clipping rejects counts as success.
 */
#include "gfx/image/image_blend.h"

#include <algorithm>
#include <cstddef>

#include "gfx/filters/quantize.h"
#include "gfx/kernels/blit.h"
#include "gfx/kernels/mix_argb32.h"
#include "gfx/kernels/palette_blit.h"
#include "gfx/store/gfx_formats.h"
#include "gfx/store/gfx_state.h"
#include "gfx/store/masks.h"
#include "quorvanta/error_codes.h"

namespace {

// Opacity 255 returns s exactly. The shift rounds towards minus infinity: s = 200, d = 100, o =
// 128 gives 127 x -100 = -12700, shifted to -50, so 150. At opacity 0 a d above s comes out one
// lower, since 255 x 255 >> 8 is 254.
inline int mix_channel(int s, int d, int o) { return s + (((255 - o) * (d - s)) >> 8); }

// Walks the clipped rectangle and leaves a destination pixel untouched when its mask bit is clear
// or read returns false. P is the destination's pixel type, so dst_pitch counts pixels here.
template <typename P, typename Read, typename Mix>
void mix_loop(const qvMixJob &job, Read read, Mix mix) {
  P *dst = static_cast<P *>(job.dst);
  for (int y = 0; y < job.height; ++y) {
    P *out = gfx_at(dst, job.dx, job.dy + y, job.dst_pitch);
    // src_mask already points at source row sy, so the row offset is y alone; the bits are not
    // shifted sideways, so the column below still needs sx.
    const uint8_t *bits =
        job.src_mask != nullptr ? job.src_mask + static_cast<ptrdiff_t>(y) * job.src_mask_row_bytes : nullptr;
    for (int x = 0; x < job.width; ++x) {
      if (bits != nullptr && !gfx_mask_bit(bits, job.sx + x)) continue;
      uint32_t s;
      if (!read(job.sx + x, job.sy + y, &s)) continue;
      out[x] = mix(s, out[x]);
    }
  }
}

// The source as the kernel's working value: pens through the palette
// (already converted), pixels as they are; false for the transparent pen.
template <typename P>
auto source_reader(const qvMixJob &job, const uint32_t *pen_values) {
  // The lambda keeps a reference to the job and a pointer to the pen table, so both must outlive
  // the loop that calls it.
  return [&job, pen_values](int x, int y, uint32_t *out) {
    if (job.src_bytes_per_pixel == 1) {
      int pen = *gfx_at(static_cast<const uint8_t *>(job.src), x, y, job.src_pitch);
      // A transparent_pen of -1 matches nothing, because a pen read from a byte is 0 to 255.
      if (pen == job.transparent_pen) return false;
      *out = pen_values[pen];
    } else {
      *out = *gfx_at(static_cast<const P *>(job.src), x, y, job.src_pitch);
    }
    return true;
  };
}

// Adjusts the rectangle in place, so callers must copy the coordinates into their job after this
// call. On false both callers return 0 without drawing.
bool clip(int &sx, int &sy, int &dx, int &dy, int &width, int &height, int src_width, int src_height, int dst_width,
          int dst_height) {
  bmp_shift_inside(sx, dx, width);
  bmp_shift_inside(sy, dy, height);
  return bmp_clip_plane_rect(sx, sy, dx, dy, width, height, src_width, src_height, dst_width, dst_height);
}

int blend_rgb(qvBitmap *dst, qvBitmap *src, qvBitmap *src_mask, qvBitmap *src_alpha, qvBitmap *src_pixels,
              const uint32_t *src_palette, int src_pen, int dx, int dy, int sx, int sy, int width, int height,
              int opacity) {
  // Alpha takes precedence: the opacity is folded into a scaled copy of the channel, so the
  // caller's alpha stays unchanged, and the function returns before it takes a lock of its own.
  if (src_alpha != nullptr) {
    qvBitmap *scaled = bmp_alloc_alpha(src_alpha->width, src_alpha->height, 0, nullptr, 0);
    if (scaled == nullptr) return ERR_ALLOCALPHA;
    bmp_scale_alpha(src_alpha, scaled, src_alpha->height, opacity);
    if (src != nullptr) {
      bmp_blit_alpha_any(src, sx, sy, dst, dx, dy, width, height, scaled);
    } else {
      // With no RGB source the alpha channel is a stencil, and src_pen holds the colour to paint
      // through it instead of a pen number.
      qvCoverageArgs args{};
      args.colour = static_cast<uint32_t>(src_pen);
      args.mode = 1;
      bmp_blend_color_through_alpha(scaled, sx, sy, dst, dx, dy, width, height, args);
    }
    bmp_free_alpha(scaled);
    return 0;
  }
  qvScopedLock out(dst, 0);
  if (!out) return ERR_LOCKBMAP;
  qvScopedPlane bits(src_mask, false);
  if (src_mask != nullptr && !bits) return ERR_LOCKBMAP;
  qvScopedLock in(src_pixels == nullptr ? src : nullptr, BMP_LOCK_READ);
  qvScopedPlane pens(src_pixels, false);
  // Just one of the two sources is in use, pens before RGB pixels, so only that one has to be
  // locked.
  if (src_pixels != nullptr ? !pens : !in) return ERR_LOCKBMAP;
  const bool by_pens = src_pixels != nullptr;
  // The kernels read source and destination pixels through one format, so differing pixel sizes
  // draw nothing and still return 0.
  if (!by_pens && in.lock.bytes_per_pixel != out.lock.bytes_per_pixel) return 0;
  const int src_width = by_pens ? src_pixels->width : in.lock.width;
  const int src_height = by_pens ? src_pixels->height : in.lock.height;
  if (!clip(sx, sy, dx, dy, width, height, src_width, src_height, out.lock.width, out.lock.height)) return 0;
  qvMixJob job{};
  job.src = by_pens ? static_cast<const void *>(pens.data) : in.lock.pixels;
  job.src_pitch = by_pens ? pens.row_bytes : in.lock.pitch;
  job.src_bytes_per_pixel = by_pens ? 1 : in.lock.bytes_per_pixel;
  job.dst = out.lock.pixels;
  job.dst_pitch = out.lock.pitch;
  job.sx = sx, job.sy = sy, job.dx = dx, job.dy = dy, job.width = width, job.height = height;
  // Keeps the weight 255 - opacity in mix_channel between 0 and 255; a value outside would push
  // channels past their range.
  job.opacity = std::clamp(opacity, 0, 255);
  job.format = out.lock.format;
  // Must follow the clip, which may have moved sy. Only whole rows are skipped here; sx stays a
  // bit offset for mix_loop.
  job.src_mask = bits ? gfx_at(bits.data, 0, sy, bits.row_bytes) : nullptr;
  job.src_mask_row_bytes = bits.row_bytes;
  job.palette = src_palette;
  // RGB pixels have no transparent pen.
  job.transparent_pen = by_pens ? src_pen : -1;
  if (by_pens && src_palette == nullptr) return 0;
  if (out.lock.bytes_per_pixel == 4)
    gfx_mix32(job);
  else if (out.lock.bytes_per_pixel == 2)
    gfx_mix16(job);
  return 0;
}

int blend_palette(qvBitmap *dst_pixels, const uint32_t *dst_palette, int dst_depth, qvBitmap *src, qvBitmap *src_mask,
                  qvBitmap *src_alpha, qvBitmap *src_pixels, const uint32_t *src_palette, int src_pen, int dx, int dy,
                  int sx, int sy, int width, int height, int opacity, bool own_palette, int dither) {
  qvScopedPlane out(dst_pixels, true);
  if (!out) return ERR_LOCKBMAP;
  opacity = std::clamp(opacity, 0, 255);
  qvQuantizeArgs args{};
  args.dst = out.data;
  args.dst_row_bytes = out.row_bytes;
  args.dst_palette = dst_palette;
  // Depth 4 gives 16 colours, depth 8 or more gives 256, and a negative depth counts as 0 and
  // gives 1.
  args.colours = dst_depth >= 8 ? 256 : 1 << std::max(dst_depth, 0);
  args.flags = QUANT_REMAP | QUANT_KEEP_PALETTE | QUANT_BLEND | QUANT_OPACITY;
  // -1 asks for the global dither mode; another value overrides it for this call.
  if (dither == -1) dither = gfx_state().dither_mode;
  if (dither == DITHERMODE_FLOYDSTEINBERG) args.flags |= QUANT_DITHER;
  args.key = static_cast<uint32_t>(opacity);
  qvScopedLock in(src_pixels == nullptr ? src : nullptr, BMP_LOCK_READ);
  qvScopedPlane pens(src_pixels, false), bits(src_mask, false), coverage(src_alpha, false);
  // The plane that supplies the source size for clipping: pens first, then RGB pixels, then a lone
  // alpha channel.
  qvBitmap *geometry = src_pixels != nullptr ? src_pixels : (src != nullptr ? src : src_alpha);
  if (geometry == nullptr) return 0;
  if (src_pixels != nullptr) {
    if (!pens) return ERR_LOCKBMAP;
    args.src = pens.data;
    args.src_pitch = pens.row_bytes;
    args.src_bytes_per_pixel = 1;
    args.src_format = PIXFMT_PLANE8;
    // Without a palette of its own the source's pens are read through the destination's palette.
    args.src_palette = own_palette ? src_palette : dst_palette;
    args.src_pen = src_pen;
  } else if (src != nullptr) {
    if (!in) return ERR_LOCKBMAP;
    args.src = in.lock.pixels;
    args.src_pitch = in.lock.pitch;
    args.src_bytes_per_pixel = in.lock.bytes_per_pixel;
    args.src_format = in.lock.format;
  } else {
    if (!coverage) return ERR_LOCKBMAP;
    args.src = coverage.data;
    args.src_pitch = coverage.row_bytes;
    args.src_bytes_per_pixel = 1;
    args.src_format = PIXFMT_PLANE8;
    // The alpha channel itself is the source here, painted in one colour. The key then carries
    // colour and opacity together: pen 0x112233 at opacity 128 becomes 0x80112233.
    args.flags |= QUANT_SINGLE_COLOUR;
    args.key = (static_cast<uint32_t>(src_pen) & 0xFFFFFF) | static_cast<uint32_t>(opacity) << 24;
  }
  // The optional planes are checked once the source is known. A failed alpha lock matters only
  // with an RGB source; the branch for a lone alpha channel has done its own check.
  if ((src_mask != nullptr && !bits) || (src != nullptr && src_alpha != nullptr && !coverage)) return ERR_LOCKBMAP;
  // A lone alpha channel is already args.src, so it gets neither mask nor alpha beside it.
  if (src != nullptr || src_pixels != nullptr) {
    args.mask = bits.data, args.mask_row_bytes = bits.row_bytes;
    if (src != nullptr) args.alpha = coverage.data, args.alpha_row_bytes = coverage.row_bytes;
  }
  if (!clip(sx, sy, dx, dy, width, height, geometry->width, geometry->height, dst_pixels->width, dst_pixels->height))
    return 0;
  // The arguments take the rectangle as clip left it.
  args.sx = sx, args.sy = sy, args.dx = dx, args.dy = dy, args.width = width, args.height = height;
  return gfx_quantize_to_palette(args);
}

}  // namespace

void gfx_mix32(const qvMixJob &job) {
  // Shortcut for unmasked ARGB32 pixels, handed over as whole rows. Pens, masks and other channel
  // orders need the test or conversion per pixel below.
  if (job.src_bytes_per_pixel == 4 && job.src_mask == nullptr && job.format == PIXFMT_ARGB32) {
    gfx_mix_argb32_rows(gfx_at(static_cast<const uint32_t *>(job.src), job.sx, job.sy, job.src_pitch), job.src_pitch,
                        gfx_at(static_cast<uint32_t *>(job.dst), job.dx, job.dy, job.dst_pitch), job.dst_pitch,
                        job.width, job.height, job.opacity);
    return;
  }
  // Filled for pens only; source_reader does not look at it for 4-byte pixels. The palette must
  // then hold 256 entries.
  uint32_t pens[256];
  if (job.src_bytes_per_pixel == 1)
    for (int i = 0; i < 256; ++i) pens[i] = job.palette[i] & 0xFFFFFF;
  const int o = job.opacity;
  const int format = job.format;
  const bool internal = format == PIXFMT_ARGB32;
  mix_loop<uint32_t>(job, source_reader<uint32_t>(job, pens), [&](uint32_t s, uint32_t d) {
    // Pens are ARGB whatever the destination's format, so they must not be split by that format as
    // source pixels are.
    qvRgb8 sc = job.src_bytes_per_pixel == 1 || internal ? gfx_argb_split(s) : gfx_split32(format, s);
    qvRgb8 dc = gfx_split32(format, d);
    return gfx_pack32(format, {mix_channel(sc.r, dc.r, o), mix_channel(sc.g, dc.g, o), mix_channel(sc.b, dc.b, o)});
  });
}

void gfx_mix16(const qvMixJob &job) {
  uint32_t pens[256];
  // Pens are converted to RGB565 once, because the mixing below works in that layout whatever
  // 16-bit format the destination has.
  if (job.src_bytes_per_pixel == 1)
    for (int i = 0; i < 256; ++i) pens[i] = gfx_argb_to_pixel(job.palette[i], PIXFMT_RGB565, false);
  const int o = job.opacity;
  const int format = job.format;
  mix_loop<uint16_t>(job, source_reader<uint16_t>(job, pens), [&](uint32_t s, uint16_t d) {
    uint32_t s565 = job.src_bytes_per_pixel == 1 ? s : gfx_format16_to_rgb565(format, s);
    uint32_t d565 = gfx_format16_to_rgb565(format, d);
    int r = mix_channel(static_cast<int>(s565 >> 11), static_cast<int>(d565 >> 11), o);
    // Green is mixed as its six bits shifted up by two, 0 to 252. Full green over none at opacity
    // 128 gives 252 - 126 = 126; the mask 0xFC below makes that 124, and the shift by 3 puts it
    // back as green 31. Red and blue are mixed as plain five-bit values.
    int g = mix_channel(static_cast<int>((s565 & 0x7E0) >> 3), static_cast<int>((d565 & 0x7E0) >> 3), o);
    int b = mix_channel(static_cast<int>(s565 & 0x1F), static_cast<int>(d565 & 0x1F), o);
    uint32_t v = static_cast<uint32_t>((r & 0x1F) << 11 | (g & 0xFC) << 3 | (b & 0x1F));
    return static_cast<uint16_t>(gfx_rgb565_to_format16(format, v));
  });
}

namespace {

// Palette pixels win when the destination has both kinds; with neither there is nothing to draw
// and the result is 0. The unnamed int is the reserved argument, which has no effect.
int blend_planes(qvBitmap *dst, qvBitmap *dst_pixels, const uint32_t *dst_palette, int dst_depth, qvBitmap *src,
                 qvBitmap *src_mask, qvBitmap *src_alpha, qvBitmap *src_pixels, const uint32_t *src_palette,
                 int src_pen, int dx, int dy, int sx, int sy, int width, int height, int opacity, bool own_palette, int,
                 int dither) {
  if (dst_pixels != nullptr)
    return blend_palette(dst_pixels, dst_palette, dst_depth, src, src_mask, src_alpha, src_pixels, src_palette, src_pen,
                         dx, dy, sx, sy, width, height, opacity, own_palette, dither);
  if (dst == nullptr) return 0;
  return blend_rgb(dst, src, src_mask, src_alpha, src_pixels, src_palette, src_pen, dx, dy, sx, sy, width, height,
                   opacity);
}

}  // namespace

int gfx_blend_image(const qvImage &dst, const qvImage &src, int src_pen, int dx, int dy, int sx, int sy, int width,
                    int height, int opacity, bool own_palette, int reserved, int dither) {
  return blend_planes(dst.rgb, dst.pixels, dst.palette, dst.depth, src.rgb, src.mask, src.alpha, src.pixels,
                      src.palette, src_pen, dx, dy, sx, sy, width, height, opacity, own_palette, reserved, dither);
}
