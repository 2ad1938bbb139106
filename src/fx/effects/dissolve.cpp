#include "fx/effects/effects.h"

#include <cstdlib>

#include "fx/effects/renderer_block.h"
#include "fx/effects/shape_wipe.h"
#include "fx/effects/warp_blend.h"
#include "fx/layer_work.h"
#include "gfx/kernels/blit.h"
#include "gfx/kernels/transition_kernels.h"
#include "gfx/store/masks.h"

namespace {

struct Dissolve {
  qvImage scratch;
  qvBitmap *dissolve_mask;  // the pixels revealed so far
  int32_t level;
  qvRevealJob map;  // owns its threshold bytes
};

int32_t step_of(int32_t speed) {
  switch (speed) {
    case FX_FASTSPEED:
      return 8;
    case FX_NORMALSPEED:
      return 4;
    case FX_SLOWSPEED:
      return 2;
    default:
      return speed < 1 ? 1 : speed > 8 ? 8 : speed;
  }
}

void copy_pixels(const qvTransition *t, const qvImage &work) {
  bmp_blit_any(t->image.rgb, t->image.rgb != nullptr ? nullptr : t->image.pixels, 0, 0, work.rgb, work.pixels, 0, 0,
               t->image.width, t->image.height);
}

int32_t start(qvTransition *t) {
  Dissolve *d = nullptr;
  if (int32_t rc = fx_new_block(t, &d)) return rc;
  t->step = step_of(t->step);
  const int32_t width = t->image.width, height = t->image.height;
  if (qvImage *work = fx_work_images(t)) {
    // The layer's coverage does the dissolving: its pixels are the image's
    // from the start.
    copy_pixels(t, *work);
  } else {
    if (int32_t rc = fx_alloc_scratch(t, &d->scratch)) return rc;
    d->dissolve_mask = fx_alloc_mask(t->image.rgb, width, height);
    if (d->dissolve_mask == nullptr) return ERR_ALLOCMASK;
  }
  const size_t bytes = static_cast<size_t>(width) * height;
  auto *noise = static_cast<uint8_t *>(fx_alloc(bytes));
  if (noise == nullptr) return ERR_MEM;
  // One draw per byte in row order, so that a seeded generator gives the
  // same pattern again; 255 is never a threshold.
  for (size_t i = 0; i < bytes; ++i) noise[i] = static_cast<uint8_t>(std::rand() % 255);
  d->map.map = noise;
  d->map.width = width;
  d->map.height = height;
  d->map.invert = t->layer_mode != 0 && t->reverse != 0 ? 1 : 0;
  t->frames = fx_frame_count(256, t->step, 1);
  return 0;
}

// The frame for the current level: below 256 the old picture everywhere
// and the image where the threshold lies below the level; at 256 the image
// whole with its own transparency.
void draw(qvTransition *t, Dissolve &d, int32_t *done) {
  qvImage view = t->image;
  if (d.level < 256) {
    view.mask = nullptr;
    view.alpha = nullptr;
    img_set_pen(&view, -1);
    qvScopedPlane bits(d.dissolve_mask, true);
    if (bits) {
      d.map.src = nullptr;
      d.map.dst = bits.data;
      d.map.dst_row_bytes = bits.row_bytes;
      d.map.plane_mode = 0;
      gfx_threshold_reveal(d.map, d.level);
      view.mask = d.dissolve_mask;
    }
  } else {
    view.alpha = nullptr;
    *done = 1;
  }
  fx_composite_blit(t, view, 0, 0, t->target_bitmap, t->x, t->y, t->image.width, t->image.height, t->display_width,
                    t->display_height, t->draw_flags, 0, d.scratch);
}

// The layer shows its pens through the work mask alone: an image whose
// only transparency is its pen keeps that pen out of the mask.
void keep_pen_out(const qvImage &image, const qvImage &work) {
  if (image.pixels == nullptr || img_pen(image) < 0 || image.mask != nullptr || image.alpha != nullptr) return;
  fx_update_mask_by_pen(image.pixels, img_pen(image), work.mask, image.width, image.height, 0);
}

// Layer mode: the thresholds thin out or build up the layer's own
// transparency: a revealed pixel takes the image's alpha value or mask bit
// (or a set bit without either), the others none; hiding, the other way
// round. At 256 the image's full transparency comes back, or, hiding,
// none is left.
void draw_layer(qvTransition *t, Dissolve &d, qvImage &work, int32_t *done) {
  const qvImage &image = t->image;
  const int32_t width = image.width, height = image.height;
  if (d.level >= 256) {
    *done = 1;
    if (t->reverse != 0)
      fx_layer_blit(work, 0, 0, work, 0, 0, width, height, t, FXBLIT_COVERAGE | FXBLIT_NO_PRESENT);
    else if (image.alpha != nullptr && work.alpha != nullptr)
      bmp_blit_plane_clipped(image.alpha, 0, 0, work.alpha, 0, 0, width, height, width, height, width, height,
                             PLANE_COPY, 0);
    else if (image.mask != nullptr && work.mask != nullptr)
      bmp_combine_mask(image.mask, 0, 0, work.mask, 0, 0, width, height, MASKVISIBLE, nullptr, 0);
    else if (work.mask != nullptr)
      bmp_mask_fill_rect(work.mask, 0, 0, width, height, MASKVISIBLE);
    keep_pen_out(image, work);
    return;
  }
  const bool alpha = image.alpha != nullptr && work.alpha != nullptr;
  qvBitmap *in = alpha ? image.alpha : image.mask;
  qvScopedPlane src(in, false), dst(alpha ? work.alpha : work.mask, true);
  if ((in != nullptr && !src) || !dst) return;
  d.map.src = src.data;
  d.map.src_row_bytes = src.row_bytes;
  d.map.dst = dst.data;
  d.map.dst_row_bytes = dst.row_bytes;
  d.map.plane_mode = alpha ? 1 : 0;
  gfx_threshold_reveal(d.map, d.level);
  keep_pen_out(image, work);
}

// A jump starts again from the image's pixels; hiding, from its own
// transparency too.
void restore_layer(const qvTransition *t, qvImage &work) {
  const qvImage &image = t->image;
  copy_pixels(t, work);
  if (t->reverse == 0) return;
  if (image.mask != nullptr && work.mask != nullptr)
    bmp_combine_mask(image.mask, 0, 0, work.mask, 0, 0, image.width, image.height, MASKVANILLACOPY, nullptr, 0);
  else if (image.alpha != nullptr && work.alpha != nullptr)
    bmp_blit_plane(image.alpha, 0, 0, work.alpha, 0, 0, image.width, image.height, PLANE_COPY, 0);
}

}  // namespace

int32_t fx_render_dissolve(qvTransition *t, int32_t *done) {
  if (t->state == 0) return start(t);
  Dissolve &d = fx_block<Dissolve>(t);
  qvImage *work = fx_work_images(t);
  if (t->state == 2) {
    int32_t scratch_done = 0;
    d.level = t->frame * t->step;
    if (work == nullptr) {
      draw(t, d, &scratch_done);
      return 0;
    }
    restore_layer(t, *work);
    draw_layer(t, d, *work, &scratch_done);
    return 0;
  }
  if (t->state != 1) return 0;
  fx_begin_frame(t);
  d.level += t->step;
  if (work == nullptr) {
    draw(t, d, done);
    return fx_end_frame(t);
  }
  draw_layer(t, d, *work, done);
  return fx_end_work_frame(t);
}

void fx_free_dissolve(qvTransition *t, int32_t) {
  Dissolve &d = fx_block<Dissolve>(t);
  std::free(const_cast<uint8_t *>(d.map.map));
  img_free(&d.scratch);
  bmp_free_mask(d.dissolve_mask);
}
