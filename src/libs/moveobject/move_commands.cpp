// The Move commands: the arguments read into a new job of the move engine,
// which runs it; an asynchronous move's drawing job comes back as a handle.
#include "anim/move.h"
#include "display/layers/layer.h"
#include "display/layers/layer_position.h"
#include "display/layers/layer_style.h"
#include "display/window/display.h"
#include "libs/moveobject/moveobject_commands.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "vm/vm.h"

namespace {

// What the arguments say, read before the job is allocated: a reader's
// error raises and must leave nothing behind.
struct qvMoveArgs {
  qvObjectRef ref;
  int32_t position;
  int32_t x1, y1, x2, y2;
  int32_t speed = MOVE_NORMALSPEED;
  int32_t anim_speed = MOVE_NORMALSPEED;
  int32_t effect = MOVEFX_NONE;
  bool async = false;
};

void read_options(qvVmState *L, int32_t type, qvMoveArgs *a) {
  const int32_t argc = vm_get_top(L);
  if (argc == 6 && vm_type_of(L, 6) == VM_TTABLE) {
    rt_get_option_int(L, 6, "fx", &a->effect);
    rt_get_option_int(L, 6, "speed", &a->speed);
    rt_get_option_int(L, 6, "animspeed", &a->anim_speed);
    a->async = rt_get_option_flag(L, 6, "async", false);
    return;
  }
  const bool frames = type == MOVEOBJ_ANIM || type == MOVEOBJ_SPRITE;
  a->speed = rt_opt_int(L, 6, MOVE_NORMALSPEED);
  if (frames) {
    a->anim_speed = rt_opt_int(L, 7, MOVE_NORMALSPEED);
    a->effect = rt_opt_int(L, 8, MOVEFX_NONE);
  } else {
    a->effect = rt_opt_int(L, 7, MOVEFX_NONE);
  }
}

int32_t start_move(qvVmState *L, int32_t type, const qvMoveArgs &a) {
  qvMoveJob *job = sprite_new_move_job();
  if (job == nullptr) return ERR_MEM;
  job->vm = L;
  job->type = type;
  job->ref = a.ref;
  job->position = a.position;
  job->start_x = a.x1;
  job->start_y = a.y1;
  job->target_x = a.x2;
  job->target_y = a.y2;
  job->speed = a.speed;
  job->anim_speed = a.anim_speed;
  job->effect = a.effect;
  job->async = a.async ? 1 : 0;
  qvAsyncDraw *handle = nullptr;
  if (int32_t rc = sprite_run_move(job, &handle)) return rc;
  if (handle == nullptr) return 0;
  return rt_push_object_ref(L, qvObjectRef{0, handle});
}

// Reads a Move command's arguments into a new job and runs it: the
// command's result count or error code.
int32_t sprite_start_move(qvVmState *L, int32_t type) {
  qvMoveArgs a;
  if (type == MOVEOBJ_LAYER) {
    a.position = layer_arg_to_index(L, 1, disp_globals().output);
  } else {
    a.ref = rt_arg_object_ref(L, 1);
  }
  a.x1 = rt_arg_int(L, 2);
  a.y1 = rt_arg_int(L, 3);
  a.x2 = rt_arg_int(L, 4);
  a.y2 = rt_arg_int(L, 5);
  read_options(L, type, &a);
  return start_move(L, type, a);
}

}  // namespace

int32_t moveobject_cmd_move_brush(qvVmState *L) {
  rt_check_args(L, 5, 7);
  return sprite_start_move(L, MOVEOBJ_BRUSH);
}

int32_t moveobject_cmd_move_anim(qvVmState *L) {
  rt_check_args(L, 5, 8);
  return sprite_start_move(L, MOVEOBJ_ANIM);
}

int32_t moveobject_cmd_move_text_object(qvVmState *L) {
  rt_check_args(L, 5, 7);
  return sprite_start_move(L, MOVEOBJ_TEXTOBJECT);
}

int32_t moveobject_cmd_move_layer(qvVmState *L) {
  rt_check_args(L, 3, 7);
  // Just a layer and a place: no path, the layer is put there at once.
  if (vm_get_top(L) == 3) return layer_set_visible(L, rt_arg_int(L, 2), rt_arg_int(L, 3), false);
  return sprite_start_move(L, MOVEOBJ_LAYER);
}

int32_t moveobject_cmd_move_sprite(qvVmState *L) {
  rt_check_args(L, 5, 8);
  return sprite_start_move(L, MOVEOBJ_SPRITE);
}
