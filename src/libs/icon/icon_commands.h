// The icon library's commands.
#pragma once

#include <cstdint>

#include "vm/vm.h"

// icon_commands.cpp
int32_t icon_cmd_create_icon(qvVmState *L);
// The commands report through their result: the number of values pushed for the script, or an ERR_
// code.
int32_t icon_cmd_free_icon(qvVmState *L);
int32_t icon_cmd_load_icon(qvVmState *L);
int32_t icon_cmd_save_icon(qvVmState *L);
int32_t icon_cmd_add_icon_image(qvVmState *L);
int32_t icon_cmd_remove_icon_image(qvVmState *L);
int32_t icon_cmd_set_standard_icon_image(qvVmState *L);
int32_t icon_cmd_get_icon_properties(qvVmState *L);
int32_t icon_cmd_set_icon_properties(qvVmState *L);
// Like icon_cmd_change_application_icon, ignores its arguments and answers ERR_UNSUPPORTEDFEAT.
int32_t icon_cmd_set_wb_icon(qvVmState *L);
int32_t icon_cmd_change_application_icon(qvVmState *L);
int32_t icon_cmd_set_tray_icon(qvVmState *L);
