// The graphics library's command functions.
#pragma once

#include <cstdint>

// The functions take the state by pointer, so this declaration is enough and the header stays free
// of the VM's own. Declaring a function here does not make it callable from scripts: that takes a
// row in a library's command table, such as lib_graphics_commands.
struct qvVmState;

// clip_region_commands.cpp
int32_t graphics_cmd_create_clip_region(qvVmState *L);
int32_t graphics_cmd_set_clip_region(qvVmState *L);
int32_t graphics_cmd_free_clip_region(qvVmState *L);

// async_draw_commands.cpp
int32_t graphics_cmd_async_draw_frame(qvVmState *L);
int32_t graphics_cmd_cancel_async_draw(qvVmState *L);
int32_t graphics_cmd_finish_async_draw(qvVmState *L);

// draw_tag_commands.cpp
int32_t graphics_cmd_set_draw_tags_default(qvVmState *L);

// snapshot_commands.cpp
int32_t graphics_cmd_save_snapshot(qvVmState *L);

// colour_commands.cpp
int32_t graphics_cmd_red(qvVmState *L);
int32_t graphics_cmd_green(qvVmState *L);
int32_t graphics_cmd_blue(qvVmState *L);
int32_t graphics_cmd_rgb(qvVmState *L);
int32_t graphics_cmd_argb(qvVmState *L);
int32_t graphics_cmd_get_real_color(qvVmState *L);
int32_t graphics_cmd_mix_rgb(qvVmState *L);
int32_t graphics_cmd_get_random_color(qvVmState *L);
int32_t graphics_cmd_intersection(qvVmState *L);
int32_t graphics_cmd_dump_video_time(qvVmState *L);

// pointer_commands.cpp
int32_t graphics_cmd_create_pointer(qvVmState *L);
int32_t graphics_cmd_free_pointer(qvVmState *L);
int32_t graphics_cmd_set_pointer(qvVmState *L);
int32_t graphics_cmd_move_pointer(qvVmState *L);
int32_t graphics_cmd_hide_pointer(qvVmState *L);
int32_t graphics_cmd_show_pointer(qvVmState *L);

// picture_probe_commands.cpp
int32_t graphics_cmd_is_picture(qvVmState *L);

// double_buffer_commands.cpp (entered in the brush library's table)
struct qvDisplay;
// Flip on the display: 0, ERR_NODOUBLEBUFFER, or the copy's, adapter's or
// present's error.
int32_t graphics_flip(qvVmState *L, qvDisplay *display, bool sync);

// pacing_commands.cpp
int32_t graphics_cmd_vwait(qvVmState *L);
int32_t graphics_cmd_set_fps_limit(qvVmState *L);
int32_t graphics_cmd_get_fps_limit(qvVmState *L);
int32_t graphics_cmd_enable_vwait(qvVmState *L);
int32_t graphics_cmd_disable_vwait(qvVmState *L);
int32_t graphics_cmd_begin_refresh(qvVmState *L);
int32_t graphics_cmd_end_refresh(qvVmState *L);

// Takes a type, an object, an attribute and up to two parameters for the handler. ATTRCOUNT is
// answered before any handler is looked up, except for layers, event handlers, intervals and
// timeouts. Plugin types are asked through the registry instead, and a type without a handler
// gives ERR_WRONGUSAGE.
int32_t graphics_cmd_get_attribute(qvVmState *L);
