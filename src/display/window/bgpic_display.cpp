/*
 * Fills a display's buffers from a picture and fits the two to each other's size. A display has
 * two buffers: pic holds the picture's own pixels, and pic2 is where the layers are composed over
 * them. Fitting builds a new shown set, updates the scale factors, refills the buffers on request
 * and then retransforms the layers. The target functions and the scope class set the drawing
 * target aside for window work and put it back afterwards.
 */
#include "display/window/bgpic_display.h"

#include "display/display_services.h"

#include <new>

#include "display/pictures/bgpic.h"
#include "display/window/display.h"
#include "display/window/display_refresh.h"
#include "gfx/filters/colour_filters.h"
#include "gfx/image/image_scale.h"
#include "gfx/kernels/blit.h"
#include "gfx/kernels/geometry.h"
#include "gfx/store/adapter_view.h"
#include "gfx/store/bitmap.h"
#include "quorvanta/error_codes.h"

namespace {

using qvChangeBufferSizeFn = intptr_t (*)(void *, int32_t, int32_t, int32_t, const qvTagItem *);

// A set that has both planes counts as RGB.
bool is_palette_set(const qvImage *set) { return set->pixels != nullptr && set->rgb == nullptr; }

// A buffer of the set's size and kind (RGB, or palette pixels) into `out`,
// which is empty.
int32_t alloc_buffer(const qvImage *set, qvImage *out) {
  qvBitmap *made = nullptr;
  bool palette = false;
  // The allocator reports the kind it made, and that decides which plane takes the bitmap.
  if (int rc = bmp_alloc_rgb_or_palette(set->width, set->height, is_palette_set(set), &made, &palette)) return rc;
  (palette ? out->pixels : out->rgb) = made;
  out->width = set->width;
  out->height = set->height;
  return 0;
}

// The flag alone is not enough: both scale sizes must be positive before any scaling counts as on.
bool autoscaled(const qvDisplay *display) {
  return display->scale_flags.autoscale != 0 && display->scale_width > 0 && display->scale_height > 0;
}

bool layerscaled(const qvDisplay *display) {
  return display->scale_flags.layerscale != 0 && display->scale_width > 0 && display->scale_height > 0;
}

// The factors relate to the sized set, not the shown one: a picture 640 wide on a scale width of
// 1280 gives 2.0. The cast keeps 800 / 640 at 1.25 instead of cutting it to 1.
void set_scale_factors(qvDisplay *display, const qvBGPic *pic) {
  display->scale_x = static_cast<double>(display->scale_width) / pic->sized->width;
  display->scale_y = static_cast<double>(display->scale_height) / pic->sized->height;
}

}  // namespace

int32_t bgpic_set_display_background(qvDisplay *display, qvBGPic *pic) {
  // Sprite moves not yet shown are, from the buffers they were made on.
  if (display->sprite_boxes.count != 0)
    if (int32_t rc = disp_settle_sprite_rects(nullptr, display)) return rc;
  bgpic_free_display_background(display);
  const qvImage *shown = pic->shown;
  // The display's buffer starts as the picture's own pixels, shared until
  // either is first written: a display's picture is a megabyte and more,
  // and with layers its buffer often stays as it is.
  if (!is_palette_set(shown)) {
    display->pic.rgb = bmp_share_rgb(shown->rgb);
    display->pic.width = shown->width;
    display->pic.height = shown->height;
  }
  // False for a palette set, and also when sharing gave no bitmap. Either way the display then
  // gets a buffer of its own and a copy of the pixels.
  const bool shared = display->pic.rgb != nullptr;
  int32_t rc = shared ? 0 : alloc_buffer(shown, &display->pic);
  // The second buffer is not shared, as layers are composed into it.
  if (rc == 0) rc = alloc_buffer(shown, &display->pic2);
  // If only the second allocation failed, the first buffer is given up as well, so the display
  // does not keep one without the other.
  if (rc != 0) {
    bgpic_free_display_background(display);
    return rc;
  }
  if (!shared) img_blit_colour(*shown, 0, 0, display->pic, 0, 0, shown->width, shown->height);
  if (autoscaled(display)) img_blit_colour(*shown, 0, 0, display->pic2, 0, 0, shown->width, shown->height);
  if (gfx_adapter() != nullptr && display->x11.window != nullptr) {
    const qvTagItem tags[] = {{1, static_cast<uintptr_t>(pic->depth)}, {0, 0}};
    return static_cast<int32_t>(gfx_adapter_invoke<qvChangeBufferSizeFn>(
        QVPW_ChangeBufferSize, static_cast<void *>(display->x11.window), shown->width, shown->height, 0, tags));
  }
  return 0;
}

