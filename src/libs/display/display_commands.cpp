// The display commands of the record's life: create, free, select, show,
// hide, activate and title.
#include "libs/display/display_commands.h"

#include <memory>

#include "display/events/display_delete.h"
#include "display/window/display.h"
#include "display/window/display_options.h"
#include "display/window/display_route.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "vm/vm.h"

namespace {

// Carries out the script commands that make, free, pick, title, show and hide displays. Each reads
// its arguments first, then checks the state and hands the window work to the display layer.
// Title, hide and show act on the current display, the others on an id or reference from the
// script. Hiding takes an open display to minimized and showing takes it back. The deleter frees a
// new record when its options turn out to be bad.
struct qvDisplayDeleter {
  void operator()(qvDisplay *display) const { disp_free_record(display); }
};
using qvDisplayOwner = std::unique_ptr<qvDisplay, qvDisplayDeleter>;

// Returns the caller's code while a recording is on, else 0, because creation reports a different
// error from the other commands.
int32_t not_recording(int32_t code) { return disp_globals().recording != 0 ? code : 0; }

qvDisplay *current(void) { return disp_globals().current; }

}  // namespace

int32_t display_cmd_set_title(qvVmState *L) {
  rt_check_args(L, 1, 1);
  const char *title = vm_check_string(L, 1, nullptr);
  qvDisplay *display = current();
  if (display == nullptr) return 0;
  disp_set_title(display, title);
  // The record takes the title in any state, but the native window is touched only while the
  // display is open.
  return display->state == DISPSTATE_OPEN ? disp_set_title_native(display) : 0;
}

int32_t display_cmd_hide_display(qvVmState *L) {
  rt_check_args(L, 0, 1);
  if (int32_t rc = not_recording(ERR_WRONGCMDRECVIDEO)) return rc;
  qvDisplay *display = current();
  if (display == nullptr || display->state != DISPSTATE_OPEN) return ERR_WRONGUSAGE;
  if (int32_t rc = disp_show_hide(display, 1)) return rc;
  // Changed only after the window call has succeeded, so a failed hide leaves the display marked
  // open.
  display->state = DISPSTATE_MINIMIZED;
  display->activate = 0;
  return 0;
}

int32_t display_cmd_show_display(qvVmState *L) {
  rt_check_args(L, 0, 0);
  if (int32_t rc = not_recording(ERR_WRONGCMDRECVIDEO)) return rc;
  qvDisplay *display = current();
  if (display == nullptr || display->state != DISPSTATE_MINIMIZED) return ERR_WRONGUSAGE;
  if (int32_t rc = disp_show_hide(display, 0)) return rc;
  display->state = DISPSTATE_OPEN;
  display->activate = 1;
  return 0;
}

int32_t display_cmd_create_display(qvVmState *L) {
  rt_check_args(L, 1, 2);
  const qvNewObjectId id = rt_arg_new_object_id(L, 1);
  if (int32_t rc = not_recording(ERR_VIDRECMULTI)) return rc;
  // A display that already has the chosen id makes room first; a nil id has nothing to replace.
  if (id.nil == 0)
    if (int32_t rc = disp_delete(L, qvObjectRef{id.id, nullptr}, false)) return rc;
  qvDisplay *made = nullptr;
  if (int32_t rc = disp_new(&made)) return rc;
  qvDisplayOwner display(made);
  qvDisplayCreate create{};
  if (vm_get_top(L) >= 2) {
    vm_check_table(L, 2);
    qvDisplayParsed parsed{};
    if (int32_t rc = disp_parse_options(L, 2, display.get(), true, &parsed)) return rc;
    if (int32_t rc = disp_parse_create_options(L, 2, display.get(), &create)) return rc;
    create.bgpic = display->bgpic;
  }
  // release() gives the record away before the call, so the owner no longer frees it, whatever the
  // result. The raw pointer in made is kept for the handle pushed below.
  if (int32_t rc = disp_finish_create(L, display.release(), &create, id.id, id.nil != 0)) return rc;
  if (id.nil != 0) {
    vm_push_pointer(L, made);
    return 1;
  }
  return 0;
}

int32_t display_cmd_free_display(qvVmState *L) {
  rt_check_args(L, 1, 1);
  const qvObjectRef ref = rt_arg_object_ref(L, 1);
  if (int32_t rc = not_recording(ERR_WRONGCMDRECVIDEO)) return rc;
  return disp_delete(L, ref, true);
}

int32_t display_cmd_select_display(qvVmState *L) {
  rt_check_args(L, 1, 2);
  const qvObjectRef ref = rt_arg_object_ref(L, 1);
  const int32_t no_activate = rt_opt_int(L, 2, 0);
  if (int32_t rc = not_recording(ERR_WRONGCMDRECVIDEO)) return rc;
  qvDisplay *display = nullptr;
  if (int32_t rc = disp_find(ref, &display)) return rc;
  return disp_select(L, display, no_activate != 0);
}

int32_t display_cmd_activate_display(qvVmState *L) {
  rt_check_args(L, 1, 2);
  const qvObjectRef ref = rt_arg_object_ref(L, 1);
  const int32_t flag = rt_opt_int(L, 2, 0);
  qvDisplay *display = nullptr;
  if (int32_t rc = disp_find(ref, &display)) return rc;
  if (display->state != DISPSTATE_OPEN) return ERR_CLOSEDDISPLAY;
  // The script's flag is turned round: absent or 0 passes 1, anything else passes 0.
  return disp_activate_window(display, flag == 0 ? 1 : 0);
}

int32_t display_cmd_unsupported(qvVmState *) { return ERR_UNSUPPORTEDFEAT; }
