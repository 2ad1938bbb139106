// The display library's command functions.
#pragma once

#include <cstdint>

struct qvVmState;

// display_commands.cpp
int32_t display_cmd_set_title(qvVmState *L);
int32_t display_cmd_hide_display(qvVmState *L);
int32_t display_cmd_show_display(qvVmState *L);
int32_t display_cmd_create_display(qvVmState *L);
int32_t display_cmd_free_display(qvVmState *L);
int32_t display_cmd_select_display(qvVmState *L);
int32_t display_cmd_activate_display(qvVmState *L);
// Commands kept for other platforms: they fail with ERR_UNSUPPORTEDFEAT.
int32_t display_cmd_unsupported(qvVmState *L);
