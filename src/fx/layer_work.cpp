// The work set of a layer-mode effect and what the renderers do with it:
// copy rectangles of the image into it, change its coverage, fill it, and
// show the changed rectangle through the compositor or straight in the
// window.
#include <algorithm>
#include <cstring>

#include "display/layers/layer.h"
#include "display/layers/layer_compose.h"
#include "display/layers/layer_filters.h"
#include "display/pictures/bgpic.h"
#include "display/window/display.h"
#include "display/window/display_refresh.h"
#include "display/window/display_route.h"
#include "fx/fx_alloc.h"
#include "fx/fx_draw.h"
#include "fx/layer_work.h"
#include "fx/transition.h"
#include "gfx/kernels/blit.h"
#include "gfx/kernels/geometry.h"
#include "gfx/store/bitmap.h"
#include "gfx/store/clip_region.h"
#include "gfx/store/masks.h"
#include "palette/palette.h"
#include "platform/os/os_thread.h"
#include "quorvanta/error_codes.h"

namespace {

bool has_part_offset(const qvLayer *layer) { return layer_kind_has(layer->type, LAYER_TRAIT_PART_OFFSET); }

bool has_effects(const qvLayer *layer) {
  return layer->shadow.shadow != 0 || layer->border.border != 0 || layer_has_filters(layer->filters);
}

// The distinct placements of a layer.
template <class Fn>
void each_placement(qvLayer *layer, Fn fn) {
  // The three pointers may name the same placement. Remembering those already visited keeps fn,
  // which frees or takes over images, from running twice on one of them.
  qvLayerExtra *seen[3] = {nullptr, nullptr, nullptr};
  int n = 0;
  for (qvLayerExtra *p : {layer->base, layer->sized, layer->shown}) {
    if (p == nullptr || std::find(seen, seen + n, p) != seen + n) continue;
    seen[n++] = p;
    fn(p);
  }
}

// The image the run fetched may be one the layer caches (its transformed
// or filtered copy); the work set replaces those caches, so the record
// takes such planes over before they would be freed under it.
void adopt_cached_planes(qvTransition *t) {
  qvImage &i = t->image;
  // Matches by address and clears the slot, so that freeing the cache later no longer reaches the
  // plane. The loop runs through all four slots, since a second reference left behind would still
  // be freed.
  auto take = [](qvBitmap *plane, qvImage &cache) {
    bool found = false;
    for (qvBitmap **slot : {&cache.rgb, &cache.mask, &cache.alpha, &cache.pixels})
      if (plane != nullptr && *slot == plane) {
        *slot = nullptr;
        found = true;
      }
    return found;
  };
  each_placement(t->layer, [&](qvLayerExtra *p) {
    for (qvImage *cache : {&p->xf, &p->flt}) {
      // A plane the record owns already is not looked up: the flag is tested first, so take clears
      // no slot for it.
      if (t->owns_source == 0 && take(i.rgb, *cache)) t->owns_source = 1;
      if (t->owns_mask == 0 && take(i.mask, *cache)) t->owns_mask = 1;
      if (t->owns_alpha == 0 && take(i.alpha, *cache)) t->owns_alpha = 1;
      if (t->owns_palette_pixels == 0 && take(i.pixels, *cache)) t->owns_palette_pixels = 1;
      // The palette changes hands only when neither the record nor the image itself owns it;
      // otherwise it would have two owners.
      if (i.palette != nullptr && cache->palette == i.palette && t->owns_palette == 0 && !i.owns_palette) {
        cache->palette = nullptr;
        cache->owns_palette = false;
        t->owns_palette = 1;
      }
    }
  });
}

// The picture under the layer's box, for the composing and presenting.
qvBGPic *shown_picture() {
  qvDisplay *d = disp_globals().current;
  return d != nullptr ? d->bgpic : nullptr;
}

// Whether the rectangle must be recomposed from the layer stack rather
// than copied from the work set.
bool must_compose(const qvTransition *t, const qvImage &src, uint32_t mode, const qvBGPic *pic,
                  const qvDisplay *display) {
  // The tests go from the frame's own needs to the layer's surroundings. A straight copy is left
  // only for an opaque, unclipped, unobscured layer without effects whose pixels suit the display
  // as they are.
  const qvLayer *layer = t->layer;
  const qvLayerExtra *p = layer->shown;
  if ((mode & FXBLIT_COVERAGE) != 0 || src.mask != nullptr || src.alpha != nullptr) return true;
  // A renderer that changed the placement's palette (the fade tints it)
  // asks for it: a straight copy would show the pens in the target's
  // palette, not in the placement's own.
  if (layer->fx_force_remap != 0) return true;
  if (p->clipregion != nullptr && p->clipregion->mask != nullptr) return true;
  if (src.pixels != nullptr && img_pen(src) >= 0) return true;
  // A palette display cannot take RGB pixels directly, and pens can be copied only if they mean
  // the same colours in the picture's palette.
  if (img_is_palette(display->pic)) {
    if (src.rgb != nullptr) return true;
    if (src.palette != nullptr && pic->palette != nullptr &&
        !pal_pixels_copy_direct(layer->palettemode, src.palette, pic->palette, img_pen(src)))
      return true;
  }
  return layer->transparency != 0 || has_effects(layer) || !layer_is_unobscured(pic, layer);
}

// The composed second buffer's rectangle in the window.
int32_t show_composed(qvDisplay *display, const qvBGPic *pic, int32_t x, int32_t y, int32_t width, int32_t height) {
  return gfx_blit_to_display(display->pic2.rgb, x, y, display, x, y, width, height, display->pic2.pixels, pic->palette,
                             GFX_BLIT_WHOLE_WHEN_SCALED);
}

// A copy of the whole RGB image over the whole work set (a frame that
// shows all of it, as the fades do every frame) lets the work set show the
// image's pixels instead: the first write into either gives that one its
// own copy, so the pixels are the same as after a copy. False where the
// pixels cannot be shared; the caller copies them then.
bool share_whole_image(const qvImage &src, int32_t sx, int32_t sy, qvImage &dst, int32_t dx, int32_t dy, int32_t width,
                       int32_t height, qvTransition *t) {
  // Only the installed work set may have its bitmap replaced; for other destinations the caller
  // copies.
  if (t == nullptr || t->layer == nullptr || &dst != &t->layer->shown->xf) return false;
  if (src.rgb == nullptr || dst.rgb == nullptr || src.rgb == dst.rgb || src.pixels != nullptr || dst.pixels != nullptr)
    return false;
  // Sharing replaces the whole bitmap, so the rectangle, both images and both bitmaps must agree
  // in size. A 100x50 copy into a 100x60 work set, for example, is refused.
  if (sx != 0 || sy != 0 || dx != 0 || dy != 0 || width != src.width || height != src.height || width != dst.width ||
      height != dst.height || src.rgb->width != width || src.rgb->height != height || dst.rgb->width != width ||
      dst.rgb->height != height)
    return false;
  qvBitmap *shared = bmp_share_rgb(src.rgb);
  if (shared == nullptr) return false;
  // The old bitmap is freed only once the share has succeeded, so a failed share leaves the
  // destination intact for the caller's copy.
  bmp_free_rgb(dst.rgb);
  dst.rgb = shared;
  return true;
}

// Either plane may be null and is then skipped, so callers pass the pair without asking which kind
// of coverage is in use.
void fill_coverage(qvBitmap *mask, qvBitmap *alpha, int32_t x, int32_t y, int32_t width, int32_t height, bool visible) {
  if (mask != nullptr) bmp_mask_fill_rect(mask, x, y, width, height, visible ? MASKVISIBLE : MASKINVISIBLE);
  if (alpha != nullptr) bmp_fill_plane_rect(alpha, x, y, width, height, visible ? 255 : 0);
}

}  // namespace

