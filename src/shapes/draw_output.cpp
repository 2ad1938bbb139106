// The current output's planes for the pixel-level drawing paths.
#include "shapes/draw_output.h"

#include <algorithm>

#include "display/pictures/bgpic.h"
#include "display/window/bgpic_select.h"
#include "display/window/display.h"
#include "display/window/display_refresh.h"
#include "gfx/kernels/blit.h"
#include "gfx/kernels/palette_blit.h"
#include "gfx/store/bitmap.h"
#include "gfx/store/clip_region.h"
#include "gfx/store/gfx_formats.h"
#include "gfx/store/gfx_planes.h"
#include "gfx/store/gfx_state.h"
#include "gfx/store/masks.h"
#include "shapes/pen_image.h"

// The record is cleared first and filled step by step, so after a false return the display and
// picture may already be set; read it only on true.
bool draw_find_output(qvDrawOutput *o) {
  *o = qvDrawOutput{};
  qvDisplay *d = disp_globals().current;
  qvBGPic *pic = disp_globals().output;
  if (d == nullptr || pic == nullptr) return false;
  // Sprite moves not yet recomposed are, before anything draws into or
  // reads the display's buffers.
  if (d->sprite_boxes.count != 0) disp_settle_sprite_rects(nullptr, d);
  o->display = d;
  o->picture = pic;
  o->on_display = d->target_type == TARGET_DISPLAY;
  if (o->on_display) {
    // The picture buffer lends either RGB or palette pixels here, not both. Palette and depth come
    // from the output picture, not from the display's buffer.
    o->image.rgb = d->pic.rgb;
    if (o->image.rgb == nullptr) o->image.pixels = d->pic.pixels;
    o->image.palette = pic->palette;
    o->image.depth = pic->depth;
  } else if (d->target_type == TARGET_BITMAP || d->target_type == TARGET_MASK ||
             d->target_type == TARGET_ALPHACHANNEL) {
    o->image = d->target;
    o->hardware = d->target_flag != 0;
  } else {
    return false;
  }
  // The first plane present, in the order RGB, palette pixels, alpha, mask, gives the size for the
  // whole image.
  const qvBitmap *size = o->image.rgb != nullptr      ? o->image.rgb
                         : o->image.pixels != nullptr ? o->image.pixels
                         : o->image.alpha != nullptr  ? o->image.alpha
                                                      : o->image.mask;
  if (size == nullptr) return false;
  o->image.width = size->width;
  o->image.height = size->height;
  o->clip_width = size->width;
  o->clip_height = size->height;
  if (const qvClipRegion *clip = pic->clip; clip != nullptr) {
    // The region is cut to the picture, with 64-bit sums so that x + width cannot overflow. A
    // region at x -10 and 50 wide gives l = 0 and r = 40, so 40 columns. One wholly outside gives
    // a width or height of 0 and the function still returns true, so callers must cope with an
    // empty rectangle.
    const int64_t l = std::max(0, clip->x), t = std::max(0, clip->y);
    const int64_t r = std::min<int64_t>(int64_t{clip->x} + clip->width, size->width);
    const int64_t b = std::min<int64_t>(int64_t{clip->y} + clip->height, size->height);
    o->clip_x = static_cast<int32_t>(l), o->clip_y = static_cast<int32_t>(t);
    o->clip_width = static_cast<int32_t>(std::max<int64_t>(0, r - l));
    o->clip_height = static_cast<int32_t>(std::max<int64_t>(0, b - t));
    if (clip->mask != nullptr) o->shaped = clip;
  }
  return true;
}

bool draw_output_covers(const qvDrawOutput &o, int32_t x, int32_t y) {
  if (x < o.clip_x || y < o.clip_y || int64_t{x} >= int64_t{o.clip_x} + o.clip_width ||
      int64_t{y} >= int64_t{o.clip_y} + o.clip_height)
    return false;
  if (o.shaped == nullptr) return true;
  // The mask is addressed from the region's own corner, not from clip_x, which was cut to the
  // picture: with the region at x -10, image column 0 is mask column 10. Points beyond a smaller
  // mask count as not covered.
  const int32_t mx = x - o.shaped->x, my = y - o.shaped->y;
  if (mx < 0 || my < 0 || mx >= o.shaped->mask->width || my >= o.shaped->mask->height) return false;
  qvScopedPlane bits(o.shaped->mask, false);
  return bits && gfx_mask_bit(bits.data + static_cast<ptrdiff_t>(my) * bits.row_bytes, mx);
}

uint8_t draw_output_pen(const qvDrawOutput &o, int32_t palette_mode, uint32_t draw_pen, uint32_t colour) {
  if (palette_mode == PALETTEMODE_PEN) return static_cast<uint8_t>(draw_pen);
  // The top byte holds the transparency and is masked off before the search. An image without a
  // palette gives pen 0.
  const int32_t pen =
      o.image.palette != nullptr ? draw_pen_for_color(colour & 0xFFFFFF, o.image.palette, o.image.depth) : 0;
  return static_cast<uint8_t>(std::max(pen, 0));
}

void draw_show_display_rect(const qvDrawOutput &o, int32_t x, int32_t y, int32_t width, int32_t height) {
  qvDisplay *d = o.display;
  const bool autoscaled = d->scale_flags.autoscale != 0 && d->scale_width > 0 && d->scale_height > 0;
  qvBitmap *rgb = o.image.rgb, *pens = o.image.pixels;
  if (autoscaled) {
    // The second buffer is brought up to date for this rectangle first, at the same coordinates,
    // because the blit below then reads from it.
    if (rgb != nullptr && d->pic2.rgb != nullptr) bmp_blit(rgb, x, y, d->pic2.rgb, x, y, width, height);
    if (pens != nullptr && d->pic2.pixels != nullptr)
      bmp_blit_plane(pens, x, y, d->pic2.pixels, x, y, width, height, PLANE_COPY, 0);
    rgb = rgb != nullptr ? d->pic2.rgb : nullptr;
    pens = pens != nullptr ? d->pic2.pixels : nullptr;
  }
  gfx_blit_to_display(rgb, x, y, d, x, y, width, height, rgb != nullptr ? nullptr : pens, o.image.palette,
                      GFX_BLIT_WHOLE_WHEN_SCALED);
}
