#include "fx/run_transition.h"

#include <algorithm>
#include <cstring>

#include "display/events/event.h"
#include "display/layers/layer.h"
#include "display/layers/layer_compose.h"
#include "display/layers/layer_create.h"
#include "display/layers/layer_filters.h"
#include "display/pictures/bgpic.h"
#include "display/window/async_draw.h"
#include "display/window/bgpic_display.h"
#include "display/window/bgpic_select.h"
#include "display/window/display.h"
#include "display/window/display_object.h"
#include "display/window/display_refresh.h"
#include "display/window/display_route.h"
#include "display/window/double_buffer.h"
#include "display/window/draw_image.h"
#include "fx/async_run.h"
#include "fx/effect_table.h"
#include "fx/fetch_layer_image.h"
#include "fx/finish_transition.h"
#include "fx/fx_alloc.h"
#include "fx/fx_draw.h"
#include "fx/fx_lock.h"
#include "fx/layer_mode.h"
#include "fx/transition.h"
#include "gfx/kernels/blit.h"
#include "gfx/kernels/geometry.h"
#include "gfx/kernels/palette_blit.h"
#include "gfx/store/pixel_store.h"
#include "palette/palette.h"
#include "palette/palette_settings.h"
#include "platform/os/os_thread.h"
#include "quorvanta/error_codes.h"

