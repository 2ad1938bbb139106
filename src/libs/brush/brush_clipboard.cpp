/*
 * Moves picture planes between clipboard records and brushes by passing bitmap pointers, so no
 * pixel is copied; a picture coming in changes owner, while one going out is only lent.
 */
#include "libs/brush/brush_clipboard.h"

#include "gfx/store/bitmap.h"
#include "libs/brush/brush.h"
#include "libs/brush/brush_options.h"
#include "quorvanta/error_codes.h"

int brush_from_clipboard(qvVmState *, const qvClipboardData *image, qvObjectRef *out_brush) {
  qvBrushParts parts{};
  parts.image_type = IMAGETYPE_RASTER;
  parts.image.width = image->width;
  parts.image.height = image->height;
  parts.source_pitch = image->width;
  parts.image.rgb = static_cast<qvBitmap *>(image->bitmap);
  parts.image.mask = static_cast<qvBitmap *>(image->mask);
  parts.image.alpha = static_cast<qvBitmap *>(image->alpha);
  parts.transparent = parts.image.mask != nullptr ? BRUSH_MASK_COLOR : BRUSH_NO_TRANSPARENT;
  // Alpha without a mask still means depth 32, although `transparent` then stays
  // BRUSH_NO_TRANSPARENT.
  parts.image.depth = parts.image.mask != nullptr || parts.image.alpha != nullptr ? 32 : 24;
  qvObjectRef ref = brush_new_ref(qvNewObjectId{0, 1});
  if (int32_t rc = brush_insert(&ref, parts, nullptr)) {
    // A failed insert has taken nothing over, so the planes are still held here and must be freed;
    // after a success they belong to the brush.
    brush_free_parts(&parts);
    return rc;
  }
  *out_brush = ref;
  return 0;
}

int brush_clipboard_image(qvVmState *, qvObjectRef brush, qvClipboardData *out) {
  qvBrush *b = nullptr;
  if (int32_t rc = brush_get(brush, OBJGET_NO_PALETTE, &b)) return rc;
  // Pixels not made yet are nothing the PNG writer could take.
  if (b->image.rgb == nullptr) return ERR_SAVEPNG;
  *out = qvClipboardData{nullptr, b->image.width, b->image.height, b->image.rgb, b->image.mask, b->image.alpha};
  return 0;
}
