// The direct box path: shadow, border and body rectangles clipped to the
// output and filled into the display's picture buffer (then shown in the
// window) or into the planes of a selected output: its RGB pixels, mask,
// alpha channel or palette pixels.
#include "shapes/box_pixels.h"

#include <algorithm>

#include "display/layers/layer_dirty.h"
#include "display/pictures/fill_style.h"
#include "display/pictures/screen_sprite.h"
#include "display/window/bgpic_select.h"
#include "display/window/display.h"
#include "gfx/filters/colour_filters.h"
#include "gfx/kernels/blit.h"
#include "gfx/kernels/gradient.h"
#include "gfx/kernels/palette_blit.h"
#include "gfx/store/bitmap.h"
#include "gfx/store/gfx_planes.h"
#include "gfx/store/gfx_state.h"
#include "gfx/store/masks.h"
#include "quorvanta/error_codes.h"
#include "shapes/draw_output.h"
#include "shapes/pen_image.h"
#include "shapes/shape_fill.h"
#include "shapes/shape_geometry.h"

namespace {

struct Rect {
  int32_t x, y, width, height;
};

// The rectangles a body covers: the whole box, or its 1-pixel frame
// without the edges that clipping cut, every pixel once (the side edges
// leave out the corners of drawn top and bottom edges).
int body_rects(const qvClippedRect &c, bool outline, Rect out[4]) {
  const int32_t w = c.x2 - c.x1 + 1, h = c.y2 - c.y1 + 1;
  if (!outline) {
    out[0] = {c.x1, c.y1, w, h};
    return 1;
  }
  int n = 0;
  if (!c.cut_top) out[n++] = {c.x1, c.y1, w, 1};
  if (!c.cut_bottom && (c.cut_top || h > 1)) out[n++] = {c.x1, c.y2, w, 1};
  const int32_t top = c.y1 + (c.cut_top ? 0 : 1), bottom = c.y2 - (c.cut_bottom ? 0 : 1);
  if (top <= bottom) {
    if (!c.cut_left) out[n++] = {c.x1, top, 1, bottom - top + 1};
    if (!c.cut_right && (c.cut_left || w > 1)) out[n++] = {c.x2, top, 1, bottom - top + 1};
  }
  return n;
}

Rect whole(const qvClippedRect &c) { return {c.x1, c.y1, c.x2 - c.x1 + 1, c.y2 - c.y1 + 1}; }

bool overlaps(const qvClippedRect &c, const qvScreenSprite &s) {
  return c.x1 < int64_t{s.x} + s.width && int64_t{s.x} <= c.x2 && c.y1 < int64_t{s.y} + s.height &&
         int64_t{s.y} <= c.y2;
}

bool overlaps_sprite(const qvBGPic *out, const qvClippedRect &body) {
  for (const qvScreenSprite *s = out->sprites; s != nullptr; s = s->next)
    if (overlaps(body, *s)) return true;
  return false;
}

// One part (shadow, border or body) into every plane of the output.
struct Part {
  Rect rects[4];
  int count;
  uint32_t colour;
  int32_t opacity;  // 255 - transparency of the RGB pixels
  uint8_t alpha;    // the alpha byte beside RGB pixels
  uint32_t pen;     // the part's pen in pen mode
  bool body;
};

int32_t paint_rgb(const qvShapeRequest &r, const qvDrawOutput &o, const Part &p) {
  if (o.image.rgb == nullptr) return 0;
  for (int i = 0; i < p.count; ++i) {
    const Rect &q = p.rects[i];
    if (p.body && r.fill_type == FILLGRADIENT) {
      if (int32_t rc = bmp_fill_gradient(o.image.rgb, q.x, q.y, q.width, q.height, &r.style->gradient)) return rc;
    } else if (p.body && r.fill_type == FILLTEXTURE) {
      qvImage brush{};
      if (int32_t rc = bgpic_brush_image(r.style->texture, &brush)) return rc;
      draw_tile_texture(o.image.rgb, q.x, q.y, q.width, q.height, brush, *r.style);
    } else if (p.opacity >= 255) {
      bmp_fill_rect(o.image.rgb, q.x, q.y, q.width, q.height, p.colour);
    } else if (int32_t rc = gfx_fill_rect(o.image.rgb, q.x, q.y, q.width, q.height, p.colour, p.opacity)) {
      return rc;
    }
  }
  return 0;
}

void paint_planes(const qvShapeRequest &r, const qvDrawOutput &o, const Part &p) {
  const qvGfxState &g = gfx_state();
  const bool with_rgb = o.image.rgb != nullptr;
  const uint8_t intensity = g.alpha_intensity == VANILLACOPY ? 255 : static_cast<uint8_t>(g.alpha_intensity);
  for (int i = 0; i < p.count; ++i) {
    const Rect &q = p.rects[i];
    if (o.image.mask != nullptr)
      bmp_mask_fill_rect(o.image.mask, q.x, q.y, q.width, q.height, with_rgb ? MASKVISIBLE : g.mask_mode);
    if (o.image.alpha != nullptr)
      bmp_fill_plane_rect(o.image.alpha, q.x, q.y, q.width, q.height, with_rgb ? p.alpha : intensity);
    if (o.image.pixels != nullptr)
      bmp_fill_plane_rect(o.image.pixels, q.x, q.y, q.width, q.height,
                          draw_output_pen(o, r.palette_mode, p.pen, p.colour));
  }
}

qvClippedRect clip_box(const qvDrawOutput &o, int64_t x, int64_t y, int64_t width, int64_t height) {
  return draw_clip_rect_edges(x, y, width, height, o.clip_x, o.clip_y, o.clip_width, o.clip_height);
}

// Whether the path takes the output: bodies only on the display (a
// gradient only on a true-colour one), on selected pixels only without
// shadow and border, fills from bitmaps only into RGB pixels.
bool takes_output(const qvShapeRequest &r, const qvDrawOutput &o) {
  const bool effects = r.shadow_on != 0 || r.border_on != 0;
  const bool from_bitmap = r.fill_type == FILLGRADIENT || r.fill_type == FILLTEXTURE;
  if (o.shaped != nullptr) return false;  // the image route draws through the mask
  qvDisplay *d = o.display;
  if (o.on_display) {
    const qvImage *shown = o.picture->shown;
    if (effects || (shown != nullptr && shown->alpha != nullptr) || d->hard_dbuf != 0) return false;
    if (r.fill_type == FILLTEXTURE || r.fill_transparency != 0) return false;
    return r.fill_type != FILLGRADIENT || o.image.rgb != nullptr;
  }
  if (d->target_type == TARGET_BITMAP && (effects || bgpic_select_option() == 2)) return false;
  // A hardware bitmap takes neither fills from bitmaps nor blending.
  if (o.hardware && (from_bitmap || r.fill_transparency != 0)) return false;
  return !from_bitmap || o.image.rgb != nullptr;
}

}  // namespace

