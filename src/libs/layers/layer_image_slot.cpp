// The image of a layer for the object registry: the content the layer holds
// itself, lent, or the image of the object it shows by reference. Layers
// live in their pictures' stacks rather than in an object list, and are
// named by their position in the output picture's stack.
#include "display/layers/layer.h"
#include "display/window/display.h"
#include "gfx/image/object_image.h"
#include "libs/layers/lib_layers.h"
#include "quorvanta/error_codes.h"

namespace {

const qvLayer *layer_at(int32_t position) {
  const qvBGPic *output = disp_globals().output;
  return output != nullptr ? layer_get_nth(output, position) : nullptr;
}

// What the registry hands the slot for a layer: a header that only names
// the position asked for.
qvObjectHeader found{};

qvObjectHeader *find_layer(int32_t type, qvObjectRef ref) {
  if (ref.handle != nullptr || layer_at(ref.id) == nullptr) return nullptr;
  found = qvObjectHeader{};
  found.type = type;
  found.id = ref.id;
  return &found;
}

}  // namespace

int32_t layer_object_image(qvObjectHeader *object, int32_t flags, int32_t frame, qvShownImage *result) {
  const qvLayer *layer = layer_at(object->id);
  if (layer == nullptr) return ERR_LAYERRANGE;
  const qvImage &b = layer->base->image;
  if (b.rgb != nullptr || b.pixels != nullptr) {
    qvImage *out = &result->image;
    *out = img_of_planes(b.rgb, b.pixels, b.mask, b.alpha);
    out->palette = b.pixels != nullptr ? b.palette : nullptr;
    out->width = layer->base->width;
    out->height = layer->base->height;
    out->depth = b.pixels != nullptr ? layer->palettedepth : b.mask != nullptr || b.alpha != nullptr ? 32 : 24;
    out->has_transparent_pen = b.pixels != nullptr && layer->transparentpen >= 0;
    out->transparent_pen = out->has_transparent_pen ? static_cast<uint8_t>(layer->transparentpen) : 0;
    result->object = const_cast<qvLayer *>(layer);
    return 0;
  }
  // Content shown by reference is the shown object's image.
  const auto type = static_cast<int32_t>(layer->type);
  if (layer->type != LAYER_NOOBJECT && rt_object_has_image(type))
    return rt_object_image(type, layer->object, flags, frame, result);
  return ERR_WRONGUSAGE;
}

int32_t layer_register_image_slot(void) {
  return rt_register_object_image(LAYER_OBJECT_TYPE, layer_object_image, ERR_LAYERRANGE, find_layer);
}
