/*
 * Supplies the drawing, masking and layer steps that several renderers share. Direct-mode drawing
 * ends in one helper that fills a draw request for the display code, while layer mode writes into
 * the work images of the placement the layer shows. Colour planes and masks are locked for the
 * length of a call, and a failed lock leaves the destination untouched. The fade of a layer lives
 * either in its alpha plane (RGB) or in the layer's own transparency (palette pixels), and the
 * helpers branch on which of the two the work set holds. The last functions walk the layers
 * beneath a given one.
 */
#include "fx/effects/warp_blend.h"

#include <algorithm>

#include "display/layers/layer.h"
#include "display/layers/layer_compose.h"
#include "display/pictures/bgpic.h"
#include "display/window/async_draw.h"
#include "display/window/display.h"
#include "display/window/draw_image.h"
#include "fx/fx_alloc.h"
#include "fx/fx_draw.h"
#include "fx/layer_work.h"
#include "fx/transition.h"
#include "gfx/filters/colour_filters.h"
#include "gfx/kernels/blit.h"
#include "gfx/store/gfx_formats.h"
#include "gfx/store/gfx_planes.h"
#include "gfx/store/masks.h"
#include "quorvanta/error_codes.h"

namespace {

// Draw flags of the private compositions: no clip region, no sprites, the
// explicit destination only.
constexpr uint32_t kOffscreen = DRAWF_NOCLIPREGION | DRAWF_NOSPRITES | DRAWF_OFFSCREEN;
// The layer blit's "do not present".
constexpr int32_t kLayerNoPresent = 8;

void draw(const qvImage &src, int32_t sx, int32_t sy, const qvImage *dst, int32_t dx, int32_t dy, int32_t width,
          int32_t height, int32_t clip_width, int32_t clip_height, uint32_t flags) {
  qvDrawImage d{};
  d.src = src;
  d.src_x = sx;
  d.src_y = sy;
  // The target is copied before its width and height are replaced by the clip size; the other
  // order would lose the clip. Without a target only that size is set.
  if (dst != nullptr) d.dst = *dst;
  d.dst.width = clip_width;
  d.dst.height = clip_height;
  d.x = dx;
  d.y = dy;
  d.width = width;
  d.height = height;
  d.flags = flags;
  d.transparent_pen = img_pen(src);
  d.palette_mode = -1;
  d.pen = -1;
  d.dither_mode = -1;
  const qvBGPic *shown = disp_globals().output;
  // The shown picture's clip region applies only to draws that do not opt out of it, so private
  // compositions are never cut by it.
  d.clip = shown != nullptr && (flags & DRAWF_NOCLIPREGION) == 0 ? shown->clip : nullptr;
  disp_draw_image(d);
}

// The old picture as an image of the picture's pens or pixels.
qvImage old_picture(const qvTransition *t) {
  qvImage old = img_of_planes(t->old_image.rgb, t->old_image.pixels, nullptr, nullptr);
  old.width = t->old_image.width;
  old.height = t->old_image.height;
  old.palette = const_cast<uint32_t *>(fx_picture_palette(t));
  old.depth = old.pixels != nullptr ? fx_picture_depth(t) : 24;
  return old;
}

// 255 where the mask is set, else 0; a copy of the alpha channel without a
// mask; 255 everywhere without both.
void fill_opacity(qvBitmap *plane, qvBitmap *mask, qvBitmap *alpha, int32_t width, int32_t height) {
  // The mask wins when both are given; the alpha channel is then ignored.
  if (mask != nullptr) {
    bmp_fill_plane_rect(plane, 0, 0, width, height, 0);
    bmp_mask_to_plane(mask, 0, 0, plane, 0, 0, width, height, 255);
  } else if (alpha != nullptr) {
    bmp_blit_plane(alpha, 0, 0, plane, 0, 0, width, height, PLANE_COPY, 0);
  } else {
    bmp_fill_plane_rect(plane, 0, 0, width, height, 255);
  }
}

bool visible(const qvLayer *layer) { return layer->hidden == 0 && layer->deferred == 0; }

// Boxes are passed by their last pixel inside: x 10 with width 5 becomes 10..14.
bool overlaps(const qvLayerExtra *a, const qvLayerExtra *b) {
  return layer_boxes_overlap(a->x, a->y, a->x + a->width - 1, a->y + a->height - 1, b->x, b->y, b->x + b->width - 1,
                             b->y + b->height - 1);
}

// Walks the visible layers under `layer` that overlap it, bottom first,
// until `visit` answers false.
template <class Visit>
void walk_below(const qvLayer *first_layer, const qvLayer *layer, Visit visit) {
  // A layer that shows nothing has no box to compare, so nothing is visited.
  if (layer == nullptr || layer->shown == nullptr) return;
  // `visit` comes last in the condition, so it sees only layers that passed the other tests, and
  // its false ends the walk. The list order is the order of the visits.
  for (const qvLayer *l = first_layer; l != nullptr && l != layer; l = layer_next(l))
    if (visible(l) && l->shown != nullptr && overlaps(l->shown, layer->shown) && !visit(l)) return;
}

}  // namespace

