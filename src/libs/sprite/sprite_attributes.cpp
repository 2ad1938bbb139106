// GetAttribute of sprites.
#include "anim/sprite.h"
#include "display/pictures/screen_sprite.h"
#include "libs/graphics/graphics_api.h"
#include "libs/sprite/lib_sprite.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "runtime/registry/object_attributes.h"
#include "vm/vm.h"

namespace {

// Answers GetAttribute for sprites through one handler, which looks the sprite up and then splits
// the questions three ways. Size, frame count, mask and alpha come from the sprite itself;
// position, current frame and z-position come from its entry on the current picture; colour, depth
// and palette come from one chosen frame. Numeric answers are pushed as a single value with a
// result of 1, and a failed lookup passes its error code on.
int32_t push_int(qvVmState *L, int32_t value) {
  vm_push_number(L, value);
  return 1;
}

// The attributes of the sprite's entry on the current picture; the
// on-screen lookup's error when it has none.
int32_t screen_attribute(qvVmState *L, qvObjectRef ref, int32_t attribute) {
  qvScreenSprite *entry = nullptr;
  int32_t position = 0;
  // A sprite that is not displayed ends here with the lookup's error, so the cases below can use
  // the entry without a check.
  if (int32_t rc = sprite_find_on_screen(ref, &entry, &position)) return rc;
  switch (attribute) {
    case ATTR_XPOS:
      return push_int(L, entry->x);
    case ATTR_YPOS:
      return push_int(L, entry->y);
    case ATTR_CURFRAME:
      return push_int(L, entry->frame);
    default:  // ATTR_ZPOS, counted from 1 in drawing order
      return push_int(L, position + 1);
  }
}

int32_t frame_attribute(qvVmState *L, const qvAttributeQuery &q, qvSprite *sprite) {
  // The frame (from 1, default 1) is checked before any frame is read.
  const int32_t frame = graphics_attribute_param(L, q, 1, 1);
  // Scripts count frames from 1 and sprite_frame from 0: with 4 frames, 1 to 4 pass and become
  // indices 0 to 3.
  if (frame < 1 || frame > sprite->count) return ERR_ANIMFRAME;
  const qvAnimFrame *f = sprite_frame(sprite, frame - 1);
  if (f == nullptr) return ERR_ANIMFRAME;
  // The one transparent field holds a pen for palette images and a colour for the others. The
  // question that does not fit the image's kind is answered with -1.
  const bool pens = img_is_palette(f->image);
  switch (q.attribute) {
    case ATTR_TRANSPARENTCOLOR:
      return push_int(L, pens ? -1 : f->transparent);
    case ATTR_DEPTH:
      return push_int(L, f->depth);
    case ATTR_PALETTE:
      return graphics_push_palette_table(L, f->image.palette, f->depth);
    default:  // ATTR_TRANSPARENTPEN
      return push_int(L, pens ? f->transparent : -1);
  }
}

int32_t sprite_attribute(qvVmState *L, const qvAttributeQuery &q) {
  const qvObjectRef ref = rt_arg_object_ref(L, q.ref_index);
  qvSprite *sprite = nullptr;
  if (int32_t rc = sprite_get(L, ref, &sprite, 0)) return rc;
  // This may be null, so the mask and alpha cases test it before reading and answer 0 for a sprite
  // without a first frame.
  const qvAnimFrame *first = sprite_frame(sprite, 0);
  switch (q.attribute) {
    case ATTR_WIDTH:
      return push_int(L, sprite->width);
    case ATTR_HEIGHT:
      return push_int(L, sprite->height);
    case ATTR_NUMFRAMES:
      return push_int(L, sprite->count);
    case ATTR_HASMASK:
      // Either a mask image or a transparent colour or pen counts as a mask; -1 means that none is
      // set.
      return push_int(L, first != nullptr && (first->image.mask != nullptr || first->transparent != -1) ? 1 : 0);
    case ATTR_HASALPHA:
      return push_int(L, first != nullptr && first->image.alpha != nullptr ? 1 : 0);
    case ATTR_ONSCREEN: {
      qvScreenSprite *entry = nullptr;
      // Here the lookup's error is the answer rather than a failure: it becomes 0, and a
      // successful lookup becomes 1.
      return push_int(L, sprite_find_on_screen(ref, &entry, nullptr) == 0 ? 1 : 0);
    }
    case ATTR_XPOS:
    case ATTR_YPOS:
    case ATTR_CURFRAME:
    case ATTR_ZPOS:
      return screen_attribute(L, ref, q.attribute);
    case ATTR_TRANSPARENTCOLOR:
    case ATTR_DEPTH:
    case ATTR_PALETTE:
    case ATTR_TRANSPARENTPEN:
      return frame_attribute(L, q, sprite);
    default:
      return ERR_UNKNOWNATTR;
  }
}

}  // namespace

void sprite_install_attributes(void) { rt_set_attribute_handler(SPRITE_TYPE, sprite_attribute); }
