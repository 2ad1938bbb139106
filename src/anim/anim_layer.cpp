#include <cstdlib>

#include "anim/anim.h"
#include "display/layers/layer.h"
#include "display/layers/layer_compose.h"
#include "display/layers/layer_content.h"
#include "display/layers/layer_create.h"
#include "display/window/display.h"
#include "display/window/display_object.h"
#include "gfx/image/object_image.h"
#include "quorvanta/error_codes.h"

int32_t anim_display_frame(qvObjectRef ref, int32_t x, int32_t y, int32_t frame) {
  qvDisplayObject args{};
  args.kind = DISPOBJ_ANIM;
  args.ref = ref;
  args.frame = frame;
  args.x = x;
  args.y = y;
  return gfx_display_object(args);
}

int32_t anim_layer_new(qvVmState *L, qvObjectRef ref, int32_t frame, int32_t x, int32_t y,
                       const qvDisplayOptions *options, const qvDisplayStyle *style, qvLayer **out) {
  if (out != nullptr) *out = nullptr;
  // The layer keeps no frame of its own: it asks the anim's image slot for
  // its frame whenever it is drawn, so the lookup here only checks it.
  qvShownImage image{};
  if (int32_t rc = gfx_lookup_image(DISPOBJ_ANIM, ref, 0, frame, &image)) return rc;
  qvDisplayOptions defaults{};
  qvDisplayStyle plain{};
  if (options == nullptr) {
    gfx_init_display_options(&defaults, &plain, 0, 0, 0, 0);
    options = &defaults;
    if (style == nullptr) style = &plain;
  }
  void *layer = nullptr;
  const qvLayerInsert insert{DISPOBJ_ANIM,
                             ref,
                             frame,
                             0,
                             x,
                             y,
                             image.image.width,
                             image.image.height,
                             options,
                             style,
                             &image,
                             DISPOBJ_LAYER_ONLY | 0x2,
                             &layer};
  if (int32_t rc = bgpic_add_layer(L, disp_globals().output, insert)) return rc;
  if (out != nullptr) *out = static_cast<qvLayer *>(layer);
  return 0;
}

int32_t anim_layer_set_frame(qvVmState *L, qvLayer *layer, int32_t frame) {
  if (layer->type != LAYER_ANIM) return ERR_WRONGUSAGE;
  qvAnim *anim = nullptr;
  if (int32_t rc = anim_get(L, layer->object, &anim, OBJGET_DETACHED)) return rc;
  if (frame < 0 || frame >= anim->count) return ERR_ANIMFRAME;
  for (qvLayerExtra *p : {layer->base, layer->sized, layer->shown})
    if (p != nullptr) p->partx = frame;
  // A turned or scaled layer keeps the frame it was made from: it is made
  // again from the new one.
  if (layer->sized != layer->base)
    if (int32_t rc = layer_retransform(L, layer)) return rc;
  return layer_refresh(L, layer, false);
}
