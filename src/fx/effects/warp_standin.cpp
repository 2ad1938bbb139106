/*
 * Gives effect renderers four small drawing helpers. The composite one builds its picture in a
 * scratch image and hands that to fx_draw_rect; the others work straight on locked planes. Those
 * three hold their locks only until they return, and change nothing if a lock fails.
 */
#include "fx/effects/warp_standin.h"

#include "display/pictures/draw_image.h"
#include "fx/fx_draw.h"
#include "fx/transition.h"
#include "gfx/store/gfx_formats.h"

namespace {

// One draw into the scratch at 0, 0: the scratch is an explicit
// destination, drawn off screen.
void draw_into(qvImage *scratch, const qvImage &from, int32_t sx, int32_t sy, int32_t width, int32_t height,
               int32_t pen) {
  qvDrawImage d{};
  d.src = from;
  d.src_x = sx;
  d.src_y = sy;
  d.dst = *scratch;
  d.width = width;
  d.height = height;
  d.flags = DRAWF_NOCLIPREGION | DRAWF_NOSPRITES | DRAWF_OFFSCREEN;
  d.transparent_pen = pen;
  d.palette_mode = d.pen = d.dither_mode = -1;
  disp_draw_image(d);
}

}  // namespace

void fx_standin_composite_blit(qvTransition *t, const qvImage &source, int32_t sx, int32_t sy, int32_t dx, int32_t dy,
                               int32_t width, int32_t height, uint32_t, qvImage *scratch) {
  if (width <= 0 || height <= 0) return;
  // The palette pointer is borrowed from the old picture and stays in the scratch after the
  // return, so it must not be freed through the scratch.
  scratch->palette = t->old_image.palette;
  // The old picture goes in first, so that gaps in the source show it and not what an earlier call
  // left in the scratch.
  draw_into(scratch, t->old_image, sx, sy, width, height, -1);
  draw_into(scratch, source, sx, sy, width, height, img_pen(source));
  // Read from 0, 0 because draw_into leaves the destination corner at zero: a rectangle taken at
  // (40, 16) still starts at the scratch's corner.
  fx_draw_rect(t, *scratch, 0, 0, dx, dy, width, height, -1);
}

void fx_standin_update_mask_by_pen(qvBitmap *palette_pixels, int32_t pen, qvBitmap *mask, int32_t width, int32_t height,
                                   int32_t mode) {
  qvScopedPlane pens(palette_pixels, false), bits(mask, true);
  if (!pens || !bits) return;
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t *in = gfx_at(pens.data, 0, y, pens.row_bytes);
    uint8_t *out = gfx_at(bits.data, 0, y, bits.row_bytes);
    for (int32_t x = 0; x < width; ++x) {
      // Each mode moves bits one way only, so the rest of the mask survives. With pen 3 and pixels
      // 3 5 3, mode 0 clears bits 0 and 2, while mode 1 sets bit 1.
      if (mode == 0 && in[x] == pen) gfx_mask_clear(out, x);
      if (mode == 1 && in[x] != pen) gfx_mask_set(out, x);
    }
  }
}

void fx_standin_plane_through_mask(qvBitmap *mask, qvBitmap *dest, qvBitmap *source, int32_t width, int32_t height,
                                   int32_t invert) {
  qvScopedPlane bits(mask, false), out(dest, true), in(source, false);
  if (!bits || !out || !in) return;
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t *b = gfx_at(bits.data, 0, y, bits.row_bytes);
    const uint8_t *from = gfx_at(in.data, 0, y, in.row_bytes);
    uint8_t *to = gfx_at(out.data, 0, y, out.row_bytes);
    // Pixels that are not copied are written as 0, so nothing of the old destination row remains
    // within the width.
    for (int32_t x = 0; x < width; ++x) to[x] = gfx_mask_bit(b, x) != (invert != 0) ? from[x] : 0;
  }
}

void fx_standin_roll_map_lines(const qvImage &source, const qvImage &dest, qvWaveJob *roll) {
  qvScopedLock in(img_colour_plane(source), BMP_LOCK_READ), out(img_colour_plane(dest), 0);
  if (!in || !out) return;
  // These pointers hold only while the two locks above do; after the return the job must be filled
  // again before another run.
  roll->src = in.lock.pixels;
  roll->src_pitch = in.lock.pitch;
  roll->src_bytes_per_pixel = source.rgb != nullptr ? in.lock.bytes_per_pixel : 1;
  roll->dst = out.lock.pixels;
  roll->dst_pitch = out.lock.pitch;
  roll->depth = dest.rgb != nullptr ? out.lock.bytes_per_pixel : 1;
  roll->format = dest.rgb != nullptr ? out.lock.format : 14;
  roll->src_palette = source.rgb != nullptr ? nullptr : source.palette;
  roll->transparent_pen = source.rgb != nullptr ? -1 : img_pen(source);
  gfx_wave_rows(*roll);
}
