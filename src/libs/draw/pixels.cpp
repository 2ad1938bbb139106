// Plot, ReadPixel and Cls on every kind of output.
#include "libs/draw/pixels.h"

#include <algorithm>

#include "display/display_services.h"
#include "display/layers/layer_dirty.h"
#include "display/pictures/bgpic.h"
#include "display/window/bgpic_select.h"
#include "display/window/display.h"
#include "display/window/display_object.h"
#include "gfx/kernels/blit.h"
#include "gfx/kernels/geometry.h"
#include "gfx/kernels/palette_blit.h"
#include "gfx/store/bitmap.h"
#include "gfx/store/gfx_formats.h"
#include "gfx/store/gfx_planes.h"
#include "gfx/store/gfx_state.h"
#include "gfx/store/masks.h"
#include "quorvanta/error_codes.h"
#include "shapes/draw_output.h"
#include "shapes/pen_image.h"
#include "shapes/shape_image.h"

namespace {

// 255 for VANILLACOPY, which writes the colour's own opacity where one is
// given.
uint8_t intensity_or(uint8_t opacity) {
  const int32_t intensity = gfx_state().alpha_intensity;
  return intensity == VANILLACOPY ? opacity : static_cast<uint8_t>(intensity);
}

// The caller must have checked the point against the plane, as no bounds are tested here. A plane
// that cannot be locked reads as 0, which callers can't tell from a stored 0.
uint8_t read_plane(qvBitmap *plane, int32_t x, int32_t y) {
  qvScopedPlane p(plane, false);
  return p ? p.data[static_cast<ptrdiff_t>(y) * p.row_bytes + x] : 0;
}

void write_plane(qvBitmap *plane, int32_t x, int32_t y, uint8_t value) {
  bmp_fill_plane_rect(plane, x, y, 1, 1, value);
}

// below + (255 - t) x (colour - below) / 256 per channel.
uint32_t mix(uint32_t below, uint32_t colour, int32_t transparency) {
  uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    // The channels are widened to signed values because colour - below may be negative. With below
    // 200, colour 100 and transparency 155 the step is 100 x -100 / 256 = -39, giving 161.
    const int32_t b = static_cast<int32_t>((below >> shift) & 0xFF), c = static_cast<int32_t>((colour >> shift) & 0xFF);
    out |= static_cast<uint32_t>(b + (255 - transparency) * (c - b) / 256) << shift;
  }
  return out;
}

// Keeps the bookkeeping after direct writes to the planes: the rectangle becomes dirty only while
// the display double-buffers, and the picture counts as modified only when it is the display's
// target wrapper and not the display itself.
void mark_drawn(const qvDrawOutput &o, int32_t x, int32_t y, int32_t width, int32_t height) {
  if (o.display->dbuf_on != 0) disp_add_dirty_rect(x, y, width, height);
  if (!o.on_display && o.picture == o.display->target_wrapper) o.picture->modified = 1;
}

}  // namespace

