#include "fx/effects/crossfade.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "display/display_services.h"
#include "display/layers/layer.h"
#include "display/layers/layer_compose.h"
#include "display/layers/layer_filters.h"
#include "display/pictures/bgpic.h"
#include "display/pictures/screen_sprite.h"
#include "display/window/display.h"
#include "display/window/display_refresh.h"
#include "display/window/draw_image.h"
#include "fx/effects/effects.h"
#include "fx/effects/renderer_block.h"
#include "fx/layer_work.h"
#include "gfx/image/image_blend.h"
#include "gfx/kernels/blit.h"
#include "gfx/kernels/mix_argb32.h"
#include "gfx/kernels/palette_blit.h"
#include "gfx/store/clip_region.h"
#include "gfx/store/gfx_formats.h"
#include "gfx/store/gfx_planes.h"
#include "gfx/store/masks.h"

namespace {

// The resolved bitmap flag that says the adapter fades composed images.
constexpr int kAdapterFades = 0x2;
constexpr int kFadeRequest = 2;

// Asked of the display's services: the program answers with what the
// platform resolved from the adapter's grants.
bool adapter_fades() { return (disp_services()->adapter_bitmap_flags(kFadeRequest) & kAdapterFades) != 0; }

// The display's on-screen sprites are drawn over whatever reaches the
// window, so a box under one cannot be left to the adapter.
bool rect_hits_sprite(int32_t x, int32_t y, int32_t width, int32_t height) {
  const qvDisplay *d = disp_globals().current;
  const qvBGPic *pic = d != nullptr ? d->bgpic : nullptr;
  for (const qvScreenSprite *s = pic != nullptr ? pic->sprites : nullptr; s != nullptr; s = s->next)
    if (layer_rects_overlap(x, y, width, height, s->x, s->y, s->width, s->height)) return true;
  return false;
}

const qvLayer *first_layer(void) {
  const qvBGPic *shown = disp_globals().output;
  return shown != nullptr ? layer_first(shown) : nullptr;
}

bool layer_is_plain(const qvLayer *layer) {
  return layer->transparency == 0 && layer->shadow.shadow == 0 && layer->border.border == 0 &&
         !layer_has_filters(layer->filters);
}

// Whether the adapter may fade: nothing on the display may draw into or
// over the faded box meanwhile.
bool hardware_allowed(const qvTransition *t) {
  if (!adapter_fades() || t->present_full != 0) return false;
  const qvBGPic *shown = disp_globals().output;
  if (t->layer_mode == 0) {
    return t->async == 0 && t->image.pixels == nullptr &&
           (shown == nullptr || shown->clip == nullptr || shown->clip->mask == nullptr) &&
           !rect_hits_sprite(t->x, t->y, t->image.width, t->image.height);
  }
  const qvLayer *layer = t->layer;
  const qvLayerExtra *p = fx_displayed_placement(t);
  return layer != nullptr && p != nullptr && layer_is_plain(layer) && p->clipregion == nullptr &&
         layer_is_unobscured(shown, layer) && fx_has_animated_layer_below(first_layer(), layer) == 0;
}

int32_t choose_hardware(qvTransition *t, qvCrossfadeState &c) {
  if (!hardware_allowed(t)) return 0;
  c.hardware = 1;
  if (t->layer_mode == 0) return 0;
  c.snapshot_count = fx_snapshot_layers_below(first_layer(), t->layer, nullptr);
  if (c.snapshot_count > 0) {
    c.snapshot = static_cast<qvFxLayerItem *>(fx_alloc(sizeof(qvFxLayerItem) * c.snapshot_count));
    c.snapshot_now = static_cast<qvFxLayerItem *>(fx_alloc(sizeof(qvFxLayerItem) * c.snapshot_count));
    if (c.snapshot == nullptr || c.snapshot_now == nullptr) return ERR_MEM;
    fx_snapshot_layers_below(first_layer(), t->layer, c.snapshot);
  }
  const qvLayerExtra *p = fx_displayed_placement(t);
  c.start_x = p->x;
  c.start_y = p->y;
  return 0;
}

// The adapter path ends for good once anything it relied on changed.
bool hardware_still_holds(const qvTransition *t, qvCrossfadeState &c) {
  const qvLayer *layer = t->layer;
  const qvLayerExtra *p = fx_displayed_placement(t);
  if (layer == nullptr || p == nullptr || !layer_is_plain(layer)) return false;
  if (!layer_is_unobscured(disp_globals().output, layer) || p->x != c.start_x || p->y != c.start_y) return false;
  if (fx_has_animated_layer_below(first_layer(), layer) != 0) return false;
  if (fx_snapshot_layers_below(first_layer(), layer, nullptr) != c.snapshot_count) return false;
  if (c.snapshot_count == 0) return true;
  fx_snapshot_layers_below(first_layer(), layer, c.snapshot_now);
  return std::equal(c.snapshot, c.snapshot + c.snapshot_count, c.snapshot_now);
}

int32_t prepare_hardware(qvTransition *t, qvCrossfadeState &c) {
  const int32_t w = t->image.width, h = t->image.height;
  c.work_rgb = fx_alloc_rgb(w, h);
  c.composed = fx_alloc_rgb(w, h);
  if (c.work_rgb == nullptr || c.composed == nullptr) return ERR_MEM;
  bmp_blit(t->old_image.rgb, 0, 0, c.composed, 0, 0, w, h);
  if (t->reverse == 0 || t->layer_mode == 0) {
    qvDrawImage d{};
    d.src = t->image;
    d.dst = img_of_planes(c.composed, nullptr, nullptr, nullptr);
    d.dst.width = w;
    d.dst.height = h;
    d.width = w;
    d.height = h;
    d.flags = DRAWF_NOCLIPREGION | DRAWF_NOSPRITES | DRAWF_OFFSCREEN;
    d.transparent_pen = img_pen(t->image);
    d.palette_mode = -1;
    d.pen = -1;
    d.dither_mode = -1;
    disp_draw_image(d);
  }
  // An explicit destination keeps the flag that addresses it.
  t->draw_flags = (t->draw_flags & DRAWF_OFFSCREEN) | DRAWF_NOCLIPREGION | DRAWF_NOSPRITES;
  return 0;
}

int32_t initialise(qvTransition *t) {
  qvCrossfadeState *c = nullptr;
  if (int32_t rc = fx_new_block(t, &c)) return rc;
  t->step = t->step > 0 ? std::min(t->step, 120) : 10;
  if (int32_t rc = choose_hardware(t, *c)) return rc;
  if (c->hardware != 0) {
    if (int32_t rc = prepare_hardware(t, *c)) return rc;
  } else if (t->layer_mode == 0) {
    const bool pens = t->old_image.pixels != nullptr;
    qvBitmap *work = nullptr;
    if (int32_t rc = fx_alloc_rgb_or_palette(t->image.width, t->image.height, pens, &work)) return rc;
    (pens ? c->work_palette_pixels : c->work_rgb) = work;
  }
  if (t->layer_mode != 0)
    if (int32_t rc = fx_crossfade_prepare_layer(t)) return rc;
  t->frames = fx_frame_count(255, t->step, 1);
  return 0;
}

// The work image: the new image (or, on the adapter path, the composed
// one), with the old picture blended over it at 255 - level. `work_rgb`
// is the RGB work bitmap: the state's own, or the display's background
// buffer when the frame is composed in place.
void compose_work(qvTransition *t, qvCrossfadeState &c, int32_t level, qvBitmap *work_rgb) {
  const int32_t w = t->image.width, h = t->image.height;
  const uint32_t *palette = fx_picture_palette(t);
  const int32_t depth = fx_picture_depth(t);
  if (c.hardware != 0) {
    bmp_blit(c.composed, 0, 0, work_rgb, 0, 0, w, h);
    return;
  }
  if (t->image.rgb != nullptr) {
    if (work_rgb != nullptr) {
      bmp_blit(t->image.rgb, 0, 0, work_rgb, 0, 0, w, h);
    } else {
      qvPlaneUpdate remap{};
      remap.palette = palette;
      remap.depth = depth;
      remap.is_palette = true;
      remap.rgb_drawn = true;
      remap.dither = -1;
      bmp_update_plane_rect(t->image.rgb, 0, 0, c.work_palette_pixels, 0, 0, w, h, remap);
    }
  } else if (work_rgb != nullptr) {
    bmp_blit_palette_to_rgb(t->image.pixels, 0, 0, work_rgb, 0, 0, w, h, t->image.palette, -1, nullptr);
  } else {
    bmp_blit_plane(t->image.pixels, 0, 0, c.work_palette_pixels, 0, 0, w, h, PLANE_COPY, 0);
  }
  if (level >= 255) return;
  qvImage work = img_of_planes(work_rgb, c.work_palette_pixels, nullptr, nullptr);
  work.width = w;
  work.height = h;
  work.palette = const_cast<uint32_t *>(palette);
  work.depth = c.work_palette_pixels != nullptr ? depth : 24;
  qvImage old = img_of_planes(t->old_image.rgb, t->old_image.pixels, nullptr, nullptr);
  old.width = t->old_image.width;
  old.height = t->old_image.height;
  old.palette = work.palette;
  old.depth = work.depth;
  gfx_blend_image(work, old, -1, 0, 0, 0, 0, w, h, 255 - level, false, 0, -1);
}

bool display_autoscaled(const qvDisplay *d) {
  return d->scale_flags.autoscale != 0 && d->scale_width > 0 && d->scale_height > 0;
}

// The display's background buffer when a frame can be composed straight
// into it, else NULL. Drawing the work image there would copy it over the
// whole buffer and show that rectangle in the window: here the frame is
// made in the buffer and shown, one copy of the frame less, with the same
// pixels in the buffer and the window. Only a whole RGB picture drawn to
// the window's background qualifies, without layers, sprites, a clip
// region, the planes of a selection or scaling; the display is looked at
// again each frame.
qvBitmap *background_in_place(const qvTransition *t, const qvCrossfadeState &c) {
  const qvImage &image = t->image;
  if (t->target_bitmap != nullptr || t->layer_mode != 0 || c.hardware != 0 || c.work_rgb == nullptr ||
      t->draw_flags != DRAWF_BACKGROUND || image.rgb == nullptr || image.pixels != nullptr || image.mask != nullptr ||
      image.alpha != nullptr || t->old_image.rgb == nullptr || t->x != 0 || t->y != 0 ||
      image.width != t->display_width || image.height != t->display_height)
    return nullptr;
  qvDisplay *d = disp_globals().current;
  const qvBGPic *shown = disp_globals().output;
  if (d == nullptr || d->target_type != DISPLAY_TYPE || d->layers_on != 0 || d->bgpic == nullptr ||
      d->bgpic->sprites != nullptr || (shown != nullptr && shown->clip != nullptr) || display_autoscaled(d) ||
      d->target.mask != nullptr || d->target.alpha != nullptr || d->target.pixels != nullptr)
    return nullptr;
  if (d->pic.rgb == nullptr || d->pic.pixels != nullptr || d->pic.width != image.width || d->pic.height != image.height)
    return nullptr;
  return d->pic.rgb;
}

// The frame at `level` made in the display's buffer row by row: each row of
// the new image copied and the old picture mixed over it while the row is
// still in the cache, the pixels of copying the whole image and mixing the
// whole old picture over it, one pass over the buffer less. False (nothing
// done) unless all three are plain pixels of the internal 32-bit format
// and the old picture is at least the image's size.
bool compose_rows_in_place(const qvTransition *t, int32_t level, qvBitmap *background) {
  const int32_t w = t->image.width, h = t->image.height;
  if (level >= 255 || t->old_image.rgb == nullptr || t->old_image.width < w || t->old_image.height < h) return false;
  qvScopedLock out(background, 0);
  qvScopedLock in(t->image.rgb, BMP_LOCK_READ), old(t->old_image.rgb, BMP_LOCK_READ);
  if (!out || !in || !old) return false;
  for (const qvBitmapLock *l : {&out.lock, &in.lock, &old.lock})
    if (l->format != PIXFMT_ARGB32 || l->bytes_per_pixel != 4 || l->width < w || l->height < h) return false;
  const int opacity = std::clamp(255 - level, 0, 255);
  for (int32_t y = 0; y < h; ++y) {
    uint32_t *row = gfx_at(static_cast<uint32_t *>(out.lock.pixels), 0, y, out.lock.pitch);
    std::memcpy(row, gfx_at(static_cast<const uint32_t *>(in.lock.pixels), 0, y, in.lock.pitch),
                static_cast<size_t>(w) * sizeof(uint32_t));
    gfx_mix_argb32_rows(gfx_at(static_cast<const uint32_t *>(old.lock.pixels), 0, y, old.lock.pitch), old.lock.pitch,
                        row, out.lock.pitch, w, 1, opacity);
  }
  return true;
}

// Steps 2 to 6 of a frame at `level`: what a frame and a jump share.
void draw_level(qvTransition *t, qvCrossfadeState &c, int32_t level, int32_t *done) {
  if (level > 254) {
    *done = 1;
    level = 255;
  }
  t->fade_value = t->reverse != 0 ? 255 - level : level;
  if (t->layer_mode != 0) {
    const qvImage &work = fx_work_set(t);
    if (work.pixels != nullptr)
      fx_set_layer_transparency(t, 255 - t->fade_value);
    else
      bmp_scale_alpha(c.opacity, work.alpha, t->image.height, t->fade_value);
    if (c.hardware != 0 && !hardware_still_holds(t, c)) c.hardware = 0;
    if (c.hardware == 0) return;  // the compositor shows the layer
  }
  if (qvBitmap *background = background_in_place(t, c)) {
    if (!compose_rows_in_place(t, level, background)) compose_work(t, c, level, background);
    qvDisplay *d = disp_globals().current;
    gfx_blit_to_display(background, 0, 0, d, 0, 0, t->image.width, t->image.height, nullptr, d->bgpic->palette,
                        GFX_BLIT_WHOLE_WHEN_SCALED);
    return;
  }
  compose_work(t, c, level, c.work_rgb);
  if (c.hardware != 0 && *done != 0) t->draw_flags = (t->draw_flags & DRAWF_OFFSCREEN) | DRAWF_BACKGROUND;
  qvImage work = img_of_planes(c.work_rgb, c.work_palette_pixels, nullptr, nullptr);
  work.width = t->image.width;
  work.height = t->image.height;
  work.palette = const_cast<uint32_t *>(fx_picture_palette(t));
  work.depth = c.work_palette_pixels != nullptr ? fx_picture_depth(t) : 24;
  fx_draw_to_output(t, work);
}

}  // namespace

