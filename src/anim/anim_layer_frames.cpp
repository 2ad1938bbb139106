// What the layers ask of anims for the style keys of anim layers.
#include "anim/anim.h"
#include "gfx/image/object_image.h"

int32_t anim_layer_frame_count(qvVmState *L, qvObjectRef ref, int32_t *out) {
  qvAnim *anim = nullptr;
  if (int32_t rc = anim_get(L, ref, &anim, OBJGET_DETACHED)) return rc;
  *out = anim->count;
  return 0;
}
