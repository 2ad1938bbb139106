// The palette library's commands.
#pragma once

#include <cstdint>

#include "vm/vm.h"

// palette_commands.cpp
int32_t palette_cmd_create_palette(qvVmState *L);
// Like the other commands here, it has the signature that a qvCommandEntry table holds: the VM
// state is the one parameter, and the result is an int32_t.
int32_t palette_cmd_free_palette(qvVmState *L);
int32_t palette_cmd_copy_palette(qvVmState *L);
int32_t palette_cmd_extract_palette(qvVmState *L);
int32_t palette_cmd_set_standard_palette(qvVmState *L);
int32_t palette_cmd_get_best_pen(qvVmState *L);
int32_t palette_cmd_copy_pens(qvVmState *L);
int32_t palette_cmd_load_palette(qvVmState *L);
int32_t palette_cmd_save_palette(qvVmState *L);

// effect_commands.cpp
int32_t palette_cmd_cycle_palette(qvVmState *L);
// The effect commands share that signature too, so they can stand in the same command table as the
// ones above; changing the parameters of one would stop it from fitting there.
int32_t palette_cmd_tint_palette(qvVmState *L);
int32_t palette_cmd_invert_palette(qvVmState *L);
int32_t palette_cmd_palette_to_gray(qvVmState *L);
int32_t palette_cmd_solarize_palette(qvVmState *L);
int32_t palette_cmd_gamma_palette(qvVmState *L);
int32_t palette_cmd_contrast_palette(qvVmState *L);
int32_t palette_cmd_modulate_palette(qvVmState *L);
int32_t palette_cmd_set_gradient_palette(qvVmState *L);
