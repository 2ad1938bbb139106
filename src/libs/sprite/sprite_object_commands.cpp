// The commands that make, change and free sprites.
#include "anim/sprite.h"
#include "gfx/kernels/geometry.h"
#include "libs/sprite/sprite_commands.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "vm/vm.h"

namespace {

// A handle requested by a Nil id: the list fills in the record's address.
char handle_request;

qvObjectRef new_ref(const qvNewObjectId &id) {
  return id.nil != 0 ? qvObjectRef{0, &handle_request} : qvObjectRef{id.id, nullptr};
}

}  // namespace

int32_t sprite_cmd_create_sprite(qvVmState *L) {
  rt_check_args(L, 3, -1);
  return ERR_UNSUPPORTEDFEAT;
}

int32_t sprite_cmd_load_sprite(qvVmState *L) {
  rt_check_args(L, 2, 3);
  return ERR_UNSUPPORTEDFEAT;
}

int32_t sprite_cmd_free_sprite(qvVmState *L) {
  rt_check_args(L, 1, 1);
  return sprite_free_by_id(L, rt_arg_object_ref(L, 1));
}

int32_t sprite_cmd_scale_sprite(qvVmState *L) {
  rt_check_args(L, 3, 4);
  const qvObjectRef ref = rt_arg_object_ref(L, 1);
  qvSprite *sprite = nullptr;
  if (int32_t rc = sprite_get(L, ref, &sprite, 0)) return rc;
  int32_t width = vm_double_to_int32(rt_arg_number_or_percent(L, 2, sprite->width, 1, nullptr));
  int32_t height = vm_double_to_int32(rt_arg_number_or_percent(L, 3, sprite->height, 1, nullptr));
  const bool smooth = rt_opt_flag(L, 4, false);
  if (int32_t rc = gfx_apply_keep_aspect(sprite->width, sprite->height, &width, &height)) return rc;
  return sprite_scale(L, ref, width, height, smooth);
}

int32_t sprite_cmd_copy_sprite(qvVmState *L) {
  rt_check_args(L, 2, 2);
  const qvObjectRef source = rt_arg_object_ref(L, 1);
  const qvNewObjectId id = rt_arg_new_object_id(L, 2);
  qvObjectRef ref = new_ref(id);
  if (int32_t rc = sprite_copy(L, source, &ref)) return rc;
  return id.nil != 0 ? rt_push_object_ref(L, ref) : 0;
}

int32_t sprite_cmd_flip_sprite(qvVmState *L) {
  rt_check_args(L, 2, 2);
  const qvObjectRef ref = rt_arg_object_ref(L, 1);
  return sprite_flip(L, ref, rt_arg_int(L, 2));
}
