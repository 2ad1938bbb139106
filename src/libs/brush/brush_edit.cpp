#include "libs/brush/brush_edit.h"

#include "gfx/image/image_scale.h"
#include "gfx/store/bitmap.h"
#include "libs/brush/brush.h"
#include "quorvanta/error_codes.h"

int32_t brush_for_change(qvObjectRef ref, int32_t flags, qvBrush **out) {
  if (brush_is_selected(ref)) return ERR_MODIFYABR;
  return brush_get(ref, flags, out);
}

int32_t brush_colour_image(qvBrush *b, qvImage *out) {
  *out = qvImage{};
  if (b->image.pixels == nullptr) {
    out->rgb = b->image.rgb;
    out->alpha = b->image.alpha;
    out->width = b->image.width;
    out->height = b->image.height;
    return 0;
  }
  // The palette's entries seen as pixels. The palette array may have been
  // replaced since the last effect: a view of the old one is made anew.
  qvImage &view = b->palette_view;
  if (view.rgb != nullptr && bmp_get_handle(view.rgb) != b->image.palette) img_free(&view);
  if (view.rgb == nullptr) {
    view.rgb = bmp_alloc_rgb(256, 1, BMP_ALLOC_EXTERNAL, b->image.palette);
    if (view.rgb == nullptr) return ERR_BITMAP;
    view.height = 1;
  }
  view.width = 1 << b->image.depth;
  *out = view;
  return 0;
}

qvImage brush_geometry_set(const qvBrush *b) {
  qvImage set{};
  if (b->image.pixels != nullptr) {
    set.pixels = b->image.pixels;
  } else {
    set.rgb = b->image.rgb;
    set.mask = b->image.mask;
    set.alpha = b->image.alpha;
  }
  set.width = b->image.width;
  set.height = b->image.height;
  return set;
}

void brush_store_set(qvBrush *b, qvImage *made, int32_t width, int32_t height) {
  // The palette is the brush's, not the new planes': it moves across.
  qvImage next = *made;
  *made = qvImage{};
  next.palette = b->image.palette;
  next.owns_palette = b->image.owns_palette;
  next.width = width;
  next.height = height;
  next.depth = b->image.depth;
  b->image.palette = nullptr;
  b->image.owns_palette = false;
  img_free(&b->image);
  b->image = next;
  b->source_pitch = width;
  b->part_x = b->part_y = b->part_width = b->part_height = 0;
  // A software copy replaces the video bitmap's state.
  b->hardware = b->image.rgb != nullptr && b->image.rgb->video != 0 ? b->hardware : 0;
  if (b->image.pixels != nullptr) return;
  b->image.depth = b->image.mask != nullptr || b->image.alpha != nullptr ? 32 : 24;
  if (b->image.mask != nullptr && b->transparent == BRUSH_NO_TRANSPARENT) b->transparent = BRUSH_MASK_COLOR;
  if (b->image.mask == nullptr && b->transparent == BRUSH_MASK_COLOR) b->transparent = BRUSH_NO_TRANSPARENT;
}
