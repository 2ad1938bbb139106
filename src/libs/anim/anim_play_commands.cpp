// PlayAnim and PlayAnimDisk.
#include <string>

#include "anim/anim.h"
#include "anim/anim_load.h"
#include "anim/anim_play.h"
#include "display/window/async_draw.h"
#include "libs/anim/anim_commands.h"
#include "libs/anim/anim_options.h"
#include "runtime/commands.h"
#include "vm/vm.h"

namespace {

bool table_at(qvVmState *L, int idx) { return vm_get_top(L) >= idx && vm_type_of(L, idx) == VM_TTABLE; }

// The handle of an asynchronous job, or nothing.
int32_t play(qvVmState *L, const qvAnimPlayRequest &request) {
  // Stays null when anim_play leaves no job to follow, and the command then returns no value.
  qvAsyncDraw *job = nullptr;
  if (int32_t rc = anim_play(L, request, &job)) return rc;
  return job != nullptr ? rt_push_object_ref(L, qvObjectRef{0, job->header.handle}) : 0;
}

}  // namespace

int32_t anim_cmd_play_anim(qvVmState *L) {
  const int top = vm_get_top(rt_check_args(L, 1, 5));
  qvAnimPlayRequest r{};
  r.ref = rt_arg_object_ref(L, 1);
  r.x = rt_opt_int(L, 2, 0);
  r.y = rt_opt_int(L, 3, 0);
  r.speed = 0;
  r.times = 1;
  // A table counts as options only when it is the last argument; otherwise arguments 4 and 5 are
  // read as speed and times.
  if (top == 4 && table_at(L, 4)) {
    rt_get_option_int(L, 4, "speed", &r.speed);
    rt_get_option_int(L, 4, "times", &r.times);
    r.async = rt_get_option_flag(L, 4, "async", false);
    // Tells the player where the table lies, so that it can read the display options itself.
    r.options_arg = 4;
  } else {
    r.speed = rt_opt_int(L, 4, 0);
    r.times = rt_opt_int(L, 5, 1);
  }
  return play(L, r);
}

int32_t anim_cmd_play_anim_disk(qvVmState *L) {
  const int top = vm_get_top(rt_check_args(L, 1, 7));
  const std::string file = vm_check_string(L, 1, nullptr);
  qvAnimPlayRequest r{};
  r.disk_form = true;
  r.x = rt_opt_int(L, 2, 0);
  r.y = rt_opt_int(L, 3, 0);
  r.speed = rt_opt_int(L, 5, 0);
  r.times = rt_opt_int(L, 7, 1);
  qvAnimLoadRequest load{};
  // The marker handle asks for an anim without an id, so no anim of the script is replaced.
  load.target = qvObjectRef{0, reinterpret_cast<void *>(1)};
  load.target_type = ANIM_TARGET_DISK_PLAY;
  load.file = file.c_str();
  load.disk = true;
  load.transparent = top >= 6 ? static_cast<int32_t>(rt_arg_int64(L, 6)) : -1;
  load.transparent_pen = -1;
  // A table as the last argument gives display options (and "async");
  // otherwise the fourth argument holds the load options.
  qvAnimLoadTexts texts;
  if (top == 4 && table_at(L, 4)) {
    r.async = rt_get_option_flag(L, 4, "async", false);
    r.options_arg = 4;
  } else if (top >= 4) {
    anim_read_load_options(L, 4, &load, &texts);
    // Repeated after the table is read, because its "transparency" key may have overwritten the
    // value; the sixth argument wins.
    if (top >= 6) load.transparent = static_cast<int32_t>(rt_arg_int64(L, 6));
  }
  // The stack height before the load marks where the new anim's handle will appear: with 4
  // arguments, at index 5.
  const int base = vm_get_top(L);
  const int32_t loaded = anim_load(L, load);
  // A return of 1 means one pushed result. Other non-zero values are error codes and go back
  // unchanged.
  if (loaded < 0 || loaded > 1) return loaded;
  if (loaded != 1) return ERR_WRONGUSAGE;
  r.ref = rt_arg_object_ref(L, base + 1);
  // Drops the handle once its reference is taken, so that it is not mistaken for an argument or a
  // result of this command.
  vm_set_top(L, base);
  return play(L, r);
}
