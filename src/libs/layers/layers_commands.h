// The commands of the layers library.
#pragma once

#include <cstdint>

// Declares the handlers that the command table in lib_layers.cpp binds to script command names.
// They share one signature, as the table needs: the VM state carries the script's arguments, and
// the int32_t result is the status, 0 for success in the handlers of layer_order_commands.cpp. The
// state is used only through a pointer, so a forward declaration is enough and the VM header stays
// out. A new command needs a declaration here and a row in that table.
struct qvVmState;

int32_t layers_cmd_enable_layers(qvVmState *L);
int32_t layers_cmd_set_layer_style(qvVmState *L);
int32_t layers_cmd_get_layer_style(qvVmState *L);
int32_t layers_cmd_show_layer(qvVmState *L);
int32_t layers_cmd_hide_layer(qvVmState *L);
int32_t layers_cmd_translate_layer(qvVmState *L);
int32_t layers_cmd_swap_layers(qvVmState *L);
int32_t layers_cmd_layer_to_back(qvVmState *L);
int32_t layers_cmd_layer_to_front(qvVmState *L);
int32_t layers_cmd_set_layer_zpos(qvVmState *L);
int32_t layers_cmd_remove_layer(qvVmState *L);
int32_t layers_cmd_remove_layers(qvVmState *L);
int32_t layers_cmd_free_layers(qvVmState *L);
// Registered simply as "Undo"; it removes by object type and reference rather than by layer
// position.
int32_t layers_cmd_undo(qvVmState *L);
int32_t layers_cmd_create_layer(qvVmState *L);
int32_t layers_cmd_insert_layer(qvVmState *L);
int32_t layers_cmd_copy_layer(qvVmState *L);
int32_t layers_cmd_set_layer_name(qvVmState *L);
int32_t layers_cmd_layer_exists(qvVmState *L);
int32_t layers_cmd_get_layer_at_pos(qvVmState *L);
int32_t layers_cmd_dump_layers(qvVmState *L);
int32_t layers_cmd_disable_layers(qvVmState *L);
int32_t layers_cmd_select_layer(qvVmState *L);
int32_t layers_cmd_add_move(qvVmState *L);
int32_t layers_cmd_do_move(qvVmState *L);
int32_t layers_cmd_clear_move(qvVmState *L);
int32_t layers_cmd_next_frame(qvVmState *L);
int32_t layers_cmd_collision(qvVmState *L);
int32_t layers_cmd_transform_layer(qvVmState *L);
int32_t layers_cmd_rotate_layer(qvVmState *L);
int32_t layers_cmd_scale_layer(qvVmState *L);
int32_t layers_cmd_set_layer_anchor(qvVmState *L);
// Serves two script names, SetLayerTint and SetLayerLight, so a change here alters both commands.
int32_t layers_cmd_set_layer_tint(qvVmState *L);
int32_t layers_cmd_set_layer_transparency(qvVmState *L);
int32_t layers_cmd_set_layer_filter(qvVmState *L);
int32_t layers_cmd_set_layer_border(qvVmState *L);
int32_t layers_cmd_set_layer_shadow(qvVmState *L);
int32_t layers_cmd_set_layer_depth(qvVmState *L);
int32_t layers_cmd_set_layer_transparent_pen(qvVmState *L);
int32_t layers_cmd_get_layer_pen(qvVmState *L);
int32_t layers_cmd_set_layer_pen(qvVmState *L);
int32_t layers_cmd_set_layer_palette(qvVmState *L);
int32_t layers_cmd_play_layer(qvVmState *L);
int32_t layers_cmd_stop_layer(qvVmState *L);
int32_t layers_cmd_pause_layer(qvVmState *L);
int32_t layers_cmd_resume_layer(qvVmState *L);
int32_t layers_cmd_seek_layer(qvVmState *L);
int32_t layers_cmd_set_layer_volume(qvVmState *L);
int32_t layers_cmd_modify_layer_frames(qvVmState *L);