// Follows layer->shown at the time of the call and checks nothing: the record must have a layer.
qvImage &fx_work_set(qvTransition *t) { return t->layer->shown->xf; }

// Planes that the run's image borrows from these caches must be taken over first, as
// fx_prepare_layer_work does with adopt_cached_planes.
void fx_free_layer_cache_sets(qvLayer *layer) {
  if (layer == nullptr) return;
  each_placement(layer, [](qvLayerExtra *p) { img_free(&p->xf); });
  layer_drop_effect_caches(layer, 4);
}

// The mask wins when both sources are given. A null alpha is accepted, which lets the hide path
// pass work_alpha even for a synchronous run that has none.
void fx_fill_alpha_from_mask(qvBitmap *alpha, qvBitmap *mask, qvBitmap *second, int32_t width, int32_t height) {
  if (alpha == nullptr) return;
  if (mask != nullptr)
    bmp_mask_to_plane(mask, 0, 0, alpha, 0, 0, width, height, 255);
  else if (second != nullptr)
    bmp_blit_plane(second, 0, 0, alpha, 0, 0, width, height, PLANE_COPY, 0);
  else
    bmp_fill_plane_rect(alpha, 0, 0, width, height, 255);
}

// Replaces the layer's caches with fresh planes and picks the coverage by effect and image: alpha
// for RGB fades and for images with alpha, a mask for other effects that do not keep the old
// picture. On an error the planes made so far stay in place.
int32_t fx_prepare_layer_work(qvTransition *t, int32_t first) {
  qvLayer *layer = t->layer;
  qvLayerExtra *p = layer->shown;
  const qvImage &image = t->image;
  const int32_t width = image.width, height = image.height;
  // Only the first call saves the part offset. By a rebuild it has been set to 0, and saving it
  // again would lose the layer's real values.
  if (first != 0) {
    if (has_part_offset(layer)) {
      // The work set starts at the image's corner.
      t->saved_source_x = p->partx;
      t->saved_source_y = p->party;
      p->partx = p->party = 0;
    } else if (t->cropped != 0) {
      fx_crop_layer_placement(t);
      fx_drop_layer_caches(t);
    }
  }
  // The order matters: the image may still point into the caches that the next call frees.
  adopt_cached_planes(t);
  fx_free_layer_cache_sets(layer);
  qvImage &work = p->xf;
  work.width = width;
  work.height = height;
  work.depth = image.depth;
  if (image.pixels != nullptr) {
    work.pixels = fx_alloc_palette_pixels(width, height);
    if (work.pixels == nullptr) return ERR_ALLOCCHUNKY;
    // Pixels not drawn yet hold the transparent pen, so they do not appear as some visible colour.
    if (layer->transparentpen >= 0)
      bmp_fill_plane_rect(work.pixels, 0, 0, width, height, static_cast<uint8_t>(layer->transparentpen));
    // The work set gets a palette of its own, so changing it does not touch the image's, and it is
    // released along with the work set.
    work.palette = fx_copy_palette(image.palette);
    if (work.palette == nullptr) return ERR_MEM;
    work.owns_palette = true;
    img_set_pen(&work, img_pen(image));
    if (first != 0) t->saved_transparency = layer->transparency;
  } else {
    work.rgb = fx_alloc_rgb(width, height);
    if (work.rgb == nullptr) return ERR_BITMAP;
  }
  const bool fading = fx_row(t).fading;
  const bool rgb = image.pixels == nullptr;
  // A fading RGB image needs alpha even when it is opaque, as its fade is held there. A palette
  // image, or an effect that does not fade, gets alpha only if the image brings some.
  const bool with_alpha = (fading && rgb) || (fading && image.alpha != nullptr) || (!fading && image.alpha != nullptr);
  if (with_alpha) {
    work.alpha = fx_alloc_alpha(width, height);
    if (work.alpha == nullptr) return ERR_ALLOCALPHA;
    // An asynchronous run keeps a second coverage plane beside the work set. A rebuild finds it
    // present and keeps it.
    if (t->async != 0 && t->work_alpha == nullptr) {
      t->work_alpha = fx_alloc_alpha(width, height);
      if (t->work_alpha == nullptr) return ERR_ALLOCALPHA;
    }
  }
  const bool hiding = t->kind == FXKIND_HIDELAYER || t->kind == FXKIND_REMOVELAYER;
  // An RGB fade is complete here: a hide starts with all pixels and the image's full coverage,
  // while a reveal keeps its planes as allocated. No mask is added, since alpha alone carries the
  // coverage.
  if (fading && rgb) {
    if (hiding) {
      bmp_blit_any(image.rgb, nullptr, 0, 0, work.rgb, nullptr, 0, 0, width, height);
      fx_fill_alpha_from_mask(work.alpha, image.mask, image.alpha, width, height);
      fx_fill_alpha_from_mask(t->work_alpha, image.mask, image.alpha, width, height);
    }
    return 0;
  }
  // Even an opaque image gets a mask, because a partly revealed layer has to tell which of its
  // pixels are shown so far.
  if (!fading && !fx_row(t).old_picture && image.alpha == nullptr) {
    work.mask = fx_alloc_mask(work.rgb, width, height);
    if (work.mask == nullptr) return ERR_ALLOCMASK;
  }
  // The second mask is needed only when the image has a mask of its own and no alpha plane took
  // that part above.
  if (!with_alpha && image.mask != nullptr && t->async != 0 && t->work_mask == nullptr) {
    t->work_mask = fx_alloc_mask(work.rgb, width, height);
    if (t->work_mask == nullptr) return ERR_ALLOCMASK;
  }
  // Hiding starts from the whole image.
  if (hiding) fx_layer_blit(image, 0, 0, work, 0, 0, width, height, t, FXBLIT_NO_PRESENT);
  return 0;
}

