#include "fx/effects/effects.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "display/window/draw_image.h"
#include "fx/effects/renderer_block.h"
#include "fx/effects/work_image.h"
#include "fx/layer_work.h"
#include "gfx/store/masks.h"

namespace {

constexpr int32_t kHStrangePush = 99, kZoomIn = 118;
constexpr int32_t kPaletteModeRemap = 1;

struct StrangePush {
  int32_t position;
  qvImage work;      // outside layer mode: the old picture with the frame composed over it
  qvImage parts[2];  // the image's odd rows, then its even rows, as a mask or an alpha plane
};

struct Zoom {
  int32_t last_x, last_y, last_width, last_height;  // the previous frame's rectangle
  int32_t position;
};

void free_planes(StrangePush &s) {
  for (qvImage &part : s.parts) img_free(&part);
}

// Whether the image's palette pixels hide their transparent pen through a
// mask: only when the palette mode remaps pens.
bool pen_masks(const qvTransition *t) {
  return t->image.pixels != nullptr && img_pen(t->image) >= 0 && gfx_draw_palette_mode() == kPaletteModeRemap;
}

// Fills a new mask plane: the pens' coverage, the image's own mask, or
// all set; then clears every other row from `first`.
int32_t fill_mask(const qvTransition *t, qvBitmap *mask, int32_t first) {
  const qvImage &image = t->image;
  const int32_t w = image.width, h = image.height;
  qvScopedPlane out(mask, true);
  if (!out) return ERR_LOCKBMAP;
  const size_t row_bytes = static_cast<size_t>((w + 7) / 8);
  if (pen_masks(t)) {
    qvScopedPlane pens(image.pixels, false);
    if (!pens) return ERR_LOCKBMAP;
    const int32_t pen = img_pen(image);
    for (int32_t y = 0; y < h; ++y) {
      uint8_t *row = out.data + static_cast<size_t>(y) * out.row_bytes;
      const uint8_t *from = pens.data + static_cast<size_t>(y) * pens.row_bytes;
      std::memset(row, 0, row_bytes);
      for (int32_t x = 0; x < w; ++x)
        if (from[x] != pen) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
  } else if (image.mask != nullptr) {
    qvScopedPlane from(image.mask, false);
    if (!from) return ERR_LOCKBMAP;
    // Row by row: the two masks may be laid out with different row lengths.
    const size_t bytes = std::min(row_bytes, static_cast<size_t>(std::min(from.row_bytes, out.row_bytes)));
    for (int32_t y = 0; y < h; ++y)
      std::memcpy(out.data + static_cast<size_t>(y) * out.row_bytes,
                  from.data + static_cast<size_t>(y) * from.row_bytes, bytes);
  } else {
    for (int32_t y = 0; y < h; ++y) std::memset(out.data + static_cast<size_t>(y) * out.row_bytes, 0xFF, row_bytes);
  }
  for (int32_t y = first; y < h; y += 2) std::memset(out.data + static_cast<size_t>(y) * out.row_bytes, 0, row_bytes);
  return 0;
}

int32_t fill_alpha(const qvTransition *t, qvBitmap *alpha, int32_t first) {
  const int32_t w = t->image.width, h = t->image.height;
  qvScopedPlane out(alpha, true);
  qvScopedPlane from(t->image.alpha, false);
  if (!out || !from) return ERR_LOCKBMAP;
  // Row by row, each plane by its own row length: an alpha channel made
  // around decoded data keeps its maker's row length.
  for (int32_t y = 0; y < h; ++y) {
    uint8_t *row = out.data + static_cast<size_t>(y) * out.row_bytes;
    if ((y - first) % 2 == 0 && y >= first)
      std::memset(row, 0, static_cast<size_t>(w));
    else
      std::memcpy(row, from.data + static_cast<size_t>(y) * from.row_bytes, static_cast<size_t>(w));
  }
  return 0;
}

// The frame's two parts: the far end of the image pushed in at the start
// through the first plane, its near end at the far side through the second.
void push_parts(qvTransition *t, StrangePush &s, int32_t p) {
  const int32_t W = t->image.width, H = t->image.height;
  struct Part {
    int32_t sx, sy, w, h, dx, dy;
  };
  const Part parts[2] = {
      t->effect == kHStrangePush ? Part{W - p, 0, p, H, 0, 0} : Part{0, H - p, W, p, 0, 0},
      t->effect == kHStrangePush ? Part{0, 0, p, H, W - p, 0} : Part{0, 0, W, p, 0, H - p},
  };
  // An opaque RGB image's planes are whole rows, shown or hidden: the
  // shown rows are copied as they are, without a per-pixel mask test.
  const bool whole_rows = !img_is_empty(s.work) && t->image.rgb != nullptr && s.work.rgb != nullptr &&
                          t->image.mask == nullptr && t->image.alpha == nullptr;
  const bool layer_mode = t->layer_mode != 0 && t->layer != nullptr;
  if (layer_mode) {
    // The parts only accumulate coverage: the layer starts invisible.
    const qvImage &work = fx_work_set(t);
    if (work.mask != nullptr) bmp_mask_fill_rect(work.mask, 0, 0, W, H, MASKINVISIBLE);
    if (work.alpha != nullptr) bmp_fill_plane_rect(work.alpha, 0, 0, W, H, 0);
  }
  for (int i = 0; i < 2; ++i) {
    const Part &part = parts[i];
    if (whole_rows) {
      // Part 0 shows the image's odd rows, part 1 its even ones.
      for (int32_t y = part.sy + (part.sy % 2 == i ? 1 : 0); y < part.sy + part.h; y += 2)
        fx_copy_clipped(t->image, part.sx, y, s.work, part.dx, part.dy + y - part.sy, part.w, 1);
      continue;
    }
    qvImage image = t->image;
    image.mask = s.parts[i].mask;
    image.alpha = s.parts[i].alpha;
    img_set_pen(&image, -1);
    if (!img_is_empty(s.work))
      fx_compose(image, part.sx, part.sy, part.w, part.h, s.work, part.dx, part.dy);
    else if (layer_mode)
      // Only the part's own rows: palette pixels are copied whole where
      // they go, and the other part's rows they would cover must stay.
      for (int32_t y = part.sy + (part.sy % 2 == i ? 1 : 0); y < part.sy + part.h; y += 2)
        fx_layer_blit(image, part.sx, y, fx_work_set(t), part.dx, part.dy + y - part.sy, part.w, 1, t,
                      FXBLIT_ACCUMULATE | FXBLIT_THROUGH | FXBLIT_NO_PRESENT);
    else
      fx_draw_image(t, image, part.sx, part.sy, part.w, part.h, part.dx, part.dy);
  }
}

void refresh_work(qvTransition *t, StrangePush &s) {
  fx_copy_clipped(t->old_image, 0, 0, s.work, 0, 0, s.work.width, s.work.height);
}

int32_t push_start(qvTransition *t) {
  StrangePush *s = nullptr;
  if (int32_t rc = fx_new_block(t, &s)) return rc;
  const int32_t D = t->effect == kHStrangePush ? t->image.width : t->image.height;
  int32_t step = fx_step_size(t->step, D, 60, 30, 120);
  if (step < 1) step = 1;
  t->step = step + step % 2;
  if (t->layer_mode == 0) {
    if (int32_t rc = fx_new_work_image(t, t->image.width, t->image.height, &s->work)) return rc;
    refresh_work(t, *s);
  }
  if (int32_t rc = fx_prepare_strangepush_planes(t)) return rc;
  s->position = t->reverse != 0 ? D - t->step : t->step;
  t->frames = fx_frame_count(D - t->step, t->step, 0);
  return 0;
}

// Fills a rectangle of the area, placed like the zooming picture, with
// the colour (or its pen on palette pixels).
void fill_area(qvTransition *t, int32_t x, int32_t y, int32_t width, int32_t height, int32_t pen) {
  fx_fill_rect(t, x, y, width, height, static_cast<uint32_t>(t->parameter), pen, fx_blit_mode(t));
}

int32_t zoom_start(qvTransition *t) {
  Zoom *z = nullptr;
  if (int32_t rc = fx_new_block(t, &z)) return rc;
  const int32_t M = std::max(t->image.width, t->image.height);
  z->last_width = t->image.width;
  z->last_height = t->image.height;
  t->step = std::max(fx_step_size(t->step, M, 60, 30, 120), 1);
  z->position = t->step;
  t->frames = fx_frame_count(2 * M - t->step, t->step, 0);
  if (t->effect == kZoomIn && t->parameter == -1) t->parameter = 0;
  return 0;
}

}  // namespace

int32_t fx_prepare_strangepush_planes(qvTransition *t) {
  StrangePush &s = fx_block<StrangePush>(t);
  const int32_t w = t->image.width, h = t->image.height;
  for (int32_t i = 0; i < 2; ++i) {
    qvImage &part = s.parts[i];
    part.width = w;
    part.height = h;
    if (t->image.alpha != nullptr) {
      part.alpha = fx_alloc_alpha(w, h);
      if (part.alpha == nullptr) return ERR_ALLOCALPHA;
      if (int32_t rc = fill_alpha(t, part.alpha, i)) return rc;
    } else {
      part.mask = fx_alloc_mask(t->image.rgb, w, h);
      if (part.mask == nullptr) return ERR_ALLOCMASK;
      if (int32_t rc = fill_mask(t, part.mask, i)) return rc;
    }
  }
  return 0;
}

void fx_free_strangepush(qvTransition *t, int32_t) {
  if (t->private_data == nullptr) return;
  StrangePush &s = fx_block<StrangePush>(t);
  free_planes(s);
  img_free(&s.work);
}

int32_t fx_render_strangepush(qvTransition *t, int32_t *done) {
  if (t->state == 0) return push_start(t);
  if (t->state != 1 && t->state != 2) return 0;
  StrangePush &s = fx_block<StrangePush>(t);
  const int32_t D = t->effect == kHStrangePush ? t->image.width : t->image.height;
  if (t->state == 2) {
    free_planes(s);
    if (int32_t rc = fx_prepare_strangepush_planes(t)) return rc;
    refresh_work(t, s);
    s.position = t->reverse != 0 ? D - t->step * t->frame : t->step * t->frame;
  } else {
    fx_begin_frame(t);
  }
  int32_t p = s.position;
  if (t->reverse == 0 && p >= D) {
    p = D;
    *done = 1;
  } else if (t->reverse != 0 && p < 1) {
    p = std::max(p, 0);
    *done = 1;
  }
  if (!img_is_empty(s.work) && fx_has_holes(t->image)) refresh_work(t, s);
  push_parts(t, s, p);
  if (!img_is_empty(s.work)) fx_draw_image(t, s.work, 0, 0, s.work.width, s.work.height, 0, 0);
  s.position = t->reverse != 0 ? p - t->step : p + t->step;
  if (t->state != 1) return 0;
  return fx_end_frame_whole(t);
}

int32_t fx_render_zoominout(qvTransition *t, int32_t *done) {
  if (t->state == 0) return zoom_start(t);
  if (t->state != 1 && t->state != 2) return 0;
  Zoom &z = fx_block<Zoom>(t);
  const int32_t W = t->image.width, H = t->image.height, M = std::max(W, H);
  if (t->state == 2)
    z.position = t->step * t->frame;
  else
    fx_begin_frame(t);
  const int32_t p = z.position;
  const bool old_half = p <= M;
  const qvImage &picture = old_half ? t->old_image : t->image;
  const int32_t pen = fx_fill_pen(picture, static_cast<uint32_t>(t->parameter));
  const bool zoom_in = t->effect == kZoomIn;
  if (t->state == 2 && zoom_in) fill_area(t, 0, 0, W, H, pen);
  int32_t w = W, h = H, x0 = 0, y0 = 0;
  if (p < 2 * M) {
    const int32_t d = std::max(std::abs(M - p), 1);
    const double ratio = static_cast<double>(std::min(W, H)) / M;
    const auto across = static_cast<int32_t>(1 + ratio * d);
    w = W >= H ? d : across;
    h = W >= H ? across : d;
    x0 = (W - w) / 2;
    y0 = (H - h) / 2;
  } else {
    z.position = 2 * M;
    *done = 1;
  }
  fx_refresh_emulated(t, old_half ? 3 : 2);
  qvImage scaled{};
  const int32_t rc = zoom_in ? fx_scale_image(picture, w, h, false, &scaled)
                             : fx_scale_rect(picture, x0, y0, w, h, W, H, false, &scaled);
  if (rc != 0) return rc;
  const int32_t mode = fx_blit_mode(t);
  if (zoom_in) {
    fx_draw_picture(t, scaled, 0, 0, w, h, x0, y0, mode);
    if (old_half) {
      // Each strip reaches one line into the new rectangle, so that the
      // shrunk picture's outermost lines take the colour as well.
      const int32_t lx = z.last_x, ly = z.last_y, lw = z.last_width, lh = z.last_height;
      if (t->state == 1) {
        fill_area(t, lx, ly, x0 - lx + 1, lh, pen);
        fill_area(t, lx, ly, lw, y0 - ly + 1, pen);
        fill_area(t, x0 + w - 1, ly, lx + lw - x0 - w + 1, lh, pen);
        fill_area(t, lx, y0 + h - 1, lw, ly + lh - y0 - h + 1, pen);
      }
      z.last_x = x0;
      z.last_y = y0;
      z.last_width = w;
      z.last_height = h;
    }
  } else {
    fx_draw_picture(t, scaled, 0, 0, W, H, 0, 0, mode);
  }
  img_free(&scaled);
  z.position += t->step;
  return t->state == 1 ? fx_end_frame(t) : 0;
}