// The old picture's own palette comes first, then that of the picture on the output; NULL when
// there is neither, so callers must allow for it.
const uint32_t *fx_picture_palette(const qvTransition *t) {
  if (t->old_image.palette != nullptr) return t->old_image.palette;
  const qvBGPic *shown = disp_globals().output;
  return shown != nullptr ? shown->palette : nullptr;
}

// Falls back to 8 when the old picture has no pens with a depth and the output shows no picture
// with a palette.
int32_t fx_picture_depth(const qvTransition *t) {
  if (t->old_image.pixels != nullptr && t->old_image.depth > 0) return t->old_image.depth;
  const qvBGPic *shown = disp_globals().output;
  return shown != nullptr && shown->palette != nullptr ? shown->depth : 8;
}

void fx_draw_to_output(qvTransition *t, const qvImage &image) {
  draw(image, 0, 0, t->target_bitmap, t->x, t->y, image.width, image.height, t->display_width, t->display_height,
       t->draw_flags);
}

int32_t fx_composite_layer_mode(const qvTransition *t, int32_t blit_mode) {
  return t->silent != 0 || t->back_buffer_only != 0 ? blit_mode | kLayerNoPresent : blit_mode;
}

void fx_composite_blit(qvTransition *t, const qvImage &source, int32_t src_x, int32_t src_y, qvImage *target,
                       int32_t dest_x, int32_t dest_y, int32_t width, int32_t height, int32_t clip_width,
                       int32_t clip_height, uint32_t draw_flags, int32_t blit_mode, const qvImage &scratch) {
  // Destinations arrive in output coordinates but the work set starts at the image's corner, hence
  // the subtraction: with `t->x` at 100, a `dest_x` of 130 becomes 30.
  if (t->layer_mode != 0) {
    // The compositor lays the work set over the picture: nothing is
    // composed here.
    if (t->layer != nullptr)
      fx_layer_blit(source, src_x, src_y, fx_work_set(t), dest_x - t->x, dest_y - t->y, width, height, t,
                    static_cast<uint32_t>(fx_composite_layer_mode(t, blit_mode)));
    return;
  }
  qvImage under = scratch;
  under.width = source.width;
  under.height = source.height;
  under.palette = const_cast<uint32_t *>(fx_picture_palette(t));
  under.depth = scratch.pixels != nullptr ? fx_picture_depth(t) : 24;
  const qvImage old = old_picture(t);
  // The old picture goes down first so that the source's soft edges blend with it. Both are read
  // from the same (src_x, src_y) and land at (0, 0) of the scratch, which keeps them aligned.
  draw(old, src_x, src_y, &under, 0, 0, width, height, width, height, kOffscreen);
  draw(source, src_x, src_y, &under, 0, 0, width, height, width, height, kOffscreen);
  // The blending is already done in the scratch, so this image carries neither mask nor alpha and
  // the output receives finished pixels.
  qvImage composed = img_of_planes(scratch.rgb, scratch.pixels, nullptr, nullptr);
  composed.width = width;
  composed.height = height;
  composed.palette = under.palette;
  composed.depth = under.depth;
  draw(composed, 0, 0, target, dest_x, dest_y, width, height, clip_width, clip_height, draw_flags);
}

