// The commands of the transition library.
#pragma once

#include <cstdint>

#include "fx/transition.h"

struct qvVmState;

// object_commands.cpp
int32_t transitionfx_cmd_display_brush_fx(qvVmState *L);
int32_t transitionfx_cmd_display_text_object_fx(qvVmState *L);
int32_t transitionfx_cmd_display_bgpic_part_fx(qvVmState *L);

// picture_commands.cpp
int32_t transitionfx_cmd_display_transition_fx(qvVmState *L);
int32_t transitionfx_cmd_clear_screen(qvVmState *L);

// layer_commands.cpp
int32_t transitionfx_cmd_undo_fx(qvVmState *L);
int32_t transitionfx_cmd_show_layer_fx(qvVmState *L);
int32_t transitionfx_cmd_hide_layer_fx(qvVmState *L);
int32_t transitionfx_cmd_remove_layer_fx(qvVmState *L);
int32_t transitionfx_cmd_get_random_fx(qvVmState *L);

// transitionfx_options.cpp: what every effect command shares.
// A zeroed request of the kind with the option table's defaults (random
// effect, normal speed, random parameter, undo level 1).
void transitionfx_new_request(qvVmState *L, int32_t kind, qvTransition *t);
// Whether the command was given its option table: the argument count
// equals the option position and that argument is a table.
bool transitionfx_has_options(qvVmState *L, int position);
// Reads the option table at the stack index into the request.
void transitionfx_read_options(qvVmState *L, int idx, qvTransition *t);
// The positional type, speed and parameter from argument `first` on.
void transitionfx_read_positional(qvVmState *L, int first, qvTransition *t);
// The run loop every effect command ends with: the runner again while it
// asks for a restart. Its result (0, 1 with the job pushed, or an error).
int32_t transitionfx_run(qvTransition *t);
