// The sprite library's commands.
#pragma once

#include <cstdint>

// Declares the sprite library's command functions, split into those that work on sprite objects
// and those that work on the display, all with the signature the library's command table needs.
struct qvVmState;

// sprite_object_commands.cpp
int32_t sprite_cmd_create_sprite(qvVmState *L);
int32_t sprite_cmd_free_sprite(qvVmState *L);
int32_t sprite_cmd_load_sprite(qvVmState *L);
int32_t sprite_cmd_scale_sprite(qvVmState *L);
int32_t sprite_cmd_copy_sprite(qvVmState *L);
int32_t sprite_cmd_flip_sprite(qvVmState *L);

// sprite_screen_commands.cpp
int32_t sprite_cmd_display_sprite(qvVmState *L);
int32_t sprite_cmd_remove_sprite(qvVmState *L);
int32_t sprite_cmd_remove_sprites(qvVmState *L);
int32_t sprite_cmd_set_sprite_z_pos(qvVmState *L);
