#include "display/layers/layer_compose.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <unordered_set>
#include <vector>

#include "display/layer_services.h"
#include "display/layers/layer.h"
#include "display/layers/layer_dirty.h"
#include "display/layers/layer_index.h"
#include "display/pictures/bgpic.h"
#include "display/pictures/screen_sprite.h"
#include "display/window/display.h"
#include "display/window/display_object.h"
#include "display/window/display_refresh.h"
#include "display/window/draw_image.h"
#include "gfx/image/image_blend.h"
#include "gfx/image/object_image.h"
#include "gfx/kernels/blit.h"
#include "gfx/kernels/blit_over.h"
#include "gfx/store/bitmap.h"
#include "gfx/store/clip_region.h"
#include "gfx/store/masks.h"
#include "quorvanta/error_codes.h"

namespace {

bool has_part_offset(uint32_t type) { return layer_kind_has(type, LAYER_TRAIT_PART_OFFSET); }

// Another holder's image as the layer draws it at that size: the planes
// and palette stay the holder's.
qvImage borrowed(const qvImage &from, int32_t width, int32_t height) {
  qvImage image = from;
  image.owns_palette = false;
  image.width = width;
  image.height = height;
  return image;
}

// One piece of an image drawn into the target at the layer's
// transparency: blended at 255 - t, or drawn through its mask, alpha
// channel or transparent pen.
void draw_piece(qvVmState *L, const qvImage &t, const qvLayerImageSet &img, int32_t sx, int32_t sy, int32_t x,
                int32_t y, int32_t w, int32_t h, int32_t transparency, uint32_t colour, const qvLayer &layer,
                const qvClipRegion *clip, int32_t pen = -1) {
  const qvImage &s = img.image;
  const int32_t key = img_is_empty(s) ? static_cast<int32_t>(colour) : layer_image_pen(s);
  if (transparency > 0 && (clip == nullptr || clip->mask == nullptr)) {
    gfx_blend_image(t, s, key, x, y, sx, sy, w, h, 255 - transparency, 0, 0, layer.dithermode);
    return;
  }
  if (transparency > 0 && t.rgb != nullptr) {
    // The clip mask decides which pixels land: the piece is mixed over a
    // copy of the target first, and that copy drawn through the region.
    qvBitmap *piece = bmp_alloc_rgb(w, h, 0, nullptr);
    if (piece == nullptr) return;
    bmp_blit(t.rgb, x, y, piece, 0, 0, w, h);
    gfx_blend_image(img_of_planes(piece, nullptr, nullptr, nullptr), s, key, 0, 0, sx, sy, w, h, 255 - transparency, 0,
                    0, layer.dithermode);
    qvLayerImageSet mixed{};
    mixed.image.rgb = piece;
    mixed.image.width = w;
    mixed.image.height = h;
    draw_piece(L, t, mixed, 0, 0, x, y, w, h, 0, 0, layer, clip, pen);
    bmp_free_rgb(piece);
    return;
  }
  qvDrawImage d{};
  d.src = s;
  d.transparent_pen = key;
  d.src_x = sx;
  d.src_y = sy;
  d.dst = t;
  d.x = x;
  d.y = y;
  d.width = w;
  d.height = h;
  // OFFSCREEN: the explicit target only, the display's planes untouched.
  d.flags = DRAWF_NOSPRITES | DRAWF_NOPRESENT | DRAWF_OFFSCREEN | (clip == nullptr ? DRAWF_NOCLIPREGION : 0u);
  d.clip = clip;
  d.palette_mode = layer.fx_force_remap != 0 ? 1 : layer.palettemode;
  d.pen = pen >= 0 ? pen : layer.drawpen;
  d.dither_mode = layer.dithermode;
  disp_draw_image(d);
}

// Draws the part of an effect image (shadow or border) that meets R.
void draw_effect(qvVmState *L, const qvImage &t, qvBitmap *alpha, int32_t ex, int32_t ey, int32_t ew, int32_t eh,
                 int32_t rx, int32_t ry, int32_t rw, int32_t rh, int32_t transparency, uint32_t colour,
                 const qvLayer &layer, const qvClipRegion *clip, int32_t pen) {
  if (alpha == nullptr) return;
  int32_t x = ex, y = ey, w = ew, h = eh;
  layer_clip_rect(rx, ry, rw, rh, &x, &y, &w, &h);
  if (w <= 0 || h <= 0) return;
  if (t.rgb != nullptr && (clip == nullptr || clip->mask == nullptr)) {
    // The colour through the coverage, at 255 - t where t is given.
    qvBitmap *scaled = nullptr;
    if (transparency > 0) {
      scaled = bmp_alloc_alpha(ew, eh, 0, nullptr, 0);
      if (scaled == nullptr) return;
      bmp_scale_alpha(alpha, scaled, eh, 255 - transparency);
    }
    bmp_blit_alpha(nullptr, x - ex, y - ey, t.rgb, x, y, w, h, scaled != nullptr ? scaled : alpha, nullptr, 0,
                   colour & 0xFFFFFF);
    if (scaled != nullptr) bmp_free_alpha(scaled);
    return;
  }
  qvLayerImageSet img{};
  img.image.alpha = alpha;
  img.image.width = ew;
  img.image.height = eh;
  draw_piece(L, t, img, x - ex, y - ey, x, y, w, h, transparency, colour & 0xFFFFFF, layer, clip, pen);
}

// The shadow mask, from the border image when there is one, else from the
// content's coverage; its opacity from the shadow colour's top byte
// (REMAP mode) scaled by the transition's level.
void build_shadow(qvVmState *L, qvLayer *layer, qvLayerExtra *p) {
  int32_t opacity = layer->palettemode == 1 ? 255 - static_cast<int32_t>(layer->shadow.shadowcolor >> 24) : 255;
  if (layer->fx_shadow_level > 0) opacity = opacity * (layer->fx_shadow_level - 1) / 255;
  qvBitmap *shape = p->border.alpha;
  int32_t w = p->border_width, h = p->border_height;
  if (shape == nullptr) {
    qvLayerImageSet img{};
    if (layer_get_images(L, layer, p, -1, LAYER_IMAGES_FILTERED | LAYER_IMAGES_TRANSFORMED, &img) != 0) return;
    const qvImage &s = img.image;
    shape = s.alpha != nullptr ? s.alpha : s.mask != nullptr ? s.mask : s.rgb;
    w = p->draw_width;
    h = p->draw_height;
  }
  if (shape != nullptr)
    p->shadow.alpha =
        layer_services().make_shadow_mask(shape, w, h, layer->shadow.shadowradius, layer->shadow.shadowsigma, opacity);
}

// Steps 3.1 to 3.5 for one layer.
int32_t compose_layer(qvVmState *L, const qvImage &t, qvLayer *layer, qvLayerExtra *p, int32_t x, int32_t y, int32_t w,
                      int32_t h) {
  int32_t sx = 0, sy = 0;
  layer_clip_to_region(p->clipregion, &x, &y, &sx, &sy, &w, &h);
  if (w <= 0 || h <= 0) return 0;
  const qvClipRegion *clip = p->clipregion;
  if (img_is_empty(p->flt) && (layer->color_filter != 0 || layer->geometry_filter != 0))
    layer_services().prepare_filtered(L, layer, p);
  if (layer->border.border != 0 && p->border.alpha == nullptr) layer_services().make_border(L, layer, p);
  if (layer->shadow.shadow != 0) {
    if (p->shadow.alpha == nullptr) build_shadow(L, layer, p);
    int32_t ex = 0, ey = 0, ew = 0, eh = 0;
    layer_shadow_rect(layer, p, &ex, &ey, &ew, &eh);
    const int32_t level = layer->globaltransparency != 0 && layer->fx_shadow_level == 0 ? layer->transparency : 0;
    // On a picture drawn with pens the shadow is its pen's colour.
    const bool pens = t.palette != nullptr && layer->palettemode == 0;
    const int32_t pen = layer->shadow.shadowpen & 0xFF;
    const uint32_t colour = pens ? t.palette[pen] : layer->shadow.shadowcolor;
    draw_effect(L, t, p->shadow.alpha, ex, ey, ew, eh, x, y, w, h, level, colour, *layer, clip, pens ? pen : -1);
  }
  if (layer->border.border != 0) {
    int32_t ex = 0, ey = 0, ew = 0, eh = 0;
    layer_border_rect(layer, p, &ex, &ey, &ew, &eh);
    const int32_t v = layer->fx_border_level;
    const int32_t level = v == 0 ? layer->transparency : 255 - (v - 1) * (255 - layer->transparency) / 255;
    const int32_t pen = t.palette != nullptr && layer->palettemode == 0 ? layer->border.borderpen & 0xFF : -1;
    draw_effect(L, t, p->border.alpha, ex, ey, ew, eh, x, y, w, h, level, p->border_color, *layer, clip, pen);
  }
  int32_t cx = p->left, cy = p->top, cw = p->draw_width, ch = p->draw_height;
  layer_clip_rect(x, y, w, h, &cx, &cy, &cw, &ch);
  if (cw <= 0 || ch <= 0) return 0;
  qvLayerImageSet img{};
  if (int32_t rc = layer_get_images(L, layer, p, -1, LAYER_IMAGES_FILTERED | LAYER_IMAGES_TRANSFORMED, &img)) return rc;
  int32_t srcx = cx - p->left, srcy = cy - p->top;
  if (has_part_offset(layer->type) && !img.filtered) {
    srcx += p->partx;
    srcy += p->party;
  }
  draw_piece(L, t, img, srcx, srcy, cx, cy, cw, ch, layer->transparency, 0, *layer, clip);
  return 0;
}

// A band of rows of about this many pixels (1 MB of target, a core's
// second-level cache) is composed across all layers before the next:
// smaller bands cost more in the draw calls of every layer than the cache
// gives back. The debug build cuts small bands, so that the tests' small
// pictures run through many.
#ifdef NDEBUG
constexpr int32_t kBandPixels = 262144;
#else
constexpr int32_t kBandPixels = 8192;
#endif
constexpr int32_t kBandMinRows = 8;

// What one layer draws into a rectangle, told before any band is drawn.
struct qvComposePlan {
  qvLayer *layer;
  qvLayerExtra *p;
  bool known;      // its reach is known (nothing is made on its first draw)
  bool band_safe;  // drawing it band by band costs no more than at once
  bool opaque;     // a plain copy over (ox, oy, ow, oh), hiding what is below
  int32_t ox, oy, ow, oh;
};

qvComposePlan plan_layer(qvVmState *L, const qvImage &t, qvLayer *layer, qvLayerExtra *p) {
  qvComposePlan c{layer, p, false, false, false, 0, 0, 0, 0};
  int32_t bx = 0, by = 0, bw = 0, bh = 0;
  c.known = layer_reach(layer, p, &bx, &by, &bw, &bh);
  const qvClipRegion *clip = p->clipregion;
  const bool masked = clip != nullptr && clip->mask != nullptr;
  // Shadows and borders, a clip mask, and an alpha channel mixed at a
  // layer transparency make whole-image work on every draw.
  c.band_safe = c.known && !masked && layer->shadow.shadow == 0 && layer->border.border == 0;
  qvLayerImageSet img{};
  if (layer_get_images(L, layer, p, -1, LAYER_IMAGES_FILTERED | LAYER_IMAGES_TRANSFORMED, &img) != 0) return c;
  const qvImage &s = img.image;
  if (layer->transparency > 0 && s.alpha != nullptr) c.band_safe = false;
  // A plain copy of RGB pixels, unless a draw routine is missing to copy
  // them with (no display and no off-screen target).
  c.opaque = c.known && !masked && layer->transparency == 0 && s.rgb != nullptr && s.mask == nullptr &&
             s.alpha == nullptr && s.pixels == nullptr && t.rgb != nullptr && t.pixels == nullptr &&
             disp_globals().current != nullptr;
  if (!c.opaque) return c;
  // Where its pixels land: the content box, inside the clip rectangle, as
  // far as the image reaches.
  int32_t ox = p->left, oy = p->top, ow = p->draw_width, oh = p->draw_height;
  if (clip != nullptr) layer_clip_rect(clip->x, clip->y, clip->width, clip->height, &ox, &oy, &ow, &oh);
  int64_t sx = int64_t{ox} - p->left, sy = int64_t{oy} - p->top;
  if (has_part_offset(layer->type) && !img.filtered) {
    sx += p->partx;
    sy += p->party;
  }
  if (sx < 0 || sy < 0) {
    c.opaque = false;
    return c;
  }
  ow = static_cast<int32_t>(std::min<int64_t>(ow, s.width - sx));
  oh = static_cast<int32_t>(std::min<int64_t>(oh, s.height - sy));
  c.opaque = ow > 0 && oh > 0;
  c.ox = ox, c.oy = oy, c.ow = ow, c.oh = oh;
  return c;
}

bool placement_empty(const qvLayerExtra *p) { return p->draw_width <= 0 || p->draw_height <= 0; }

// True when nothing the layer draws can land in R, told from what it already
// knows (layer_reach); a layer whose box is still to be made is asked in
// full.
bool misses(const qvLayer *layer, const qvLayerExtra *p, int32_t x, int32_t y, int32_t w, int32_t h) {
  int32_t bx = 0, by = 0, bw = 0, bh = 0;
  if (!layer_reach(layer, p, &bx, &by, &bw, &bh)) return false;
  return bw <= 0 || bh <= 0 || !layer_rects_overlap(bx, by, bw, bh, x, y, w, h);
}

// Whether the layer is drawn into R at all.
bool composed_in(const qvLayer *l, const qvLayerExtra *p, int32_t x, int32_t y, int32_t w, int32_t h) {
  return l->type != LAYER_NOOBJECT && l->hidden == 0 && l->deferred == 0 && p != nullptr && !misses(l, p, x, y, w, h);
}

// Whether R is small enough against the picture for the box index to be
// asked: a large rectangle meets most layers, and is walked.
bool small_rect(const qvImage *size, int32_t w, int32_t h) {
  return int64_t{w} * h * 4 < int64_t{size->width} * size->height;
}

// Whether the planned layer covers (x, y, w, h) with a plain copy, so that
// nothing below it there shows.
bool hides_rect(const qvComposePlan &c, int32_t x, int32_t y, int32_t w, int32_t h) {
  return c.opaque && c.ox <= x && c.oy <= y && int64_t{c.ox} + c.ow >= int64_t{x} + w &&
         int64_t{c.oy} + c.oh >= int64_t{y} + h;
}

#ifndef NDEBUG
// The debug build checks every answer of the box index against the walk:
// a layer that the walk composes and the index left out means some change
// of its box went past the index. Below the layer that stopped the index's
// walk (the first found, when `cut`) nothing is asked.
void check_index_answer(const qvBGPic *pic, const std::vector<qvLayer *> &found, bool cut, int32_t x, int32_t y,
                        int32_t w, int32_t h) {
  const std::unordered_set<const qvLayer *> told(found.begin(), found.end());
  bool below = cut && !found.empty();
  for (qvLayer &l : layer_walk(pic)) {
    if (below) {
      below = &l != found.front();
      continue;
    }
    if (!composed_in(&l, l.shown, x, y, w, h) || told.count(&l) != 0) continue;
    std::fprintf(stderr, "layer box index: layer %d left out of (%d, %d, %d, %d)\n", layer_index_of(&l), x, y, w, h);
    std::abort();
  }
}
#endif

// The part of an on-screen entry's box inside R, in *x .. *h: false when
// it has none.
bool entry_part(const qvScreenSprite &s, int32_t *x, int32_t *y, int32_t *w, int32_t *h) {
  int32_t cx = s.x, cy = s.y, cw = s.width, ch = s.height;
  layer_clip_rect(*x, *y, *w, *h, &cx, &cy, &cw, &ch);
  *x = cx, *y = cy, *w = cw, *h = ch;
  return cw > 0 && ch > 0;
}

// The frame of an entry (a sprite's, or a video's current picture) asked
// from the registry's image slot of its kind: false for an entry without a
// picture to show, which is passed over.
bool entry_image(const qvScreenSprite &s, qvShownImage *shown) {
  const int32_t type = s.sprite != nullptr ? SCREEN_SPRITE_TYPE : SCREEN_VIDEO_TYPE;
  return rt_object_has_image(type) && gfx_lookup_image(type, s.ref, OBJGET_NO_COPY, s.frame, shown) == 0;
}

// The entry's frame drawn into R through its mask, alpha channel or pen
// with the settings it was shown with.
void draw_entry_image(const qvImage &t, const qvScreenSprite &s, const qvImage &src, int32_t x, int32_t y, int32_t w,
                      int32_t h) {
  if (!entry_part(s, &x, &y, &w, &h) || (src.rgb == nullptr && src.pixels == nullptr)) return;
  qvDrawImage d{};
  d.src = src;
  d.transparent_pen = layer_image_pen(src);
  d.src_x = x - s.x;
  d.src_y = y - s.y;
  d.dst = t;
  d.x = x;
  d.y = y;
  d.width = w;
  d.height = h;
  d.flags = DRAWF_NOSPRITES | DRAWF_NOPRESENT | DRAWF_OFFSCREEN | DRAWF_NOCLIPREGION;
  d.dither_mode = s.dither_mode;
  disp_draw_image(d);
}

// One on-screen entry's part of R.
void draw_screen_entry(const qvImage &t, const qvScreenSprite &s, int32_t x, int32_t y, int32_t w, int32_t h) {
  int32_t cx = x, cy = y, cw = w, ch = h;
  if (!entry_part(s, &cx, &cy, &cw, &ch)) return;
  qvShownImage shown{};
  if (!entry_image(s, &shown)) return;
  draw_entry_image(t, s, shown.image, x, y, w, h);
  if (shown.made) img_free(&shown.image);
}

bool entry_left_out(const qvScreenSprite &s, int32_t flags) {
  return s.marker == -1 || (s.marker == 0 && (flags & LAYER_COMPOSE_ONLY_SPRITES) != 0);
}

// The sprite drawn with the background under it in one pass: the first
// entry to draw into R, when its frame is RGB pixels through a mask, which
// the draw routine copies plainly where the mask is set. Nothing drawn
// before it in R, the background and it can be one copy; the entries after
// it are drawn over as usual.
struct qvMergedEntry {
  const qvScreenSprite *entry = nullptr;
  int32_t x = 0, y = 0, width = 0, height = 0;  // its part of R
  // `shown` holds an answer only once `asked` (the lookup empties it
  // before it fills it), so that no rectangle clears it twice.
  bool asked = false;
  qvShownImage shown;
  qvMergedEntry() = default;
  qvMergedEntry(const qvMergedEntry &) = delete;
  qvMergedEntry &operator=(const qvMergedEntry &) = delete;
  ~qvMergedEntry() {
    if (asked && shown.made) img_free(&shown.image);
  }
};

void find_merged_entry(const qvBGPic *pic, int32_t x, int32_t y, int32_t w, int32_t h, int32_t flags,
                       qvMergedEntry *out) {
  // The draw routine draws through the current display.
  if (disp_globals().current == nullptr) return;
  for (const qvScreenSprite *s = pic->sprites; s != nullptr; s = s->next) {
    int32_t cx = x, cy = y, cw = w, ch = h;
    if (entry_left_out(*s, flags) || !entry_part(*s, &cx, &cy, &cw, &ch)) continue;
    // The lookup answers an error for a kind without an image slot.
    if (s->sprite == nullptr) return;
    out->asked = true;
    if (gfx_lookup_image(SCREEN_SPRITE_TYPE, s->ref, OBJGET_NO_COPY, s->frame, &out->shown) != 0) return;
    const qvImage &src = out->shown.image;
    if (src.rgb == nullptr || src.mask == nullptr || src.alpha != nullptr || src.pixels != nullptr) return;
    out->entry = s;
    out->x = cx, out->y = cy, out->width = cw, out->height = ch;
    return;
  }
}

// A band of R: the background with the merged entry's part of it over it
// in one pass. False where the pass cannot stand for the two draws.
bool draw_background_under(qvBitmap *background, const qvImage &t, const qvMergedEntry &m, int32_t x, int32_t y,
                           int32_t w, int32_t h) {
  const qvScreenSprite &s = *m.entry;
  const qvImage &src = m.shown.image;
  // The entry's part of R in the band's rows (a band is as wide as R).
  const int32_t top = std::max(m.y, y), bottom = std::min(m.y + m.height, y + h);
  if (bottom <= top) return false;
  qvMaskedPiece piece{src.rgb, src.mask, m.x - s.x, top - s.y, m.x, top, m.width, bottom - top};
  // As far as the frame reaches, as the draw routine cuts it.
  piece.width = std::min(piece.width, src.width - piece.sx);
  piece.height = std::min(piece.height, src.height - piece.sy);
  return bmp_blit_under_masked(background, t.rgb, x, y, w, h, piece);
}

// Where the pieces go: RGB or palette pixels (the given set, or the
// display's second buffer) with the picture's palette and depth, at the
// size of the picture composed.
qvImage compose_target(const qvDisplay *display, const qvBGPic *pic, const qvImage *target, const qvImage &size) {
  qvImage t{};
  t.rgb = target != nullptr ? target->rgb : display->pic2.rgb;
  t.pixels = target != nullptr ? target->pixels : display->pic2.pixels;
  t.palette = pic->palette;
  t.depth = pic->depth;
  t.width = size.width;
  t.height = size.height;
  return t;
}

// Step 5: the picture's sprites on screen over what R holds, in list
// order, after the one drawn with the background; with the sprites-only
// flag (16) the entries marked 0 stay out.
void compose_sprites(qvDisplay *display, qvBGPic *pic, qvImage *target, int32_t x, int32_t y, int32_t width,
                     int32_t height, int32_t flags, const qvScreenSprite *done) {
  const qvScreenSprite *first = done != nullptr ? done->next : pic->sprites;
  const qvImage *size = (flags & LAYER_COMPOSE_SIZED) != 0 ? pic->sized : pic->shown;
  if (first == nullptr || size == nullptr) return;
  const qvImage t = compose_target(display, pic, target, *size);
  for (const qvScreenSprite *s = first; s != nullptr; s = s->next) {
    if (entry_left_out(*s, flags)) continue;
    draw_screen_entry(t, *s, x, y, width, height);
  }
}

// `merge`, when given, may take the first sprite of step 5 into the
// background's copy (no layer drawing into R).
int32_t compose_stack(qvVmState *L, qvDisplay *display, qvBGPic *pic, qvImage *target, int32_t x, int32_t y,
                      int32_t width, int32_t height, int32_t flags, qvMergedEntry *merge) {
  const bool sized = (flags & LAYER_COMPOSE_SIZED) != 0;
  const qvImage *size = sized ? pic->sized : pic->shown;
  if (size == nullptr) return 0;
  width = std::min(width, size->width - x);
  height = std::min(height, size->height - y);
  if (width <= 0 || height <= 0) return 0;
  const qvImage t = compose_target(display, pic, target, *size);
  if ((flags & LAYER_COMPOSE_NO_LAYERS) != 0 || (flags & LAYER_COMPOSE_ONLY_SPRITES) != 0) return 0;
  // Step 2: the plain background, copied opaque.
  qvBitmap *rgb = display->pic.rgb, *pixels = display->pic.pixels;
  if (sized || (pic != display->bgpic && (flags & LAYER_COMPOSE_DISPLAY_BUFFER) == 0)) {
    rgb = size->rgb;
    pixels = size->pixels;
  }
  const bool background = (rgb != nullptr && t.rgb != nullptr) || (pixels != nullptr && t.pixels != nullptr);
  if ((flags & LAYER_COMPOSE_BACKGROUND_ONLY) != 0 || (flags & LAYER_COMPOSE_PER_LAYER) != 0) {
    if (background) bmp_blit_any(rgb, pixels, x, y, t.rgb, t.pixels, x, y, width, height);
    if ((flags & LAYER_COMPOSE_BACKGROUND_ONLY) != 0) return 0;
  }
  // Step 3: the layers, bottom up; a failed layer is skipped. A small
  // rectangle of the shown picture asks the box index which layers can
  // reach it; anything else walks the stack.
  if ((flags & LAYER_COMPOSE_PER_LAYER) != 0) {
    int32_t rc = 0;
    for (qvLayer &l : layer_walk(pic)) {
      qvLayerExtra *p = sized ? l.sized : l.shown;
      if (!composed_in(&l, p, x, y, width, height)) continue;
      if (int32_t err = compose_layer(L, t, &l, p, x, y, width, height)) rc = err;
    }
    return rc;
  }
  // What each layer composed into R draws, told once for every band and
  // taken from the top down: below a layer that hides all of R nothing is
  // planned, so that a layer added on top of many at one place costs no
  // more than the first.
  std::vector<qvComposePlan> plans;
  bool cut = false;
  auto plan = [&](qvLayer *l) {
    qvLayerExtra *p = sized ? l->sized : l->shown;
    if (!composed_in(l, p, x, y, width, height)) return false;
    plans.push_back(plan_layer(L, t, l, p));
    cut = hides_rect(plans.back(), x, y, width, height);
    return cut;
  };
  std::vector<qvLayer *> found;
  bool indexed = false;
  if (!sized && small_rect(size, width, height)) {
    indexed = layer_index_query(pic, x, y, width, height, plan, &found);
  } else if (!sized) {
    // A whole redraw may follow changes the index was not told of.
    layer_index_invalidate();
  }
#ifndef NDEBUG
  if (indexed) check_index_answer(pic, found, cut, x, y, width, height);
#endif
  if (!indexed) {
    plans.clear();
    cut = false;
    found.clear();
    for (qvLayer &l : layer_walk(pic)) found.push_back(&l);
    for (size_t i = found.size(); i-- > 0;)
      if (plan(found[i])) break;
  }
  std::reverse(plans.begin(), plans.end());
  bool banded = t.rgb != nullptr && t.pixels == nullptr;
  for (const qvComposePlan &c : plans)
    if (!c.band_safe) banded = false;
  // One pass over each band of rows across every layer, so that the band
  // of the target stays in the cache; a layer that may not be drawn in
  // parts makes R one band.
  const int32_t band = banded ? std::max<int32_t>(kBandMinRows, kBandPixels / width) : height;
  if (merge != nullptr && plans.empty() && background && rgb != nullptr && t.rgb != nullptr && t.pixels == nullptr)
    find_merged_entry(pic, x, y, width, height, flags, merge);
  const bool merged = merge != nullptr && merge->entry != nullptr;
  int32_t rc = 0;
  for (int32_t by = y; by < y + height; by += band) {
    const int32_t bh = std::min(band, y + height - by);
    // Nothing below the topmost layer that covers the band opaquely shows.
    size_t first = 0;
    bool hidden = false;
    for (size_t i = plans.size(); i-- > 0 && !hidden;) {
      hidden = hides_rect(plans[i], x, by, width, bh);
      if (hidden) first = i;
    }
    if (!hidden && background && !(merged && draw_background_under(rgb, t, *merge, x, by, width, bh))) {
      bmp_blit_any(rgb, pixels, x, by, t.rgb, t.pixels, x, by, width, bh);
      if (merged) draw_entry_image(t, *merge->entry, merge->shown.image, x, by, width, bh);
    }
    for (size_t i = first; i < plans.size(); ++i) {
      const qvComposePlan &c = plans[i];
      if (int32_t err = compose_layer(L, t, c.layer, c.p, x, by, width, bh)) rc = err;
      // Its border or filtered copy was made just now: its box is known.
      if (!c.known && indexed) layer_index_update(c.layer);
    }
  }
  return rc;
}

}  // namespace