// Works in three stages: clip, update coverage, then move pixels. Coverage and pixels are
// separate, so a hidden pixel may already hold its final colour. Renderers can batch several calls
// with FXBLIT_NO_PRESENT and show the result once.
int32_t fx_layer_blit(const qvImage &src, int32_t sx, int32_t sy, qvImage &dst, int32_t dx, int32_t dy, int32_t width,
                      int32_t height, qvTransition *t, uint32_t mode) {
  if (sx < 0 || sy < 0) return 0;
  gfx_clip_blit(nullptr, &sx, &sy, &dx, &dy, &width, &height, src.width, src.height, dst.width, dst.height, false);
  if (width <= 0 || height <= 0) return 0;
  // Without a record there is no second coverage to update, so t may be null.
  const bool second = t != nullptr && (mode & FXBLIT_KEEP_SECOND) == 0;
  if ((mode & FXBLIT_COVERAGE) != 0) {
    const bool visible = (mode & FXBLIT_VISIBLE) != 0;
    fill_coverage(dst.mask, dst.alpha, dx, dy, width, height, visible);
    if (second) fill_coverage(t->work_mask, t->work_alpha, dx, dy, width, height, visible);
  } else {
    // Adding keeps what earlier calls revealed: where the destination alpha is 255 and the source
    // 0, the keyed copy leaves 255, while a plain copy would write 0.
    const bool accumulate = (mode & FXBLIT_ACCUMULATE) != 0;
    if (src.mask != nullptr && dst.mask != nullptr) {
      bmp_combine_mask(src.mask, sx, sy, dst.mask, dx, dy, width, height, accumulate ? MASKVISIBLE : MASKVANILLACOPY,
                       nullptr, 0);
      // The second plane takes the whole rectangle as visible, not the image's shape: it records
      // where the effect has been.
      if (second) fill_coverage(t->work_mask, nullptr, dx, dy, width, height, true);
    } else if (src.alpha != nullptr && dst.alpha != nullptr) {
      bmp_blit_plane(src.alpha, sx, sy, dst.alpha, dx, dy, width, height, accumulate ? PLANE_KEYED_COPY : PLANE_COPY,
                     0);
      if (second) fill_coverage(nullptr, t->work_alpha, dx, dy, width, height, true);
    } else if (dst.mask != nullptr) {
      // The source has no mask to copy, so its transparent pen supplies the shape; without a pen
      // the whole rectangle counts as visible.
      if (src.pixels != nullptr && img_pen(src) >= 0)
        bmp_mask_from_pen(src.pixels, sx, sy, dst.mask, dx, dy, width, height,
                          accumulate ? MASKVISIBLE : MASKVANILLACOPY, 0, img_pen(src));
      else
        bmp_mask_fill_rect(dst.mask, dx, dy, width, height, MASKVISIBLE);
    }
    // All pixels move, transparent ones included, as the coverage set above hides those. Sharing
    // is tried first to save the copy of a full frame.
    if ((mode & FXBLIT_THROUGH) == 0) {
      if (!share_whole_image(src, sx, sy, dst, dx, dy, width, height, t))
        bmp_blit_any(src.rgb, src.pixels, sx, sy, dst.rgb, dst.pixels, dx, dy, width, height);
    } else if (src.pixels != nullptr) {
      // Here transparent source pixels must leave the work set's earlier contents standing, so the
      // pen, mask or alpha filters the copy itself.
      if (img_pen(src) >= 0)
        bmp_blit_plane(src.pixels, sx, sy, dst.pixels, dx, dy, width, height, PLANE_KEYED_COPY,
                       static_cast<uint32_t>(img_pen(src)));
      else
        bmp_blit_any(nullptr, src.pixels, sx, sy, nullptr, dst.pixels, dx, dy, width, height);
    } else if (src.mask != nullptr) {
      bmp_blit_masked(src.rgb, sx, sy, dst.rgb, dx, dy, width, height, src.mask);
    } else if (src.alpha != nullptr) {
      bmp_blit_alpha_any(src.rgb, sx, sy, dst.rgb, dx, dy, width, height, src.alpha);
    } else {
      bmp_blit_any(src.rgb, nullptr, sx, sy, dst.rgb, nullptr, dx, dy, width, height);
    }
  }
  if ((mode & FXBLIT_NO_PRESENT) != 0 || t == nullptr || t->layer == nullptr) return 0;
  // The work set starts at the layer's corner, the picture at its own: with the record at x 100,
  // column 20 of the work set is shown at 120.
  return fx_layer_present(t, dst, dx, dy, t->x + dx, t->y + dy, width, height, mode);
}

