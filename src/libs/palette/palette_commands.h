// The palette library's commands.
#pragma once

#include <cstdint>

#include "vm/vm.h"

// palette_commands.cpp
int32_t palette_cmd_create_palette(qvVmState *L);
int32_t palette_cmd_free_palette(qvVmState *L);
// Takes the source first and the new id second. The copy includes cycles, transparent pen and
// image source.
int32_t palette_cmd_copy_palette(qvVmState *L);
// The arguments are the new id, the object type, the object and a frame, which matters only for
// anims and sprites.
int32_t palette_cmd_extract_palette(qvVmState *L);
int32_t palette_cmd_set_standard_palette(qvVmState *L);
int32_t palette_cmd_get_best_pen(qvVmState *L);
// The arguments are source, destination, first pen, count and an optional destination pen.
int32_t palette_cmd_copy_pens(qvVmState *L);
// An optional table as third argument may name the loader and adapter.
int32_t palette_cmd_load_palette(qvVmState *L);
int32_t palette_cmd_save_palette(qvVmState *L);

// effect_commands.cpp
int32_t palette_cmd_cycle_palette(qvVmState *L);
// Takes the palette, a colour and a level.
int32_t palette_cmd_tint_palette(qvVmState *L);
int32_t palette_cmd_invert_palette(qvVmState *L);
int32_t palette_cmd_palette_to_gray(qvVmState *L);
int32_t palette_cmd_solarize_palette(qvVmState *L);
int32_t palette_cmd_gamma_palette(qvVmState *L);
// Takes the palette, a flag that is nonzero for more contrast, and an optional step count.
int32_t palette_cmd_contrast_palette(qvVmState *L);
int32_t palette_cmd_modulate_palette(qvVmState *L);
// Takes the palette, the start colour and the end colour.
int32_t palette_cmd_set_gradient_palette(qvVmState *L);

// pen_commands.cpp
int32_t palette_cmd_set_palette_mode(qvVmState *L);
int32_t palette_cmd_set_dither_mode(qvVmState *L);
int32_t palette_cmd_set_transparent_threshold(qvVmState *L);
int32_t palette_cmd_select_palette(qvVmState *L);
int32_t palette_cmd_set_draw_pen(qvVmState *L);
int32_t palette_cmd_set_shadow_pen(qvVmState *L);
int32_t palette_cmd_set_border_pen(qvVmState *L);
int32_t palette_cmd_set_bullet_pen(qvVmState *L);
int32_t palette_cmd_set_pen(qvVmState *L);
int32_t palette_cmd_get_pen(qvVmState *L);
int32_t palette_cmd_read_pen(qvVmState *L);
int32_t palette_cmd_write_pen(qvVmState *L);
int32_t palette_cmd_set_transparent_pen(qvVmState *L);
int32_t palette_cmd_set_depth(qvVmState *L);
int32_t palette_cmd_set_palette(qvVmState *L);
int32_t palette_cmd_set_cycle_table(qvVmState *L);
int32_t palette_cmd_set_palette_pen(qvVmState *L);
int32_t palette_cmd_get_palette_pen(qvVmState *L);
int32_t palette_cmd_set_palette_depth(qvVmState *L);
int32_t palette_cmd_set_palette_transparent_pen(qvVmState *L);
