// The draw library's command functions.
#pragma once

#include <cstdint>

// Declares the script-facing entry points that the library's command table points at. They share
// one signature, taking their arguments from the VM state and returning an int32_t, so the table
// can hold them uniformly.
struct qvVmState;

// style_commands.cpp
int32_t draw_cmd_set_form_style(qvVmState *L);
int32_t draw_cmd_get_form_style(qvVmState *L);
int32_t draw_cmd_set_fill_style(qvVmState *L);
int32_t draw_cmd_get_fill_style(qvVmState *L);
int32_t draw_cmd_set_line_width(qvVmState *L);
int32_t draw_cmd_get_line_width(qvVmState *L);

// shape_commands.cpp
int32_t draw_cmd_box(qvVmState *L);
int32_t draw_cmd_plot(qvVmState *L);
int32_t draw_cmd_ellipse(qvVmState *L);
int32_t draw_cmd_line(qvVmState *L);
int32_t draw_cmd_circle(qvVmState *L);
int32_t draw_cmd_polygon(qvVmState *L);
int32_t draw_cmd_read_pixel(qvVmState *L);
int32_t draw_cmd_cls(qvVmState *L);
int32_t draw_cmd_arc(qvVmState *L);
