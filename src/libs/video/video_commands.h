// The video library's command functions.
#pragma once

#include <cstdint>

struct qvVmState;

// video_object_commands.cpp
int32_t video_cmd_open_video(qvVmState *L);
int32_t video_cmd_close_video(qvVmState *L);
int32_t video_cmd_is_video(qvVmState *L);
int32_t video_cmd_force_video_mode(qvVmState *L);
int32_t video_cmd_force_video_driver(qvVmState *L);

// video_play_commands.cpp
int32_t video_cmd_play_video(qvVmState *L);
int32_t video_cmd_stop_video(qvVmState *L);
int32_t video_cmd_pause_video(qvVmState *L);
int32_t video_cmd_resume_video(qvVmState *L);
int32_t video_cmd_seek_video(qvVmState *L);
int32_t video_cmd_set_video_size(qvVmState *L);
int32_t video_cmd_set_video_position(qvVmState *L);
int32_t video_cmd_set_video_volume(qvVmState *L);
int32_t video_cmd_is_video_playing(qvVmState *L);

// video_frame_commands.cpp
int32_t video_cmd_get_video_frame(qvVmState *L);
int32_t video_cmd_dump_video(qvVmState *L);
int32_t video_cmd_display_video_frame(qvVmState *L);

// video_attributes.cpp
// The VIDEO row of GetAttribute and the rows of video layers (off: removed).
void video_install_attributes(bool on);
