// The anim library's commands.
#pragma once

#include <cstdint>

struct qvVmState;

// anim_load_commands.cpp
int32_t anim_cmd_load_anim(qvVmState *L);
// Runs the same code as LoadAnim with the disk flag preset; a "fromdisk" key in the options still
// overrides it.
int32_t anim_cmd_open_anim(qvVmState *L);
int32_t anim_cmd_create_anim(qvVmState *L);
// Makes a brush, not an anim, from one frame of a file. The frame number may be -1, which is
// passed on as it is.
int32_t anim_cmd_load_anim_frame(qvVmState *L);

// anim_object_commands.cpp
int32_t anim_cmd_free_anim(qvVmState *L);  // also CloseAnim
int32_t anim_cmd_scale_anim(qvVmState *L);
int32_t anim_cmd_is_anim(qvVmState *L);
int32_t anim_cmd_copy_anim(qvVmState *L);
int32_t anim_cmd_get_anim_frame(qvVmState *L);
int32_t anim_cmd_display_anim_frame(qvVmState *L);
int32_t anim_cmd_modify_anim_frames(qvVmState *L);
int32_t anim_cmd_select_anim(qvVmState *L);
int32_t anim_cmd_set_anim_frame_delay(qvVmState *L);

// anim_save_commands.cpp
int32_t anim_cmd_save_anim(qvVmState *L);
int32_t anim_cmd_begin_anim_stream(qvVmState *L);
int32_t anim_cmd_write_anim_frame(qvVmState *L);
int32_t anim_cmd_finish_anim_stream(qvVmState *L);
// anim_play_commands.cpp
int32_t anim_cmd_play_anim(qvVmState *L);
// Loads its own anim from a file name, so it takes no existing anim.
int32_t anim_cmd_play_anim_disk(qvVmState *L);
