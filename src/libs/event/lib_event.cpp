// Registration and clean-up of the event library.
#include "libs/event/lib_event.h"

#include "display/events/event.h"
#include "display/events/event_buttons.h"
#include "display/events/event_timers.h"
#include "display/events/event_user.h"
#include "libs/event/event_commands.h"
#include "platform/x11/x11_socket_watch.h"
#include "runtime/commands.h"
#include "runtime/events/input_queue.h"
#include "runtime/events/run_events.h"
#include "vm/vm_name_keys.h"

namespace {

// Puts the per-line hook in place or gives it back. vm_services is shared with the rest of the
// program, so only its line_hook slot may change in either direction.
void install_seams(bool on) {
  vm_services.line_hook = on ? evt_line_hook : nullptr;
  if (!on) {
    // The default no-op hook comes back with a reset of that one slot.
    qvVmServices defaults = vm_services;
    // The reset overwrites the whole table, so the current one is saved first. The default hook is
    // then read from the reset table into the saved copy, and that copy is written back; without
    // this the services set by others would be lost.
    vm_services_reset();
    defaults.line_hook = vm_services.line_hook;
    vm_services = defaults;
  }
}

// Drops both registry references of a slot. Marking it -1, -1 afterwards keeps a second release
// from dropping numbers that the registry may have handed out again.
void release_slot(qvVmState *L, qvHandlerSlot *slot) {
  vm_unref_value(L, VM_REGISTRY_INDEX, slot->handler);
  vm_unref_value(L, VM_REGISTRY_INDEX, slot->user_data);
  *slot = qvHandlerSlot{-1, -1};
}

}  // namespace

// Turns whatever nonzero value the abort word holds into exactly 1.
int event_quit_flag(void) { return vm_words.abort.load() != 0 ? 1 : 0; }

void event_set_quit_flag(void) { vm_words.abort.store(1); }

int event_platform_wait(qvVmState *state, int flags) {
  // Tested before waiting, so a run that is already told to stop does not block in evt_wait first.
  if (vm_words.abort.load() != 0) return ERR_USERABORT;
  return evt_wait(state, flags);
}

// The commands of the event library in its table order.
const qvCommandEntry lib_event_commands[] = {
    {"WaitLeftMouse", event_cmd_wait_left_mouse},
    {"WaitRightMouse", event_cmd_wait_right_mouse},
    {"WaitKeyDown", event_cmd_wait_key_down},
    {"IsKeyDown", event_cmd_is_key_down},
    {"WhileRightMouseDown", event_cmd_while_right_mouse_down},
    {"WhileMouseDown", event_cmd_while_mouse_down},
    {"WhileKeyDown", event_cmd_while_key_down},
    {"IsLeftMouse", event_cmd_is_left_mouse},
    {"IsRightMouse", event_cmd_is_right_mouse},
    {"BreakWhileMouseOn", event_cmd_break_while_mouse_on},
    {"SetEventTimeout", event_cmd_set_event_timeout},
    {"GetEventCode", event_cmd_get_event_code},
    {"LeftMouseQuit", event_cmd_left_mouse_quit},
    {"EscapeQuit", event_cmd_escape_quit},
    {"CtrlCQuit", event_cmd_ctrl_c_quit},
    {"EnableEvent", event_cmd_enable_event},
    {"DisableEvent", event_cmd_disable_event},
    {"RemoveButton", event_cmd_remove_button},
    {"RemoveKeyDown", event_cmd_remove_key_down},
    {"ModifyButton", event_cmd_modify_button},
    {"ModifyKeyDown", event_cmd_modify_key_down},
    {"WhileMouseOn", event_cmd_while_mouse_on},
    {"CreateButton", event_cmd_create_button},
    {"CreateKeyDown", event_cmd_create_key_down},
    {"FreeEventCache", event_cmd_free_event_cache},
    {"ClearEvents", event_cmd_clear_events},
    {"CheckEvent", event_cmd_check_event},
    {"WaitEvent", event_cmd_wait_event},
    {"MouseX", event_cmd_mouse_x},
    {"MouseY", event_cmd_mouse_y},
    {"MakeButton", event_cmd_make_button},
    {"DeleteButton", event_cmd_delete_button},
    {"DisableButton", event_cmd_disable_button},
    {"EnableButton", event_cmd_enable_button},
    {"InstallEventHandler", event_cmd_install_event_handler},
    {"SetInterval", event_cmd_set_interval},
    {"SetTimeout", event_cmd_set_timeout},
    {"ClearInterval", event_cmd_clear_interval},
    {"ClearTimeout", event_cmd_clear_timeout},
    {"ChangeInterval", event_cmd_change_interval},
    {"DumpButtons", event_cmd_dump_buttons},
    {"WaitMidMouse", event_cmd_wait_mid_mouse},
    {"IsMidMouse", event_cmd_is_mid_mouse},
    {"ResetKeyStates", event_cmd_reset_key_states},
    {"JoyDir", event_cmd_joy_dir},
    {"JoyFire", event_cmd_joy_fire},
    {"CountJoysticks", event_cmd_count_joysticks},
    {"BreakEventHandler", event_cmd_break_event_handler},
    {"CheckEvents", event_cmd_check_events},
    {"CreatePort", event_cmd_create_port},
    {"SendMessage", event_cmd_send_message},
    {"ShowKeyboard", event_cmd_show_keyboard},
    {"HideKeyboard", event_cmd_hide_keyboard},
    {"RunCallback", event_cmd_run_callback},
    {nullptr, nullptr},
};