int32_t bgpic_display_buffers(qvDisplay *display, qvBGPic *pic, qvBitmap **out_rgb, qvBitmap **out_pixels,
                              const uint32_t **out_palette) {
  qvBitmap *rgb = display->pic.rgb, *pixels = display->pic.pixels;
  // The first buffer has no layers in it, so a picture with layers is composed whole into the
  // second, and that one's planes are handed out. The bitmaps stay the display's in both cases.
  if (pic->layer_count > 0) {
    if (int32_t rc = layer_compose_rect(nullptr, display, pic, nullptr, 0, 0, pic->shown->width, pic->shown->height,
                                        LAYER_COMPOSE_DISPLAY_BUFFER))
      return rc;
    rgb = display->pic2.rgb;
    pixels = display->pic2.pixels;
  }
  *out_rgb = rgb;
  *out_pixels = rgb != nullptr ? nullptr : pixels;
  *out_palette = rgb != nullptr ? nullptr : pic->palette;
  return 0;
}

int32_t bgpic_snapshot_buffers(qvBGPic *pic, int32_t x, int32_t y, int32_t width, int32_t height, qvBitmap **out_rgb,
                               qvBitmap **out_pixels, bool *out_fresh) {
  qvDisplay *display = disp_globals().current;
  if (display == nullptr) return ERR_WRONGUSAGE;
  const bool sized = layerscaled(display);
  qvImage target{};
  // The second buffer has the shown size. If a 320x200 picture is shown layer-scaled at 640x400,
  // the snapshot still has to be 320x200, so it needs bitmaps of its own, as does a picture the
  // display does not show.
  const bool fresh = pic != display->bgpic || sized;
  // Fresh bitmaps are of the kind of the display's second buffer.
  qvImage kind = display->pic2;
  kind.width = pic->sized->width;
  kind.height = pic->sized->height;
  if (!fresh) {
    // A copy of the struct only: the planes still belong to the display, which is why the error
    // path below frees nothing in this case.
    target = display->pic2;
  } else if (int rc = alloc_buffer(&kind, &target)) {
    return rc;
  }
  // The outputs are written only after this succeeds, so a failing call leaves them as they were.
  if (int32_t rc =
          layer_compose_rect(nullptr, display, pic, &target, x, y, width, height, sized ? LAYER_COMPOSE_SIZED : 0)) {
    if (fresh) img_free(&target);
    return rc;
  }
  *out_rgb = target.rgb;
  *out_pixels = target.pixels;
  *out_fresh = fresh;
  return 0;
}

int32_t bgpic_fit_to_display(qvDisplay *display, qvBGPic *pic, bool refresh) {
  qvImage *set = nullptr;
  if (int32_t rc =
          bgpic_build_scaled(pic, display->scale_width, display->scale_height, display->x11.smooth_scale != 0, &set))
    return rc;
  // Has to come before the background is set, which takes its pixels from pic->shown.
  bgpic_replace_shown(pic, set);
  set_scale_factors(display, pic);
  if (refresh)
    if (int32_t rc = bgpic_set_display_background(display, pic)) return rc;
  return layer_retransform_all(display);
}

// Layer scaling wins if both flags are set. It rebuilds the shown set only when that differs from
// the scale size; a set already at 800x600 for a scale of 800x600 needs just its factors.
// Autoscale keeps the shown set and scales only the window shape. With neither, the factors return
// to 1.0.
int32_t bgpic_adapt_to_display(qvDisplay *display, qvBGPic *pic) {
  if (layerscaled(display)) {
    if (pic->shown->width != display->scale_width || pic->shown->height != display->scale_height)
      return bgpic_fit_to_display(display, pic, false);
    set_scale_factors(display, pic);
    return 0;
  }
  if (autoscaled(display)) {
    set_scale_factors(display, pic);
    return bgpic_scale_to_display(pic, display);
  }
  display->scale_x = display->scale_y = 1.0;
  return 0;
}