void fx_update_mask_by_pen(qvBitmap *palette_pixels, int32_t pen, qvBitmap *mask, int32_t width, int32_t height,
                           int32_t mode) {
  // Each mode changes bits in one direction only, so the mask must hold meaningful bits
  // beforehand. With pen 5 and pens 5, 7, 5, mode 0 clears bits 0 and 2 and leaves bit 1, while
  // mode 1 sets bit 1 and leaves the others.
  if (mode != 0 && mode != 1) return;
  qvScopedPlane pens(palette_pixels, false), bits(mask, true);
  if (!pens || !bits) return;
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t *in = gfx_at(pens.data, 0, y, pens.row_bytes);
    uint8_t *out = gfx_at(bits.data, 0, y, bits.row_bytes);
    for (int32_t x = 0; x < width; ++x) {
      const bool same = in[x] == pen;
      if (mode == 0 && same)
        gfx_mask_clear(out, x);
      else if (mode == 1 && !same)
        gfx_mask_set(out, x);
    }
  }
}

void fx_plane_through_mask(qvBitmap *mask, qvBitmap *dest_plane, qvBitmap *source_plane, int32_t width, int32_t height,
                           int32_t invert) {
  qvScopedPlane bits(mask, false), out(dest_plane, true), in(source_plane, false);
  if (!bits || !out || !in) return;
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t *b = gfx_at(bits.data, 0, y, bits.row_bytes);
    const uint8_t *s = gfx_at(in.data, 0, y, in.row_bytes);
    uint8_t *d = gfx_at(out.data, 0, y, out.row_bytes);
    // The bit is compared with the wanted value: with `invert` 0 a set bit copies the source byte,
    // otherwise a clear bit does.
    for (int32_t x = 0; x < width; ++x) d[x] = gfx_mask_bit(b, x) == (invert == 0) ? s[x] : 0;
  }
}

void fx_roll_map_lines(qvBitmap *source, qvBitmap *source_palette_pixels, const uint32_t *palette,
                       int32_t transparent_pen, qvBitmap *dest_rgb, qvBitmap *dest_palette_pixels, qvWaveJob *roll) {
  const qvFxColourLock in(source, source_palette_pixels, false);
  const qvFxColourLock out(dest_rgb, dest_palette_pixels, true);
  if (!in || !out) return;
  // These addresses stay in the caller's job after the locks end, so they must not be used again
  // without another call here.
  roll->src = in.data();
  roll->src_pitch = in.pitch();
  roll->src_bytes_per_pixel = in.bytes();
  roll->dst = out.data();
  roll->dst_pitch = out.pitch();
  roll->format = out.format();
  // Holds bytes per pixel, not bits: 1 for a destination of pens.
  roll->depth = out.bytes();
  roll->src_palette = palette;
  roll->transparent_pen = transparent_pen;
  gfx_wave_rows(*roll);
}

// The caller owns the new plane and has to free it.
qvBitmap *fx_make_opacity_plane(qvBitmap *mask, qvBitmap *alpha, int32_t width, int32_t height) {
  qvBitmap *plane = fx_alloc_alpha(width, height);
  if (plane != nullptr) fill_opacity(plane, mask, alpha, width, height);
  return plane;
}

// Also NULL when the layer exists but shows no placement.
qvLayerExtra *fx_displayed_placement(const qvTransition *t) {
  return t->layer_mode != 0 && t->layer != nullptr ? t->layer->shown : nullptr;
}

// Points into the placement itself, so it is good only as long as that placement is.
qvImage *fx_work_images(const qvTransition *t) {
  qvLayerExtra *p = fx_displayed_placement(t);
  return p != nullptr ? &p->xf : nullptr;
}