int32_t layer_compose_rect(qvVmState *L, qvDisplay *display, qvBGPic *pic, qvImage *target, int32_t x, int32_t y,
                           int32_t width, int32_t height, int32_t flags) {
  if (width <= 0 || height <= 0 || x < 0 || y < 0 || pic == nullptr) return 0;
  // The boxes that sprite moves marked on the display are recomposed first.
  if (display != nullptr && display->sprite_boxes.count != 0) {
    if (int32_t rc = disp_settle_sprite_rects(L, display)) return rc;
  }
  const bool sprites =
      pic->sprites != nullptr && (flags & (LAYER_COMPOSE_NO_SPRITES | LAYER_COMPOSE_BACKGROUND_ONLY)) == 0;
  qvMergedEntry merged;
  const int32_t rc = compose_stack(L, display, pic, target, x, y, width, height, flags, sprites ? &merged : nullptr);
  if (sprites) compose_sprites(display, pic, target, x, y, width, height, flags, merged.entry);
  return rc;
}

int32_t layer_get_images(qvVmState *, qvLayer *layer, qvLayerExtra *p, int32_t frame, int32_t which,
                         qvLayerImageSet *out) {
  *out = qvLayerImageSet{};
  qvImage &o = out->image;
  if ((which & LAYER_IMAGES_FILTERED) != 0 && !img_is_empty(p->flt) &&
      !((which & LAYER_IMAGES_TRANSFORMED) != 0 && p->xf.rgb != nullptr && layer->geometry_filter == 0)) {
    // The filtered copy keeps the depth and pen of what it was made from.
    o = borrowed(p->flt, p->draw_width, p->draw_height);
    out->filtered = true;
  } else if ((which & LAYER_IMAGES_TRANSFORMED) != 0 && !img_is_empty(p->xf)) {
    o = borrowed(p->xf, p->draw_width, p->draw_height);
    o.depth = 0;
    // Pens the layer holds itself keep its transparent pen; a layer that
    // shows an object's pens has none of its own, and its cached pens keep
    // the object's (a transition's work set does).
    const int32_t pen = layer->transparentpen >= 0 ? layer->transparentpen : layer_image_pen(p->xf);
    layer_set_image_pen(&o, p->xf.pixels != nullptr ? pen : -1);
  } else if (!img_is_empty(p->image)) {
    if (layer->type == LAYER_VIDEO && p->image.pixels != nullptr) return ERR_WRONGUSAGE;
    o = borrowed(p->image, p->width, p->height);
    o.depth = 0;
    layer_set_image_pen(&o, p->image.pixels != nullptr ? layer->transparentpen : -1);
  } else {
    const qvLayerKindFacts *kind = layer_kind_facts(layer->type);
    if (kind != nullptr && kind->object != 0) {
      const bool framed = (kind->traits & LAYER_TRAIT_FRAME) != 0;
      const int32_t f = framed ? (frame >= 0 ? frame : p->partx) : -1;
      qvShownImage image{};
      if (int32_t rc = gfx_lookup_image(static_cast<int32_t>(kind->object), layer->object,
                                        OBJGET_DETACHED | OBJGET_HARDWARE, f, &image))
        return rc;
      o = image.image;
    } else if (layer->type == LAYER_BGPICPART) {
      qvBGPic *pic = nullptr;
      if (bgpic_get(layer->object, BGPIC_GET_DETACHED, &pic) != 0 || pic->sized == nullptr) return ERR_WRONGUSAGE;
      const qvImage *sized = pic->sized;
      o = borrowed(*sized, sized->width, sized->height);
      o.palette = pic->palette;
      o.depth = pic->depth;
      layer_set_image_pen(&o, pic->transparent_pen);
    } else {
      // A kind the layers do not know shows the object registry's image of
      // its object, as long as the object keeps it (the set is read later).
      const auto type = static_cast<int32_t>(layer->type);
      qvShownImage shown{};
      if (!rt_object_has_image(type) || rt_object_image(type, layer->object, 0, frame > 0 ? frame : 0, &shown))
        return ERR_WRONGUSAGE;
      if (shown.made) {
        img_free(&shown.image);
        return ERR_WRONGUSAGE;
      }
      const qvImage &image = shown.image;
      o = borrowed(image, image.width, image.height);
    }
  }
  if (layer->palette != nullptr && !out->filtered) {
    o.palette = layer->palette;
    layer_set_image_pen(&o, layer->transparentpen);
    if (layer->palettedepth != 0) o.depth = layer->palettedepth;
  }
  return 0;
}

