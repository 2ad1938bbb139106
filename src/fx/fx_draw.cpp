#include "fx/fx_draw.h"

#include <algorithm>
#include <vector>

#include "display/layers/layer.h"
#include "display/pictures/bgpic.h"
#include "display/window/display.h"
#include "display/window/display_refresh.h"
#include "display/window/display_route.h"
#include "display/window/draw_image.h"
#include "fx/cover_lines.h"
#include "fx/fx_alloc.h"
#include "fx/layer_work.h"
#include "fx/transition.h"
#include "gfx/kernels/blit.h"
#include "gfx/store/adapter_view.h"
#include "gfx/store/bitmap.h"
#include "gfx/store/masks.h"
#include "palette/palette.h"
#include "quorvanta/error_codes.h"

#include <cstdlib>

namespace {

qvFxRectHook rect_hook;
// The straight path turned off (every rectangle through the first buffer,
// as before it), by the environment switch the tests use to compare both.
bool direct_off() {
  const char *off = std::getenv("QV_FX_NO_DIRECT");
  return off != nullptr && off[0] != '\0';
}

// The scaled copies of the picture-moving effects, made into one image
// kept from frame to frame (a fresh image a copy would be cleared and
// faulted in anew every frame): its colour plane, of the kind of the last
// picture scaled, at least as large as any copy since it was made.
qvImage scratch;

int32_t reserve_scratch(int32_t width, int32_t height, bool palette) {
  const bool fits = palette ? scratch.pixels != nullptr : scratch.rgb != nullptr;
  if (fits && scratch.width >= width && scratch.height >= height) return 0;
  if (fits) {
    width = std::max(width, scratch.width);
    height = std::max(height, scratch.height);
  }
  img_free(&scratch);
  if (palette)
    scratch.pixels = bmp_alloc_palette(width, height, 1);
  else
    scratch.rgb = bmp_alloc_rgb(width, height, 0, nullptr);
  if (scratch.rgb == nullptr && scratch.pixels == nullptr) return palette ? ERR_ALLOCCHUNKY : ERR_BITMAP;
  scratch.width = width;
  scratch.height = height;
  scratch.depth = palette ? 8 : 24;
  return 0;
}

// What the frames of a synchronous picture run have shown of its image in
// the window, so that its end need not show the whole picture again when
// they showed all of it: the covered runs of its rows and of its columns
// (fx/cover_lines.h). The union is exact, so a line is covered only when
// it is; a run of rectangles that covers lines from the middle out is
// simply never found whole.
//
// While it counts, the rectangles go from the image straight into the
// window (`direct`), and the first buffer, which the run's end replaces
// with the picture anyway, is left as it was: `behind` lists the
// rectangles it lacks. Before anything else draws into it, and when
// anything else has shown the window since the last rectangle (an
// exposure redrawn from the buffer), the buffer takes them (catch_up).
struct Rect {
  int32_t x, y, width, height;
};
struct Cover {
  const qvTransition *t = nullptr;
  qvDisplay *display = nullptr;
  qvCoverLines rows, columns;
  bool direct = false;
  std::vector<Rect> behind;
  const qvBitmap *buffer = nullptr;  // the first buffer they are missing from
  uint64_t presents = 0;             // the display's count after the last direct rectangle
};
Cover cover;

// The first buffer takes the rectangles the window got straight from the
// image, as the draw-picture routine would have copied them.
// A display closed, or a buffer replaced, during the run needs nothing.
void catch_up(void) {
  const qvTransition *t = cover.t;
  if (t != nullptr && !cover.behind.empty()) {
    for (qvDisplay &d : disp_globals().list) {
      if (&d != cover.display || d.pic.rgb != cover.buffer) continue;
      for (const Rect &r : cover.behind) bmp_blit(t->image.rgb, r.x, r.y, d.pic.rgb, r.x, r.y, r.width, r.height);
    }
  }
  cover.behind.clear();
}

// Whether the run still draws the image straight into the first buffer
// and the window as fx_cover_begin found it; else the count ends, with the
// first buffer brought up to date.
bool still_covering(const qvTransition *t) {
  if (cover.t != t) return false;
  const qvDisplayGlobals &g = disp_globals();
  const qvDisplay *d = cover.display;
  if (g.current == d && g.output == d->bgpic && g.output->clip == nullptr && g.output->sprites == nullptr &&
      d->layers_on == 0 && d->target_type == DISPLAY_TYPE)
    return true;
  catch_up();
  cover.t = nullptr;
  return false;
}

// The window shows the rectangle of the image at its own place.
void cover_rect(int32_t x, int32_t y, int32_t width, int32_t height) {
  const int32_t x0 = std::max(x, 0), y0 = std::max(y, 0);
  const int32_t x1 = std::min(x + width, cover.rows.length), y1 = std::min(y + height, cover.rows.count);
  if (x0 >= x1 || y0 >= y1) return;
  fx_cover_lines_add(cover.rows, y0, y1, x0, x1);
  fx_cover_lines_add(cover.columns, x0, x1, y0, y1);
}

// Whether a direct rectangle may go out now: the run draws straight, and
// nothing has shown the window since the last one; when something has, it
// was shown from a buffer behind it, so the buffer is brought up to date
// and the whole window shown from it again.
bool direct_ready(const qvTransition *t) {
  if (!cover.direct || !still_covering(t)) return false;
  qvDisplay *d = cover.display;
  if (d->presents != cover.presents && !cover.behind.empty()) {
    catch_up();
    gfx_refresh_display(t->vm, d, 0);
  }
  cover.presents = d->presents;
  return d->refresh_mode == 0;
}

// The rectangle (sx, sy, width, height) of the image put straight into the
// window at its place, cut as the draw-picture routine cuts it, and listed
// for the first buffer.
void show_direct(const qvTransition *t, int32_t sx, int32_t sy, int32_t width, int32_t height) {
  const qvImage &image = t->image;
  if (sx < 0 || sy < 0) return;
  width = std::min(width, image.width - sx);
  height = std::min(height, image.height - sy);
  if (width <= 0 || height <= 0) return;
  qvDisplay *d = cover.display;
  gfx_blit_to_display(image.rgb, sx, sy, d, sx, sy, width, height, nullptr, d->bgpic->palette,
                      GFX_BLIT_WHOLE_WHEN_SCALED);
  cover.presents = d->presents;
  cover.behind.push_back(Rect{sx, sy, width, height});
  cover_rect(sx, sy, width, height);
}

// Any other draw of the run may show something else over what the
// rectangles showed; it draws into a first buffer brought up to date.
void spoil_cover(const qvTransition *t) {
  if (cover.t != t) return;
  catch_up();
  cover.t = nullptr;
}

// A draw-picture request for the rectangle (sx, sy, width, height) of
// `picture` to (x, y) of `dst`, `pen` its transparent pen.
qvDrawImage draw_request(const qvImage &picture, int32_t sx, int32_t sy, int32_t width, int32_t height,
                         const qvImage &dst, int32_t x, int32_t y, int32_t pen) {
  qvDrawImage d{};
  d.src = picture;
  d.src_x = sx;
  d.src_y = sy;
  d.dst = dst;
  d.x = x;
  d.y = y;
  d.width = width;
  d.height = height;
  d.transparent_pen = pen;
  d.palette_mode = -1;
  d.pen = -1;
  d.dither_mode = -1;
  return d;
}

// The one place the transitions hand a rectangle to the draw-picture
// routine: the rectangle (sx, sy, width, height) of `picture` to (x, y) of
// the shown picture (or of the record's target).
void draw_direct(qvTransition *t, const qvImage &picture, int32_t sx, int32_t sy, int32_t width, int32_t height,
                 int32_t x, int32_t y, int32_t pen) {
  qvDrawImage d = draw_request(picture, sx, sy, width, height,
                               t->target_bitmap != nullptr ? *t->target_bitmap : qvImage{}, x, y, pen);
  d.dst.width = t->display_width;
  d.dst.height = t->display_height;
  d.flags = t->draw_flags;
  const qvBGPic *shown = disp_globals().output;
  d.clip = shown != nullptr ? shown->clip : nullptr;
  disp_draw_image(d);
}

}  // namespace

