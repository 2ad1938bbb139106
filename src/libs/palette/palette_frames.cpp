/*
 * Finds the record of one frame, numbered from 1, in a sprite or an anim. Any type other than the
 * sprite type is treated as an anim, and only sprites fill the second output. Both outputs are
 * cleared first, and a caller that means to change the frame passes modify, which adds checks for
 * anims.
 */
#include "libs/palette/palette_frames.h"

#include "anim/anim.h"
#include "anim/sprite.h"
#include "display/window/display_object.h"
#include "gfx/image/object_image.h"
#include "quorvanta/error_codes.h"

int32_t pal_find_frame(qvVmState *L, int32_t type, qvObjectRef ref, int32_t frame, bool modify, qvAnimFrame **out,
                       qvSprite **sprite) {
  *out = nullptr;
  *sprite = nullptr;
  if (type == PALETTE_TYPE_SPRITE) {
    qvSprite *s = nullptr;
    if (int32_t rc = sprite_get(L, ref, &s, modify ? SPRITEGET_MODIFY : 0)) return rc;
    if (frame < 1 || frame > s->count || (*out = sprite_frame(s, frame - 1)) == nullptr) return ERR_ANIMFRAME;
    *sprite = s;
    return 0;
  }
  if (modify && gfx_object_is_selected(PALETTE_TYPE_ANIM, ref, -1)) return ERR_MODIFYAANIM;
  qvAnim *anim = nullptr;
  if (int32_t rc = anim_get(L, ref, &anim, modify ? OBJGET_MODIFY : 0)) return rc;
  // A disk-based anim can be read through this lookup but not modified.
  if (modify && anim->disk != 0) return ERR_WRONGUSAGE;
  if (frame < 1 || frame > anim->count) return ERR_ANIMFRAME;
  *out = &anim->frames[frame - 1];
  return 0;
}