namespace {

bool bgpic_transition_running;

// The first buffer a picture run ended with, its own pixels, kept for the
// next run's copy of the old look: runs between pictures of one size
// follow each other, and a buffer fresh from the system would be faulted
// in page by page on every run.
qvBitmap *kept_buffer;

qvBitmap *take_kept_buffer(int32_t width, int32_t height) {
  qvBitmap *kept = kept_buffer;
  kept_buffer = nullptr;
  if (kept != nullptr && kept->width == width && kept->height == height) return kept;
  bmp_free_rgb(kept);
  return bmp_alloc_rgb(width, height, 0, nullptr);
}

// Keeps the bitmap for the next run when its pixels are its own (no
// picture shares them), else frees it.
void keep_buffer(qvBitmap *bitmap) {
  const auto *pixels = static_cast<const qvPixelBuffer *>(bmp_get_handle(bitmap));
  if (pixels == nullptr || pixels->sharers != 0 || pixels->untouched != 0) {
    bmp_free_rgb(bitmap);
    return;
  }
  bmp_free_rgb(kept_buffer);
  kept_buffer = bitmap;
}

// Target kinds of a selection the runner tells apart.
enum : int32_t {
  kTargetMask = 28,
  kTargetAlpha = 30,
  kWrapAnim = 4,
};

// What one run keeps beside its record.
struct Run {
  qvTransition *t = nullptr;
  qvDisplay *display = nullptr;
  qvBGPic *pic = nullptr;       // the picture the display shows
  bool created_layer = false;   // the run inserted the layer it reveals
  bool switched = false;        // a picture run switched the display
  bool selection_kept = false;  // admitted with a selection left active
};

bool display_alive(const qvDisplay *display) {
  for (qvDisplay &d : disp_globals().list)
    if (&d == display) return true;
  return false;
}

// The display shows the picture it holds: the new picture of a picture run
// put into its buffers and the window (the switch had put the old one back
// there for the first frame).
void show_held_picture(Run &run) {
  if (!run.switched || !display_alive(run.display) || run.display->bgpic == nullptr) return;
  if (bgpic_set_display_background(run.display, run.display->bgpic) == 0)
    gfx_refresh_display(run.t->vm, run.display, 0);
}

// A layer the run inserted goes with a run that does not end it: left in
// the stack, hidden, it would be copied again by every restart.
void remove_created_layer(Run &run) {
  qvTransition *t = run.t;
  if (!run.created_layer || t->layer == nullptr) return;
  if (layer_alive(t->layer)) layer_remove(t->vm, t->layer, false, nullptr, nullptr, true);
  t->layer = nullptr;
  run.created_layer = false;
}

int32_t fail(Run &run, int32_t rc) {
  fx_cover_end();
  remove_created_layer(run);
  show_held_picture(run);
  fx_free_transition(run.t, 0);
  bgpic_transition_running = false;
  return rc;
}

// Step 4: whether the display's drawing target allows the run. 0 to go on,
// -1 to end at once with nothing drawn, else the error.
int32_t check_target(Run &run) {
  qvTransition *t = run.t;
  qvDisplay *d = run.display;
  const qvBGPic *selected = disp_globals().output;
  const bool shown_selected_async = t->async != 0 && d->layers_on != 0 && selected != nullptr && selected == d->bgpic;
  switch (d->target_type) {
    case TARGET_DISPLAY:
      return 0;
    case TARGET_PICTURE:
      if (t->kind == FXKIND_BGPIC && selected != nullptr && selected->header.id == t->object.id &&
          selected->header.handle == t->object.handle)
        return bgpic_end_select(d, false);
      if (shown_selected_async) {
        run.selection_kept = true;
        return 0;
      }
      return ERR_SELECTBG;
    case TARGET_BITMAP:
    case kTargetMask:
    case kTargetAlpha:
      if (t->kind == FXKIND_BRUSH && gfx_object_is_selected(FXKIND_BRUSH, t->object, -1)) {
        if (fx_is_old_picture_effect(t->effect)) t->effect = FX_HSTRIPES;
        if (t->effect == FX_RANDOMEFFECT) t->effect = fx_random_effect(t->bgpicemu == 0 ? 1 : 0);
        return bgpic_end_select(d, false);
      }
      if (d->target_type == kTargetMask) return ERR_SELECTMASK;
      if (d->target_type == kTargetAlpha) return ERR_SELECTALPHACHANNEL;
      if (d->dbuf_on == 1) return ERR_ENDDOUBLEBUFFER;
      if (selected != nullptr && selected->wrap_type == kWrapAnim) return ERR_SELECTANIM;
      return ERR_SELECTBRUSH;
    default:
      return d->refresh_mode != 0 ? ERR_BEGINREFRESH : -1;
  }
}

// Empty palette pixels of the size in the pens of `like` (a copy of its
// palette, owned, and its depth): 0, ERR_ALLOCCHUNKY or ERR_MEM.
int32_t new_palette_image(int32_t width, int32_t height, const qvImage &like, qvImage *out) {
  qvImage made{};
  made.pixels = fx_alloc_palette_pixels(width, height);
  if (made.pixels == nullptr) return ERR_ALLOCCHUNKY;
  made.palette = fx_copy_palette(like.palette);
  if (made.palette == nullptr) {
    bmp_free_palette(made.pixels);
    return ERR_MEM;
  }
  made.owns_palette = true;
  made.width = width;
  made.height = height;
  made.depth = like.depth;
  img_set_pen(&made, -1);
  *out = made;
  return 0;
}

// Step 9: the look before the switch was taken in the display's kind of
// bitmap before it switched; when the new picture changed that kind, the
// old look is converted to the new kind (RGB through its palette, or
// reduced to the new picture's pens), so that the buffers can show it and
// the renderer gets both pictures alike.
int32_t old_look_like_display(Run &run) {
  qvTransition *t = run.t;
  qvImage &old = t->bg_old;
  const bool palette = img_is_palette(run.display->pic);
  if (palette == img_is_palette(old) || (palette && t->image.palette == nullptr)) return 0;
  qvImage made{};
  if (palette) {
    if (int32_t rc = new_palette_image(old.width, old.height, t->image, &made)) return rc;
    int32_t pen = -1;
    if (int32_t rc =
            bmp_remap_to_palette(old.rgb, nullptr, nullptr, nullptr, 0, 0, made.pixels, 0, 0, old.width, old.height,
                                 nullptr, -1, made.palette, made.depth, pal_settings().dithermode, false, &pen)) {
      img_free(&made);
      return rc;
    }
  } else {
    made.rgb = fx_alloc_rgb(old.width, old.height);
    if (made.rgb == nullptr) return ERR_BITMAP;
    made.width = old.width;
    made.height = old.height;
    made.depth = 24;
    img_set_pen(&made, -1);
    bmp_blit_palette_to_rgb(old.pixels, 0, 0, made.rgb, 0, 0, old.width, old.height, old.palette, -1, nullptr);
  }
  img_free(&old);
  old = made;
  return 0;
}

// A plain switch (the window still shows the old look, a plain RGB buffer
// of the display's size): the first buffer takes the old look back for the
// first frame, the old look's own pixels when the effect does not keep the
// old picture, else a copy of them. The second buffer is left as it is: on
// such a display every reader composes it from the first before use.
int32_t old_look_into_buffer(Run &run) {
  qvTransition *t = run.t;
  qvImage &buffer = run.display->pic;
  if (!fx_holds(t->row->captured, false)) {
    bmp_free_rgb(buffer.rgb);
    buffer.rgb = t->bg_old.rgb;
    t->bg_old = qvImage{};
    return 0;
  }
  qvBitmap *copy = take_kept_buffer(buffer.width, buffer.height);
  if (copy == nullptr) return ERR_BITMAP;
  bmp_blit(t->bg_old.rgb, 0, 0, copy, 0, 0, buffer.width, buffer.height);
  bmp_free_rgb(buffer.rgb);
  buffer.rgb = copy;
  return 0;
}

// Step 9 for a picture: the display switched to it, the old look kept.
int32_t fetch_picture(Run &run) {
  qvTransition *t = run.t;
  qvBGPic *pic = nullptr;
  if (int32_t rc = bgpic_get(t->object, 0, &pic)) return rc;
  const qvBGPic *current = run.display->bgpic;
  if (bgpic_has_transparency(pic) || (current != nullptr && bgpic_has_transparency(current))) return ERR_WRONGUSAGE;
  t->old_bgpic = run.display->bgpic;
  qvBGPicSwitch change{};
  if (int32_t rc = bgpic_switch_display(t->vm, run.display, t->object, t->bgpic_x, t->bgpic_y, &change)) return rc;
  run.switched = true;
  run.pic = run.display->bgpic;
  t->image = change.shown;
  t->owns_source = t->image.rgb != nullptr;
  t->owns_palette_pixels = t->image.pixels != nullptr;
  t->owns_palette = 0;  // the image owns its palette copy
  img_set_pen(&t->image, -1);
  t->bg_old = change.old;
  if (change.plain) return old_look_into_buffer(run);
  if (int32_t rc = old_look_like_display(run)) return rc;
  // The old look is taken in the display's own kind of bitmap, so it matches
  // the display already; the window and both buffers show it for the first
  // frame.
  qvDisplay *d = run.display;
  if (d->pic.width == t->bg_old.width && d->pic.height == t->bg_old.height) {
    if (img_is_palette(d->pic) == img_is_palette(t->bg_old)) {
      img_blit_colour(t->bg_old, 0, 0, d->pic, 0, 0, t->bg_old.width, t->bg_old.height);
      img_blit_colour(t->bg_old, 0, 0, d->pic2, 0, 0, t->bg_old.width, t->bg_old.height);
    }
  }
  return 0;
}

// A layer the run inserted: hidden until the first frame shows it, and the
// run goes on as a reveal of this new top layer.
void adopt_created_layer(Run &run, qvLayer *layer) {
  qvTransition *t = run.t;
  layer->hidden = 1;
  run.created_layer = true;
  t->layer = layer;
  t->kind = FXKIND_LAYER;
  t->object = qvObjectRef{layer_count(run.pic), nullptr};
}

// Inserts a layer showing the object at the record's place; the run goes on
// as a layer reveal of the new top layer.
int32_t insert_layer(Run &run, int32_t kind, const qvShownImage &shown) {
  qvTransition *t = run.t;
  if (shown.image.pixels != nullptr && !gfx_check_palette_depth(shown.image.palette, shown.image.depth))
    return ERR_DEPTHMISMATCH;
  qvDisplayOptions options{};
  qvDisplayStyle style{};
  gfx_init_display_options(&options, &style, 0, 0, 0, 0);
  void *made = nullptr;
  const qvLayerInsert insert{kind,           t->object,       0,        0,      t->x,   t->y,
                             t->image.width, t->image.height, &options, &style, &shown, 0x2 | DISPOBJ_LAYER_ONLY,
                             &made};
  if (int32_t rc = bgpic_add_layer(t->vm, disp_globals().output, insert)) return rc;
  adopt_created_layer(run, static_cast<qvLayer *>(made));
  return 0;
}

// Step 9 for brushes and text objects: locked for the run, placed, and
// either taken as they are or shown as a new layer.
int32_t fetch_object(Run &run) {
  qvTransition *t = run.t;
  qvShownImage shown{};
  if (int32_t rc = gfx_lookup_image(t->kind, t->object, 0, 0, &shown)) return rc;
  if (int32_t rc = fx_lock_object(t, t->kind, t->object)) return rc;
  t->image.width = shown.image.width;
  t->image.height = shown.image.height;
  t->x = gfx_resolve_x(t->x, t->image.width, 0, 0.0) + shown.offset_x;
  t->y = gfx_resolve_y(t->y, t->image.height, 0, 0.0) + shown.offset_y;
  if (run.display->layers_on != 0) return insert_layer(run, t->kind, shown);
  t->image = shown.image;
  t->image.owns_palette = false;
  if (t->image.depth == 0) t->image.depth = t->image.pixels != nullptr ? 8 : 24;
  return 0;
}

// Step 9 for a part of a picture: the part as the image display routine
// gives it, or (layers on) inserted as the top layer.
int32_t fetch_picture_part(Run &run) {
  qvTransition *t = run.t;
  qvBGPic *source = nullptr;
  if (int32_t rc = bgpic_get(t->object, 0, &source)) return rc;
  if (int32_t rc = fx_lock_object(t, FXKIND_BGPIC, t->object)) return rc;
  if (run.display->layers_on != 0) {
    qvDisplayObject args{};
    args.kind = DISPOBJ_BGPICPART;
    args.ref = t->object;
    args.src_x = t->part_x;
    args.src_y = t->part_y;
    args.x = t->x;
    args.y = t->y;
    args.width = t->image.width;
    args.height = t->image.height;
    args.with_layers = t->layers;
    void *made = nullptr;
    args.flags = DISPOBJ_LAYER_ONLY;
    args.out_layer = &made;
    if (int32_t rc = gfx_display_object(args)) return rc;
    if (made == nullptr) return ERR_WRONGUSAGE;
    adopt_created_layer(run, static_cast<qvLayer *>(made));
    return 0;
  }
  // The rectangle of the picture's own set, cut as the image display
  // routine cuts it.
  qvImage whole = *source->sized;
  whole.palette = source->palette;
  whole.owns_palette = false;
  whole.depth = whole.pixels != nullptr ? source->depth : 24;
  img_set_pen(&whole, whole.pixels != nullptr ? source->transparent_pen : -1);
  int32_t width = t->image.width, height = t->image.height;
  const int32_t sx = gfx_resolve_x(t->part_x, width, whole.width, 0.0);
  const int32_t sy = gfx_resolve_y(t->part_y, height, whole.height, 0.0);
  if (width < 1 || height < 1) return ERR_BADDIMENSIONS;
  if (sx < 0 || sy < 0) return ERR_NEGCOORDS;
  if (sx >= whole.width || sy >= whole.height) return ERR_COORDSRANGE;
  width = std::min(width, whole.width - sx);
  height = std::min(height, whole.height - sy);
  qvImage part{};
  if (int32_t rc = fx_crop_image(whole, sx, sy, width, height, &part)) return rc;
  part.palette = whole.palette;
  part.owns_palette = false;
  part.depth = whole.depth;
  part.has_transparent_pen = whole.has_transparent_pen;
  part.transparent_pen = whole.transparent_pen;
  t->image = part;
  t->owns_source = part.rgb != nullptr;
  t->owns_palette_pixels = part.pixels != nullptr;
  t->owns_mask = part.mask != nullptr;
  t->owns_alpha = part.alpha != nullptr;
  t->x = gfx_resolve_x(t->x, width, 0, 0.0);
  t->y = gfx_resolve_y(t->y, height, 0, 0.0);
  return 0;
}

bool display_scales(const qvDisplay *d) {
  return (d->scale_flags.autoscale != 0 || d->scale_flags.layerscale != 0) && d->scale_width > 0 && d->scale_height > 0;
}

// Step 11.5: whether the layer's effect must run in its work images.
bool needs_layer_mode(Run &run, qvLayer *layer) {
  qvTransition *t = run.t;
  if (run.display->adapter_tag4 != 0 || fx_layer_at_text_frame(layer)) {
    t->realtime_layers = 1;
    return true;
  }
  const qvLayerExtra *p = layer->shown;
  return t->realtime_layers != 0 || t->async != 0 || t->bgpicemu != 0 || layer->transparency != 0 ||
         layer->shadow.shadow != 0 || layer_has_filters(layer->filters) || layer->border.border != 0 ||
         p->clipregion != nullptr || display_scales(run.display) || (t->reverse != 0 && t->row->reverse_layer_mode) ||
         !layer_is_unobscured(run.pic, layer);
}

// New bitmaps of the display's kind at the image's size: RGB of the given
// depth, or palette pixels with the picture's depth and (borrowed) palette.
int32_t new_display_image(const Run &run, int32_t rgb_depth, qvImage *out) {
  const qvTransition *t = run.t;
  const bool palette = img_is_palette(run.display->pic);
  qvImage image{};
  qvBitmap *plane = nullptr;
  if (int32_t rc = fx_alloc_rgb_or_palette(t->image.width, t->image.height, palette, &plane)) return rc;
  (palette ? image.pixels : image.rgb) = plane;
  image.width = t->image.width;
  image.height = t->image.height;
  image.depth = palette ? run.pic->depth : rgb_depth;
  image.palette = palette ? run.pic->palette : nullptr;
  *out = image;
  return 0;
}

// Fills the image with the composed picture under the record's box, the
// run's layer left out unless `keep_layer`.
int32_t capture_under_box(Run &run, qvImage *into, bool keep_layer) {
  qvTransition *t = run.t;
  qvLayer *layer = t->layer;
  const int32_t hidden = layer != nullptr ? layer->hidden : 0;
  if (layer != nullptr && !keep_layer) layer->hidden = 1;
  const int32_t rc = fx_capture_background(t, into, t->x, t->y, t->image.width, t->image.height);
  if (layer != nullptr) layer->hidden = hidden;
  return rc;
}

// Hiding a layer nothing overlaps: the image is the picture without it.
int32_t picture_without_layer(Run &run, qvLayer *layer) {
  qvTransition *t = run.t;
  t->image.width = layer->shown->width;
  t->image.height = layer->shown->height;
  qvImage image{};
  if (int32_t rc = new_display_image(run, 24, &image)) return rc;
  t->image = image;
  t->owns_source = image.rgb != nullptr;
  t->owns_palette_pixels = image.pixels != nullptr;
  return capture_under_box(run, &t->image, false);
}

// Step 11.6 for a text shown up to one of its frames: the layer moved by a
// scroll effect is cut to what the frame shows, so that the scroll moves
// the visible text and not the empty rest of its box. The placement shows
// the cut images meanwhile; the layer's own go back at the end. 0 when
// cut, -1 when there is nothing to cut (the bounds then apply), else the
// copy's error.
int32_t crop_scrolled_text(Run &run, qvLayer *layer) {
  qvTransition *t = run.t;
  qvLayerExtra *p = layer->shown;
  qvImage &own = p->image;
  int32_t bx = 0, by = 0, bw = 0, bh = 0;
  if (!fx_layer_at_text_frame(layer) || own.rgb == nullptr || own.width != p->width || own.height != p->height ||
      !fx_text_frame_bounds(own, &bx, &by, &bw, &bh))
    return -1;
  qvImage cut{};
  if (int32_t rc = fx_crop_image(own, bx, by, bw, bh, &cut)) return rc;
  t->cropped = 1;
  t->crop_x = bx;
  t->crop_y = by;
  t->x = t->layer_x = p->x;
  t->y = t->layer_y = p->y;
  t->image.rgb = own.rgb;
  t->image.mask = own.mask;
  t->image.alpha = own.alpha;
  own.rgb = cut.rgb;
  own.mask = cut.mask;
  own.alpha = cut.alpha;
  own.width = bw;
  own.height = bh;
  t->crop_images = 1;
  t->owns_source = 1;
  t->owns_mask = t->image.mask != nullptr ? 1 : 0;
  t->owns_alpha = t->image.alpha != nullptr ? 1 : 0;
  t->image.width = bw;
  t->image.height = bh;
  fx_crop_layer_placement(t);
  fx_drop_layer_caches(t);
  return 0;
}

// Step 11: the layer kinds.
int32_t prepare_layer(Run &run) {
  qvTransition *t = run.t;
  if (run.display->layers_on == 0) return ERR_NOLAYERS;
  qvLayer *layer = layer_get_nth(run.pic, t->object.id);
  if (layer == nullptr) return ERR_LAYERRANGE;
  if (disp_is_async_draw_object(layer)) return ERR_ALREADYASYNC;
  t->layer = layer;
  if (layer->type == LAYER_VIDEO && t->async == 0) {
    // A playing video's layer runs as a job the runner steps itself.
    t->async = 1;
    t->video_layer = 1;
  }
  if (t->bgpicemu != 0)
    if (int32_t rc = fx_prepare_bgpicemu(t)) return rc;
  t->scroll_family = t->row->scroll ? 1 : 0;
  if (t->scroll_family != 0) {
    const int32_t cut = crop_scrolled_text(run, layer);
    if (cut >= 0) return cut;
    int32_t x = 0, y = 0, w = 0, h = 0;
    layer_get_bounds(t->vm, layer, layer->base, &x, &y, &w, &h);
    t->x = t->layer_x = layer->base->x;
    t->y = t->layer_y = layer->base->y;
    t->image.width = w;
    t->image.height = h;
    return 0;
  }
  t->layer_mode = needs_layer_mode(run, layer) ? 1 : 0;
  t->x = layer->shown->x;
  t->y = layer->shown->y;
  t->layer_x = t->x;
  t->layer_y = t->y;
  if (t->reverse == 0 || t->layer_mode != 0) {
    if (int32_t rc = fx_fetch_layer_image(t, layer)) return rc;
    t->image.width = t->image.width;
    t->image.height = t->image.height;
  }
  if (t->layer_mode != 0) return fx_prepare_layer_mode(t);
  if (t->reverse != 0) return picture_without_layer(run, layer);
  return 0;
}

bool visible(const Run &run) {
  const qvTransition *t = run.t;
  const qvImage &shown = *run.pic->shown;
  return t->x + t->image.width > 0 && t->y + t->image.height > 0 && t->x < shown.width && t->y < shown.height;
}

// Step 13: on a palette display the image is drawn in the picture's pens:
// an RGB image reduced to its palette, palette pixels of another palette
// remapped when the palette mode remaps. Mask and alpha stay as they are.
int32_t remap_to_display_palette(Run &run) {
  qvTransition *t = run.t;
  const qvImage &from = t->image;
  const uint32_t *palette = run.pic->palette;
  if (t->layer_mode != 0 || !img_is_palette(run.display->pic) || palette == nullptr) return 0;
  const bool reduce = from.rgb != nullptr && (from.alpha == nullptr || t->row->pens_with_alpha);
  const bool remap = from.rgb == nullptr && from.pixels != nullptr && from.palette != nullptr &&
                     std::memcmp(from.palette, palette, 256 * sizeof(uint32_t)) != 0 &&
                     pal_settings().palettemode == PALETTEMODE_REMAP_VALUE;
  if (!reduce && !remap) return 0;
  qvBitmap *pixels = fx_alloc_palette_pixels(from.width, from.height);
  if (pixels == nullptr) return ERR_ALLOCCHUNKY;
  uint32_t *copy = fx_copy_palette(palette);
  if (copy == nullptr) {
    bmp_free_palette(pixels);
    return ERR_MEM;
  }
  int32_t pen = -1;
  if (int32_t rc = bmp_remap_to_palette(from.rgb, from.mask, from.alpha, from.pixels, 0, 0, pixels, 0, 0, from.width,
                                        from.height, from.palette, img_pen(from), palette, run.pic->depth,
                                        pal_settings().dithermode, false, &pen)) {
    bmp_free_palette(pixels);
    os_free(copy);
    return rc;
  }
  // Only the colour planes change hands.
  qvImage colour = from;
  colour.mask = colour.alpha = nullptr;
  const int32_t owns_mask = t->owns_mask, owns_alpha = t->owns_alpha;
  t->owns_mask = t->owns_alpha = 0;
  qvBitmap *mask = from.mask, *alpha = from.alpha;
  t->image.mask = t->image.alpha = nullptr;
  fx_free_sources(t);
  t->image = colour;
  t->image.rgb = nullptr;
  t->image.pixels = pixels;
  t->image.palette = copy;
  t->image.owns_palette = false;
  t->image.depth = run.pic->depth;
  img_set_pen(&t->image, pen);
  t->image.mask = mask;
  t->image.alpha = alpha;
  t->owns_mask = owns_mask;
  t->owns_alpha = owns_alpha;
  t->owns_palette_pixels = 1;
  t->owns_palette = 1;
  return 0;
}

// Step 14: a transparent image drawn over the picture under it, so that
// renderers move opaque rectangles.
int32_t flatten(Run &run) {
  qvTransition *t = run.t;
  const qvImage &from = t->image;
  const bool transparent = from.mask != nullptr || from.alpha != nullptr || img_pen(from) >= 0;
  if (t->kind == FXKIND_BGPIC || t->layer_mode != 0 || !transparent || t->row->keeps_transparency || !visible(run))
    return 0;
  qvImage flat{};
  if (int32_t rc = new_display_image(run, 32, &flat)) return rc;
  if (int32_t rc = capture_under_box(run, &flat, false)) {
    flat.palette = nullptr;
    img_free(&flat);
    return rc;
  }
  fx_compose(from, 0, 0, t->image.width, t->image.height, flat, 0, 0);
  fx_free_sources(t);
  t->image = flat;
  t->owns_source = flat.rgb != nullptr;
  t->owns_palette_pixels = flat.pixels != nullptr;
  return 0;
}

// Step 15 for a picture on a palette display: the picture shown before
// redrawn in the new picture's pens, for the effects that mix the two
// pictures' pixels pen by pen.
int32_t old_picture_in_new_pens(qvTransition *t) {
  qvImage &old = t->old_image;
  const qvImage &now = t->image;
  if (old.pixels == nullptr || now.pixels == nullptr || now.palette == nullptr || old.palette == nullptr ||
      std::memcmp(old.palette, now.palette, 256 * sizeof(uint32_t)) == 0)
    return 0;
  qvImage made{};
  if (int32_t rc = new_palette_image(old.width, old.height, now, &made)) return rc;
  bmp_blit_palette(old.pixels, 0, 0, made.pixels, 0, 0, old.width, old.height, old.palette, now.palette, now.depth, -1,
                   0, PALETTEMODE_REMAP, pal_settings().dithermode, nullptr, nullptr);
  img_free(&old);
  old = made;
  return 0;
}

// Step 15: the picture under the image, for the effects that move or show
// it.
int32_t capture_old_picture(Run &run) {
  qvTransition *t = run.t;
  if (!fx_holds(t->row->captured, t->layer_mode != 0)) return 0;
  if (t->kind == FXKIND_BGPIC) {
    img_move(&t->old_image, &t->bg_old);
    return t->row->mixes_pens ? old_picture_in_new_pens(t) : 0;
  }
  if (int32_t rc = new_display_image(run, 24, &t->old_image)) return rc;
  if (!visible(run)) return 0;
  const bool layer_stays = (t->kind == FXKIND_HIDELAYER || t->kind == FXKIND_REMOVELAYER) &&
                           fx_holds(t->row->keeps_layer, t->layer_mode != 0);
  return capture_under_box(run, &t->old_image, layer_stays);
}

// Step 16: how the renderer's draws reach the screen.
void choose_draw_flags(Run &run) {
  qvTransition *t = run.t;
  qvDisplay *d = run.display;
  t->target_bitmap = nullptr;
  t->display_width = run.pic->shown->width;
  t->display_height = run.pic->shown->height;
  t->draw_flags = DRAWF_BACKGROUND;
  t->present_full = 0;
  if (d->scale_flags.autoscale != 0 && d->scale_width > 0 && d->scale_height > 0) {
    t->draw_flags = DRAWF_BACKGROUND | DRAWF_NOPRESENT;
    t->present_full = 1;
  }
  if (d->adapter_tag4 != 0) {
    t->draw_flags |= DRAWF_NOPRESENT;
    t->back_buffer_only = 1;
  } else if (t->row->recording_back_buffer) {
    if (disp_globals().recording != 0) {
      t->fill_unscaled = 1;
      t->draw_flags |= DRAWF_NOPRESENT;
      t->back_buffer_only = 1;
    }
  } else if (t->row->palette_back_buffer && t->kind == FXKIND_BGPIC && t->image.pixels != nullptr) {
    t->fill_unscaled = 1;
    t->draw_flags |= DRAWF_NOPRESENT;
    t->back_buffer_only = 1;
  }
  if (t->kind == FXKIND_BGPIC && d->layers_on != 0) t->draw_flags |= DRAWF_BACKGROUNDALWAYS;
}

// Step 19.2: the display's picture changed size under a synchronous run.
void stop_for_new_size(Run &run, qvTransition *request) {
  qvTransition *t = run.t;
  t->stopped = 1;
  if (t->kind == FXKIND_BGPIC) return;
  request->restart = 1;
  if (t->layer_prepared != 0) {
    // The work set goes with the record; a layer this run inserted goes
    // with it on every display, or each restart would add another.
    if (run.created_layer) {
      t->remove_layer = 1;
      run.created_layer = false;
    } else {
      t->reposition_layer = 1;
    }
  } else if (run.created_layer) {
    remove_created_layer(run);
  } else if (t->layer != nullptr) {
    if (t->scroll_family != 0) {
      t->layer->shown->x = t->layer_x;
      t->layer->shown->y = t->layer_y;
    }
    t->layer->hidden = t->kind == FXKIND_LAYER ? 1 : 0;
    layer_refresh(t->vm, t->layer, false);
  }
}

// After an event poll: whether the display (open), its picture and the
// layer the run draws are still there. What is gone is let go untouched.
bool still_there(Run &run) {
  qvTransition *t = run.t;
  if (!display_alive(run.display) || run.display->state == DISPSTATE_CLOSED || run.display->bgpic != run.pic) {
    t->layer = nullptr;
    run.created_layer = false;
    run.switched = false;
    return false;
  }
  if (t->layer != nullptr && !layer_alive(t->layer)) {
    t->layer = nullptr;
    run.created_layer = false;
    return false;
  }
  return true;
}

// Step 19: the frames, with the event pump between them.
int32_t run_frames(Run &run, qvTransition *request) {
  qvTransition *t = run.t;
  int32_t width = run.pic->shown->width, height = run.pic->shown->height;
  if (t->kind == FXKIND_BGPIC) bgpic_transition_running = true;
  for (;;) {
    int error = 0;
    if (evt_poll(t->vm, 1, &error) != 0) {
      if (error != 0) return error;
      t->stopped = 1;
      if (!still_there(run)) return 0;
      break;
    }
    if (!still_there(run)) {
      t->stopped = 1;
      return 0;
    }
    if ((run.pic->shown->width != width || run.pic->shown->height != height) &&
        run.display->scale_flags.autoscale == 0) {
      stop_for_new_size(run, request);
      break;
    }
    int32_t done = 0;
    if (int32_t rc = t->renderer(t, &done)) return rc;
    disp_frame_wait(0);
    if (done != 0) {
      fx_finish_transition(t, 1);
      break;
    }
    width = run.pic->shown->width;
    height = run.pic->shown->height;
  }
  bgpic_transition_running = false;
  return 0;
}

// Step 20: the whole new picture in the window and both buffers.
void show_final_picture(Run &run) {
  qvTransition *t = run.t;
  qvDisplay *d = run.display;
  const qvImage &image = t->image;
  // Frames that showed every pixel of the picture left it in the window,
  // and in the first buffer when they drew into it, which then stays as it
  // is: the switch would share the picture's pixels there, for the next
  // run's first draw to copy them again. Frames that put their rectangles
  // straight into the window left the buffer behind: the switch's shared
  // pixels are then what it should show, and no draw of this run copies
  // them. Else the buffer the frames drew into is kept for the next run.
  const bool whole = fx_cover_whole(t);
  const bool behind = fx_cover_behind(t);
  fx_cover_drop();
  if (!whole) gfx_blit_to_display(image.rgb, 0, 0, d, 0, 0, image.width, image.height, image.pixels, image.palette, 0);
  qvBitmap *drawn = bmp_share_rgb(d->pic.rgb);
  bgpic_set_display_background(d, run.pic);
  if (drawn != nullptr) {
    if (whole && !behind && d->pic.rgb != nullptr && d->pic.width == image.width && d->pic.height == image.height) {
      bmp_free_rgb(d->pic.rgb);
      d->pic.rgb = drawn;
    } else {
      keep_buffer(drawn);
    }
  }
  if (d->pic2.width == image.width && d->pic2.height == image.height &&
      img_is_palette(d->pic2) == img_is_palette(image)) {
    // The second buffer shows the picture's pixels, shared until either is
    // written, where it can.
    qvBitmap *same = d->pic2.rgb != nullptr ? bmp_share_rgb(image.rgb) : nullptr;
    if (same != nullptr) {
      bmp_free_rgb(d->pic2.rgb);
      d->pic2.rgb = same;
    } else {
      img_blit_colour(image, 0, 0, d->pic2, 0, 0, image.width, image.height);
    }
  }
  run.switched = false;
}

}  // namespace