// The point takes one of two routes. On a display with RGB pixels and no video over the point it
// goes through a 1x1 shape image; otherwise the planes the output has are written one by one, then
// shown if needed and marked.
int32_t draw_plot(qvVmState *L, int32_t x, int32_t y, uint32_t colour, int32_t palette_mode, uint32_t draw_pen) {
  qvDisplay *d = disp_globals().current;
  if (d != nullptr && d->layers_on != 0) return ERR_LAYERSUPPORT2;
  // The target is prepared before the output is looked up, so its error is returned before any
  // plane is touched.
  if (int32_t rc = gfx_prepare_target()) return rc;
  x = gfx_resolve_x(x, 1, 0, 0);
  y = gfx_resolve_y(y, 1, 0, 0);
  qvDrawOutput o;
  if (!draw_find_output(&o) || !draw_output_covers(o, x, y)) return 0;
  int32_t transparency = static_cast<int32_t>(colour >> 24);
  // Pens cannot be partly transparent, so the top byte is dropped and the blending further down
  // stays off.
  if (draw_target_uses_pens(d, o.picture, palette_mode)) transparency = 0;
  // The transparency has been taken out by now: 0x80FF0000 leaves the colour 0xFF0000 with
  // transparency 128, which becomes opacity 127.
  colour &= 0xFFFFFF;
  // A video playing straight on the display keeps its pixel in the window:
  // the point goes into the picture's buffer only.
  const bool covered = o.on_display && disp_services()->media.video_covers(d, x, y);
  if (o.on_display && o.image.rgb != nullptr && !covered) {
    // The draw-picture routine keeps sprites on top and shows the point.
    qvShapeImage image;
    // The opacity travels in the image's alpha plane, so the colour is stored unblended here.
    if (int32_t rc = draw_make_shape_image(1, 1, true, &image)) return rc;
    bmp_fill_rect(image.image.rgb, 0, 0, 1, 1, colour);
    write_plane(image.image.alpha, 0, 0, static_cast<uint8_t>(255 - transparency));
    draw_show_shape_image(L, image.image, image.colour, x, y);
    return 0;
  }
  const auto opacity = static_cast<uint8_t>(255 - transparency);
  if (o.image.rgb != nullptr) {
    // Blended by the transparency unless an alpha channel carries it.
    const bool blend = o.image.alpha == nullptr && transparency != 0;
    // The old pixel is read as an argument of the fill, hence before it is overwritten. With an
    // alpha channel the plain colour is stored and the opacity goes to that channel instead.
    bmp_fill_rect(o.image.rgb, x, y, 1, 1,
                  blend ? mix(bmp_read_pixel(o.image.rgb, x, y, false), colour, transparency) : colour);
  }
  if (o.image.mask != nullptr)
    bmp_mask_fill_rect(o.image.mask, x, y, 1, 1, o.image.rgb != nullptr ? MASKVISIBLE : gfx_state().mask_mode);
  // A palette pixel is blended as a colour: the old pen is looked up in the palette, mixed with
  // the new colour, and the result is turned back into a pen. Without a palette the colour is used
  // unmixed.
  if (o.image.pixels != nullptr) {
    uint32_t shown = colour;
    if (transparency != 0 && o.image.palette != nullptr)
      shown = mix(o.image.palette[read_plane(o.image.pixels, x, y)], colour, transparency);
    write_plane(o.image.pixels, x, y, draw_output_pen(o, palette_mode, draw_pen, shown));
  }
  if (o.image.alpha != nullptr)
    write_plane(o.image.alpha, x, y, o.image.rgb != nullptr ? opacity : intensity_or(opacity));
  // Reached on the display only without RGB pixels or under a video; in the second case the buffer
  // is changed but nothing is shown.
  if (o.on_display && !covered) draw_show_display_rect(o, x, y, 1, 1);
  mark_drawn(o, x, y, 1, 1);
  return 0;
}

