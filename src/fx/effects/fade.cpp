/*
 * Runs a tint over a picture whose opacity climbs towards full and drops back to nothing as a
 * level rises by the step each frame. The block behind private_data carries the level, planes and
 * palette copies between calls, so state 0 has to run before a frame (1) or a jump (2). Outside
 * layer mode a frame is tinted in a work image, laid over a copy of the old picture in a composite
 * and sent to the output. In layer mode it is built in the layer's work images, either as a flat
 * colour shape of changing opacity or as the tinted picture.
 */
#include "fx/effects/fade.h"

#include <algorithm>
#include <cstdlib>

#include "display/layers/layer.h"
#include "display/window/draw_image.h"
#include "fx/effects/effects.h"
#include "fx/effects/renderer_block.h"
#include "fx/effects/warp_blend.h"
#include "fx/layer_work.h"
#include "gfx/filters/colour_filters.h"
#include "gfx/image/image_blend.h"
#include "gfx/kernels/blit.h"
#include "gfx/kernels/palette_blit.h"
#include "gfx/store/gfx_planes.h"
#include "gfx/store/masks.h"

namespace {

constexpr int32_t kFade = 116;
constexpr int32_t kPaletteModePen = 0;
constexpr int32_t kColours = 0x1000000;

bool image_has_pens(const qvTransition *t) { return t->image.pixels != nullptr; }

// The picture being tinted becomes the old picture (FADE) or the new image.
void set_current(qvTransition *t, qvFadeState &f, bool old) {
  // The planes and palettes are borrowed from the transition, so fx_free_fade leaves the current_
  // pointers alone.
  if (old) {
    f.current_rgb = t->old_image.rgb;
    f.current_palette_pixels = t->old_image.pixels;
    f.current_palette = fx_picture_palette(t);
    f.current_depth = t->old_image.pixels != nullptr ? fx_picture_depth(t) : 24;
  } else {
    f.current_rgb = t->image.rgb;
    f.current_palette_pixels = t->image.pixels;
    f.current_palette = t->image.palette;
    f.current_depth = t->image.depth;
  }
}

int32_t initialise(qvTransition *t) {
  qvFadeState *f = nullptr;
  if (int32_t rc = fx_new_block(t, &f)) return rc;
  // The first level equals the step, so the cap of 255 keeps the first frame in the rising half,
  // which is what the set-up below prepares for.
  t->step = t->step > 0 ? std::min(t->step, 255) : 10;
  f->level = t->step;
  if (t->parameter == -1) t->parameter = std::rand() % kColours;
  const int32_t w = t->image.width, h = t->image.height;
  if (t->layer_mode == 0) {
    // The composite takes the old picture's pixel kind because every frame begins by copying that
    // picture into it.
    const bool pens = t->old_image.pixels != nullptr;
    qvBitmap *composite = nullptr;
    if (int32_t rc = fx_alloc_rgb_or_palette(w, h, pens, &composite)) return rc;
    (pens ? f->composite_palette_pixels : f->composite_rgb) = composite;
    // This has to come before fx_fade_alloc_work, which picks the work image's kind from the
    // current picture.
    set_current(t, *f, t->effect == kFade);
    if (int32_t rc = fx_fade_alloc_work(t, 1)) return rc;
    // The image's transparent pen cannot be looked up in the work image, which may hold the old
    // picture or tinted pixels, so its holes are kept in a mask made once.
    if (image_has_pens(t) && img_pen(t->image) >= 0 && gfx_draw_palette_mode() != kPaletteModePen) {
      f->pen_mask = fx_alloc_mask(f->work_rgb, w, h);
      if (f->pen_mask == nullptr) return ERR_ALLOCMASK;
      fx_update_mask_by_pen(t->image.pixels, img_pen(t->image), f->pen_mask, w, h, 1);
    }
  } else {
    // Only a FADE that reveals starts in the colour phase; the others start with the picture.
    f->filled = t->effect == kFade && t->reverse == 0 ? 1 : 0;
    if (int32_t rc = fx_fade_prepare_layer(t, f->filled)) return rc;
  }
  t->frames = fx_frame_count(511 - t->step, t->step, 0);
  return 0;
}

// A ramp up and down: level 100 gives 100, 255 and 256 both give 255, 300 gives 211 and 510 gives
// 1. Past 510 nothing is tinted.
int32_t colour_opacity(int32_t level) { return level > 510 ? 0 : level <= 255 ? level : 511 - level; }

// Tells whether a layer shows the flat colour shape instead of the picture: in the first half of a
// revealing FADE and the second half of any hide. A hide at level 256 still shows the picture,
// tinted at 255.
bool colour_phase(const qvTransition *t, int32_t level) {
  return (t->effect == kFade && level <= 255 && t->reverse == 0) || (level > 256 && t->reverse != 0);
}

// Wraps the planes without copying them. The size is the image's, and the depth argument counts
// only for palette pixels.
qvImage plane_image(qvBitmap *rgb, qvBitmap *pixels, const qvTransition *t, const uint32_t *palette, int32_t depth) {
  qvImage image = img_of_planes(rgb, pixels, nullptr, nullptr);
  image.width = t->image.width;
  image.height = t->image.height;
  image.palette = const_cast<uint32_t *>(palette);
  image.depth = pixels != nullptr ? depth : 24;
  return image;
}

void draw_direct(qvTransition *t, qvFadeState &f, int32_t a) {
  const int32_t w = t->image.width, h = t->image.height;
  const uint32_t colour = static_cast<uint32_t>(t->parameter) & 0xFFFFFF;
  // Each frame starts again from the untinted picture, otherwise the tints would add up. The last
  // branch serves pens shown through an RGB work image, as BLEND always uses.
  if (f.current_rgb != nullptr)
    bmp_blit(f.current_rgb, 0, 0, f.work_rgb, 0, 0, w, h);
  else if (f.work_palette_pixels != nullptr)
    bmp_blit_plane(f.current_palette_pixels, 0, 0, f.work_palette_pixels, 0, 0, w, h, PLANE_COPY, 0);
  else
    bmp_blit_palette_to_rgb(f.current_palette_pixels, 0, 0, f.work_rgb, 0, 0, w, h, f.current_palette, -1, nullptr);
  if (a > 0) {
    if (f.work_rgb != nullptr) {
      gfx_fill_rect(f.work_rgb, 0, 0, w, h, colour, a);
    } else {
      // Pens cannot take a free colour directly, so a second plane is blended in through
      // palette_area, whose entry 0 is the colour.
      const qvImage work = plane_image(nullptr, f.work_palette_pixels, t, f.current_palette, f.current_depth);
      const qvImage paint = plane_image(nullptr, f.colour_plane, t, f.palette_area, 8);
      gfx_blend_image(work, paint, -1, 0, 0, 0, 0, w, h, a, true, 0, -1);
    }
  }
  const uint32_t *bg = fx_picture_palette(t);
  const int32_t bg_depth = fx_picture_depth(t);
  bmp_blit_any(t->old_image.rgb, t->old_image.pixels, 0, 0, f.composite_rgb, f.composite_palette_pixels, 0, 0, w, h);
  const qvImage composite = plane_image(f.composite_rgb, f.composite_palette_pixels, t, bg, bg_depth);
  qvImage work = plane_image(f.work_rgb, f.work_palette_pixels, t, f.current_palette, f.current_depth);
  // Even while the old picture is being tinted, the new image's transparency limits the tint;
  // elsewhere the composite keeps the old picture.
  work.mask = f.pen_mask != nullptr ? f.pen_mask : t->image.mask;
  work.alpha = f.work_palette_pixels == nullptr ? t->image.alpha : nullptr;
  qvDrawImage d{};
  d.src = work;
  d.dst = composite;
  d.width = w;
  d.height = h;
  d.flags = DRAWF_NOCLIPREGION | DRAWF_NOSPRITES | DRAWF_OFFSCREEN;
  d.transparent_pen = -1;
  d.palette_mode = -1;
  d.pen = -1;
  d.dither_mode = -1;
  disp_draw_image(d);
  fx_draw_to_output(t, composite);
}

// The placement holds the colour (or the silhouette) again, as a jump
// into the colour phase prepares it: a hide reaches that phase from the
// picture.
int32_t fill_placement(qvTransition *t, qvFadeState &f) {
  qvImage &work = fx_work_set(t);
  if (work.pixels != nullptr && work.palette != nullptr) std::copy(f.palette_area, f.palette_area + 256, work.palette);
  // fx_fade_prepare_layer makes a new opacity plane without freeing the one before.
  if (f.opacity != nullptr) bmp_free_alpha(f.opacity);
  f.opacity = nullptr;
  f.filled = 1;
  return fx_fade_prepare_layer(t, 1);
}

int32_t draw_layer(qvTransition *t, qvFadeState &f, int32_t level, int32_t a) {
  qvImage *work = &fx_work_set(t);
  const int32_t w = t->image.width, h = t->image.height;
  const uint32_t colour = static_cast<uint32_t>(t->parameter) & 0xFFFFFF;
  const bool pens = work->pixels != nullptr;
  if (pens) t->layer->fx_force_remap = 1;
  if (colour_phase(t, level)) {
    if (f.filled == 0)
      if (int32_t rc = fill_placement(t, f)) return rc;
    if (pens) {
      if (work->palette != nullptr) work->palette[f.silhouette_pen] = colour;
      // Pens have no alpha channel here, so the whole layer fades: at level 100 its transparency
      // is 155.
      fx_set_layer_transparency(t, 255 - a);
    } else {
      // Scaling always starts from the kept opacity plane, so rounding does not build up in the
      // alpha channel.
      bmp_scale_alpha(f.opacity, work->alpha, h, a);
    }
    t->fade_value = a;
    return 0;
  }
  // The picture shows at the image's own opacity, whatever the colour
  // phase left in the alpha channel.
  f.filled = 0;
  bmp_blit_any(t->image.rgb, t->image.pixels, 0, 0, work->rgb, work->pixels, 0, 0, w, h);
  if (!pens) bmp_blit_plane(f.opacity, 0, 0, work->alpha, 0, 0, w, h, PLANE_COPY, 0);
  // The palette comes back whole on every picture frame, the last one
  // too, which tints nothing: the colour phase coloured the silhouette's
  // entry and earlier frames tinted the rest.
  if (pens && work->palette != nullptr) std::copy(f.palette_area, f.palette_area + 256, work->palette);
  // With pens the 256 palette entries are tinted through the view instead of the pixels.
  if (a > 0) {
    if (!pens)
      gfx_fill_rect(work->rgb, 0, 0, w, h, colour, a);
    else if (f.palette_view != nullptr)
      gfx_fill_rect(f.palette_view, 0, 0, 256, 1, colour, a);
  }
  // Undoes the transparency the colour phase left on the layer.
  if (t->effect == kFade) fx_set_layer_transparency(t, 0);
  t->fade_value = 255;
  return 0;
}

// The frame at `level`: what a frame and a jump share.
int32_t draw_level(qvTransition *t, qvFadeState &f, int32_t level, int32_t *done) {
  // With step 10 the levels run 10, 20 and so on; 510 still tints at 1, and 520 draws the clean
  // picture and ends the run.
  if (level > 510) *done = 1;
  const int32_t a = colour_opacity(level);
  if (t->layer_mode != 0) return draw_layer(t, f, level, a);
  draw_direct(t, f, a);
  return 0;
}

}  // namespace