int32_t fx_render_crossfade(qvTransition *t, int32_t *done) {
  if (t->state == 0) return initialise(t);
  qvCrossfadeState &c = fx_block<qvCrossfadeState>(t);
  if (t->state == 2) {
    // The frame jumped to is shown like any drawn frame.
    fx_begin_frame(t);
    if (c.opacity != nullptr) bmp_free_alpha(c.opacity);
    c.opacity = nullptr;
    if (t->layer_mode != 0)
      if (int32_t rc = fx_crossfade_prepare_layer(t)) return rc;
    c.hardware = 0;
    c.level = t->frame * t->step;
    draw_level(t, c, c.level, done);
    return 0;
  }
  if (t->state != 1) return 0;
  fx_begin_frame(t);
  c.level += t->step;
  draw_level(t, c, c.level, done);
  if (c.hardware != 0) {
    ++t->frame;
    return 0;
  }
  return fx_end_fading_frame(t);
}

void fx_free_crossfade(qvTransition *t, int32_t) {
  auto *c = static_cast<qvCrossfadeState *>(t->private_data);
  qvImage planes = img_of_planes(c->work_rgb, c->work_palette_pixels, nullptr, c->opacity);
  img_free(&planes);
  if (c->composed != nullptr) bmp_free_rgb(c->composed);
  std::free(c->snapshot);
  std::free(c->snapshot_now);
  c->work_rgb = c->work_palette_pixels = c->opacity = c->composed = nullptr;
  c->snapshot = c->snapshot_now = nullptr;
}

int32_t fx_crossfade_prepare_layer(qvTransition *t) {
  qvImage &work = fx_work_set(t);
  const int32_t w = t->image.width, h = t->image.height;
  bmp_blit_any(t->image.rgb, t->image.pixels, 0, 0, work.rgb, work.pixels, 0, 0, w, h);
  if (work.pixels != nullptr) return 0;
  auto *block = static_cast<qvCrossfadeState *>(t->private_data);
  block->opacity = fx_make_opacity_plane(t->image.mask, t->image.alpha, w, h);
  return block->opacity != nullptr ? 0 : ERR_MEM;
}
