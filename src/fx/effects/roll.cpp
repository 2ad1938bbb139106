#include "fx/effects/effects.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "display/window/display.h"
#include "fx/effects/renderer_block.h"
#include "fx/effects/shape_wipe.h"
#include "fx/effects/warp_blend.h"
#include "fx/layer_work.h"

namespace {

struct Roll {
  qvImage curl;     // the lines on the roll: RGB or palette pixels, with a mask or alpha channel
  qvImage scratch;  // composition of transparent images over the old picture
  qvWaveJob map;    // owns its angle table
  int32_t pos;      // the line at the roll's leading edge
  int32_t prev_first;
  int32_t limit;
  int32_t flat_end;  // the flat image is drawn up to here
};

constexpr int32_t kRollLeft = 85, kWallpaperTop = 86, kWallpaperLeft = 87;

bool columns(const qvTransition *t) { return t->effect == kRollLeft || t->effect == kWallpaperLeft; }
int32_t extent(const qvTransition *t) { return columns(t) ? t->image.width : t->image.height; }

bool see_through(const qvImage &image) {
  return image.mask != nullptr || image.alpha != nullptr || (image.pixels != nullptr && img_pen(image) >= 0);
}

int32_t step_of(int32_t speed) {
  switch (speed) {
    case FX_FASTSPEED:
      return 5;
    case FX_NORMALSPEED:
      return 2;
    case FX_SLOWSPEED:
      return 1;
    default:
      return std::clamp(speed / 5, 1, 8);
  }
}

int32_t start(qvTransition *t) {
  const qvDisplay *display = disp_globals().current;
  const bool pens = (t->image.rgb == nullptr && display != nullptr && img_is_palette(display->pic)) ||
                    (t->image.pixels != nullptr && t->layer_mode != 0);
  Roll *r = nullptr;
  if (int32_t rc = fx_new_block(t, &r)) return rc;
  const int32_t size = extent(t), width = t->image.width, height = t->image.height;
  const bool wallpaper = t->effect == kWallpaperTop || t->effect == kWallpaperLeft;
  const int32_t lines = std::max(wallpaper ? size / 2 : size / 12, 20);
  t->step = step_of(t->step);
  for (qvImage *image : {&r->curl, &r->scratch}) {
    qvBitmap *plane = nullptr;
    if (int32_t rc = fx_alloc_rgb_or_palette(width, height, pens, &plane)) return rc;
    (pens ? image->pixels : image->rgb) = plane;
    image->width = width;
    image->height = height;
    image->depth = pens ? t->image.depth : 24;
    image->palette = t->image.palette;
  }
  if (t->image.mask != nullptr || (t->image.pixels != nullptr && img_pen(t->image) >= 0)) {
    r->curl.mask = fx_alloc_mask(r->curl.rgb, width, height);
    if (r->curl.mask == nullptr) return ERR_ALLOCMASK;
  }
  if (t->image.alpha != nullptr) {
    r->curl.alpha = fx_alloc_alpha(width, height);
    if (r->curl.alpha == nullptr) return ERR_ALLOCALPHA;
  }
  r->prev_first = WAVE_NO_LINE;
  r->limit = size + t->step;
  if (t->reverse != 0) {
    r->pos = size;
    r->prev_first = size - 1;
  }
  auto *angles = static_cast<double *>(fx_alloc(sizeof(double) * lines));
  if (angles == nullptr) return ERR_MEM;
  // asin of values falling from 1 by 2 / N each, by repeated subtraction:
  // the angles fall from pi towards 0.
  double v = 1.0;
  for (int32_t i = 0; i < lines; ++i, v -= 2.0 / lines) angles[i] = std::asin(v) + 1.5707963267948966;
  r->map.offsets = angles;
  r->map.width = width;
  r->map.height = height;
  r->map.line_count = lines;
  r->map.columns = columns(t) ? 1 : 0;
  t->frames = fx_frame_count(size, t->step, 1);
  return 0;
}

// The rectangle across the image of lines [first, first + n).
struct Lines {
  int32_t x, y, w, h;
};
Lines lines_rect(const qvTransition *t, int32_t first, int32_t n) {
  const bool across = columns(t);
  return {across ? first : 0, across ? 0 : first, across ? n : t->image.width, across ? t->image.height : n};
}

// Lines [first, first + n) of `image` where they belong.
void draw_lines(qvTransition *t, const qvImage &image, int32_t first, int32_t n, int32_t pen) {
  if (n <= 0) return;
  const Lines l = lines_rect(t, first, n);
  fx_draw_rect(t, image, l.x, l.y, t->x + l.x, t->y + l.y, l.w, l.h, pen);
}

// Layer mode: lines [first, first + n) of `image` into the work set by the
// layer blit's mode bits (cut to the image).
void blit_lines(qvTransition *t, const qvImage &image, int32_t first, int32_t n, uint32_t mode) {
  const int32_t end = std::min(first + n, extent(t));
  first = std::max(first, 0);
  if (end <= first) return;
  const Lines l = lines_rect(t, first, end - first);
  fx_layer_blit(image, l.x, l.y, fx_work_set(t), l.x, l.y, l.w, l.h, t, mode);
}

// Layer mode: the layer shows nothing from line `first` on for n lines.
void hide_lines(qvTransition *t, int32_t first, int32_t n, uint32_t mode) {
  blit_lines(t, fx_work_set(t), first, n, mode | FXBLIT_COVERAGE);
}

bool quiet(const qvTransition *t) { return t->silent != 0 || t->back_buffer_only != 0; }
// The mode of the curl's layer blits: not shown in a jump, or where the
// frame is shown whole at its end.
uint32_t curl_mode(const qvTransition *t) {
  return t->state == 2 || t->layer_effects != 0 ? uint32_t{FXBLIT_NO_PRESENT} : 0u;
}

// Flat lines a .. b of the image; a transparent image over the old picture.
void flat(qvTransition *t, Roll &r, int32_t a, int32_t b) {
  a = std::max(a, 0);
  b = std::min(b, extent(t) - 1);
  if (b < a) return;
  if (t->layer_mode != 0 && !see_through(t->image)) {
    const uint32_t mode = t->state == 2 ? uint32_t{FXBLIT_NO_PRESENT} : fx_copy_mode(t);
    return blit_lines(t, t->image, a, b - a + 1, mode);
  }
  if (!see_through(t->image)) return draw_lines(t, t->image, a, b - a + 1, img_pen(t->image));
  const bool across = columns(t);
  const int32_t sx = across ? a : 0, sy = across ? 0 : a;
  const int32_t w = across ? b - a + 1 : t->image.width, h = across ? t->image.height : b - a + 1;
  fx_composite_blit(t, t->image, sx, sy, t->target_bitmap, t->x + sx, t->y + sy, w, h, t->display_width,
                    t->display_height, t->draw_flags, t->state == 2 ? 0x18 : 0x10, r.scratch);
}

// The curl's lines [first, first + n): a transparent image's lines are
// laid over the old picture first and the curl over them.
void curl(qvTransition *t, Roll &r, int32_t first, int32_t n) {
  if (t->layer_mode == 0) {
    if (see_through(t->image)) flat(t, r, first, first + n - 1);
    return draw_lines(t, r.curl, first, n, -1);
  }
  const uint32_t m0 = curl_mode(t);
  if (!see_through(t->image)) return blit_lines(t, r.curl, first, n, quiet(t) ? FXBLIT_NO_PRESENT : m0);
  // The image's own lines first; the curl's coverage is added to theirs
  // and its pixels go through its mask or alpha channel, its pens through
  // the image's pen (the blit copies pens by their pen, not their mask).
  blit_lines(t, t->image, first, n, FXBLIT_NO_PRESENT);
  qvImage wound = r.curl;
  if (wound.pixels != nullptr) img_set_pen(&wound, img_pen(t->image));
  const uint32_t through = FXBLIT_ACCUMULATE | FXBLIT_THROUGH;
  blit_lines(t, wound, first, n, quiet(t) ? FXBLIT_NO_PRESENT | through : m0 | through);
}

// Maps the curl at the roll's position; when the planes cannot be locked
// nothing is mapped and the map's results stay as they were.
void map_curl(qvTransition *t, Roll &r) {
  uint8_t *in_mask = nullptr, *in_alpha = nullptr, *out_mask = nullptr, *out_alpha = nullptr;
  int in_mask_row = 0, in_alpha_row = 0, out_mask_row = 0, out_alpha_row = 0;
  intptr_t in = 0, out = 0;
  const bool read = bmp_lock_first_plane(t->image.mask, t->image.alpha, &in_mask, &in_mask_row, &in_alpha,
                                         &in_alpha_row, false, &in) != 0;
  const bool write = bmp_lock_first_plane(r.curl.mask, r.curl.alpha, &out_mask, &out_mask_row, &out_alpha,
                                          &out_alpha_row, true, &out) != 0;
  if (read && write) {
    // A layer's pens are copied by their pen, not through the curl's mask:
    // where the curl shows nothing, the band holds the image's own pens.
    if (t->layer_mode != 0 && r.curl.pixels != nullptr) {
      const int32_t from = std::max(r.pos - r.map.line_count + 1, 0), to = std::min(r.pos + 1, extent(t));
      const Lines l = lines_rect(t, from, to - from);
      if (to > from) bmp_blit_plane(t->image.pixels, l.x, l.y, r.curl.pixels, l.x, l.y, l.w, l.h, PLANE_COPY, 0);
    }
    r.map.src_mask = in_mask, r.map.src_mask_row_bytes = in_mask_row;
    r.map.src_plane = in_alpha, r.map.src_plane_row_bytes = in_alpha_row;
    r.map.dst_mask = out_mask, r.map.dst_mask_row_bytes = out_mask_row;
    r.map.dst_plane = out_alpha, r.map.dst_plane_row_bytes = out_alpha_row;
    r.map.front = r.pos;
    const bool rgb = t->image.rgb != nullptr;
    fx_roll_map_lines(t->image.rgb, t->image.pixels, rgb ? nullptr : t->image.palette, rgb ? -1 : img_pen(t->image),
                      r.curl.rgb, r.curl.pixels, &r.map);
  }
  bmp_unlock_plane(in);
  bmp_unlock_plane(out);
}

// One frame hiding a layer: the roll winds the image up again from its
// end; 1 when it was the last.
bool backward(qvTransition *t, Roll &r) {
  const int32_t size = extent(t);
  r.pos -= t->step;
  if (r.pos < 1) {
    hide_lines(t, 0, size, quiet(t) ? FXBLIT_NO_PRESENT : 0u);
    return true;
  }
  map_curl(t, r);
  const int32_t first = r.map.first_line, n = r.map.lines_copied;
  if (n > 0) {
    curl(t, r, first, n);
    if (r.prev_first == WAVE_NO_LINE) r.prev_first = size - 1;
    hide_lines(t, first + n, r.prev_first - first + t->step,
               t->back_buffer_only != 0 || t->silent != 0 ? FXBLIT_NO_PRESENT : curl_mode(t));
  }
  r.prev_first = first;
  return false;
}

// One forward frame; 1 when it was the last.
bool forward(qvTransition *t, Roll &r) {
  const int32_t size = extent(t);
  r.pos += t->step;
  if (r.pos >= size) {
    flat(t, r, r.pos == t->step ? 0 : r.flat_end, size - 1);
    return true;
  }
  map_curl(t, r);
  const int32_t first = r.map.first_line, n = r.map.lines_copied;
  if (n == 0) {
    if (r.flat_end >= 0 && r.flat_end < size) {
      flat(t, r, r.flat_end, r.pos);
      r.flat_end = r.pos;
    }
  } else {
    if (r.prev_first != WAVE_NO_LINE) flat(t, r, r.prev_first, first);
    curl(t, r, first, n);
    r.flat_end = first;
  }
  r.prev_first = first;
  return false;
}

// Hiding, the picture k frames give: the flat image above the curl, the
// curl, nothing below it.
bool jump_back(qvTransition *t, Roll &r) {
  const int32_t size = extent(t);
  r.pos = size - t->step * t->frame;
  if (r.pos < 1) {
    hide_lines(t, 0, size, FXBLIT_NO_PRESENT);
    return true;
  }
  map_curl(t, r);
  const int32_t first = r.map.first_line, n = r.map.lines_copied;
  if (n == 0) {
    flat(t, r, 0, size - 1);
  } else {
    flat(t, r, 0, first - 1);
    curl(t, r, first, n);
    hide_lines(t, first + n, size, FXBLIT_NO_PRESENT);
  }
  r.prev_first = first;
  return false;
}

// The picture k frames give, drawn at once: the flat image up to the curl,
// then the curl.
bool jump(qvTransition *t, Roll &r) {
  const int32_t size = extent(t);
  if (t->layer_mode != 0) {
    if (t->rebuilding == 0) hide_lines(t, 0, size, FXBLIT_NO_PRESENT);
    if (t->reverse != 0) return jump_back(t, r);
  } else if (t->rebuilding == 0) {
    fx_draw_rect(t, t->old_image, 0, 0, t->x, t->y, t->image.width, t->image.height, -1);
  }
  r.pos = t->step * t->frame;
  if (r.pos >= size) {
    flat(t, r, 0, size - 1);
    return true;
  }
  map_curl(t, r);
  const int32_t first = r.map.first_line, n = r.map.lines_copied;
  if (n == 0) {
    flat(t, r, 0, r.pos - 1);
    if (r.flat_end >= 0 && r.flat_end < size) r.flat_end = r.pos;
  } else {
    flat(t, r, 0, first + n - 1);
    curl(t, r, first, n);
    r.flat_end = first;
  }
  // The next frame goes on from here as from a drawn one.
  r.prev_first = first;
  return false;
}

}  // namespace

int32_t fx_render_roll(qvTransition *t, int32_t *done) {
  if (t->state == 0) return start(t);
  Roll &r = fx_block<Roll>(t);
  if (t->state == 2) {
    jump(t, r);
    return 0;
  }
  if (t->state != 1) return 0;
  fx_begin_frame(t);
  if (t->reverse != 0 && t->layer_mode != 0 ? backward(t, r) : forward(t, r)) *done = 1;
  return fx_end_frame(t);
}

void fx_free_roll(qvTransition *t, int32_t) {
  Roll &r = fx_block<Roll>(t);
  r.curl.palette = r.scratch.palette = nullptr;
  img_free(&r.curl);
  img_free(&r.scratch);
  std::free(const_cast<double *>(r.map.offsets));
}