int32_t layer_refresh(qvVmState *L, qvLayer *layer, bool fast) {
  layer_index_update(layer);
  if (!fast) {
    int32_t x = 0, y = 0, w = 0, h = 0;
    layer_get_bounds(L, layer, layer->shown, &x, &y, &w, &h);
    return layer_refresh_tracked_rect(L, x, y, w, h);
  }
  if (layer->hidden != 0) return 0;
  qvDisplay *display = disp_globals().current;
  qvBGPic *pic = disp_globals().output;
  qvLayerExtra *p = layer->shown;
  if (display == nullptr || pic == nullptr || p == nullptr || pic->shown == nullptr) return 0;
  int32_t x = p->left, y = p->top, w = p->draw_width, h = p->draw_height, sx = 0, sy = 0;
  layer_clip_to_region(p->clipregion, &x, &y, &sx, &sy, &w, &h);
  layer_clip_rect(0, 0, pic->shown->width, pic->shown->height, &x, &y, &w, &h);
  if (w <= 0 || h <= 0) return 0;
  qvLayerImageSet img{};
  const bool masked_clip = p->clipregion != nullptr && p->clipregion->mask != nullptr;
  const bool direct = display->target_type == DISPLAY_TYPE && pic == display->bgpic && !masked_clip &&
                      layer->transparency == 0 && display->pic2.pixels == nullptr &&
                      layer_get_images(L, layer, p, -1, LAYER_IMAGES_FILTERED | LAYER_IMAGES_TRANSFORMED, &img) == 0 &&
                      img.image.alpha == nullptr && layer_is_unobscured(pic, layer);
  if (!direct) return layer_refresh_tracked_rect(L, x, y, w, h);
  // Nothing covers it and it hides what is below: only its pixels are new.
  qvImage t{};
  t.rgb = display->pic2.rgb;
  t.palette = pic->palette;
  t.depth = pic->depth;
  t.width = pic->shown->width;
  t.height = pic->shown->height;
  int32_t srcx = x - p->left, srcy = y - p->top;
  if (has_part_offset(layer->type) && !img.filtered) {
    srcx += p->partx;
    srcy += p->party;
  }
  draw_piece(L, t, img, srcx, srcy, x, y, w, h, 0, 0, *layer, p->clipregion);
  return gfx_blit_to_display(display->pic2.rgb, x, y, display, x, y, w, h, nullptr, pic->palette,
                             GFX_BLIT_WHOLE_WHEN_SCALED);
}

