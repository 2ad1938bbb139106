// GetAttribute of layers: a layer by number or name on the picture whose
// layers are in use.
#include <cstdint>

#include "anim/anim.h"
#include "display/events/event_buttons.h"
#include "display/layers/layer.h"
#include "display/layers/layer_content.h"
#include "display/pictures/bgpic.h"
#include "display/window/bgpic_select.h"
#include "display/window/display.h"
#include "gfx/image/object_image.h"
#include "libs/graphics/get_attribute.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "runtime/registry/object_attributes.h"
#include "vm/vm.h"

namespace {

constexpr int32_t kTargetMask = 28, kTargetAlpha = 30;

int32_t number(qvVmState *L, double value) {
  vm_push_number(L, value);
  return 1;
}

// With a brush, mask or alpha channel as output, the display's own picture
// and its remembered layer state; else the output picture.
int32_t layers_in_use(qvBGPic **out) {
  const qvDisplay *d = disp_globals().current;
  if (d == nullptr) return ERR_NOLAYERS;
  const int32_t t = d->target_type;
  if (t == TARGET_BITMAP || t == kTargetMask || t == kTargetAlpha) {
    const bool wrapped_picture =
        t == TARGET_BITMAP && disp_globals().output != nullptr && disp_globals().output->wrap_type == ATTR_TYPE_BGPIC;
    const int32_t on = d->draw_saved != 0 ? d->saved_layers_on : d->layers_on;
    if (on == 0) return ERR_NOLAYERS;
    *out = wrapped_picture ? static_cast<qvBGPic *>(disp_globals().output->wrap_object) : d->bgpic;
    return 0;
  }
  if (d->layers_on == 0) return ERR_NOLAYERS;
  *out = disp_globals().output != nullptr ? disp_globals().output : d->bgpic;
  return 0;
}

// Text drawn from a record of its own, with its font.
bool is_text(uint32_t type) { return layer_kind_has(type, LAYER_TRAIT_TEXT | LAYER_TRAIT_RECORD); }

int32_t all_layers(void) {
  int32_t n = 0;
  for (qvBGPic &pic : rt_objects(*bgpic_list_head())) n += layer_count(&pic);
  return n;
}

// The frame rows of an anim layer, from its anim: the shown frame counted
// from 1 and its delay (the row names no frame).
int32_t anim_layer_attribute(qvVmState *L, const qvLayer *layer, int32_t attribute) {
  qvAnim *anim = nullptr;
  if (int32_t rc = anim_get(L, layer->object, &anim, OBJGET_DETACHED)) return rc;
  const int32_t index = layer->base->partx;
  switch (attribute) {
    case ATTR_NUMFRAMES:
      return number(L, anim->count);
    case ATTR_CURFRAME:
      return number(L, index + 1);
    default:  // ATTR_FRAMEDELAY
      return number(L, anim_frame_delay(anim, index));
  }
}

int32_t layer_attribute(qvVmState *L, const qvAttributeQuery &q) {
  qvBGPic *pic = nullptr;
  if (int32_t rc = layers_in_use(&pic)) return rc;
  const int32_t index = layer_arg_to_index(L, q.ref_index, pic);
  const qvLayer *layer = layer_get_nth(pic, index);
  if (layer == nullptr) return ERR_LAYERRANGE;
  const qvLayerExtra *placed = layer->sized != nullptr ? layer->sized : layer->base;
  const qvLayerExtra *raw = layer->base != nullptr ? layer->base : placed;
  if (qvLayerAttributeFn read = layer_attribute_reader(layer->type)) {
    const int32_t rc = read(L, layer, q.attribute);
    if (rc != ERR_UNKNOWNATTR) return rc;
  }
  if (layer->type == LAYER_ANIM &&
      (q.attribute == ATTR_NUMFRAMES || q.attribute == ATTR_CURFRAME || q.attribute == ATTR_FRAMEDELAY))
    return anim_layer_attribute(L, layer, q.attribute);
  switch (q.attribute) {
    case ATTR_WIDTH:
      return number(L, placed->width);
    case ATTR_HEIGHT:
      return number(L, placed->height);
    case ATTR_XPOS:
      return number(L, placed->x);
    case ATTR_YPOS:
      return number(L, placed->y);
    case ATTR_RAWXPOS:
      return number(L, raw->x);
    case ATTR_RAWYPOS:
      return number(L, raw->y);
    case ATTR_RAWWIDTH:
      return number(L, raw->width);
    case ATTR_RAWHEIGHT:
      return number(L, raw->height);
    case ATTR_LAYERS:
      return number(L, all_layers());
    case ATTR_TYPE:
      return number(L, layer->type);
    case ATTR_VISIBLE:
      return number(L, layer->hidden == 0 ? 1 : 0);
    case ATTR_LAYERID:
    case ATTR_ZPOS:
      return number(L, layer_index_of(layer));
    case ATTR_GROUP:
      vm_push_string(L, layer->group);
      return 1;
    case ATTR_ID:
      if (!layer_kind_has(layer->type, LAYER_TRAIT_OBJECT)) return ERR_BADLAYERTYPE;
      return rt_push_object_ref(L, layer->object);
    case ATTR_DEPTH:
      return number(L, layer->palette != nullptr ? layer->palettedepth : 24);
    case ATTR_PALETTE:
      return rt_push_palette_table(L, layer->palette, layer->palettedepth);
    case ATTR_TRANSPARENTPEN:
      return number(L, layer->palette != nullptr ? layer->transparentpen : -1);
    case ATTR_BUTTON: {
      const auto *button = static_cast<const qvBGPicButton *>(layer->button);
      if (button == nullptr) {
        vm_push_nil(L);
        return 1;
      }
      return rt_push_object_ref(L, button->id);
    }
    case ATTR_TEXT:
    case ATTR_FONTASCENDER:
    case ATTR_FONTDESCENDER:
    case ATTR_FONTNAME:
    case ATTR_FONTSIZE:
    case ATTR_FONTSCALABLE:
    case ATTR_FONTAA:
    case ATTR_FONTDEPTH:
    case ATTR_FONTPALETTE:
    case ATTR_FONTTRANSPARENTPEN:
    case ATTR_FONTTYPE:
    case ATTR_FONTENGINE:
    case ATTR_FONTCHARMAP:
      // Text layers keep their text and font with the text library's
      // renderer; no other kind has them.
      return is_text(layer->type) ? ERR_BADLAYERTYPE : ERR_NOTXTLAYER;
    case ATTR_FRAMEDELAY:
      return ERR_NOANMLAYER;
    case ATTR_NUMFRAMES:
    case ATTR_CURFRAME:
    case ATTR_DURATION:
    case ATTR_POSITION:
    case ATTR_FORMAT:
    case ATTR_CANSEEK:
    case ATTR_PLAYING:
    case ATTR_PAUSED:
      // Video and printed-text layers answer these through their kinds; no
      // other kind has them.
      return ERR_BADLAYERTYPE;
    default:
      return ERR_UNKNOWNATTR;
  }
}

}  // namespace

void graphics_install_layer_attributes(void) { rt_set_attribute_handler(ATTR_TYPE_LAYER, layer_attribute); }