void fx_draw_rect(qvTransition *t, const qvImage &image, int32_t sx, int32_t sy, int32_t x, int32_t y, int32_t width,
                  int32_t height, int32_t pen) {
  spoil_cover(t);
  draw_direct(t, image, sx, sy, width, height, x, y, pen);
}

void fx_set_rect_hook(qvFxRectHook hook) { rect_hook = hook; }

void fx_begin_frame(qvTransition *t) {
  if (t->layer == nullptr) return;
  t->layer->hidden = 0;
  t->layer->deferred = 0;
}

void fx_copy_rect(qvTransition *t, int32_t sx, int32_t sy, int32_t width, int32_t height) {
  if (rect_hook != nullptr) rect_hook(t, sx, sy, width, height);
  if (width <= 0 || height <= 0) return;
  if (t->layer_mode != 0 && t->layer != nullptr) {
    fx_layer_blit(t->image, sx, sy, fx_work_set(t), sx, sy, width, height, t, fx_copy_mode(t));
    return;
  }
  if (direct_ready(t)) {
    show_direct(t, sx, sy, width, height);
    return;
  }
  draw_direct(t, t->image, sx, sy, width, height, t->x + sx, t->y + sy, img_pen(t->image));
  // What the routine draws from a place left of or above the image is
  // nothing.
  if (still_covering(t) && sx >= 0 && sy >= 0) cover_rect(sx, sy, width, height);
}

