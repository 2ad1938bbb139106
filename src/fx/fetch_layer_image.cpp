// The image of a layer as a transition reveals it: what the compositor
// would draw for it, cut to the part the layer shows.
#include "display/layers/layer.h"
#include "display/layers/layer_compose.h"
#include "display/layers/layer_filters.h"
#include "fx/fx_alloc.h"
#include "fx/run_transition.h"
#include "fx/transition.h"
#include "gfx/kernels/blit.h"
#include "quorvanta/error_codes.h"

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
  // the filtered copy is already cut to it.
  const qvLayerExtra *p = layer->shown;
  const bool part =
      !set.filtered && (layer->type == LAYER_BRUSHPART || layer->type == LAYER_BGPICPART || layer->type == LAYER_VIDEO);
  const bool whole = !part || (p->partx == 0 && p->party == 0 && p->width == image.width && p->height == image.height);
  if (!whole) {
    qvImage crop{};
    const int32_t rc = fx_crop_image(image, p->partx, p->party, p->width, p->height, &crop);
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