// The rectangle is widened for effects, clipped, and then takes one of three ways out: the dirty
// rectangles, the compositor, or a direct copy.
int32_t fx_layer_present(qvTransition *t, const qvImage &src, int32_t sx, int32_t sy, int32_t x, int32_t y,
                         int32_t width, int32_t height, uint32_t mode) {
  qvLayer *layer = t->layer;
  qvDisplay *display = disp_globals().current;
  qvBGPic *pic = shown_picture();
  // shown_picture gives null when there is no current display, so display is valid past this
  // point.
  if (layer == nullptr || pic == nullptr || pic->shown == nullptr) return 0;
  // A shadow, border or filter reaches beyond the changed pixels, so the layer's full bounds
  // replace the rectangle. Its effect caches are dropped because they were made from the coverage
  // of an earlier frame.
  if (has_effects(layer)) {
    layer_get_bounds(t->vm, layer, layer->shown, &x, &y, &width, &height);
    sx = sy = 0;
    fx_drop_layer_caches(t);
    if (t->no_border_fade == 0) {
      if (fx_row(t).fading) {
        layer->fx_shadow_level = layer->fx_border_level = t->fade_value + 1;
      } else {
        // Frame 10 of 40 gives 10 * 255 / 40 = 63, stored as 64, or as 193 in reverse. The added 1
        // keeps level 0 free to mean none, and the 64-bit product cannot overflow. With no frames
        // the border is at full level.
        const int32_t c = t->frames > 0 ? static_cast<int32_t>(int64_t{t->frame} * 255 / t->frames) : 255;
        layer->fx_border_level = (t->reverse != 0 ? 255 - c : c) + 1;
      }
    }
    mode |= FXBLIT_COVERAGE;  // the bounds are composed whole
  }
  layer_clip_to_region(layer->shown->clipregion, &x, &y, &sx, &sy, &width, &height);
  // What the clip cuts off at the left and top must also be skipped in the source: x -10 with
  // width 50 becomes x 0 with width 40, and sx grows by 10.
  const int32_t left = x, top = y;
  layer_clip_rect(0, 0, pic->shown->width, pic->shown->height, &x, &y, &width, &height);
  sx += x - left;
  sy += y - top;
  if (width <= 0 || height <= 0) return 0;
  if (display->target_type != DISPLAY_TYPE) {
    // The picture is selected for drawing: the box joins the display's
    // dirty rectangles, shown when the selection ends.
    return layer_refresh_tracked_rect(t->vm, x, y, width, height);
  }
  if (must_compose(t, src, mode, pic, display)) {
    if (int32_t rc = layer_compose_rect(t->vm, display, pic, nullptr, x, y, width, height, 0)) return rc;
    // With present_full the composed rectangle stays in the second buffer and is not sent to the
    // window here, unless the mode asks for it.
    if (t->present_full != 0 && (mode & FXBLIT_BACK_BUFFER) == 0) return 0;
    return show_composed(display, pic, x, y, width, height);
  }
  if (t->present_full == 0) {
    // Pens go out through the picture's palette on a display that shows
    // pens (they match it, or were composed above); elsewhere the picture
    // has no palette and the pens show in their own colours.
    const uint32_t *palette = img_is_palette(display->pic) ? pal_target_palette(0, nullptr) : src.palette;
    return gfx_blit_to_display(src.rgb, sx, sy, display, x, y, width, height, src.pixels, palette, 0);
  }
  // The direct copy for a present_full run goes into the second buffer too, so both ways leave
  // their result in the same place.
  img_blit_colour(src, sx, sy, display->pic2, x, y, width, height);
  if ((mode & FXBLIT_BACK_BUFFER) == 0) return 0;
  return show_composed(display, pic, x, y, width, height);
}

