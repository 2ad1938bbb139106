// The brush library's command functions.
#pragma once

#include <cstdint>

struct qvVmState;

// brush_commands.cpp
int32_t brush_cmd_create_brush(qvVmState *L);
int32_t brush_cmd_copy_brush(qvVmState *L);
int32_t brush_cmd_free_brush(qvVmState *L);

// brush_show_commands.cpp
int32_t brush_cmd_display_brush(qvVmState *L);
int32_t brush_cmd_display_brush_part(qvVmState *L);
int32_t brush_cmd_select_brush(qvVmState *L);
int32_t brush_cmd_select_mask(qvVmState *L);
int32_t brush_cmd_select_alpha_channel(qvVmState *L);
int32_t brush_cmd_convert_to_brush(qvVmState *L);
int32_t brush_cmd_get_brush_link(qvVmState *L);
int32_t brush_cmd_set_mask_mode(qvVmState *L);
int32_t brush_cmd_set_alpha_intensity(qvVmState *L);

// brush_file_commands.cpp
int32_t brush_cmd_load_brush(qvVmState *L);
int32_t brush_cmd_grab_desktop(qvVmState *L);
int32_t brush_cmd_save_brush(qvVmState *L);

// brush_make_commands.cpp
int32_t brush_cmd_create_shadow_brush(qvVmState *L);
int32_t brush_cmd_create_border_brush(qvVmState *L);
int32_t brush_cmd_create_gradient_brush(qvVmState *L);
int32_t brush_cmd_create_textured_brush(qvVmState *L);
