// The draw library's command functions.
#pragma once

#include <cstdint>

// Declares the functions that lib_draw_commands binds to script names, a setter and a getter for
// each drawing style.
struct qvVmState;

// style_commands.cpp
int32_t draw_cmd_set_form_style(qvVmState *L);
int32_t draw_cmd_get_form_style(qvVmState *L);
int32_t draw_cmd_set_fill_style(qvVmState *L);
int32_t draw_cmd_get_fill_style(qvVmState *L);
int32_t draw_cmd_set_line_width(qvVmState *L);
int32_t draw_cmd_get_line_width(qvVmState *L);
