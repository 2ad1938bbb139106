// Brushes to pictures and back: copies of the bitmaps at the object's
// current size, the image source shared by vector objects.
#include "libs/brush/brush_convert.h"

#include "display/pictures/bgpic.h"
#include "gfx/image/image.h"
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
  qvImage copy{};
  if (int rc = img_crop(b->image, 0, 0, b->image.width, b->image.height, &copy)) return rc;
  qvBGPic *pic = nullptr;
  if (int32_t rc = bgpic_new(copy.rgb, copy.pixels, b->image.width, b->image.height, &pic)) {
    img_free(&copy);
    return rc;
  }
  pic->base->mask = copy.mask;
  pic->base->alpha = copy.alpha;
  pic->palette = copy.palette;
  pic->depth = b->image.depth;
  pic->transparent_pen =
      b->image.pixels != nullptr && b->transparent != BRUSH_NO_TRANSPARENT ? static_cast<int32_t>(b->transparent) : -1;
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
  // The picture's palette and depth are the picture's, shared by its
  // versions: the copy gets its own palette.
  qvImage shown = *set;
  shown.palette = pic->palette;
  shown.owns_palette = false;
  shown.depth = pic->depth;
  qvBrushParts parts{};
  if (int rc = img_crop(shown, 0, 0, set->width, set->height, &parts.image)) return rc;
  // Only a picture with an image source can be drawn again at other sizes;
  // a picture made from its fill becomes a raster brush.
  const bool vector = pic->vector != 0 && pic->image_source != nullptr;
  parts.image_type = vector ? IMAGETYPE_VECTOR : IMAGETYPE_RASTER;
  parts.source_pitch = set->width;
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
