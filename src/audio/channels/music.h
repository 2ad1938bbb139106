// Music: sound streamed while it plays, script objects of type MUSIC in the
// sound library's music list. A music plays a sound source (a file, a
// plugin's stream or a custom stream the script feeds: kind 1) or a
// Protracker module (kind 2) on one channel of the channel table.
//
// Main thread only, apart from what the channel's output threads read of
// the source (see sound_channel.h).
#pragma once

#include <cstdint>

#include "platform/os/os_stopwatch.h"
#include "runtime/commands.h"

struct qvVmState;
struct qvSoundSource;
struct qvModulePlayer;

// Music kinds.
enum : int32_t {
  SND_MUSIC_STREAM = 1,
  SND_MUSIC_MODULE = 2,
};

// Music states.
enum : int32_t {
  SND_MUSIC_STOPPED = 0,
  SND_MUSIC_PLAYING = 1,
  SND_MUSIC_PAUSED = 2,
};

constexpr int32_t SND_MODULE_RATE = 48000;
constexpr size_t SND_ADAPTER_LIST_BYTES = 256;

struct qvMusic {
  qvObjectHeader header;
  char *file;               // a copy; NULL for a custom stream
  void *player;             // qvSoundSource (kind 1) or qvModulePlayer (kind 2)
  int32_t kind;             // SND_MUSIC_*
  int32_t state;            // SND_MUSIC_STOPPED..PAUSED
  int32_t volume;           // 0..64
  int32_t passes;           // to play; 0: endless
  int32_t current_pass;     // reported back by a pause
  int64_t paused_position;  // frames, reported back by a pause
  int32_t custom;           // a custom stream
  int32_t seekable;         //
  int32_t subsongs;         //
  int32_t current_subsong;  // from 1
  int32_t channel;          // 1-based; 0: any
  int32_t end_delivered;    // the music-end event reached the script
  uintptr_t loader;         //
  char adapters[SND_ADAPTER_LIST_BYTES];
  qvStopwatch timer;     // playing time, paused while not playing
  uint8_t *module_data;  // kind 2: the module's bytes, which the player keeps
};

// What snd_music_info answers.
enum : int32_t {
  SND_INFO_DURATION = 0,  // ms; -1 without a length
  SND_INFO_POSITION = 1,  // ms
  SND_INFO_FORMAT_NAME = 2,
  SND_INFO_FORMAT = 3,
  SND_INFO_RATE = 4,
  SND_INFO_BITRATE = 5,  // kbit/s
};

// 0 and the music; ERR_FINDARRAY for a handle, ERR_FINDMUSIC with the id.
int32_t snd_get_music(qvObjectRef ref, qvMusic **out);
qvMusic **snd_music_list(void);
// Stops and frees a music with its player, user data and name.
int32_t snd_free_music(qvVmState *L, qvObjectRef ref);
void snd_free_musics(qvVmState *L);
// Frees a music with that numeric id, if any.
void snd_replace_music_id(qvVmState *L, int32_t id, bool automatic);

// Opens a file as music: a module is read whole and gets a player at
// 48,000 Hz (ERR_NOTPROTRACKER when the player refuses it); anything else
// is a stream over its source, which must be 8 or 16 bits
// (ERR_8OR16BITONLY). `subsong` is the index from 0.
int32_t snd_open_music_source(const char *file, const char *loaders, const char *adapters, int32_t subsong,
                              int32_t *out_kind, void **out_player, uint8_t **out_module_data, int32_t *out_seekable,
                              int32_t *out_subsongs, uintptr_t *out_loader);
void snd_free_music_player(int32_t kind, void *player, uint8_t *module_data);
// Appends a music over a player it takes over: 0 or ERR_MEM (the player is
// then freed).
int32_t snd_append_music(int32_t id, bool automatic, const char *file, const char *adapters, int32_t kind, void *player,
                         uint8_t *module_data, int32_t seekable, int32_t subsongs, uintptr_t loader, qvMusic **out);

// A number (what: SND_INFO_*) of a music's player; the format name is
// handed out through *text.
int64_t snd_music_info(int32_t what, int32_t kind, void *player, const char **text);
// Starts, pauses (pause true) or stops a music on its channel.
int32_t snd_music_start(qvVmState *L, qvMusic *music);
int32_t snd_music_stop(qvVmState *L, qvMusic *music, bool pause);
// The music whose stream channel ended: stopped and no longer current.
void snd_music_channel_cleared(qvMusic *music);
// The current music (started last, while it plays) and the last paused.
qvMusic *snd_current_music(void);
qvMusic *snd_last_paused_music(void);
// What the sound library needs of the event library: the music_events
// slots of the audio services table.
struct qvMusicEventHooks {
  // Whether the script has a "FillMusicBuffer" handler installed.
  int (*has_fill_handler)(qvVmState *L);
  // A "FillMusicBuffer" request for a custom stream: run the handler at
  // once (`at_once`), or queue it for the event pump. 0 or the handler's
  // error.
  int32_t (*fill_request)(qvVmState *L, qvObjectRef music, int64_t frames, int64_t total, int at_once);
  // Marks the queued "OnMusicEnd" events of a freed music handled.
  void (*mark_music_end)(qvVmState *L, qvObjectRef music);
};
// The slots in force.
const qvMusicEventHooks &snd_music_event_hooks(void);

// For the event pump: the first playing custom stream whose queue holds
// less than a second: 1 with its reference, the frames missing and the
// total queued since its start; 0 when none starves.
int snd_find_starving_music(qvObjectRef *out_ref, int64_t *out_missing, int64_t *out_total);
// Set by the event library while a "FillMusicBuffer" handler runs.
void snd_set_in_music_callback(int on);

// Called before an "OnMusicEnd" reaches the script: the music no longer
// counts as playing.
void snd_set_music_end_pending(qvObjectRef ref);
