/*
 * Draws an image disturbed by ripples around its centre, one frame per call. State 0 builds the
 * private block with its distance and sine tables, state 1 draws the next count, and state 2 draws
 * the frame jumped to. Both drawing states go through draw_count, which sets the fade and picks
 * either a rippled frame or the last one. Direct mode renders into a work image that is then
 * drawn; layer mode changes the layer's work set instead. The tables are read by each rippled
 * frame, so state 0 has to succeed first.
 */
#include "fx/effects/water.h"

#include <algorithm>
#include <cstdint>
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

constexpr int32_t kFirstWater = 134;
// The wavelengths of WATER1..WATER4.
constexpr double kWavelengths[] = {32.0, 64.0, 16.0, 8.0};
constexpr double kAmplitudeStep = 0.05;

int32_t initialise(qvTransition *t) {
  qvWaterState *wt = nullptr;
  if (int32_t rc = fx_new_block(t, &wt)) return rc;
  const int32_t w = t->image.width, h = t->image.height;
  t->step = fx_table_step(t->step, 10, 25, 50, 5, 100);
  qvRippleJob &r = wt->ripple;
  r.half_period = t->step;
  // The clamp keeps the index inside the table: effect 135 gives index 1 and a wavelength of 64,
  // and anything above 137 uses the last entry.
  r.wavelength = kWavelengths[std::clamp(t->effect - kFirstWater, 0, 3)];
  r.amplitude_step = kAmplitudeStep;
  r.width = w;
  r.height = h;
  r.cx = w / 2;
  r.cy = h / 2;
  // Half the longer side: a 640 x 480 image has its centre at 320, 240 and a decay of 320.
  r.decay = std::max(r.cx, r.cy);
  if (t->layer_mode == 0) {
    wt->work_rgb = fx_alloc_rgb(w, h);
    if (wt->work_rgb == nullptr) return ERR_BITMAP;
  }
  // One distance a pixel: the count is taken in 64 bits so that a huge
  // image fails here instead of wrapping to a small table.
  const uint64_t pixels = static_cast<uint64_t>(std::max(w, 0)) * static_cast<uint64_t>(std::max(h, 0));
  // Checked before the multiplication by the entry size, which could otherwise wrap where size_t
  // is narrow.
  if (pixels > SIZE_MAX / sizeof(int32_t)) return ERR_MEM;
  // At least one entry is requested, so that an empty image does not ask for zero bytes and a null
  // result can be taken as a failure.
  r.distance = static_cast<int32_t *>(fx_alloc(std::max<size_t>(pixels, 1) * sizeof(int32_t)));
  if (r.distance == nullptr) return ERR_MEM;
  r.sine = static_cast<double *>(fx_alloc(kGfxTrigEntries * sizeof(double)));
  if (r.sine == nullptr) return ERR_MEM;
  gfx_ripple_setup(&r);
  if (t->layer_mode != 0) {
    // A palette placement needs no opacity plane, because ripple displaces its pens in place.
    if (!fx_palette_placement(t))
      if (int32_t rc = fx_water_prepare_layer(t)) return rc;
    r.fade_dir = t->reverse;
  }
  // The run covers two half periods, the same span that draw_count uses as its full level.
  t->frames = fx_frame_count(2 * t->step, 1, 1);
  return 0;
}

int32_t run_kernel(qvRippleJob &r, int32_t bytes, int32_t level) {
  return bytes == 2 ? gfx_ripple_render16(&r, level) : gfx_ripple_render32(&r, level);
}