int32_t layer_refresh_rect(qvVmState *L, int32_t x, int32_t y, int32_t width, int32_t height) {
  layer_index_invalidate();
  return layer_refresh_tracked_rect(L, x, y, width, height);
}

int32_t layer_refresh_tracked_rect(qvVmState *L, int32_t x, int32_t y, int32_t width, int32_t height) {
  qvDisplay *display = disp_globals().current;
  if (display == nullptr) return 0;
  if (display->target_type == DISPLAY_TYPE) return layer_refresh_display_rect(L, x, y, width, height, 0);
  if (display->target_type == BGPIC_TYPE && disp_globals().output == display->bgpic)
    return box_list_add(&display->dirty, x, y, width, height, true);
  return 0;
}

void layer_border_rect(const qvLayer *, const qvLayerExtra *p, int32_t *x, int32_t *y, int32_t *width,
                       int32_t *height) {
  *x = p->left - p->border_dx;
  *y = p->top - p->border_dy;
  *width = p->border_width;
  *height = p->border_height;
}

void layer_shadow_rect(const qvLayer *layer, const qvLayerExtra *p, int32_t *x, int32_t *y, int32_t *width,
                       int32_t *height) {
  if (layer->border.border != 0) {
    layer_border_rect(layer, p, x, y, width, height);
  } else {
    *x = p->left;
    *y = p->top;
    *width = p->draw_width;
    *height = p->draw_height;
  }
  const auto m = static_cast<int32_t>(layer->shadow.shadowradius);
  *x -= m;
  *y -= m;
  *width += 2 * m;
  *height += 2 * m;
  const qvDisplay *display = disp_globals().current;
  const double scale_x = display != nullptr && display->scale_x > 0 ? display->scale_x : 1.0;
  const double scale_y = display != nullptr && display->scale_y > 0 ? display->scale_y : 1.0;
  const auto dx = static_cast<int32_t>(layer->shadow.shadowsize * scale_x);
  const auto dy = static_cast<int32_t>(layer->shadow.shadowsize * scale_y);
  // Directions 0 to 7 clockwise from up.
  static constexpr int8_t kStepX[8] = {0, 1, 1, 1, 0, -1, -1, -1};
  static constexpr int8_t kStepY[8] = {-1, -1, 0, 1, 1, 1, 0, -1};
  const int32_t dir = layer->shadow.shadowdir;
  if (dir < 0 || dir > 7) return;
  *x += kStepX[dir] * dx;
  *y += kStepY[dir] * dy;
}

