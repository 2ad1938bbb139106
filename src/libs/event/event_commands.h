// The event library's command functions.
#pragma once

#include <cstdint>

// Declares the functions behind the event library's script commands, grouped by the source that
// defines them. They share one signature, so that each can read its arguments from the VM state
// and push its results there. The return value carries either an error code or the number of
// results pushed. A forward declaration is enough because the state is passed only by pointer.
struct qvVmState;

// event_commands.cpp
int32_t event_cmd_free_event_cache(qvVmState *L);
int32_t event_cmd_check_event(qvVmState *L);
int32_t event_cmd_wait_event(qvVmState *L);
int32_t event_cmd_install_event_handler(qvVmState *L);
// Has no effect and succeeds with any arguments.
int32_t event_cmd_break_event_handler(qvVmState *L);
int32_t event_cmd_check_events(qvVmState *L);
int32_t event_cmd_create_port(qvVmState *L);
int32_t event_cmd_send_message(qvVmState *L);
int32_t event_cmd_run_callback(qvVmState *L);

// event_timer_commands.cpp
int32_t event_cmd_set_interval(qvVmState *L);
int32_t event_cmd_set_timeout(qvVmState *L);
int32_t event_cmd_clear_interval(qvVmState *L);
int32_t event_cmd_clear_timeout(qvVmState *L);
int32_t event_cmd_change_interval(qvVmState *L);

// event_input_commands.cpp
int32_t event_cmd_wait_left_mouse(qvVmState *L);
int32_t event_cmd_wait_right_mouse(qvVmState *L);
int32_t event_cmd_wait_mid_mouse(qvVmState *L);
// Waits for a full press and release, after any press already under way has ended.
int32_t event_cmd_wait_key_down(qvVmState *L);
int32_t event_cmd_is_key_down(qvVmState *L);
int32_t event_cmd_while_mouse_down(qvVmState *L);
int32_t event_cmd_while_right_mouse_down(qvVmState *L);
// Takes no key argument; it follows the last key recorded with the event labels.
int32_t event_cmd_while_key_down(qvVmState *L);
int32_t event_cmd_is_left_mouse(qvVmState *L);
int32_t event_cmd_is_right_mouse(qvVmState *L);
int32_t event_cmd_is_mid_mouse(qvVmState *L);
int32_t event_cmd_mouse_x(qvVmState *L);
int32_t event_cmd_mouse_y(qvVmState *L);
int32_t event_cmd_reset_key_states(qvVmState *L);
int32_t event_cmd_set_event_timeout(qvVmState *L);
int32_t event_cmd_ctrl_c_quit(qvVmState *L);
int32_t event_cmd_left_mouse_quit(qvVmState *L);
int32_t event_cmd_escape_quit(qvVmState *L);
int32_t event_cmd_joy_dir(qvVmState *L);
int32_t event_cmd_joy_fire(qvVmState *L);
int32_t event_cmd_count_joysticks(qvVmState *L);
// This and `event_cmd_hide_keyboard` return `ERR_UNSUPPORTEDFEAT` without looking at their
// arguments.
int32_t event_cmd_show_keyboard(qvVmState *L);
int32_t event_cmd_hide_keyboard(qvVmState *L);

// event_button_commands.cpp
int32_t event_cmd_make_button(qvVmState *L);
int32_t event_cmd_delete_button(qvVmState *L);
int32_t event_cmd_enable_button(qvVmState *L);
int32_t event_cmd_disable_button(qvVmState *L);
int32_t event_cmd_dump_buttons(qvVmState *L);
int32_t event_cmd_create_button(qvVmState *L);
int32_t event_cmd_modify_button(qvVmState *L);
int32_t event_cmd_remove_button(qvVmState *L);
int32_t event_cmd_create_key_down(qvVmState *L);
int32_t event_cmd_modify_key_down(qvVmState *L);
int32_t event_cmd_remove_key_down(qvVmState *L);
int32_t event_cmd_enable_event(qvVmState *L);
int32_t event_cmd_disable_event(qvVmState *L);
int32_t event_cmd_clear_events(qvVmState *L);
int32_t event_cmd_get_event_code(qvVmState *L);
// Besides 0 and errors it can return -2, when a label's Return has to come back to the waiting
// command.
int32_t event_cmd_while_mouse_on(qvVmState *L);
int32_t event_cmd_break_while_mouse_on(qvVmState *L);
