// Brushes to pictures and back: copies of the bitmaps at the object's
// current size, the image source shared by vector objects.
#include "libs/brush/brush_convert.h"

#include <cstdlib>

#include "display/pictures/bgpic.h"
#include "gfx/image/image_scale.h"
#include "gfx/store/bitmap.h"
#include "libs/brush/brush.h"
#include "libs/brush/brush_options.h"
#include "plugins/image_source.h"
#include "quorvanta/error_codes.h"

namespace {

int32_t brush_to_bgpic(qvVmState *L, qvObjectRef ref, const qvNewObjectId &id, qvBGPic **out) {
  qvBrush *b = nullptr;
  if (int32_t rc = brush_get(ref, 0, &b)) return rc;
  if (b->image_type == IMAGETYPE_VECTOR && b->scaled_vector != 0) return ERR_TFVBRUSHBGPIC;
  if (id.nil == 0)
    if (int32_t rc = bgpic_free_by_id(L, qvObjectRef{id.id, nullptr}, false)) return rc;
  qvBitmap *rgb = nullptr, *mask = nullptr, *alpha = nullptr, *pixels = nullptr;
  uint32_t *palette = nullptr;
  if (int rc = gfx_copy_image(b->bitmap, b->mask, b->alpha, b->pens, b->palette, 0, 0, b->width, b->height, false,
                              false, nullptr, nullptr, &rgb, &mask, &alpha, &pixels, &palette))
    return rc;
  qvBGPic *pic = nullptr;
  if (int32_t rc = bgpic_new(rgb, pixels, b->width, b->height, &pic)) {
    bmp_free_set(&rgb, &mask, &alpha, &pixels, nullptr);
    std::free(palette);
    return rc;
  }
  pic->base->mask = mask;
  pic->base->alpha = alpha;
  pic->palette = palette;
  pic->depth = b->depth;
  pic->transparent_pen =
      b->pens != nullptr && b->transparent != BRUSH_NO_TRANSPARENT ? static_cast<int32_t>(b->transparent) : -1;
  pic->has_transparency = bgpic_has_transparency(pic);
  if (b->image_type == IMAGETYPE_VECTOR && b->source != nullptr) {
    plugin_image_retain(b->source);
    pic->image_source = b->source;
  }
  if (int32_t rc = bgpic_insert(L, pic, id.id, id.nil != 0)) {
    bgpic_free_record(pic);
    return rc;
  }
  *out = pic;
  return 0;
}

int32_t bgpic_to_brush(qvVmState *L, qvBGPic *pic, const qvNewObjectId &id, qvObjectRef *out) {
  qvObjectRef ref = brush_new_ref(id);
  if (id.nil == 0)
    if (int32_t rc = brush_free_by_id(L, ref, false)) return rc;
  const qvImage *set = pic->sized;
  qvBrushParts parts{};
  if (int rc = gfx_copy_image(set->rgb, set->mask, set->alpha, set->pixels, pic->palette, 0, 0, set->width, set->height,
                              false, false, nullptr, nullptr, &parts.bitmap, &parts.mask, &parts.alpha, &parts.pens,
                              &parts.palette))
    return rc;
  // Only a picture with an image source can be drawn again at other sizes;
  // a picture made from its fill becomes a raster brush.
  const bool vector = pic->vector != 0 && pic->image_source != nullptr;
  parts.image_type = vector ? IMAGETYPE_VECTOR : IMAGETYPE_RASTER;
  parts.width = set->width;
  parts.height = set->height;
  parts.source_pitch = set->width;
  parts.depth = pic->depth;
  parts.transparent = set->pixels != nullptr && pic->transparent_pen != -1 ? static_cast<uint32_t>(pic->transparent_pen)
                                                                           : BRUSH_NO_TRANSPARENT;
  if (vector) {
    plugin_image_retain(pic->image_source);
    parts.source = pic->image_source;
  }
  if (int32_t rc = brush_insert(&ref, parts, nullptr)) {
    brush_free_parts(&parts);
    plugin_image_release(parts.source);
    return rc;
  }
  *out = ref;
  return 0;
}

const qvBGPicBrushConverters converters = {brush_to_bgpic, bgpic_to_brush};

}  // namespace

const qvBGPicBrushConverters *brush_bgpic_converters(void) { return &converters; }
