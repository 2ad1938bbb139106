/*
 * Whirls the image in step with a counter that climbs to 720, while a fade value follows the same
 * counter. State 0 must come first: it builds the private block with its sine and cosine tables
 * and, by mode, a scratch bitmap or an opacity plane. State 1 advances the counter and state 2
 * computes it from the frame number. Both then share one drawing path, which writes whirled frames
 * to the scratch bitmap or the layer's work set until 720, where the plain end picture replaces
 * them.
 */
#include "fx/effects/strudel.h"

#include <algorithm>
#include <cstdlib>

#include "display/layers/layer.h"
#include "fx/effects/effects.h"
#include "fx/effects/renderer_block.h"
#include "fx/effects/warp_blend.h"
#include "fx/layer_work.h"
#include "gfx/kernels/blit.h"
#include "gfx/store/gfx_planes.h"
#include "gfx/store/masks.h"

namespace {

constexpr int32_t kTurn = 720;  // the counter at the end: a full turn wound and unwound

bool rgb_placement(qvTransition *t) { return t->layer_mode != 0 && !fx_palette_placement(t); }

int32_t initialise(qvTransition *t) {
  qvStrudelState *s = nullptr;
  if (int32_t rc = fx_new_block(t, &s)) return rc;
  s->map.width = t->image.width;
  s->map.height = t->image.height;
  // The three named speeds give 16, 8 or 4 and other values are clamped to 2..16, so the counter
  // needs 45 steps to 720 at 16 and 180 at 4.
  t->step = fx_table_step(t->step, 16, 8, 4, 2, 16);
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

// The destination's pixel size picks the kernel; at any size but 2 or 4 bytes nothing is drawn.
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
      // The job is copied for each frame because the addresses filled in next hold only while the
      // locks live; the block's own map keeps just the lasting setup.
      qvSwirlJob map = s.map;
      set_source(map, t, src, dst);
      map.second = old.data();
      map.second_pitch = old.pitch();
      map.second_kind = old.bytes() == 1 ? 1 : 0;
      map.second_palette = fx_picture_palette(t);
      run_kernel(map, dst.bytes(), s.counter);
    }
    fx_draw_work_rgb(t, s.scratch_rgb);
    return;
  }
  qvImage *work = &fx_work_set(t);
  if (work->pixels != nullptr) {
    fx_displace_pens_in_place(t->image, *work, [&](uint8_t *pens, int row_bytes) {
      qvSwirlJob map = s.map;
      map.dst_plane = pens;
      // The swirl works in place on one plane, so source and destination share a row size.
      map.dst_plane_row_bytes = map.src_plane_row_bytes = row_bytes;
      gfx_swirl_render32(map, s.counter);
    });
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
  if (t->layer_mode != 0) {
    fx_displace_layer_end(t, s.opacity);
    return;
  }
  qvImage image = t->image;
  // Only the local copy loses its mask, alpha and pen, so the end picture covers the full
  // rectangle and `t->image` keeps them.
  image.mask = image.alpha = nullptr;
  image.has_transparent_pen = false;
  fx_draw_to_output(t, image);
}

void draw_counter(qvTransition *t, qvStrudelState &s, int32_t *done) {
  // A step that does not divide 720 overshoots: at step 7 the 103rd step gives 721, cut back to
  // 720 so that the end test holds.
  s.counter = std::min(s.counter, kTurn);
  // At counter 360 the fade is 360 * 255 / 720 = 127, or 128 with `reverse`; a palette placement
  // then gets transparency 128 or 127.
  t->fade_value = s.counter < kTurn ? s.counter * 255 / kTurn : 255;
  if (t->reverse != 0) t->fade_value = 255 - t->fade_value;
  if (fx_palette_placement(t)) fx_set_layer_transparency(t, 255 - t->fade_value);
  if (s.counter < kTurn) {
    whirl(t, s);
    return;
  }
  *done = 1;
  last_frame(t, s);
}

}  // namespace

int32_t fx_render_strudel(qvTransition *t, int32_t *done) {
  if (t->state == 0) return initialise(t);
  qvStrudelState &s = fx_block<qvStrudelState>(t);
  if (t->state == 2) {
    // The frame jumped to is shown like any drawn frame.
    fx_begin_frame(t);
    // Freed first because fx_strudel_prepare_layer overwrites the pointer; clearing it keeps a
    // failed allocation from leaving a dangling one.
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
  return fx_end_fading_frame(t);
}

// The pointers are cleared after release, so a second call on the same block frees nothing twice.
// The block itself is not freed here.
void fx_free_strudel(qvTransition *t, int32_t) {
  auto *s = static_cast<qvStrudelState *>(t->private_data);
  std::free(s->map.cosine);
  std::free(s->map.sine);
  s->map.sine = s->map.cosine = nullptr;
  if (s->scratch_rgb != nullptr) bmp_free_rgb(s->scratch_rgb);
  if (s->opacity != nullptr) bmp_free_alpha(s->opacity);
  s->scratch_rgb = s->opacity = nullptr;
}

int32_t fx_strudel_prepare_layer(qvTransition *t) {
  auto *block = static_cast<qvStrudelState *>(t->private_data);
  block->opacity = fx_make_opacity_plane(t->image.mask, t->image.alpha, t->image.width, t->image.height);
  return block->opacity != nullptr ? 0 : ERR_MEM;
}