// The coordinates are relative to the image's box in both branches. Colour and pen are both
// passed, and the kind of the destination decides which is used.
int32_t fx_fill_rect(qvTransition *t, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour, int32_t pen,
                     uint32_t mode) {
  if (t->layer_mode != 0 && t->layer != nullptr) {
    qvImage &work = fx_work_set(t);
    int32_t sx = 0, sy = 0;
    // Source and destination are the same image here, so this only trims the rectangle to the work
    // set; sx and sy merely satisfy the call.
    gfx_clip_blit(nullptr, &sx, &sy, &x, &y, &width, &height, work.width, work.height, work.width, work.height, false);
    if (width <= 0 || height <= 0) return 0;
    if (work.pixels != nullptr)
      bmp_fill_plane_rect(work.pixels, x, y, width, height, static_cast<uint8_t>(pen));
    else
      bmp_fill_rect(work.rgb, x, y, width, height, colour);
    if ((mode & FXBLIT_NO_PRESENT) != 0) return 0;
    return fx_layer_present(t, work, x, y, t->x + x, t->y + y, width, height, mode);
  }
  fx_cover_spoil(t);
  x += t->x;
  y += t->y;
  qvDisplay *display = disp_globals().current;
  // The record's own target, else the buffer the run draws into.
  const qvImage *into = t->target_bitmap;
  if (into == nullptr && display == nullptr) return 0;
  // The first match wins: the record's target, the back buffer for a present_full run unless
  // fill_unscaled is set, then the first buffer for a run that draws only into buffers. Without a
  // match the fill goes to the display.
  if (into == nullptr && t->present_full != 0 && t->fill_unscaled == 0)
    into = &display->back;
  else if (into == nullptr && t->back_buffer_only != 0)
    into = &display->pic;
  // An empty target is passed over, and the fill falls through to the display if there is one.
  if (into != nullptr && !img_is_empty(*into)) {
    int32_t sx = 0, sy = 0;
    gfx_clip_blit(nullptr, &sx, &sy, &x, &y, &width, &height, into->width, into->height, into->width, into->height,
                  false);
    if (width <= 0 || height <= 0) return 0;
    if (into->rgb != nullptr)
      bmp_fill_rect(into->rgb, x, y, width, height, colour);
    else
      bmp_fill_plane_rect(into->pixels, x, y, width, height, static_cast<uint8_t>(pen));
    return 0;
  }
  if (display != nullptr) disp_fill_rect(display, x, y, width, height, colour, 0);
  return 0;
}