// A rippled frame at `level` (1 .. 2 x half_frames - 1).
void ripple(qvTransition *t, qvWaterState &wt, int32_t level) {
  qvRippleJob &r = wt.ripple;
  r.src_palette = t->image.rgb == nullptr ? t->image.palette : nullptr;
  const qvFxColourLock src(t->image.rgb, t->image.pixels, false);
  if (t->layer_mode == 0) {
    const qvFxColourLock old(t->old_image.rgb, t->old_image.pixels, false);
    const qvFxColourLock dst(wt.work_rgb, nullptr, true);
    if (src && old && dst && dst.bytes() >= 2) {
      r.src = src.data();
      r.src_pitch = src.pitch();
      r.second = old.data();
      r.second_pitch = old.pitch();
      // The old picture may be of another kind than the new one, so its kind and palette are set
      // apart from those of the source.
      r.second_kind = old.is_rgb ? 0 : 1;
      r.second_palette = old.is_rgb ? nullptr : fx_picture_palette(t);
      r.dst = dst.data();
      r.dst_pitch = dst.pitch();
      r.format = dst.format();
      run_kernel(r, dst.bytes(), level);
    }
    fx_draw_work_rgb(t, wt.work_rgb);
    return;
  }
  qvImage *work = &fx_work_set(t);
  if (work->pixels != nullptr) {
    fx_displace_pens_in_place(t->image, *work, [&](uint8_t *pens, int row_bytes) {
      // Works on a copy, so that the plane pointers set here do not stay in the block's job. The
      // copy still shares the distance and sine tables, which it must not free.
      qvRippleJob in_place = r;
      in_place.src = in_place.second = in_place.dst = nullptr;
      in_place.src_palette = nullptr;
      in_place.dst_plane = pens;
      in_place.dst_plane_row_bytes = row_bytes;
      gfx_ripple_render32(&in_place, level);
    });
    return;
  }
  qvScopedPlane opacity(wt.opacity, false), alpha(work->alpha, true);
  const qvFxColourLock dst(work->rgb, nullptr, true);
  if (!src || !opacity || !alpha || !dst) return;
  // Colours and opacity are displaced by the same job: the untouched opacity plane is the source
  // and the work set's alpha the destination, so the layer's shape ripples along with its picture.
  qvRippleJob fade = r;
  fade.src = src.data();
  fade.src_pitch = src.pitch();
  fade.second = nullptr;
  fade.src_plane = opacity.data;
  fade.src_plane_row_bytes = opacity.row_bytes;
  fade.dst_plane = alpha.data;
  fade.dst_plane_row_bytes = alpha.row_bytes;
  fade.dst = dst.data();
  fade.dst_pitch = dst.pitch();
  fade.format = dst.format();
  run_kernel(fade, dst.bytes(), level);
}

// The last frame: the new image undisturbed, or in layer mode the layer
// fully shown (or, hiding, gone).
void last_frame(qvTransition *t, qvWaterState &wt) {
  // In a palette placement the opacity plane passed here is null, since none was prepared.
  if (t->layer_mode != 0)
    fx_displace_layer_end(t, wt.opacity);
  else
    fx_draw_to_output(t, t->image);
}

void draw_count(qvTransition *t, qvWaterState &wt, int32_t c, int32_t *done) {
  const int32_t full = 2 * t->step;
  wt.count = c;
  // A count past the end is held at the full level, so a jump too far still gives the last frame.
  // With a step of 25 the full level is 50, and count 10 gives a fade value of 10 * 255 / 50 = 51,
  // or 204 in reverse.
  const int32_t level = std::min(c, full);
  t->fade_value = level * 255 / full;
  if (t->reverse != 0) t->fade_value = 255 - t->fade_value;
  if (fx_palette_placement(t)) fx_set_layer_transparency(t, 255 - t->fade_value);
  if (level == full) {
    *done = 1;
    last_frame(t, wt);
  } else {
    ripple(t, wt, level);
  }
}

}  // namespace

int32_t fx_render_water(qvTransition *t, int32_t *done) {
  if (t->state == 0) return initialise(t);
  qvWaterState &wt = fx_block<qvWaterState>(t);
  if (t->state == 2) {
    // The frame jumped to is shown like any drawn frame.
    fx_begin_frame(t);
    if (wt.opacity != nullptr) bmp_free_alpha(wt.opacity);
    // Cleared at once, so that a failed preparation below cannot leave a freed plane for
    // fx_free_water to free again.
    wt.opacity = nullptr;
    if (t->layer_mode != 0 && !fx_palette_placement(t))
      if (int32_t rc = fx_water_prepare_layer(t)) return rc;
    // This also stores the frame as the count, so the next state 1 call carries on from the one
    // after it.
    draw_count(t, wt, t->frame, done);
    return 0;
  }
  if (t->state != 1) return 0;
  fx_begin_frame(t);
  draw_count(t, wt, wt.count + 1, done);
  return fx_end_fading_frame(t);
}

// Releases what the block owns but not the block itself, which fx_free_transition frees right
// after this call.
void fx_free_water(qvTransition *t, int32_t) {
  auto *wt = static_cast<qvWaterState *>(t->private_data);
  std::free(wt->ripple.distance);
  std::free(wt->ripple.sine);
  wt->ripple.distance = nullptr;
  wt->ripple.sine = nullptr;
  if (wt->work_rgb != nullptr) bmp_free_rgb(wt->work_rgb);
  if (wt->opacity != nullptr) bmp_free_alpha(wt->opacity);
  wt->work_rgb = wt->opacity = nullptr;
}

int32_t fx_water_prepare_layer(qvTransition *t) {
  auto *block = static_cast<qvWaterState *>(t->private_data);
  // Overwrites the pointer without freeing it, so a caller that already has a plane must release
  // it first, as state 2 does.
  block->opacity = fx_make_opacity_plane(t->image.mask, t->image.alpha, t->image.width, t->image.height);
  return block->opacity != nullptr ? 0 : ERR_MEM;
}