int32_t fx_render_fade(qvTransition *t, int32_t *done) {
  if (t->state == 0) return initialise(t);
  qvFadeState &f = fx_block<qvFadeState>(t);
  if (t->state == 2) {
    // The frame jumped to is shown like any drawn frame.
    fx_begin_frame(t);
    const int32_t level = t->frame * t->step;
    if (t->layer_mode != 0) {
      if (f.opacity != nullptr) bmp_free_alpha(f.opacity);
      f.opacity = nullptr;
      // A jump can land in either phase, so the placement is prepared for the level it lands on.
      f.filled = colour_phase(t, level) ? 1 : 0;
      if (int32_t rc = fx_fade_prepare_layer(t, f.filled)) return rc;
    }
    f.level = level;
    return draw_level(t, f, level, done);
  }
  if (t->state != 1) return 0;
  fx_begin_frame(t);
  const int32_t rc = draw_level(t, f, f.level, done);
  // The level moves on after drawing, so from here on f.level belongs to the next frame.
  f.level += t->step;
  if (t->layer_mode != 0) {
    // The mark holds while the frame is shown: the frame's palette shows
    // only when the layer is composed.
    const int32_t shown = rc != 0 ? rc : fx_end_fading_frame(t);
    t->layer->fx_force_remap = 0;
    return shown;
  }
  // The switch falls where the colour is nearly solid: with step 10, level 250 tints the old
  // picture at 250 and level 260 the new image at 251.
  if (f.level > 255 && f.switched == 0) {
    const bool was_pens = f.current_palette_pixels != nullptr;
    set_current(t, f, false);
    // A work image of the old kind cannot take the new picture. Passing 0 makes the replacement
    // RGB.
    if (was_pens != (f.current_palette_pixels != nullptr))
      if (int32_t rc = fx_fade_alloc_work(t, 0)) return rc;
    f.switched = 1;
  }
  return fx_end_frame(t);
}

