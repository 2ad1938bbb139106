#include "fx/effects/strudel.h"

#include <algorithm>
#include <cstdlib>

#include "display/layers/layer.h"
#include "fx/effects/renderer_block.h"
#include "fx/effects/warp_blend.h"
#include "gfx/kernels/blit.h"
#include "gfx/store/gfx_planes.h"
#include "gfx/store/masks.h"

namespace {

constexpr int32_t kTurn = 720;  // the counter at the end: a full turn wound and unwound

int32_t step_of(int32_t speed) {
  switch (speed) {
    case FX_FASTSPEED:
      return 16;
    case FX_NORMALSPEED:
      return 8;
    case FX_SLOWSPEED:
      return 4;
    default:
      return std::clamp(speed, 2, 16);
  }
}

bool rgb_placement(const qvTransition *t) {
  const qvImage *work = fx_work_images(t);
  return work != nullptr && work->pixels == nullptr;
}

int32_t initialise(qvTransition *t) {
  qvStrudelState *s = nullptr;
  if (int32_t rc = fx_new_block(t, &s)) return rc;
  s->map.width = t->image.width;
  s->map.height = t->image.height;
  t->step = step_of(t->step);
  if (t->layer_mode == 0) {
    s->scratch_rgb = fx_alloc_rgb(t->image.width, t->image.height);
    if (s->scratch_rgb == nullptr) return ERR_BITMAP;
  }
  s->map.sine = static_cast<double *>(fx_alloc(kGfxTrigEntries * sizeof(double)));
  if (s->map.sine == nullptr) return ERR_MEM;
  s->map.cosine = static_cast<double *>(fx_alloc(kGfxTrigEntries * sizeof(double)));
  if (s->map.cosine == nullptr) return ERR_MEM;
  gfx_swirl_setup(&s->map);
  if (t->layer_mode != 0) {
    if (rgb_placement(t))
      if (int32_t rc = fx_strudel_prepare_layer(t)) return rc;
    s->map.fade_dir = t->reverse;
  }
  t->frames = fx_frame_count(kTurn, t->step, 1);
  return 0;
}

int32_t run_kernel(const qvSwirlJob &map, int32_t bytes, int32_t counter) {
  if (bytes == 2) return gfx_swirl_render16(map, counter);
  if (bytes == 4) return gfx_swirl_render32(map, counter);
  return 0;
}

void set_source(qvSwirlJob &map, const qvTransition *t, const qvFxColourLock &src, const qvFxColourLock &dst) {
  map.src_palette = src.is_rgb ? nullptr : t->image.palette;
  map.src = src.data();
  map.src_pitch = src.pitch();
  map.reserved = src.bytes();
  map.format = dst.format();
  map.dst = dst.data();
  map.dst_pitch = dst.pitch();
}

void whirl(qvTransition *t, qvStrudelState &s) {
  const qvFxColourLock src(t->image.rgb, t->image.pixels, false);
  if (t->layer_mode == 0) {
    const qvFxColourLock dst(s.scratch_rgb, nullptr, true);
    const qvFxColourLock old(t->old_image.rgb, t->old_image.pixels, false);
    if (src && dst && old) {
      qvSwirlJob map = s.map;
      set_source(map, t, src, dst);
      map.second = old.data();
      map.second_pitch = old.pitch();
      map.second_kind = old.bytes() == 1 ? 1 : 0;
      map.second_palette = fx_picture_palette(t);
      run_kernel(map, dst.bytes(), s.counter);
    }
    qvImage scratch = img_of_planes(s.scratch_rgb, nullptr, nullptr, nullptr);
    scratch.width = t->image.width;
    scratch.height = t->image.height;
    fx_draw_to_output(t, scratch);
    return;
  }
  qvImage *work = fx_work_images(t);
  if (work == nullptr) return;
  if (work->pixels != nullptr) {
    // The pens whirl in place; the layer's transparency does the fade.
    bmp_blit_plane(t->image.pixels, 0, 0, work->pixels, 0, 0, t->image.width, t->image.height, PLANE_COPY, 0);
    qvScopedPlane pens(work->pixels, true);
    if (!pens) return;
    qvSwirlJob map = s.map;
    map.dst_plane = pens.data;
    map.dst_plane_row_bytes = pens.row_bytes;
    map.src_plane_row_bytes = pens.row_bytes;
    gfx_swirl_render32(map, s.counter);
    return;
  }
  qvScopedPlane opacity(s.opacity, false), alpha(work->alpha, true);
  const qvFxColourLock dst(work->rgb, nullptr, true);
  if (!src || !opacity || !alpha || !dst) return;
  qvSwirlJob map = s.map;
  set_source(map, t, src, dst);
  map.src_plane = opacity.data;
  map.src_plane_row_bytes = opacity.row_bytes;
  map.dst_plane = alpha.data;
  map.dst_plane_row_bytes = alpha.row_bytes;
  run_kernel(map, dst.bytes(), s.counter);
}

void last_frame(qvTransition *t, qvStrudelState &s) {
  if (t->layer_mode == 0) {
    qvImage image = t->image;
    image.mask = image.alpha = nullptr;
    image.has_transparent_pen = false;
    fx_draw_to_output(t, image);
    return;
  }
  qvImage *work = fx_work_images(t);
  if (work == nullptr) return;
  const int32_t w = t->image.width, h = t->image.height;
  const bool pens = work->pixels != nullptr;
  if (t->reverse == 0) {
    bmp_blit_any(t->image.rgb, t->image.pixels, 0, 0, work->rgb, work->pixels, 0, 0, w, h);
    if (!pens) bmp_blit_plane_clipped(s.opacity, 0, 0, work->alpha, 0, 0, w, h, w, h, w, h, PLANE_COPY, 0);
  } else if (!pens) {
    bmp_fill_plane_rect(work->alpha, 0, 0, w, h, 0);
  }
  if (pens) {
    t->layer->transparency = t->reverse == 0 ? 0 : 255;
    t->transparency_changed = 1;
  }
}

void draw_counter(qvTransition *t, qvStrudelState &s, int32_t *done) {
  s.counter = std::min(s.counter, kTurn);
  t->fade_value = s.counter < kTurn ? s.counter * 255 / kTurn : 255;
  if (t->reverse != 0) t->fade_value = 255 - t->fade_value;
  const qvImage *work = fx_work_images(t);
  if (work != nullptr && work->pixels != nullptr) {
    t->layer->transparency = 255 - t->fade_value;
    t->transparency_changed = 1;
  }
  if (s.counter < kTurn) {
    whirl(t, s);
    return;
  }
  *done = 1;
  last_frame(t, s);
}

// Shows the frame: the layer's placement through the compositor, or the
// output's back buffer where the draw did not reach the window.
int32_t present(qvTransition *t) {
  if (t->layer_mode == 0) return fx_end_frame(t);
  fx_present_placement(t);
  ++t->frame;
  return 0;
}

}  // namespace

int32_t fx_render_strudel(qvTransition *t, int32_t *done) {
  if (t->state == 0) return initialise(t);
  qvStrudelState &s = fx_block<qvStrudelState>(t);
  if (t->state == 2) {
    if (s.opacity != nullptr) bmp_free_alpha(s.opacity);
    s.opacity = nullptr;
    if (rgb_placement(t))
      if (int32_t rc = fx_strudel_prepare_layer(t)) return rc;
    s.counter = t->frame * t->step;
    draw_counter(t, s, done);
    return 0;
  }
  if (t->state != 1) return 0;
  fx_begin_frame(t);
  s.counter += t->step;
  draw_counter(t, s, done);
  return present(t);
}

void fx_free_strudel(qvTransition *t, int32_t) {
  auto *s = static_cast<qvStrudelState *>(t->private_data);
  std::free(s->map.cosine);
  std::free(s->map.sine);
  s->map.sine = s->map.cosine = nullptr;
  if (s->scratch_rgb != nullptr) bmp_free_rgb(s->scratch_rgb);
  if (s->opacity != nullptr) bmp_free_alpha(s->opacity);
  s->scratch_rgb = s->opacity = nullptr;
}