int32_t draw_read_pixel(int32_t x, int32_t y, uint32_t *value) {
  *value = 0;
  qvDisplay *d = disp_globals().current;
  qvBGPic *pic = disp_globals().output;
  // Without a display or an output the call succeeds and the value stays 0.
  if (d == nullptr || pic == nullptr) return 0;
  x = gfx_resolve_x(x, 1, 0, 0);
  y = gfx_resolve_y(y, 1, 0, 0);
  qvDrawOutput o;
  if (d->target_type == TARGET_PICTURE || !draw_find_output(&o)) {
    // A picture selected for layers, or an output without planes yet:
    // the picture's own pixels.
    const qvImage *set = pic->base;
    // These bounds are the picture's own size, since there is no draw output here to test the
    // point against.
    if (set == nullptr || x < 0 || y < 0 || x >= set->width || y >= set->height) return ERR_PIXELRANGE;
    // With no planes to read, a mask counts as visible (1) and an alpha channel as opaque (255).
    if (d->target_type == TARGET_MASK) {
      *value = 1;
    } else if (d->target_type == TARGET_ALPHACHANNEL) {
      *value = 255;
    } else if (set->rgb != nullptr) {
      *value = bmp_read_pixel(set->rgb, x, y, false) & 0xFFFFFF;
    } else if (set->pixels != nullptr && pic->palette != nullptr) {
      *value = pic->palette[read_plane(set->pixels, x, y)] & 0xFFFFFF;
    }
    return 0;
  }
  if (!draw_output_covers(o, x, y)) return ERR_PIXELRANGE;
  switch (d->target_type) {
    case TARGET_MASK:
      // A hardware bitmap is refused for masks, alpha channels and bitmaps; the display target
      // does not come through these checks.
      if (o.hardware) return ERR_WRONGUSAGE;
      if (o.image.mask == nullptr) {
        *value = 1;
      } else {
        qvScopedPlane bits(o.image.mask, false);
        // Unlike read_plane, a failed lock is reported here, so it cannot pass for an invisible
        // pixel.
        if (!bits) return ERR_LOCKBMAP;
        *value = gfx_mask_bit(bits.data + static_cast<ptrdiff_t>(y) * bits.row_bytes, x) ? 1 : 0;
      }
      return 0;
    case TARGET_ALPHACHANNEL:
      if (o.hardware) return ERR_WRONGUSAGE;
      *value = o.image.alpha != nullptr    ? read_plane(o.image.alpha, x, y)
               : o.image.pixels != nullptr ? read_plane(o.image.pixels, x, y)
                                           : 255;
      return 0;
    case TARGET_BITMAP:
      if (o.image.rgb == nullptr || o.hardware) return ERR_WRONGUSAGE;
      break;
    default:
      break;
  }
  // RGB pixels take precedence over palette ones, and the top byte is cut off. An output with
  // neither leaves the value at 0.
  if (o.image.rgb != nullptr) {
    *value = bmp_read_pixel(o.image.rgb, x, y, false) & 0xFFFFFF;
  } else if (o.image.pixels != nullptr && o.image.palette != nullptr) {
    *value = o.image.palette[read_plane(o.image.pixels, x, y)] & 0xFFFFFF;
  }
  return 0;
}

int32_t draw_clear_target(qvVmState *, uint32_t colour, int32_t palette_mode, uint32_t draw_pen) {
  if (int32_t rc = gfx_prepare_target()) return rc;
  qvDrawOutput o;
  // An output on the display is left alone and still reports success; draw_cmd_cls clears the
  // display by its own path.
  if (!draw_find_output(&o) || o.on_display) return 0;
  // The size comes from the first plane found, and the fills below use it for the others too. At
  // least one plane must exist, as the pointer is read without a test.
  const qvBitmap *size = o.image.rgb != nullptr      ? o.image.rgb
                         : o.image.pixels != nullptr ? o.image.pixels
                         : o.image.alpha != nullptr  ? o.image.alpha
                                                     : o.image.mask;
  const int32_t w = size->width, h = size->height;
  if (o.image.rgb != nullptr) bmp_fill_rect(o.image.rgb, 0, 0, w, h, colour & 0xFFFFFF);
  if (o.image.alpha != nullptr)
    bmp_fill_plane_rect(o.image.alpha, 0, 0, w, h, o.image.rgb != nullptr ? 255 : intensity_or(255));
  if (o.image.pixels != nullptr)
    bmp_fill_plane_rect(o.image.pixels, 0, 0, w, h, draw_output_pen(o, palette_mode, draw_pen, colour));
  if (o.image.mask != nullptr)
    bmp_mask_fill_rect(o.image.mask, 0, 0, w, h, o.image.rgb != nullptr ? MASKVISIBLE : gfx_state().mask_mode);
  mark_drawn(o, 0, 0, w, h);
  return 0;
}