void fx_free_fade(qvTransition *t, int32_t) {
  auto *f = static_cast<qvFadeState *>(t->private_data);
  for (qvBitmap **rgb : {&f->composite_rgb, &f->work_rgb, &f->palette_view}) {
    if (*rgb != nullptr) bmp_free_rgb(*rgb);
    *rgb = nullptr;
  }
  for (qvBitmap **pens : {&f->composite_palette_pixels, &f->work_palette_pixels, &f->colour_plane}) {
    if (*pens != nullptr) bmp_free_palette(*pens);
    *pens = nullptr;
  }
  if (f->pen_mask != nullptr) bmp_free_mask(f->pen_mask);
  if (f->opacity != nullptr) bmp_free_alpha(f->opacity);
  f->pen_mask = f->opacity = nullptr;
  // A run broken off right after a jump would leave the layer composed
  // through its pens for good.
  if (t->layer != nullptr) t->layer->fx_force_remap = 0;
}

// Readies the layer's work images for the colour phase (fill set) or the picture phase. Any
// earlier opacity plane must be freed by the caller first.
int32_t fx_fade_prepare_layer(qvTransition *t, int32_t fill) {
  qvImage *work = &fx_work_set(t);
  auto *block = static_cast<qvFadeState *>(t->private_data);
  const int32_t w = t->image.width, h = t->image.height;
  const bool pens = work->pixels != nullptr;
  if (pens) {
    // The view wraps the palette array the placement holds now: made anew
    // when the array was replaced. The palette is kept as it was before
    // any frame tinted it: a jump prepares again over a tinted palette.
    if (block->palette_view != nullptr && block->palette_viewed != work->palette) {
      bmp_free_rgb(block->palette_view);
      block->palette_view = nullptr;
    }
    if (block->palette_view == nullptr && work->palette != nullptr) {
      std::copy(work->palette, work->palette + 256, block->palette_area);
      block->palette_view = fx_alloc_rgb_view(256, 1, work->palette);
      if (block->palette_view == nullptr) return ERR_BITMAP;
      block->palette_viewed = work->palette;
    }
  } else {
    block->opacity = fx_make_opacity_plane(t->image.mask, t->image.alpha, w, h);
    if (block->opacity == nullptr) return ERR_MEM;
  }
  if (fill == 0) {
    // Pens need nothing here, as draw_layer copies pixels and palette for each picture frame.
    if (!pens) bmp_blit_plane(block->opacity, 0, 0, work->alpha, 0, 0, w, h, PLANE_COPY, 0);
    return 0;
  }
  if (!pens) {
    // The rectangle is filled solid; the image's shape comes from the alpha channel, which
    // draw_layer sets.
    gfx_fill_rect(work->rgb, 0, 0, w, h, static_cast<uint32_t>(t->parameter), 255);
    return 0;
  }
  const int32_t pen = img_pen(t->image);
  if (pen < 0) {
    bmp_fill_plane_rect(work->pixels, 0, 0, w, h, 0);
    return 0;
  }
  // The silhouette needs a pen other than the transparent one. Pen 5 gives silhouette pen 0 and
  // the packed value 0x0005 below; pen 0 gives 1 and 0x0100.
  block->silhouette_pen = pen == 0 ? 1 : 0;
  bmp_fill_plane_rect(work->pixels, 0, 0, w, h, static_cast<uint8_t>(pen));
  if (t->image.pixels != nullptr)
    bmp_blit_plane(t->image.pixels, 0, 0, work->pixels, 0, 0, w, h, PLANE_KEYED_CONST,
                   static_cast<uint32_t>(pen) | static_cast<uint32_t>(block->silhouette_pen) << 8);
  return 0;
}

int32_t fx_fade_alloc_work(qvTransition *t, int32_t first) {
  auto *block = static_cast<qvFadeState *>(t->private_data);
  qvImage old = img_of_planes(block->work_rgb, block->work_palette_pixels, nullptr, nullptr);
  img_free(&old);
  block->work_rgb = block->work_palette_pixels = nullptr;
  // Palette work pixels are used only for FADE's first picture; BLEND and the picture after a
  // switch get RGB.
  const bool pens = block->current_palette_pixels != nullptr && first != 0 && t->effect == 116;
  qvBitmap *work = nullptr;
  if (int32_t rc = fx_alloc_rgb_or_palette(t->image.width, t->image.height, pens, &work)) return rc;
  (pens ? block->work_palette_pixels : block->work_rgb) = work;
  if (!pens) return 0;
  if (block->colour_plane == nullptr) {
    block->colour_plane = fx_alloc_palette_pixels(t->image.width, t->image.height);
    if (block->colour_plane == nullptr) return ERR_ALLOCCHUNKY;
  }
  // Outside layer mode palette_area serves as the paint plane's palette; in layer mode the same
  // array keeps the untinted palette.
  block->palette_area[0] = static_cast<uint32_t>(t->parameter);
  return 0;
}