// The mask is the base set's own or, for a palette picture with a transparent pen, one made from
// that pen. It is scaled together with the alpha plane into display->shape.
int32_t bgpic_scale_to_display(qvBGPic *pic, qvDisplay *display) {
  const qvImage *base = pic->base;
  qvBitmap *mask = base->mask;
  qvBitmap *pen_mask = nullptr;
  if (base->pixels != nullptr && pic->transparent_pen != -1) {
    // A shallow copy, so that the conversion uses the picture's palette without changing the base
    // set.
    qvImage pens = *base;
    pens.palette = pic->palette;
    qvImage converted{};
    if (int rc = gfx_palette_to_rgb(pens, 0, 0, base->width, base->height, pic->transparent_pen, true, &converted))
      return rc;
    pen_mask = converted.mask;
    // Detached first, so that img_free releases the rest of the converted image but not the mask,
    // which is still needed for scaling.
    converted.mask = nullptr;
    img_free(&converted);
    mask = pen_mask;
  }
  int rc = 0;
  if (mask != nullptr || base->alpha != nullptr) {
    img_free(&display->shape);
    // The planes are borrowed from the base set or pen_mask, so this image itself is not freed.
    qvImage planes = img_of_planes(nullptr, nullptr, mask, base->alpha);
    planes.width = base->width;
    planes.height = base->height;
    rc = img_scale(planes, 0, 0, base->width, base->height, display->scale_width, display->scale_height,
                   display->x11.smooth_scale != 0, nullptr, &display->shape);
  }
  // Only a mask made here is released; when the base set's own mask was used, pen_mask is still
  // null.
  bmp_free_mask(pen_mask);
  return rc;
}

int32_t bgpic_resize(qvBGPic *pic, int32_t width, int32_t height, bool smooth) {
  // Turns a keep-aspect value into a real size first, since the test below compares plain numbers.
  if (int rc = gfx_apply_keep_aspect(pic->sized->width, pic->sized->height, &width, &height)) return rc;
  if (width == pic->sized->width && height == pic->sized->height) return 0;
  qvImage *set = nullptr;
  if (int32_t rc = bgpic_build_scaled(pic, width, height, smooth, &set)) return rc;
  bgpic_replace_sized(pic, set);
  return 0;
}

void bgpic_output_size(int32_t *width, int32_t *height) {
  const qvBGPic *pic = disp_globals().output;
  // The sized set counts first, and the base set stands in while there is none.
  const qvImage *set = pic == nullptr ? nullptr : pic->sized != nullptr ? pic->sized : pic->base;
  *width = set != nullptr ? set->width : 0;
  *height = set != nullptr ? set->height : 0;
}

void bgpic_save_target(qvDisplay *display, qvTargetBlock *out) {
  *out = qvTargetBlock{display->target, display->target_type, display->target_flag};
  // Cleared without freeing: the plane pointers now live in the saved block and return with
  // bgpic_restore_target.
  display->target = qvImage{};
  display->target_type = DISPLAY_TYPE;
  display->target_flag = 0;
}

void bgpic_restore_target(qvDisplay *display, const qvTargetBlock *saved) {
  display->target = saved->image;
  display->target_type = saved->type;
  display->target_flag = saved->flag;
}

// The old display and output are read in the initializer list, before the body replaces them.
// Scopes can therefore nest, each putting back what it found, as long as the display outlives the
// scope.
qvDisplayTargetScope::qvDisplayTargetScope(qvDisplay *display)
    : display_(display), current_(disp_globals().current), output_(disp_globals().output) {
  bgpic_save_target(display, &target_);
  disp_globals().current = display;
  disp_globals().output = display->bgpic;
}

qvDisplayTargetScope::~qvDisplayTargetScope() {
  disp_globals().current = current_;
  disp_globals().output = output_;
  bgpic_restore_target(display_, &target_);
}