// Values are unique only within a group: 6 is both MOVEWINDOW and JOYLEFT. The joystick directions
// run clockwise from 0 for up to 7 for up-left, with 8 for none. The MOD values are single bits
// and can be combined, so left shift with left control is 1 + 16 = 17. The row of nulls ends the
// table, and the extern declaration in the header gives this constexpr array external linkage.
constexpr qvConstantEntry lib_event_constants[] = {
    {"MOVEWINDOW", nullptr, 6},
    {"SIZEWINDOW", nullptr, 7},
    {"INACTIVEWINDOW", nullptr, 8},
    {"ACTIVEWINDOW", nullptr, 9},
    {"CLOSEWINDOW", nullptr, 10},
    {"ONBUTTONCLICKALL", nullptr, 11},
    {"ONBUTTONRIGHTCLICKALL", nullptr, 12},
    {"ONBUTTONOVERALL", nullptr, 13},
    {"ONKEYDOWNALL", nullptr, 14},
    {"JOYUP", nullptr, 0},
    {"JOYUPRIGHT", nullptr, 1},
    {"JOYRIGHT", nullptr, 2},
    {"JOYDOWNRIGHT", nullptr, 3},
    {"JOYDOWN", nullptr, 4},
    {"JOYDOWNLEFT", nullptr, 5},
    {"JOYLEFT", nullptr, 6},
    {"JOYUPLEFT", nullptr, 7},
    {"JOYNODIR", nullptr, 8},
    {"ONBUTTONCLICK", nullptr, 2},
    {"ONBUTTONOVER", nullptr, 1},
    {"ONKEYDOWN", nullptr, 3},
    {"ONBUTTONRIGHTCLICK", nullptr, 5},
    {"SIMPLEBUTTON", nullptr, 0},
    {"LAYERBUTTON", nullptr, 1},
    {"MODLSHIFT", nullptr, 1},
    {"MODRSHIFT", nullptr, 2},
    {"MODLALT", nullptr, 4},
    {"MODRALT", nullptr, 8},
    {"MODLCONTROL", nullptr, 16},
    {"MODRCONTROL", nullptr, 32},
    {"MODLCOMMAND", nullptr, 64},
    {"MODRCOMMAND", nullptr, 128},
    {"DIRMONITOR_ADD", nullptr, 0},
    {"DIRMONITOR_REMOVE", nullptr, 1},
    {"DIRMONITOR_CHANGE", nullptr, 2},
    {nullptr, nullptr, 0},
};

int32_t event_register(qvVmState *L) {
  qvEventGlobals &g = evt_globals();
  // -1 marks a slot as empty. The slots are overwritten without releasing anything, so references
  // from an earlier registration must already have been dropped by event_free_all.
  for (qvHandlerSlot &slot : g.global_handlers) slot = qvHandlerSlot{-1, -1};
  g.start_time = os_get_seconds(0);
  vm_register_library(L, nullptr, lib_event_commands, 0);
  vm_register_constants(L, VM_NAME_KEYS(lib_event_constants), VM_CONSTANT_VALUES(lib_event_constants));
  // A failure here returns before the line hook is installed and before live is set, although the
  // commands and constants are already entered.
  if (int32_t rc = evt_register_timer_lists()) return rc;
  os_get_monotonic_time(&g.last_sweep);
  install_seams(true);
  evt_install_attributes();
  evt_note_main_thread();
  // Set only once the lists, hook and attributes are in place. If the socket watch then fails, its
  // error is returned with live at 1 and the hook installed; event_free_all undoes both.
  g.live = 1;
  return x11_start_socket_watch();
}

void event_free_all(qvVmState *L) {
  // The watcher stops first, so it is no longer running while the queue and the port are taken
  // down.
  x11_stop_socket_watch();
  qvEventGlobals &g = evt_globals();
  // Cleared before the freeing starts, the reverse of event_register, which sets it near the end.
  g.live = 0;
  evt_free_labels();
  evt_purge_queue(L, EVT_PURGE_ALL, nullptr);
  evt_free_port();
  evt_free_timers(L);
  evt_free_user_events(L);
  // Without a VM state there is no registry to release from, so the references are left alone.
  if (L != nullptr) {
    for (qvHandlerSlot &slot : g.global_handlers) release_slot(L, &slot);
  }
  // The hook goes back before evt_reset, so the VM no longer calls evt_line_hook once the event
  // state is reset.
  install_seams(false);
  evt_reset();
}
