// The background-picture library's command functions.
#pragma once

#include <cstdint>

#include "runtime/registry/readers.h"
#include "runtime/registry/registry.h"

struct qvBGPic;

struct qvVmState;

// bgpic_commands.cpp
int32_t bgpic_cmd_select_bgpic(qvVmState *L);
int32_t bgpic_cmd_end_select(qvVmState *L);

// bgpic_show_commands.cpp
int32_t bgpic_cmd_display_bgpic(qvVmState *L);
int32_t bgpic_cmd_display_bgpic_part(qvVmState *L);
// The core of DisplayBGPic: the current display shows the picture, at x, y
// unless KEEPPOSITION (DISP_NOT_GIVEN: where the setter puts it). 0 or the
// setter's error.
int32_t bgpic_show(qvVmState *L, qvObjectRef ref, int32_t x, int32_t y);

// bgpic_load_commands.cpp
int32_t bgpic_cmd_load_bgpic(qvVmState *L);
int32_t bgpic_cmd_create_bgpic(qvVmState *L);
int32_t bgpic_cmd_copy_bgpic(qvVmState *L);
int32_t bgpic_cmd_free_bgpic(qvVmState *L);
int32_t bgpic_cmd_scale_bgpic(qvVmState *L);
int32_t bgpic_cmd_brush_to_bgpic(qvVmState *L);
int32_t bgpic_cmd_bgpic_to_brush(qvVmState *L);

// Pictures made from a fill style.
int32_t bgpic_cmd_create_gradient_bgpic(qvVmState *L);  // also CreateRainbowBGPic
int32_t bgpic_cmd_create_textured_bgpic(qvVmState *L);
