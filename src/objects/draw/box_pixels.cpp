// The direct box path: shadow, border and body rectangles clipped to the
// output and filled into the display's picture buffer (then shown in the
// window) or into the pixels of a selected picture.
#include "objects/draw/box_pixels.h"

#include <algorithm>

#include "display/bgpic.h"
#include "display/bgpic_select.h"
#include "display/display.h"
#include "display/display_refresh.h"
#include "display/layer_dirty.h"
#include "gfx/bitmap.h"
#include "gfx/blit.h"

namespace {

// Only colour and outline bodies are filled here.
bool body_fits(const qvShapeRequest &r) { return r.fill_type == FILLNONE || r.fill_type == FILLCOLOR; }

// Both corners of a clipped rectangle are inclusive, hence the + 1: x1 = 2 and x2 = 5 is 4 pixels
// wide. An empty rectangle must not get here, as its zeroed corners would fill one pixel.
void fill(qvBitmap *bitmap, const qvClippedRect &c, uint32_t colour) {
  bmp_fill_rect(bitmap, c.x1, c.y1, c.x2 - c.x1 + 1, c.y2 - c.y1 + 1, colour);
}

// The 1-pixel frame without the edges that clipping cut.
void frame(qvBitmap *bitmap, const qvClippedRect &c, uint32_t colour) {
  const int32_t w = c.x2 - c.x1 + 1, h = c.y2 - c.y1 + 1;
  // A cut side is skipped, so a box reaching past the output stays open there instead of getting a
  // line along the output's border.
  if (!c.cut_top) bmp_fill_rect(bitmap, c.x1, c.y1, w, 1, colour);
  if (!c.cut_bottom) bmp_fill_rect(bitmap, c.x1, c.y2, w, 1, colour);
  if (!c.cut_left) bmp_fill_rect(bitmap, c.x1, c.y1, 1, h, colour);
  if (!c.cut_right) bmp_fill_rect(bitmap, c.x2, c.y1, 1, h, colour);
}

void fill_plane(qvBitmap *plane, const qvClippedRect &c, uint8_t value) {
  // When the plane's data cannot be had, it is left as it is and the caller is not told.
  qvScopedPlane p(plane, true);
  if (!p) return;
  for (int32_t y = c.y1; y <= c.y2; ++y)
    std::fill(p.data + static_cast<ptrdiff_t>(y) * p.row_bytes + c.x1,
              p.data + static_cast<ptrdiff_t>(y) * p.row_bytes + c.x2 + 1, value);
}

// Widens the box by `by` on each side and shifts it: by = 1 turns 10x10 at (5, 5) into 12x12 at
// (4, 4). The sums are 64-bit so that extreme coordinates do not wrap before clipping.
qvClippedRect grow(const qvShapeRequest &r, int64_t by, int64_t dx, int64_t dy, int32_t w, int32_t h) {
  return draw_clip_rect_edges(int64_t{r.x} - by + dx, int64_t{r.y} - by + dy, int64_t{r.width} + 2 * by,
                              int64_t{r.height} + 2 * by, 0, 0, w, h);
}

}  // namespace

qvClippedRect draw_clip_rect_edges(int64_t x, int64_t y, int64_t width, int64_t height, int32_t clip_x, int32_t clip_y,
                                   int32_t clip_width, int32_t clip_height) {
  qvClippedRect c{};
  const int64_t x2 = x + width - 1, y2 = y + height - 1;
  const int64_t cx2 = int64_t{clip_x} + clip_width - 1, cy2 = int64_t{clip_y} + clip_height - 1;
  // The flags compare the unclipped edges. With x = -3, width 10 and a clip of 0 to 99, x2 is 6,
  // so cut_left is set and the result runs from 0 to 6.
  c.cut_left = x<clip_x, c.cut_top = y<clip_y, c.cut_right = x2> cx2, c.cut_bottom = y2> cy2;
  const int64_t l = std::max<int64_t>(x, clip_x), t = std::max<int64_t>(y, clip_y);
  const int64_t r = std::min(x2, cx2), b = std::min(y2, cy2);
  // An empty result keeps its corners at zero, which looks like a single pixel, so callers must
  // test `empty` before using them.
  c.empty = width <= 0 || height <= 0 || l > r || t > b;
  if (!c.empty) {
    c.x1 = static_cast<int32_t>(l), c.y1 = static_cast<int32_t>(t);
    c.x2 = static_cast<int32_t>(r), c.y2 = static_cast<int32_t>(b);
  }
  return c;
}

// Each return of 0 comes before the first pixel is written, so 0 means that nothing was changed.
int32_t draw_box_pixels(qvVmState *L, const qvShapeRequest &r, const qvDisplayStyle *style) {
  qvDisplay *d = disp_globals().current;
  qvBGPic *out = disp_globals().output;
  if (d == nullptr || out == nullptr || d->layers_on != 0 || out->clip != nullptr || out->sprites != nullptr) return 0;
  if (style != nullptr && (style->transparency != 0 || gfx_filters_enabled(style->filters))) return 0;
  if (!body_fits(r) || r.fill_transparency != 0) return 0;
  const bool on_display = d->target_type == TARGET_DISPLAY;
  // From here on the display's buffer and a selected picture's pixels are handled alike; the
  // conditions below differ because each has its own companion data that this path does not
  // update.
  qvBitmap *pixels = on_display ? d->pic_rgb : d->target_rgb;
  if (pixels == nullptr) return 0;
  if (on_display) {
    const qvBGPicSet *shown = out->shown;
    if (r.shadow_on != 0 || r.border_on != 0 || d->pic_pixels != nullptr ||
        (shown != nullptr && shown->alpha != nullptr) || d->scale_flags.autoscale != 0 || d->hard_dbuf != 0)
      return 0;
  } else if (d->target_type != TARGET_BITMAP || r.shadow_on != 0 || r.border_on != 0 || d->target_pixels != nullptr ||
             d->target_mask != nullptr || bgpic_select_option() == 2) {
    return 0;
  }
  const qvClippedRect body = grow(r, 0, 0, 0, pixels->width, pixels->height);
  // A box wholly outside the display counts as drawn, since there is nothing to show; for a
  // picture it is reported as 0.
  if (body.empty) return on_display ? BOX_DRAWN : 0;
  if (r.fill_type == FILLNONE) {
    frame(pixels, body, r.color);
  } else {
    fill(pixels, body, r.color);
  }
  if (!on_display) {
    if (d->target_alpha != nullptr) fill_plane(d->target_alpha, body, 255);
    // Only the wrapper of the selected picture is marked as modified; an output that is some other
    // object keeps its flag.
    if (out == d->target_wrapper) out->modified = 1;
  }
  const int32_t w = body.x2 - body.x1 + 1, h = body.y2 - body.y1 + 1;
  // With dbuf_on set the rectangle is only recorded as dirty. Otherwise the display is refreshed
  // at once, after the pixels are in place, and with just the clipped part; a picture needs no
  // refresh.
  if (d->dbuf_on != 0) {
    disp_add_dirty_rect(body.x1, body.y1, w, h);
  } else if (on_display) {
    gfx_refresh_display_rect(L, body.x1, body.y1, d, body.x1, body.y1, w, h);
  }
  return BOX_DRAWN;
}
