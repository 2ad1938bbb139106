// The display library's command functions.
#pragma once

#include <cstdint>

// Declares the functions behind the display library's script commands, grouped by the source file
// that holds them. They share one signature: arguments are read from the VM stack, and the result
// is 0, an error code, or 1 when one value has been pushed for the script.
struct qvVmState;

// display_commands.cpp
int32_t display_cmd_set_title(qvVmState *L);
int32_t display_cmd_hide_display(qvVmState *L);
int32_t display_cmd_show_display(qvVmState *L);
// With a nil id the new display's handle is pushed and 1 returned; with a fixed id nothing is
// pushed and the answer is 0.
int32_t display_cmd_create_display(qvVmState *L);
int32_t display_cmd_free_display(qvVmState *L);
int32_t display_cmd_select_display(qvVmState *L);
int32_t display_cmd_activate_display(qvVmState *L);
// display_window_commands.cpp
int32_t display_cmd_open_display(qvVmState *L);
int32_t display_cmd_close_display(qvVmState *L);
int32_t display_cmd_change_display_mode(qvVmState *L);
int32_t display_cmd_change_display_size(qvVmState *L);
int32_t display_cmd_move_display(qvVmState *L);
int32_t display_cmd_get_monitors(qvVmState *L);
int32_t display_cmd_get_display_modes(qvVmState *L);
// menu_commands.cpp
int32_t display_cmd_create_menu(qvVmState *L);
int32_t display_cmd_free_menu(qvVmState *L);
int32_t display_cmd_select_menu_item(qvVmState *L);
int32_t display_cmd_deselect_menu_item(qvVmState *L);
int32_t display_cmd_is_menu_item_selected(qvVmState *L);
int32_t display_cmd_disable_menu_item(qvVmState *L);
int32_t display_cmd_enable_menu_item(qvVmState *L);
int32_t display_cmd_is_menu_item_disabled(qvVmState *L);
// display_services.cpp
int32_t display_cmd_refresh_display(qvVmState *L);
// display_attributes.cpp
int32_t display_cmd_set_display_attributes(qvVmState *L);
// Commands kept for other platforms: they fail with ERR_UNSUPPORTEDFEAT.
int32_t display_cmd_unsupported(qvVmState *L);
