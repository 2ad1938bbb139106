/*
 * Creates anim layers from blank frames, adds or removes frames of an existing anim layer, and
 * inserts a layer that shows a chosen frame of an anim. Blank frames are built one image at a time
 * and collected into an anim marked as detached, which lives as long as its layers. Edits go to an
 * anim the layer has to itself, so a shared one is copied first. References are looked up again
 * after steps that can replace or change the anim.
 */
#include "libs/layers/layer_anim_frames.h"

#include "anim/anim.h"
#include "display/layers/layer.h"
#include "display/layers/layer_compose.h"
#include "gfx/image/object_image.h"
#include "gfx/kernels/blit.h"
#include "gfx/kernels/geometry.h"
#include "gfx/store/bitmap.h"
#include "gfx/store/masks.h"
#include "quorvanta/error_codes.h"

namespace {

// Set as the transparent value of frames made with a mask; frames without one get -1.
constexpr int32_t kMaskKey = 0xAFC0DE;

// The frame, counted from 1, whose creation is made to fail with ERR_BITMAP; 0 matches none. It
// stays set until layers_blank_frames_fail_at changes it.
int32_t fail_at = 0;

// The layers' own anims carry no id: a reference with a handle asks for
// one of their own.
qvObjectRef automatic_ref() { return qvObjectRef{0, reinterpret_cast<void *>(1)}; }

// The frame's RGB pixels, to find the frame again after an edit.
const qvBitmap *frame_pixels(const qvAnim *anim, int32_t index) {
  return index >= 0 && index < anim->count ? img_colour_plane(anim->frames[index].image) : nullptr;
}

}  // namespace

// Builds the colour plane and, on request, a mask and an alpha channel; a failure frees what
// exists and leaves `*out` untouched. Without o.clear both start fully visible (MASKVISIBLE, 255);
// with it they stay as allocated.
int32_t layers_blank_images(int32_t width, int32_t height, const qvBlankOptions &o, qvImage *out) {
  if (width <= 0 || height <= 0) return ERR_BADDIMENSIONS;
  qvImage image{};
  image.width = width;
  image.height = height;
  image.rgb = bmp_alloc_rgb(width, height, 0, nullptr);
  if (image.rgb == nullptr) return ERR_BITMAP;
  bmp_fill_rect(image.rgb, 0, 0, width, height, o.color);
  if (o.mask) {
    image.mask = bmp_alloc_mask(image.rgb, width, height, 1, nullptr, 0);
    if (image.mask == nullptr) {
      img_free(&image);
      return ERR_ALLOCMASK;
    }
    if (!o.clear) bmp_mask_fill_rect(image.mask, 0, 0, width, height, MASKVISIBLE);
  }
  if (o.alpha) {
    image.alpha = bmp_alloc_alpha(width, height, 1, nullptr, 0);
    if (image.alpha == nullptr) {
      img_free(&image);
      return ERR_ALLOCALPHA;
    }
    if (!o.clear) bmp_fill_plane_rect(image.alpha, 0, 0, width, height, 255);
  }
  *out = image;
  return 0;
}

void layers_blank_frames_fail_at(int32_t frame) { fail_at = frame; }

int32_t layers_create_anim_layer(qvVmState *L, int32_t x, int32_t y, int32_t width, int32_t height,
                                 const qvBlankOptions &o) {
  if (width <= 0 || height <= 0) return ERR_BADDIMENSIONS;
  qvAnimFrame *frames = anim_alloc_frames(o.frames);
  if (frames == nullptr) return ERR_MEM;
  for (int32_t i = 0; i < o.frames; ++i) {
    qvAnimFrame &f = frames[i];
    const int32_t rc = i + 1 == fail_at ? ERR_BITMAP : layers_blank_images(width, height, o, &f.image);
    if (rc != 0) {
      // Frees the whole array, including frames not yet filled.
      anim_free_frames(nullptr, frames, o.frames);
      return rc;
    }
    f.depth = f.image.depth = o.mask || o.alpha ? 32 : 24;
    f.transparent = o.mask ? kMaskKey : -1;
  }
  qvAnimFields fields{};
  fields.kind = ANIMTYPE_RASTER;
  fields.width = width;
  fields.height = height;
  fields.frames = frames;
  fields.count = o.frames;
  qvObjectRef ref = automatic_ref();
  qvAnim *anim = nullptr;
  if (int32_t rc = anim_insert(L, &ref, fields, &anim)) return rc;
  // If the anim cannot be displayed it is removed again, as no layer would ever release it.
  if (int32_t rc = anim_display_frame(ref, x, y, 0)) {
    anim_unlink_and_free(L, ref);
    return rc;
  }
  // No script holds it: it goes with its last layer.
  anim->detached = 1;
  return 0;
}

int32_t layers_modify_anim_frames(qvVmState *L, qvLayer *layer, int32_t count, int32_t position) {
  if (layer->type != LAYER_ANIM) return ERR_NOANMLAYER;
  qvAnim *anim = nullptr;
  if (int32_t rc = anim_get(L, layer->object, &anim, OBJGET_DETACHED)) return rc;
  // Frames of a disk-based anim cannot change: refused before a copy is
  // made for nothing.
  if (anim->disk != 0) return ERR_ANIMDISK;
  // An anim the script owns, or one other layers show too, is never
  // changed under them: this layer takes a copy of its own.
  if (int32_t rc = layer_detach_object(L, layer, LAYER_ANIM, anim, anim->detached, anim_copy_for_layers)) return rc;
  // The detach may have given the layer a copy, so the earlier pointer could still mean the shared
  // anim.
  if (int32_t rc = anim_get(L, layer->object, &anim, OBJGET_DETACHED)) return rc;
  anim->detached = 1;
  // Remembered before the edit and afterwards used for comparison alone, because the edit may have
  // freed this frame.
  const qvBitmap *shown = frame_pixels(anim, layer->base->partx);
  if (int32_t rc = anim_modify_frames(L, layer->object, count, position, true)) return rc;
  if (int32_t rc = anim_get(L, layer->object, &anim, OBJGET_DETACHED)) return rc;
  for (int32_t i = 0; i < anim->count; ++i) {
    // If two frames were put in front of shown frame 3, its pixels now turn up at index 5 and
    // partx follows. If the frame was removed, the loop finds nothing and the layer falls back to
    // frame 0.
    if (frame_pixels(anim, i) != shown) continue;
    // The same picture: nothing to redraw.
    for (qvLayerExtra *p : {layer->base, layer->sized, layer->shown}) p->partx = i;
    return 0;
  }
  return anim_layer_set_frame(L, layer, 0);
}

int32_t layers_insert_next_frame(qvVmState *L, qvObjectRef ref, int32_t x, int32_t y, int32_t extra, qvLayer **out) {
  qvAnim *anim = nullptr;
  if (int32_t rc = anim_get(L, ref, &anim, 0)) return rc;
  int32_t index = 0;
  // With 5 frames, -1 picks index 4 (the last), 0 picks index 1 (the second) and 3 picks index 2.
  // An anim with a single frame gives index 0 for an extra of 0.
  if (extra == -1) {
    index = anim->count - 1;
  } else if (extra == 0) {
    index = anim->count > 1 ? 1 : 0;
  } else if (extra >= 1 && extra <= anim->count) {
    index = extra - 1;
  } else {
    return ERR_ANIMFRAME;
  }
  x = gfx_resolve_x(x, anim->width, 0, 0.0);
  y = gfx_resolve_y(y, anim->height, 0, 0.0);
  return anim_layer_new(L, ref, index, x, y, nullptr, nullptr, out);
}
