// The image of a layer as a transition reveals it: what the compositor
// would draw for it, cut to the part the layer shows.
#include "fx/fetch_layer_image.h"

#include "display/layers/layer.h"
#include "display/layers/layer_compose.h"
#include "display/layers/layer_filters.h"
#include "fx/fx_alloc.h"
#include "fx/transition.h"
#include "gfx/image/image_transform.h"
#include "gfx/kernels/blit.h"
#include "quorvanta/error_codes.h"
#include "text/render/text_layer.h"

bool fx_layer_at_text_frame(const qvLayer *layer) {
  if (layer->type != LAYER_TEXTOUT) return false;
  const qvTextLayerContent *text = text_layer_content(layer->base);
  return text != nullptr && text->options.frame != 0;
}

bool fx_text_frame_bounds(const qvImage &image, int32_t *x, int32_t *y, int32_t *width, int32_t *height) {
  return gfx_find_opaque_bounds(image.mask, image.alpha, image.width, image.height, -1, x, y, width, height);
}

int32_t fx_fetch_layer_image(qvTransition *t, qvLayer *layer) {
  qvLayerImageSet set{};
  const int32_t which =
      layer_has_filters(layer->filters) ? LAYER_IMAGES_FILTERED | LAYER_IMAGES_TRANSFORMED : LAYER_IMAGES_TRANSFORMED;
  if (int32_t rc = layer_get_images(t->vm, layer, layer->shown, 0, which, &set)) return rc;
  qvImage image = set.image;
  image.owns_palette = false;
  bool made_rgb = false;
  // An alpha channel alone is drawn in the layer's pen colour.
  if (image.rgb == nullptr && image.pixels == nullptr && image.alpha != nullptr) {
    image.rgb = fx_alloc_rgb(image.width, image.height);
    if (image.rgb == nullptr) return ERR_BITMAP;
    bmp_fill_rect(image.rgb, 0, 0, image.width, image.height, static_cast<uint32_t>(layer->drawpen));
    img_set_pen(&image, -1);
    made_rgb = true;
  }
  // A part of its object: the placement's source offset and size, unless
  // the filtered copy is already cut to it. A text shown up to one of its
  // frames is cut to what that frame shows, so that the effect covers only
  // the visible text; the placement follows the cut when the work images
  // go in (the crop is recorded, not yet applied: nothing to take back).
  const qvLayerExtra *p = layer->shown;
  const bool part = !set.filtered && layer_kind_has(layer->type, LAYER_TRAIT_PART_OFFSET);
  int32_t sx = p->partx, sy = p->party, sw = p->width, sh = p->height;
  bool whole = !part || (sx == 0 && sy == 0 && sw == image.width && sh == image.height);
  if (!part && fx_layer_at_text_frame(layer) && fx_text_frame_bounds(image, &sx, &sy, &sw, &sh) &&
      (sw != image.width || sh != image.height)) {
    whole = false;
    t->cropped = 1;
    t->crop_undone = 1;
    t->crop_x = sx;
    t->crop_y = sy;
  }
  if (!whole) {
    qvImage crop{};
    const int32_t rc = fx_crop_image(image, sx, sy, sw, sh, &crop);
    if (made_rgb) bmp_free_rgb(image.rgb);
    if (rc != 0) return rc;
    crop.palette = image.palette;
    crop.owns_palette = false;
    crop.depth = image.depth;
    crop.has_transparent_pen = image.has_transparent_pen;
    crop.transparent_pen = image.transparent_pen;
    image = crop;
    t->owns_source = image.rgb != nullptr;
    t->owns_palette_pixels = image.pixels != nullptr;
    t->owns_mask = image.mask != nullptr;
    t->owns_alpha = image.alpha != nullptr;
  } else {
    t->owns_source = made_rgb ? 1 : 0;
  }
  if (image.depth == 0) image.depth = image.pixels != nullptr ? layer->palettedepth : 24;
  t->image = image;
  return 0;
}