void fx_blit_clipped(const qvImage &src, int32_t sx, int32_t sy, const qvImage &dst, int32_t dx, int32_t dy,
                     int32_t width, int32_t height) {
  // A source reaching past its top or left edge moves the destination by
  // as much (callers pass equal rows to copy in place).
  if (sx < 0) {
    // With sx -5, width 20 and dx 10 the copy becomes sx 0, width 15 and dx 15. Subtracting the
    // negative sx moves the destination right.
    width += sx;
    dx -= sx;
    sx = 0;
  }
  if (sy < 0) {
    height += sy;
    dy -= sy;
    sy = 0;
  }
  if (width <= 0 || height <= 0) return;
  gfx_clip_blit(nullptr, &sx, &sy, &dx, &dy, &width, &height, src.width, src.height, dst.width, dst.height, false);
  if (width <= 0 || height <= 0) return;
  bmp_blit_any(src.rgb, src.pixels, sx, sy, dst.rgb, dst.pixels, dx, dy, width, height);
}

// The stored pointer is only compared with the pictures in the list and not followed, since its
// picture may be gone. A detached picture counts as gone too.
qvBGPic *fx_emulated_picture(const qvTransition *t) {
  if (t->emu_bgpic == nullptr) return nullptr;
  for (qvBGPic &pic : rt_objects(*bgpic_list_head()))
    if (&pic == t->emu_bgpic && pic.detached == 0) return &pic;
  return nullptr;
}