bool layer_reach(const qvLayer *layer, const qvLayerExtra *p, int32_t *x, int32_t *y, int32_t *width, int32_t *height) {
  if ((layer->color_filter != 0 || layer->geometry_filter != 0) && img_is_empty(p->flt)) return false;
  *x = p->left;
  *y = p->top;
  *width = p->draw_width;
  *height = p->draw_height;
  if (layer->border.border != 0) {
    if (p->border.alpha == nullptr) return false;
    int32_t ex = 0, ey = 0, ew = 0, eh = 0;
    layer_border_rect(layer, p, &ex, &ey, &ew, &eh);
    layer_rect_union(x, y, width, height, ex, ey, ew, eh);
  }
  if (layer->shadow.shadow != 0) {
    int32_t ex = 0, ey = 0, ew = 0, eh = 0;
    layer_shadow_rect(layer, p, &ex, &ey, &ew, &eh);
    layer_rect_union(x, y, width, height, ex, ey, ew, eh);
  }
  return true;
}

void layer_get_bounds(qvVmState *L, qvLayer *layer, qvLayerExtra *p, int32_t *x, int32_t *y, int32_t *width,
                      int32_t *height) {
  *x = p->left;
  *y = p->top;
  *width = p->draw_width;
  *height = p->draw_height;
  if (layer->border.border != 0) {
    if (p->border.alpha == nullptr) layer_services().make_border(L, layer, p);
    int32_t bx = 0, by = 0, bw = 0, bh = 0;
    layer_border_rect(layer, p, &bx, &by, &bw, &bh);
    layer_rect_union(x, y, width, height, bx, by, bw, bh);
  }
  if (layer->shadow.shadow != 0) {
    int32_t sx = 0, sy = 0, sw = 0, sh = 0;
    layer_shadow_rect(layer, p, &sx, &sy, &sw, &sh);
    layer_rect_union(x, y, width, height, sx, sy, sw, sh);
  }
}

