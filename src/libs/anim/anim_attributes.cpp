// GetAttribute of anims.
#include "anim/anim.h"
#include "libs/anim/lib_anim.h"
#include "libs/graphics/graphics_api.h"
#include "plugins/plugins.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "runtime/registry/object_attributes.h"
#include "vm/vm.h"

namespace {

// Returns 1, the number of results pushed, so that a case can push its value and leave in a single
// return.
int32_t number(qvVmState *L, double value) {
  vm_push_number(L, value);
  return 1;
}

// Gates the second switch of anim_attribute: whatever passes here needs a case there, because its
// default branch answers for ATTR_TRANSPARENTPEN. Attributes of the whole anim have been answered
// before this test.
bool per_frame(int32_t attribute) {
  return attribute == ATTR_TRANSPARENTCOLOR || attribute == ATTR_FRAMEDELAY || attribute == ATTR_DEPTH ||
         attribute == ATTR_PALETTE || attribute == ATTR_TRANSPARENTPEN;
}

int32_t anim_attribute(qvVmState *L, const qvAttributeQuery &q) {
  qvAnim *anim = nullptr;
  if (int32_t rc = anim_get(L, rt_arg_object_ref(L, q.ref_index), &anim, 0)) return rc;
  switch (q.attribute) {
    case ATTR_WIDTH:
      return number(L, anim->width);
    case ATTR_HEIGHT:
      return number(L, anim->height);
    case ATTR_TYPE:
      return number(L, anim->kind);
    case ATTR_NUMFRAMES:
      return number(L, anim->count);
    case ATTR_HASMASK:
      // Frame 0 alone is examined, and a mask or a transparent value there counts for the whole
      // anim.
      return number(L, anim->frames[0].image.mask != nullptr || anim->frames[0].transparent != -1 ? 1 : 0);
    case ATTR_HASALPHA:
      return number(L, anim->frames[0].image.alpha != nullptr || anim->load_alpha != 0 ? 1 : 0);
    case ATTR_LOADER:
      vm_push_string(L, plugin_loader_name(anim->loader));
      return 1;
    default:
      break;
  }
  if (!per_frame(q.attribute)) return ERR_UNKNOWNATTR;
  // The frame (from 1, default 1) is checked once, before any frame is read.
  const int idx = q.ref_index + 2;
  const int32_t frame = vm_get_top(L) >= idx && vm_type_of(L, idx) != VM_TNIL ? rt_arg_int(L, idx) : 1;
  // Scripts count from 1: with 8 frames, 8 becomes index 7, while 0 and 9 give ERR_ANIMFRAME.
  if (frame < 1 || frame > anim->count) return ERR_ANIMFRAME;
  const int32_t index = frame - 1;
  // Answered ahead of anim_get_frame, which has to decode an image when the anim is disk-based.
  if (q.attribute == ATTR_FRAMEDELAY) return number(L, anim_frame_delay(anim, index));
  qvImage image{};
  int32_t depth = 0, transparent = -1;
  if (int32_t rc = anim_get_frame(L, anim, index, false, false, &image, &depth, &transparent, nullptr)) return rc;
  // With pens the transparent value is a pen number, otherwise a colour. The attribute that does
  // not fit the frame answers -1.
  const bool pens = img_is_palette(image) || anim->palette != 0;
  int32_t result = 0;
  switch (q.attribute) {
    case ATTR_TRANSPARENTCOLOR:
      result = number(L, pens ? -1 : transparent);
      break;
    case ATTR_DEPTH:
      result = number(L, depth);
      break;
    case ATTR_PALETTE:
      result = graphics_push_palette_table(L, image.palette, depth);
      break;
    default:  // ATTR_TRANSPARENTPEN
      result = number(L, pens ? transparent : -1);
      break;
  }
  // A disk-based anim's frame was decoded for this call.
  if (anim->disk != 0) img_free(&image);
  // Held back until here because the palette table is built from the image, which must not be
  // freed before that.
  return result;
}

}  // namespace

void anim_install_attributes(void) { rt_set_attribute_handler(ANIM_TYPE, anim_attribute); }