int32_t fx_refresh_sources(qvTransition *t, int32_t flags) {
  int32_t done = 0;
  qvDisplay *display = disp_globals().current;
  qvBGPic *pic = shown_picture();
  if ((flags & 1) != 0 && pic != nullptr && pic->modified != 0 && !img_is_empty(t->old_image)) {
    qvLayer *layer = t->layer;
    // The run's layer is hidden while the old picture is composed, or the effect would find its
    // own layer in it. The former value is put back, as the layer may have been hidden already.
    const int32_t hidden = layer != nullptr ? layer->hidden : 0;
    if (layer != nullptr) layer->hidden = 1;
    layer_compose_rect(t->vm, display, pic, &t->old_image, 0, 0, t->image.width, t->image.height,
                       LAYER_COMPOSE_NO_SPRITES);
    if (layer != nullptr) layer->hidden = hidden;
    pic->modified = 0;
    done |= 1;
  }
  qvBGPic *emu = fx_emulated_picture(t);
  // Composes straight into the run's image, so its planes must be the record's own;
  // fx_prepare_layer_mode sees to that.
  if ((flags & 2) != 0 && emu != nullptr && emu->modified != 0 && !img_is_empty(t->image)) {
    layer_compose_rect(t->vm, display, emu, &t->image, 0, 0, t->image.width, t->image.height, LAYER_COMPOSE_NO_SPRITES);
    emu->modified = 0;
    done |= 2;
  }
  // With flags 3 and only the emulated picture changed, the result is 2; a second call without a
  // new change gives 0, as the marks were cleared.
  return done;
}
