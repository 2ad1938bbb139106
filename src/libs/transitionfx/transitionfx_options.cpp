// What every effect command shares: the request's defaults, the option
// table, the positional effect arguments and the run loop.
#include <cstring>

#include "fx/run_transition.h"
#include "libs/transitionfx/transitionfx_commands.h"
#include "runtime/commands.h"
#include "runtime/registry/readers.h"
#include "vm/vm.h"

void transitionfx_new_request(qvVmState *L, int32_t kind, qvTransition *t) {
  // Zero is the default of every field not set below. The picture position needs a marker of its
  // own because 0 is a valid coordinate.
  std::memset(static_cast<void *>(t), 0, sizeof(qvTransition));
  t->vm = L;
  t->kind = kind;
  t->effect = FX_RANDOMEFFECT;
  t->step = FX_NORMALSPEED;
  t->parameter = FX_RANDOMPARAMETER;
  t->undo_level = 1;
  t->bgpic_x = t->bgpic_y = FX_POSITION_NOT_GIVEN;
}

bool transitionfx_has_options(qvVmState *L, int position) {
  // The table counts only as the last argument. If anything follows it, this is false and the
  // commands read their arguments by position.
  return vm_get_top(L) == position && vm_type_of(L, position) == VM_TTABLE;
}

void transitionfx_read_options(qvVmState *L, int idx, qvTransition *t) {
  // The integer readers are handed the field itself, so a missing key keeps what the request
  // already holds. The flags further down are assigned in any case and become 0 when absent.
  rt_get_option_int(L, idx, "type", &t->effect);
  rt_get_option_int(L, idx, "speed", &t->step);
  rt_get_option_int(L, idx, "parameter", &t->parameter);
  rt_get_option_int(L, idx, "undolevel", &t->undo_level);
  rt_get_option_int(L, idx, "dx", &t->x);
  rt_get_option_int(L, idx, "dy", &t->y);
  t->layers = rt_get_option_flag(L, idx, "layers", false) ? 1 : 0;
  t->realtime_layers = rt_get_option_flag(L, idx, "forcerealtimelayers", false) ? 1 : 0;
  t->async = rt_get_option_flag(L, idx, "async", false) ? 1 : 0;
  t->no_border_fade = rt_get_option_flag(L, idx, "noborderfade", false) ? 1 : 0;
  int given = 0;
  // Whether the key was present is kept apart from its value, so that an explicit false differs
  // from no setting.
  t->borderfx = rt_get_option_flag(L, idx, "borderfx", false, &given) ? 1 : 0;
  t->borderfx_given = given;
}

// With `first` 4, the effect is argument 4, the speed 5 and the parameter 6; each one left out
// takes its default.
void transitionfx_read_positional(qvVmState *L, int first, qvTransition *t) {
  t->effect = rt_opt_int(L, first, FX_RANDOMEFFECT);
  t->step = rt_opt_int(L, first + 1, FX_NORMALSPEED);
  t->parameter = rt_opt_int(L, first + 2, FX_RANDOMPARAMETER);
}

int32_t transitionfx_run(qvTransition *t) {
  int32_t rc = 0;
  void *job = nullptr;
  do {
    // Cleared before each run, as a request left over from the last one would keep the loop going.
    // An error or a job ends the loop even with a restart asked for.
    t->restart = 0;
    rc = fx_run_transition(t, &job);
  } while (rc == 0 && t->restart != 0);
  // An asynchronous run's job: its handle is the command's result.
  if (rc == 1) return rt_push_object_ref(t->vm, qvObjectRef{0, job});
  return rc;
}