qvClippedRect draw_clip_rect_edges(int64_t x, int64_t y, int64_t width, int64_t height, int32_t clip_x, int32_t clip_y,
                                   int32_t clip_width, int32_t clip_height) {
  qvClippedRect c{};
  const int64_t x2 = x + width - 1, y2 = y + height - 1;
  const int64_t cx2 = int64_t{clip_x} + clip_width - 1, cy2 = int64_t{clip_y} + clip_height - 1;
  c.cut_left = x<clip_x, c.cut_top = y<clip_y, c.cut_right = x2> cx2, c.cut_bottom = y2> cy2;
  const int64_t l = std::max<int64_t>(x, clip_x), t = std::max<int64_t>(y, clip_y);
  const int64_t r = std::min(x2, cx2), b = std::min(y2, cy2);
  c.empty = width <= 0 || height <= 0 || l > r || t > b;
  if (!c.empty) {
    c.x1 = static_cast<int32_t>(l), c.y1 = static_cast<int32_t>(t);
    c.x2 = static_cast<int32_t>(r), c.y2 = static_cast<int32_t>(b);
  }
  return c;
}

int32_t draw_box_pixels(qvVmState *, const qvShapeRequest &r, const qvDisplayStyle *style) {
  qvDisplay *d = disp_globals().current;
  qvBGPic *out = disp_globals().output;
  if (d == nullptr || out == nullptr || d->layers_on != 0) return 0;
  if (style != nullptr && (style->transparency != 0 || gfx_filters_enabled(style->filters))) return 0;
  if (r.fill_type < FILLNONE || r.fill_type > FILLTEXTURE) return 0;
  qvDrawOutput o;
  if (!draw_find_output(&o) || !takes_output(r, o)) return 0;
  const qvClippedRect body = clip_box(o, r.x, r.y, r.width, r.height);
  if (body.empty) return o.display ? BOX_DRAWN : 0;
  const bool cut = body.cut_left || body.cut_top || body.cut_right || body.cut_bottom;
  if (overlaps_sprite(out, body) || (r.fill_type == FILLGRADIENT && cut) ||
      (r.fill_type == FILLTEXTURE && (body.cut_left || body.cut_top)))
    return 0;
  if (r.fill_type == FILLTEXTURE) {
    // The brush must be there before anything is drawn.
    qvImage brush{};
    if (int32_t rc = bgpic_brush_image(r.style->texture, &brush)) return rc;
  }
  // The parts in drawing order: shadow, border, body.
  Part parts[3];
  int n = 0;
  qvClippedRect drawn = body;
  auto add_box = [&](const qvClippedRect &c, uint32_t colour, uint32_t pen) {
    if (c.empty) return;
    Part &p = parts[n++];
    p = Part{};
    p.pen = pen;
    p.rects[0] = whole(c);
    p.count = 1;
    p.colour = colour & 0xFFFFFF;
    p.opacity = 255;
    p.alpha = 255;
    drawn.x1 = std::min(drawn.x1, c.x1), drawn.y1 = std::min(drawn.y1, c.y1);
    drawn.x2 = std::max(drawn.x2, c.x2), drawn.y2 = std::max(drawn.y2, c.y2);
  };
  if (r.shadow_on != 0) {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    draw_shadow_margins(r.shadow_size, r.shadow_dir, &left, &top, &right, &bottom);
    add_box(clip_box(o, int64_t{r.x} + right - left, int64_t{r.y} + bottom - top, r.width, r.height), r.shadow_color,
            r.style->shadow_pen);
  }
  if (r.border_on != 0) {
    const int64_t grow = r.border_size;
    add_box(clip_box(o, int64_t{r.x} - grow, int64_t{r.y} - grow, int64_t{r.width} + 2 * grow,
                     int64_t{r.height} + 2 * grow),
            r.border_color, r.style->border_pen);
  }
  Part &p = parts[n++];
  p = Part{};
  p.pen = r.style->draw_pen;
  p.count = body_rects(body, r.fill_type == FILLNONE, p.rects);
  p.colour = r.color & 0xFFFFFF;
  p.body = true;
  // Blended unless an alpha channel takes the transparency.
  p.opacity = o.image.alpha != nullptr ? 255 : 255 - std::clamp(r.fill_transparency, 0, 255);
  p.alpha = static_cast<uint8_t>(255 - std::clamp(r.fill_transparency, 0, 255));
  // Pens must fit the output's depth before anything is drawn.
  if (o.image.pixels != nullptr && r.palette_mode == PALETTEMODE_PEN) {
    const uint32_t pens = o.image.depth >= 0 && o.image.depth < 9 ? 1u << o.image.depth : 256u;
    for (int i = 0; i < n; ++i)
      if (parts[i].pen >= pens) return ERR_PENRANGE;
  }
  for (int i = 0; i < n; ++i) {
    if (int32_t rc = paint_rgb(r, o, parts[i])) return rc;
    paint_planes(r, o, parts[i]);
  }
  if (!o.display && out == d->target_wrapper) out->modified = 1;
  const Rect box = whole(drawn);
  if (d->dbuf_on != 0) {
    disp_add_dirty_rect(box.x, box.y, box.width, box.height);
  } else if (o.display) {
    draw_show_display_rect(o, box.x, box.y, box.width, box.height);
  }
  return BOX_DRAWN;
}