bool fx_palette_placement(qvTransition *t) {
  // The placement is tested first, so the work set is looked at only when there is one.
  return fx_displayed_placement(t) != nullptr && fx_work_set(t).pixels != nullptr;
}

void fx_draw_work_rgb(qvTransition *t, qvBitmap *rgb) {
  qvImage work = img_of_planes(rgb, nullptr, nullptr, nullptr);
  work.width = t->image.width;
  work.height = t->image.height;
  fx_draw_to_output(t, work);
}

// Needs a layer, as the pointer is not tested; a true fx_palette_placement guarantees one. The
// flag records that the transparency was touched.
void fx_set_layer_transparency(qvTransition *t, int32_t transparency) {
  t->layer->transparency = transparency;
  t->transparency_changed = 1;
}

void fx_displace_layer_end(qvTransition *t, qvBitmap *opacity) {
  qvImage &work = fx_work_set(t);
  const int32_t w = t->image.width, h = t->image.height;
  const bool pens = work.pixels != nullptr;
  // Showing copies the colours in both cases, but `opacity` is read only for RGB, so it may be
  // NULL for pens. Hiding leaves the colours alone: zero alpha or transparency 255 is enough.
  if (t->reverse == 0) {
    bmp_blit_any(t->image.rgb, t->image.pixels, 0, 0, work.rgb, work.pixels, 0, 0, w, h);
    if (!pens) bmp_blit_plane_clipped(opacity, 0, 0, work.alpha, 0, 0, w, h, w, h, w, h, PLANE_COPY, 0);
  } else if (!pens) {
    bmp_fill_plane_rect(work.alpha, 0, 0, w, h, 0);
  }
  if (pens) fx_set_layer_transparency(t, t->reverse == 0 ? 0 : 255);
}

int32_t fx_table_step(int32_t speed, int32_t fast, int32_t normal, int32_t slow, int32_t lowest, int32_t highest) {
  switch (speed) {
    case FX_FASTSPEED:
      return fast;
    case FX_NORMALSPEED:
      return normal;
    case FX_SLOWSPEED:
      return slow;
    default:
      // Only unnamed speeds are clamped; the table values are returned as given, even outside the
      // range. `lowest` must not exceed `highest`.
      return std::clamp(speed, lowest, highest);
  }
}

int32_t fx_end_fading_frame(qvTransition *t) {
  if (t->layer_mode == 0) return fx_end_frame(t);
  int32_t rc = 0;
  if (t->silent == 0 && t->layer != nullptr) {
    const qvImage &work = fx_work_set(t);
    rc = fx_layer_present(t, work, 0, 0, t->x, t->y, work.width, work.height, FXBLIT_BACK_BUFFER);
  }
  // The frame is counted even when it was silent or presenting it failed, so frame numbers keep
  // pace with the calls. In direct mode fx_end_frame has already returned above.
  ++t->frame;
  return rc;
}

int32_t fx_snapshot_layers_below(const qvLayer *first_layer, const qvLayer *layer, qvFxLayerItem *items) {
  int32_t count = 0;
  walk_below(first_layer, layer, [&](const qvLayer *l) {
    // Passing NULL just counts, which lets a caller size the array first; `items` is written
    // without a bounds check. The stored values are copies, so a layer that moves later differs
    // from its item.
    if (items != nullptr) {
      const qvLayerExtra *p = l->shown;
      items[count] = {l, p->x, p->y, p->width, p->height, l->type, l->object.id, l->object.handle};
    }
    ++count;
    return true;
  });
  return count;
}

int32_t fx_has_animated_layer_below(const qvLayer *first_layer, const qvLayer *layer) {
  int32_t found = 0;
  walk_below(first_layer, layer, [&](const qvLayer *l) {
    found = disp_is_async_draw_object(l) ? 1 : 0;
    // Stops at the first match, so a later layer cannot reset `found` to 0.
    return found == 0;
  });
  return found;
}
