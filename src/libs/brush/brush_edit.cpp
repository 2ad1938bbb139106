#include "libs/brush/brush_edit.h"

#include "gfx/image/image_scale.h"
#include "gfx/store/bitmap.h"
#include "libs/brush/brush.h"
#include "quorvanta/error_codes.h"

int32_t brush_for_change(qvObjectRef ref, int32_t flags, qvBrush **out) {
  if (brush_is_selected(ref)) return ERR_MODIFYABR;
  return brush_get(ref, flags, out);
}

int32_t brush_colour_image(qvBrush *b, qvBrushImage *out) {
  *out = qvBrushImage{b->bitmap, nullptr, b->alpha, b->width, b->height};
  if (b->pens == nullptr) return 0;
  // The palette's entries seen as pixels; the palette array may have been
  // replaced since the last effect, so the view is pointed at it anew.
  if (b->palette_image == nullptr) {
    b->palette_image = bmp_alloc_rgb(256, 1, BMP_ALLOC_EXTERNAL, b->palette);
    if (b->palette_image == nullptr) return ERR_BITMAP;
  }
  bmp_set_handle(b->palette_image, b->palette);
  *out = qvBrushImage{b->palette_image, nullptr, nullptr, 1 << b->depth, 1};
  return 0;
}

qvBrushImage brush_geometry_set(const qvBrush *b) {
  if (b->pens != nullptr) return qvBrushImage{nullptr, nullptr, b->pens, b->width, b->height};
  return qvBrushImage{b->bitmap, b->mask, b->alpha, b->width, b->height};
}

void brush_store_set(qvBrush *b, qvImageParts *made, int32_t width, int32_t height) {
  bmp_free_set(&b->bitmap, &b->mask, &b->alpha, &b->pens, nullptr);
  b->bitmap = made->rgb;
  b->mask = made->mask;
  b->alpha = made->alpha;
  b->pens = made->pixels;
  *made = qvImageParts{};
  b->width = width;
  b->height = height;
  b->source_pitch = width;
  b->part_x = b->part_y = b->part_width = b->part_height = 0;
  // A software copy replaces the video bitmap's state.
  b->hardware = b->bitmap != nullptr && b->bitmap->video != 0 ? b->hardware : 0;
  if (b->pens != nullptr) return;
  b->depth = b->mask != nullptr || b->alpha != nullptr ? 32 : 24;
  if (b->mask != nullptr && b->transparent == BRUSH_NO_TRANSPARENT) b->transparent = BRUSH_MASK_COLOR;
  if (b->mask == nullptr && b->transparent == BRUSH_MASK_COLOR) b->transparent = BRUSH_NO_TRANSPARENT;
}