void fx_draw_image(qvTransition *t, const qvImage &src, int32_t sx, int32_t sy, int32_t width, int32_t height,
                   int32_t dx, int32_t dy) {
  spoil_cover(t);
  if (width <= 0 || height <= 0 || img_is_empty(src)) return;
  draw_direct(t, src, sx, sy, width, height, t->x + dx, t->y + dy, img_pen(src));
}

void fx_draw_picture(qvTransition *t, const qvImage &picture, int32_t sx, int32_t sy, int32_t width, int32_t height,
                     int32_t dx, int32_t dy, int32_t mode) {
  spoil_cover(t);
  // A place left of or above the area moves the source start instead.
  if (dx < 0) {
    sx -= dx;
    width += dx;
    dx = 0;
  }
  if (dy < 0) {
    sy -= dy;
    height += dy;
    dy = 0;
  }
  if (width <= 0 || height <= 0 || img_is_empty(picture)) return;
  if (t->layer_mode != 0 && t->layer != nullptr) {
    // Whole pictures are opaque: their mask, alpha and pen play no part.
    qvImage colours = picture;
    colours.mask = colours.alpha = nullptr;
    img_set_pen(&colours, -1);
    const qvImage &work = fx_work_set(t);
    // A picture of the other kind than the work set (an RGB old picture
    // beside a palette layer) has no pixels to give it.
    if ((colours.pixels != nullptr) != (work.pixels != nullptr)) return;
    fx_layer_blit(colours, sx, sy, fx_work_set(t), dx, dy, width, height, t, static_cast<uint32_t>(mode));
    return;
  }
  draw_direct(t, picture, sx, sy, width, height, dx, dy, -1);
}

int32_t fx_draw_scaled(qvTransition *t, const qvImage &picture, int32_t sx, int32_t sy, int32_t width, int32_t height,
                       int32_t new_width, int32_t new_height, int32_t dx, int32_t dy, int32_t mode) {
  if (new_width <= 0 || new_height <= 0 || img_is_empty(picture)) return 0;
  // The scaling is the allocation the seam stands for, made or not.
  const bool palette = picture.pixels != nullptr;
  if (!fx_alloc_admit()) return palette ? ERR_ALLOCCHUNKY : ERR_BITMAP;
  if (int32_t rc = reserve_scratch(new_width, new_height, palette)) return rc;
  if (int32_t rc = img_scale_into(picture, sx, sy, width, height, scratch, new_width, new_height, false, nullptr))
    return rc;
  qvImage scaled = scratch;
  scaled.palette = picture.palette;
  scaled.owns_palette = false;
  scaled.depth = picture.depth;
  fx_draw_picture(t, scaled, 0, 0, new_width, new_height, dx, dy, mode);
  return 0;
}

void fx_free_draw_scratch(void) { img_free(&scratch); }

int32_t fx_end_frame_whole(qvTransition *t) {
  if (t->layer_mode == 0 || t->layer == nullptr) return fx_end_frame(t);
  int32_t rc = 0;
  // Through the back buffer: a scaled display shows it only from there.
  if (t->silent == 0)
    rc = fx_layer_present(t, fx_work_set(t), 0, 0, t->x, t->y, t->image.width, t->image.height, FXBLIT_BACK_BUFFER);
  ++t->frame;
  return rc;
}

