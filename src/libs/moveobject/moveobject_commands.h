// The moveobject library's commands.
#pragma once

#include <cstdint>

// Each command reads its arguments from the VM state and returns a result count or an error code.
struct qvVmState;

// move_commands.cpp
int32_t moveobject_cmd_move_brush(qvVmState *L);
int32_t moveobject_cmd_move_anim(qvVmState *L);
int32_t moveobject_cmd_move_text_object(qvVmState *L);
int32_t moveobject_cmd_move_layer(qvVmState *L);
int32_t moveobject_cmd_move_sprite(qvVmState *L);
