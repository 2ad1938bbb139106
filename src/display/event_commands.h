// The event library's command functions.
#pragma once

#include <cstdint>

// Declares the script-facing event commands, implemented in two source files. They share one
// signature, taking the VM state and returning an int32_t; the forward declaration is enough
// because the state is passed only by pointer.
struct qvVmState;

// event_commands.cpp
int32_t event_cmd_free_event_cache(qvVmState *L);
int32_t event_cmd_check_event(qvVmState *L);
int32_t event_cmd_wait_event(qvVmState *L);
int32_t event_cmd_install_event_handler(qvVmState *L);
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