void fx_cover_begin(qvTransition *t) {
  fx_cover_drop();
  const qvDisplayGlobals &g = disp_globals();
  qvDisplay *d = g.current;
  const qvImage &image = t->image;
  if (d == nullptr || g.output == nullptr || g.output != d->bgpic || t->kind != FXKIND_BGPIC || t->async != 0 ||
      t->layer_mode != 0 || t->silent != 0 || t->target_bitmap != nullptr || t->draw_flags != DRAWF_BACKGROUND ||
      t->x != 0 || t->y != 0 || image.rgb == nullptr || image.mask != nullptr || image.alpha != nullptr ||
      img_pen(image) >= 0 || image.width != t->display_width || image.height != t->display_height || image.width <= 0 ||
      image.height <= 0 || d->pic.rgb == nullptr || d->hard_dbuf != 0)
    return;
  cover.t = t;
  cover.display = d;
  fx_cover_lines_reset(cover.rows, image.height, image.width);
  fx_cover_lines_reset(cover.columns, image.width, image.height);
  // Straight into the window only where the draw-picture routine would copy
  // the rectangle as it is into the first buffer and show that: no adapter,
  // no selected planes beside the display's, the buffer at the image's size.
  cover.direct = gfx_adapter() == nullptr && d->target.mask == nullptr && d->target.alpha == nullptr &&
                 d->target.pixels == nullptr && d->pic.pixels == nullptr && d->pic.width == image.width &&
                 d->pic.height == image.height && !direct_off();
  cover.buffer = d->pic.rgb;
  cover.presents = d->presents;
}

bool fx_cover_whole(const qvTransition *t) {
  // Something else showed the window from a buffer behind it after the
  // last rectangle: what it showed is not known.
  if (cover.t == t && !cover.behind.empty() && cover.display->presents != cover.presents) return false;
  return cover.t == t && (cover.rows.open == 0 || cover.columns.open == 0);
}

bool fx_cover_behind(const qvTransition *t) { return cover.t == t && !cover.behind.empty(); }

void fx_cover_end(void) {
  catch_up();
  fx_cover_drop();
}

void fx_cover_drop(void) {
  cover.t = nullptr;
  cover.direct = false;
  cover.behind.clear();
}

void fx_cover_spoil(const qvTransition *t) { spoil_cover(t); }

int32_t fx_fill_pen(const qvImage &picture, uint32_t colour) {
  if (!img_is_palette(picture) || picture.palette == nullptr) return 0;
  return pal_nearest_pen(colour, picture.palette, picture.depth);
}

int32_t fx_blit_mode(const qvTransition *t) {
  return t->state == 2 || t->silent != 0 || t->back_buffer_only != 0 ? 8 : 0;
}

uint32_t fx_copy_mode(const qvTransition *t) {
  uint32_t mode = t->reverse != 0 ? uint32_t{FXBLIT_COVERAGE} : 0u;
  if (t->silent != 0 || t->layer_effects != 0 || t->back_buffer_only != 0) mode |= FXBLIT_NO_PRESENT;
  return mode;
}

int32_t fx_end_frame(qvTransition *t) {
  int32_t rc = 0;
  qvDisplay *display = disp_globals().current;
  const bool layer_mode = t->layer_mode != 0 && t->layer != nullptr;
  if (t->silent == 0 && display != nullptr && layer_mode) {
    if (t->layer_effects != 0 || t->back_buffer_only != 0) {
      rc = fx_layer_present(t, fx_work_set(t), 0, 0, t->x, t->y, t->image.width, t->image.height, FXBLIT_BACK_BUFFER);
    } else if (t->present_full != 0 && display->bgpic != nullptr) {
      rc = gfx_blit_to_display(display->pic2.rgb, 0, 0, display, 0, 0, t->display_width, t->display_height,
                               display->pic2.pixels, display->bgpic->palette, GFX_BLIT_WHOLE_WHEN_SCALED);
    }
  } else if (t->silent == 0 && display != nullptr && t->target_bitmap == nullptr) {
    if (t->back_buffer_only != 0 && t->present_full == 0) {
      rc = gfx_refresh_display_rect(t->vm, t->x, t->y, display, t->x, t->y, t->image.width, t->image.height);
    } else if (t->present_full != 0) {
      const uint32_t *palette = display->bgpic != nullptr ? display->bgpic->shown->palette : nullptr;
      rc = gfx_blit_to_display(display->back.rgb, 0, 0, display, 0, 0, t->display_width, t->display_height,
                               display->back.pixels, palette, 0);
    }
  }
  ++t->frame;
  return rc;
}

void fx_compose(const qvImage &src, int32_t sx, int32_t sy, int32_t width, int32_t height, const qvImage &to,
                int32_t dx, int32_t dy) {
  if (width <= 0 || height <= 0 || img_is_empty(src) || img_is_empty(to)) return;
  qvDrawImage d = draw_request(src, sx, sy, width, height, to, dx, dy, img_pen(src));
  d.flags = DRAWF_NOCLIPREGION | DRAWF_NOSPRITES | DRAWF_OFFSCREEN;
  disp_draw_image(d);
}