bool layer_is_unobscured(const qvBGPic *, const qvLayer *layer) {
  const qvLayerExtra *p = layer->shown;
  for (const qvLayer &l : layer_walk_above(layer)) {
    if (l.hidden != 0 || l.deferred != 0 || l.shown == nullptr || placement_empty(l.shown)) continue;
    const qvLayerExtra *q = l.shown;
    if (layer_rects_overlap(p->left, p->top, p->draw_width, p->draw_height, q->left, q->top, q->draw_width,
                            q->draw_height))
      return false;
  }
  return true;
}

void layer_drop_effect_caches(qvLayer *layer, int32_t which) {
  qvLayerExtra *records[3] = {layer->base, layer->sized != layer->base ? layer->sized : nullptr,
                              layer->shown != layer->base && layer->shown != layer->sized ? layer->shown : nullptr};
  for (qvLayerExtra *p : records) {
    if (p == nullptr) continue;
    if ((which & 1) != 0 && layer->shadow.shadow != 0) img_free(&p->shadow);
    if ((which & 2) != 0 && layer->border.border != 0) img_free(&p->border);
    if ((which & 4) != 0 && layer->geometry_filter != 0) img_free(&p->flt);
  }
  layer_index_update(layer);
}

int32_t layer_replace_content(qvVmState *L, qvDisplay *display, void *target, qvImage *frame) {
  // The video thread's layer may be gone by the time its frame arrives.
  qvLayer *layer = nullptr;
  for (qvLayer &l : layer_walk(display->bgpic))
    if (&l == target) {
      layer = &l;
      break;
    }
  if (layer == nullptr) {
    img_free(frame);
    return 0;
  }
  qvLayerExtra *p = layer->base;
  if (p->image.rgb != frame->rgb) bmp_free_rgb(p->image.rgb);
  p->image.rgb = frame->rgb;
  frame->rgb = nullptr;
  img_free(frame);
  return layer->hidden == 0 ? layer_refresh(L, layer, true) : 0;
}

