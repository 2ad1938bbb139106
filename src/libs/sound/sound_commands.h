// The sound library's command functions.
#pragma once

#include <cstdint>

// Declares the sound library's command functions, grouped by the source file that holds them:
// samples, music, and channels with the audio device. A forward declaration of the VM state is
// enough because the functions take only a pointer to it, which keeps the VM header out of this
// one. They share one signature, the VM state in and an int32_t out, so each can stand as the
// function of a command table entry. Script arguments therefore do not show in the prototypes; a
// command has to read them from the VM state itself.
struct qvVmState;

// sample_commands.cpp
int32_t sound_cmd_free_sample(qvVmState *L);
int32_t sound_cmd_load_sample(qvVmState *L);
int32_t sound_cmd_wait_sample_end(qvVmState *L);
int32_t sound_cmd_is_sample_playing(qvVmState *L);
int32_t sound_cmd_set_volume(qvVmState *L);
int32_t sound_cmd_set_pitch(qvVmState *L);
int32_t sound_cmd_set_panning(qvVmState *L);
int32_t sound_cmd_stop_sample(qvVmState *L);
int32_t sound_cmd_play_sample(qvVmState *L);
int32_t sound_cmd_is_sample(qvVmState *L);
int32_t sound_cmd_create_sample(qvVmState *L);
int32_t sound_cmd_save_sample(qvVmState *L);
int32_t sound_cmd_get_sample_data(qvVmState *L);
int32_t sound_cmd_mix_sample(qvVmState *L);
int32_t sound_cmd_copy_sample(qvVmState *L);
int32_t sound_cmd_insert_sample(qvVmState *L);

// music_commands.cpp
int32_t sound_cmd_open_music(qvVmState *L);
int32_t sound_cmd_close_music(qvVmState *L);
int32_t sound_cmd_play_music(qvVmState *L);
int32_t sound_cmd_stop_music(qvVmState *L);
int32_t sound_cmd_pause_music(qvVmState *L);
int32_t sound_cmd_resume_music(qvVmState *L);
int32_t sound_cmd_seek_music(qvVmState *L);
int32_t sound_cmd_set_music_volume(qvVmState *L);
int32_t sound_cmd_is_music(qvVmState *L);
int32_t sound_cmd_is_music_playing(qvVmState *L);
int32_t sound_cmd_get_song_position(qvVmState *L);
int32_t sound_cmd_get_pattern_position(qvVmState *L);
int32_t sound_cmd_wait_song_position(qvVmState *L);
int32_t sound_cmd_wait_pattern_position(qvVmState *L);
int32_t sound_cmd_play_subsong(qvVmState *L);
int32_t sound_cmd_create_music(qvVmState *L);
int32_t sound_cmd_fill_music_buffer(qvVmState *L);
int32_t sound_cmd_flush_music_buffer(qvVmState *L);

// channel_commands.cpp
int32_t sound_cmd_is_sound(qvVmState *L);
int32_t sound_cmd_set_master_volume(qvVmState *L);
int32_t sound_cmd_is_channel_playing(qvVmState *L);
int32_t sound_cmd_have_free_channel(qvVmState *L);
int32_t sound_cmd_stop_channel(qvVmState *L);
int32_t sound_cmd_get_channels(qvVmState *L);
int32_t sound_cmd_set_channel_volume(qvVmState *L);
int32_t sound_cmd_open_audio(qvVmState *L);
int32_t sound_cmd_close_audio(qvVmState *L);
int32_t sound_cmd_force_sound(qvVmState *L);
