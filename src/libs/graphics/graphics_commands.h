// The graphics library's command functions.
#pragma once

#include <cstdint>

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