int32_t layer_apply_change(qvDisplay *, void *layer, int32_t drop_shadow) {
  auto *l = static_cast<qvLayer *>(layer);
  layer_drop_effect_caches(l, (drop_shadow != 0 ? 1 : 0) | 2 | 4);
  return layer_refresh(nullptr, l, false);
}

bool layer_rects_overlap(int32_t x, int32_t y, int32_t w, int32_t h, int32_t X, int32_t Y, int32_t W, int32_t H) {
  return Y < int64_t{y} + h && y < int64_t{Y} + H && X < int64_t{x} + w && x < int64_t{X} + W;
}

void layer_clip_rect(int32_t X, int32_t Y, int32_t W, int32_t H, int32_t *x, int32_t *y, int32_t *w, int32_t *h) {
  const int32_t left = std::max(*x, X), top = std::max(*y, Y);
  const int64_t right = std::min(int64_t{*x} + *w, int64_t{X} + W);
  const int64_t bottom = std::min(int64_t{*y} + *h, int64_t{Y} + H);
  *x = left;
  *y = top;
  *w = layer_clamp32(right - left);
  *h = layer_clamp32(bottom - top);
}

void layer_rect_union(int32_t *x, int32_t *y, int32_t *w, int32_t *h, int32_t X, int32_t Y, int32_t W, int32_t H) {
  if (W <= 0 || H <= 0) return;
  if (*w <= 0 || *h <= 0) {
    *x = X, *y = Y, *w = W, *h = H;
    return;
  }
  const int32_t left = std::min(*x, X), top = std::min(*y, Y);
  const int64_t right = std::max(int64_t{*x} + *w, int64_t{X} + W);
  const int64_t bottom = std::max(int64_t{*y} + *h, int64_t{Y} + H);
  *x = left;
  *y = top;
  *w = layer_clamp32(right - left);
  *h = layer_clamp32(bottom - top);
}

void layer_clip_to_region(const qvClipRegion *region, int32_t *x, int32_t *y, int32_t *sx, int32_t *sy, int32_t *w,
                          int32_t *h) {
  if (region == nullptr) return;
  const int32_t ox = *x, oy = *y;
  layer_clip_rect(region->x, region->y, region->width, region->height, x, y, w, h);
  *sx += *x - ox;
  *sy += *y - oy;
}
