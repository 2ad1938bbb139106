// The commands that show sprites on the current display.
#include "anim/sprite.h"
#include "libs/sprite/sprite_commands.h"
#include "runtime/commands.h"
#include "vm/vm.h"

// Shows, removes and reorders sprites on the current display. Each command checks its argument
// count, reads its arguments and hands over to the sprite module, whose result it returns
// unchanged.
int32_t sprite_cmd_display_sprite(qvVmState *L) {
  rt_check_args(L, 3, 4);
  const qvObjectRef ref = rt_arg_object_ref(L, 1);
  const int32_t x = rt_arg_int(L, 2), y = rt_arg_int(L, 3);
  // Without a fourth argument the frame is passed on as 0.
  const int32_t frame = vm_get_top(L) >= 4 ? rt_arg_int(L, 4) : 0;
  return sprite_display_marked(L, ref, x, y, frame);
}

int32_t sprite_cmd_remove_sprite(qvVmState *L) {
  rt_check_args(L, 1, 1);
  return sprite_remove(L, rt_arg_object_ref(L, 1));
}

int32_t sprite_cmd_remove_sprites(qvVmState *L) {
  rt_check_args(L, 0, 1);
  // The optional flag counts as false when left out.
  return sprite_remove_all(L, rt_opt_flag(L, 1, false));
}

int32_t sprite_cmd_set_sprite_z_pos(qvVmState *L) {
  rt_check_args(L, 2, 2);
  const qvObjectRef ref = rt_arg_object_ref(L, 1);
  return sprite_set_zpos(L, ref, rt_arg_int(L, 2));
}