bool fx_bgpic_transition_active(void) { return bgpic_transition_running; }

void fx_release_kept_buffer(void) {
  bmp_free_rgb(kept_buffer);
  kept_buffer = nullptr;
}

int32_t fx_run_transition(qvTransition *request, void **job_out) {
  if (job_out != nullptr) *job_out = nullptr;
  // Step 1.
  if (request->async == 0 && evt_waits_forbidden() != 0) return ERR_FORBIDMODAL;
  qvDisplay *display = disp_globals().current;
  if (display == nullptr || display->bgpic == nullptr) return ERR_WRONGUSAGE;
  // Sprite moves not shown yet go out first: from here the run's frames
  // write the display's buffers and its window on their own.
  if (int32_t rc = disp_settle_sprite_rects(request->vm, display)) return rc;
  // Step 2.
  auto *t = static_cast<qvTransition *>(fx_alloc(sizeof(qvTransition)));
  if (t == nullptr) return ERR_MEM;
  std::memcpy(static_cast<void *>(t), request, sizeof(qvTransition));
  t->row = nullptr;
  t->speed = t->step;
  t->image.depth = 24;
  if (t->effect == FX_UNUSED_ID) t->effect = FX_RANDOMEFFECT;
  img_set_pen(&t->image, -1);
  Run run;
  run.t = t;
  run.display = display;
  run.pic = display->bgpic;

  // Step 3.
  if (display->dbuf_on != 0 || display->dbuf_suspended != 0)
    if (int32_t rc = gfx_end_double_buffer(t->vm, display)) return fail(run, rc);
  // Step 4.
  const int32_t admitted = check_target(run);
  if (admitted < 0) {
    fx_free_transition(t, 0);
    return 0;
  }
  if (admitted != 0) return fail(run, admitted);
  // Steps 5 and 6.
  const bool old_pictures_allowed = t->kind == FXKIND_BGPIC || t->bgpicemu != 0;
  if (t->effect == FX_RANDOMEFFECT) t->effect = fx_random_effect(old_pictures_allowed ? 0 : 1);
  if (t->kind != FXKIND_BGPIC && fx_is_old_picture_effect(t->effect) && !(t->kind == FXKIND_LAYER && t->bgpicemu != 0))
    t->effect = FX_HSTRIPES;
  // Step 7.
  if (display->target_type != TARGET_DISPLAY && !run.selection_kept)
    if (int32_t rc = bgpic_end_select(display, false)) return fail(run, rc);
  run.pic = display->bgpic;
  // Step 8.
  if (t->reverse != 0) t->effect = fx_twin_effect(t->effect);
  // The effect is final: its row answers every question about it from here
  // on.
  t->row = fx_effect_or_none(t->effect);

  // Step 9.
  int32_t rc = 0;
  switch (t->kind) {
    case FXKIND_BGPIC:
      rc = fetch_picture(run);
      break;
    case FXKIND_BRUSH:
    case FXKIND_TEXTOBJECT:
      rc = fetch_object(run);
      break;
    case FXKIND_BGPICPART:
      rc = fetch_picture_part(run);
      break;
    default:
      break;
  }
  if (rc != 0) return fail(run, rc);
  // Step 10.
  if (t->kind != FXKIND_BGPIC && t->image.pixels != nullptr &&
      !gfx_check_palette_depth(t->image.palette, t->image.depth))
    return fail(run, ERR_DEPTHMISMATCH);
  // Step 11.
  if (t->kind == FXKIND_LAYER || t->kind == FXKIND_HIDELAYER || t->kind == FXKIND_REMOVELAYER)
    if (int32_t err = prepare_layer(run)) return fail(run, err);
  // Steps 13 to 15.
  if (int32_t err = remap_to_display_palette(run)) return fail(run, err);
  if (int32_t err = flatten(run)) return fail(run, err);
  if (int32_t err = capture_old_picture(run)) return fail(run, err);
  // Step 16.
  choose_draw_flags(run);
  // Step 17.
  t->renderer = fx_effect_renderer(t->effect);
  if (t->renderer == nullptr) return fail(run, ERR_WRONGUSAGE);
  t->free_private = t->row->free_private;
  t->state = 0;
  t->frame = 0;
  if (int32_t err = t->renderer(t, nullptr)) return fail(run, err);
  t->state = 1;
  // Step 18.
  if (t->async != 0) {
    qvAsyncDraw *job = nullptr;
    if (int32_t err = fx_start_async(t, &job)) return fail(run, err);
    // The record is the job's from here on.
    bgpic_transition_running = false;
    if (t->video_layer != 0) return fx_drive_async(t, job);
    if (job_out != nullptr) *job_out = job->header.handle;
    return 1;
  }
  // Step 19.
  if (t->kind == FXKIND_BGPIC) fx_cover_begin(t);
  if (int32_t err = run_frames(run, request)) return fail(run, err);
  // Step 20.
  if (t->kind == FXKIND_BGPIC && run.switched && (t->stopped == 0 || display_alive(run.display))) {
    if (t->stopped == 0)
      show_final_picture(run);
    else
      show_held_picture(run);
  }
  // Step 21.
  fx_cover_end();
  fx_free_transition(t, 1);
  return 0;
}
