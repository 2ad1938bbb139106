// The output channels: the run-wide audio state, the channel table with its
// states, the ALSA back end that serves it (one stream thread for every
// channel) and the sample-end and sample-loop events that channels post to
// the main thread.
//
// The main thread allocates, starts, stops and queries channels; the stream
// thread writes the PCM of channels in states 2 to 5 and ends them (state
// 8). Lock order: channel lock, then the ALSA mutex; the stream thread never
// takes the channel lock.
#pragma once

#include <alsa/asoundlib.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "audio/channels/sample_buffer.h"
#include "platform/os/os_thread.h"
#include "platform/os/os_time.h"
#include "runtime/commands.h"

struct qvVmState;
struct qvModulePlayer;
struct qvMusic;
struct qvVideoAudioBuffer;
struct qvSoundSource;
struct qvAdapterStream;
struct qvPluginBase;

// Channel states.
enum : int32_t {
  SND_CH_FREE = 0,
  SND_CH_PREPARED = 1,     // a sample, waiting for the command's switch
  SND_CH_SAMPLE = 2,       // a sample playing
  SND_CH_MODULE = 3,       // a module playing
  SND_CH_STREAM = 4,       // a music stream playing
  SND_CH_VIDEO = 5,        // video sound playing
  SND_CH_MUSIC_SETUP = 6,  // music allocated, being set up
  SND_CH_VIDEO_PREPARED = 7,
  SND_CH_FINISHED = 8,  // ended by the stream thread, waiting to be reaped
};

// Types snd_query_channel answers.
enum : int32_t {
  SND_TYPE_SAMPLE = 2,
  SND_TYPE_MUSIC = 33,
  SND_TYPE_VIDEO = 50,
  SND_TYPE_FREE = 7,
};

constexpr int32_t SND_DEFAULT_CHANNELS = 8;
constexpr size_t SND_WORK_BUFFER_BYTES = 384000;
constexpr int64_t SND_MAX_WRITE_FRAMES = 96000;
constexpr int64_t SND_MODULE_RING_FRAMES = 48000;  // 192,000 bytes of 16-bit stereo

// Every libasound entry the output uses, typed; filled from the platform's
// binding, so tests can wrap an entry.
struct qvAlsaCalls {
  decltype(&::snd_pcm_open) pcm_open;
  decltype(&::snd_pcm_close) pcm_close;
  decltype(&::snd_pcm_prepare) pcm_prepare;
  decltype(&::snd_pcm_writei) pcm_writei;
  decltype(&::snd_pcm_drop) pcm_drop;
  decltype(&::snd_pcm_hw_params) hw_params;
  decltype(&::snd_pcm_hw_params_any) hw_params_any;
  decltype(&::snd_pcm_hw_params_malloc) hw_params_malloc;
  decltype(&::snd_pcm_hw_params_free) hw_params_free;
  decltype(&::snd_pcm_hw_params_set_access) hw_params_set_access;
  decltype(&::snd_pcm_hw_params_set_format) hw_params_set_format;
  decltype(&::snd_pcm_hw_params_set_rate_near) hw_params_set_rate_near;
  decltype(&::snd_pcm_hw_params_set_channels) hw_params_set_channels;
  decltype(&::snd_pcm_hw_params_set_buffer_time_near) hw_params_set_buffer_time_near;
  decltype(&::snd_pcm_hw_params_get_buffer_size) hw_params_get_buffer_size;
  decltype(&::snd_pcm_avail) pcm_avail;  // optional
  decltype(&::snd_pcm_resume) pcm_resume;
  decltype(&::snd_lib_error_set_handler) lib_error_set_handler;   // optional
  decltype(&::snd_config_update_free_global) config_free_global;  // optional
};

// The feeder of a music stream playing through ALSA: a thread that refills
// the half of the stream buffer just played while the other half plays.
// The thread holds its mutex only to take and clear its flags and reads
// the source outside it, so waking it never waits on a slow read. A half is
// written only once the feeder marked it ready: a read slower than a half
// plays makes the device run dry, never play old data.
struct qvStreamFeeder {
  qvMutex *mutex;
  qvCondition *wake_condition;
  int32_t wake;  // under the mutex
  int32_t quit;  // under the mutex
  qvThreadHandle thread;
  int32_t started;
  uint8_t *buffer;  // two halves of half_frames frames
  int64_t half_frames;
  int32_t bytes_per_frame;
  int32_t fill_next;               // the half the feeder fills next (feeder only)
  int32_t current;                 // the half being written (stream thread only)
  int64_t current_frames;          // frames in it (stream thread only)
  std::atomic<int64_t> frames[2];  // frames the feeder left in each half
  std::atomic<int32_t> ready[2];   // filled and not taken yet
  std::atomic<int32_t> end_state;  // 0 more to come, 1 last half queued, 2 last half playing
  int32_t whole_rest_fits;
};

// One output channel. Fields the stream thread reads are set before the
// state enters 2 to 5 (stored with release).
struct qvSoundChannel {
  qvSampleBuffer *sample;             // 1
  qvSoundSource *source;              // 2 of a music stream
  qvModulePlayer *module;             // 3
  std::atomic<int32_t> state;         // 4
  int32_t previous_state;             // 5
  qvObjectRef owner;                  // 6
  int32_t total_passes;               // 7 (0: endless)
  std::atomic<int32_t> current_pass;  // 8
  int32_t start_offset;               // 9 ms
  int32_t pass_duration;              // 10 ms
  int64_t write_position;             // 11 frames
  std::atomic<int32_t> volume;        // 12
  int32_t loop_pending;               // 13
  qvTimeVal start_time;               // 14 first successful write, moved on by recoveries
  std::atomic<int32_t> all_written;   // 15 (set with release after end_time)
  void *adapter_state;                // 16 the adapter's channel handle
  qvAdapterStream *adapter_stream;    // 16 a music stream's halves on an adapter
  qvTimeVal end_time;                 // 17
  qvMusic *music;                     // 18
  snd_pcm_t *pcm;                     // 19 ALSA state
  int64_t buffer_frames;              // 19 device buffer size
  qvTimeVal all_written_time;         // 19
  qvModulePlayer *module_copy;        // 19 the heard copy of a module channel
  int16_t *module_ring;               // 19 one second rendered ahead
  int64_t module_advanced;            // 19 frames the music's own player moved on
  qvStreamFeeder *feeder;             // 20
  qvVideoAudioBuffer *video;          // 21 the video sound's buffer (state 5)
  // Run-time bookkeeping of this back end.
  std::atomic<uint32_t> generation;       // raised at every clear
  std::atomic<int32_t> passes_announced;  // loop events posted (pass numbers)
  int32_t loop_timers;                    // loop events of later passes come from timers
  int32_t started;                        // start_time is valid
  int32_t rate;                           // frames per second on the device
  int64_t frames_written;                 // since the start, for the write cap
  qvTimeVal stalled_since;                // failed write waiting for recovery
  int32_t stalled;
  int32_t suspended;  // a resume is pending
  qvTimeVal next_resume;
};

// The run-wide audio state.
struct qvAudioState {
  int32_t no_sound;
  int32_t force_sound;
  int32_t unavailable;
  int32_t output_open;  // the library's output-open flag
  int32_t stored_tag3;  // attribute 3, which nothing reads
  std::atomic<int32_t> onsampleloop;
  std::atomic<int32_t> onsampleend;
  std::atomic<int32_t> onmusicend;
  std::atomic<int32_t> onvideoend;
  int32_t channel_count;
  int32_t opened;              // snd_open_audio's flag
  qvMusic *current_music;      // started last, while it plays
  qvMusic *last_paused_music;  // what ResumeMusic without argument resumes
  int32_t in_music_callback;   // a "FillMusicBuffer" handler runs
  qvSoundChannel *channels;
  qvMutex *channel_lock;
  qvMutex *alsa_mutex;
  char device[256];  // the sample device
  // Whether the display is being recorded into a video file: PlaySample
  // then leaves its samples prepared. Nothing sets it in this system.
  int (*display_recording)(void);
  // One pass of the event pump for modal waits (0 or the code that stops
  // the wait); NULL: the wait only sleeps.
  int32_t (*poll_events)(qvVmState *L);
  // Set by a plugin that forbids modal waits.
  int32_t (*modal_forbidden)(void);
  // The active audio adapter (NULL: ALSA) and what its OpenAudio answered.
  qvPluginBase *adapter;
  void *adapter_handle;
};

// The video hooks: what the sound commands ask of videos (the video slots
// of the audio services table).
struct qvSoundVideoHooks {
  void (*stop_all)(qvVmState *L);
  void (*stop_by_ref)(qvVmState *L, qvObjectRef ref);
  void (*set_volume)(qvVmState *L, qvObjectRef ref, int32_t volume, int32_t channel);
};

qvAudioState &snd_state(void);
// Back to the defaults (the output must be closed). For tests.
void snd_reset_state(void);
qvAlsaCalls &snd_alsa_calls(void);
const qvSoundVideoHooks &snd_video_hooks(void);

// ---------------------------------------------------------------- driver

int32_t snd_init_driver(void);
void snd_free_driver(void);
int32_t snd_open_audio(qvVmState *L);
void snd_close_audio(void);

// ---------------------------------------------------------------- channels

int32_t snd_alloc_channel(qvVmState *L, int32_t initial_state, qvObjectRef owner, int32_t *index, qvSoundChannel **out);
int32_t snd_play_sample_channel(qvVmState *L, qvSampleBuffer *buffer, qvObjectRef owner, int64_t frames, int32_t pitch,
                                int32_t volume, int32_t panning, int32_t time, int32_t times, int32_t index);
// Switches every prepared channel to playing (the end of PlaySample).
void snd_start_prepared_channels(void);
// Clears channels still prepared (a failed PlaySample leaves nothing).
void snd_drop_prepared_channels(void);
void snd_stop_sample_channels(const qvSampleBuffer *buffer, int32_t index);
// Starts music of a kind (1 stream: `player` a qvSoundSource; 2 module: a
// qvModulePlayer) on channel `index` (-1: the first free one).
int32_t snd_play_music_channel(qvVmState *L, int32_t kind, void *player, qvObjectRef owner, int32_t times,
                               int32_t current_pass, int32_t volume, int32_t index, qvMusic *music);
// Stops or pauses the channel playing this music. A pause reports the
// pass it had reached and the frame position to resume from.
void snd_stop_music_channel(int32_t kind, void *player, bool pause, int32_t *out_pass, int64_t *out_position);
void snd_set_music_channel_volume(int32_t kind, void *player, int32_t volume, int32_t index);
void snd_set_sample_channel_attrs(const qvSampleBuffer *buffer, int32_t pitch, int32_t volume, int32_t panning,
                                  int32_t index);
int snd_is_sample_playing(const qvSampleBuffer *buffer);
void snd_sample_channel_position(const qvSampleBuffer *buffer, int32_t *out_ms, int32_t *out_pass);
// Type and owner of a channel; with `out_locked` it returns holding the
// channel lock (also on error), which the caller releases.
int32_t snd_query_channel(int32_t index, int32_t *out_type, qvObjectRef *out_owner, int *out_locked);
void snd_unlock_channels(void);
void snd_reap_finished_channels(void);
void snd_stop_all_channels(qvVmState *L);
// Stops whatever channel `index` plays (1576 out of range).
int32_t snd_stop_channel(qvVmState *L, int32_t index);
// The stop-everything step of shutdown: videos, then channels.
void snd_stop_all_playback(qvVmState *L);
// Back to state 0 with nothing attached.
void snd_clear_channel(qvSoundChannel *channel);
// The end event of a channel that played in `state`: a music end for a
// stream, else the sample's passes not announced yet and its end.
void snd_post_end_event(qvSoundChannel *channel, int32_t state);
// Posts the loop events of passes begun and not announced, up to `pass`.
void snd_announce_passes(qvSoundChannel *channel, int32_t pass);

// The value a loop timer carries: the channel's index, its generation and
// the pass that begins, never the record's address, so a timer that fires
// after the channel was stopped or reused announces nothing.
uint64_t snd_loop_token(int32_t index, uint32_t generation, int32_t pass);
// The X11 driver's sound_loop_info: what the loop event of a timer's token
// says (owner, pass duration, the token's pass): 1, or 0 to post nothing
// (the channel is gone, reused, no longer playing, or the pass announced).
// Runs where the wake-up pipe is read, the main thread or, under a display
// adapter, the timer thread, so it reads the channel under the channel lock.
int snd_sound_loop_info(void *token, qvTimerRef *out_ref, int32_t *out_duration, int32_t *out_count);

// ---------------------------------------------------------------- ALSA

int32_t snd_alsa_start(void);
void snd_alsa_stop(void);
// Device buffers of about 100 ms keep the latency of samples, streams and
// volume changes low. A module channel is rendered a second ahead whatever
// its device buffer, so it asks for a longer one and is served less often.
constexpr uint32_t SND_DEVICE_BUFFER_US = 100000;
constexpr uint32_t SND_MODULE_BUFFER_US = 500000;
int32_t snd_alsa_set_hw_params(snd_pcm_t *pcm, const qvSampleBuffer *format, int32_t rate, uint32_t buffer_us,
                               int64_t *out_buffer_frames);
int32_t snd_alsa_open_sample(const qvSampleBuffer *buffer, int32_t index, int32_t pitch);
// Opens a stream channel on "default" and starts its feeder when the rest
// does not fit into one half: the channel enters state 4.
int32_t snd_alsa_open_stream(qvSoundSource *source, int32_t index);
// Opens a module channel on "default" at 48,000 Hz with a heard copy of
// the channel's module player and its ring rendered one second ahead: the
// channel enters state 3.
int32_t snd_alsa_open_module(int32_t index);
// Closes a module channel and frees its copy and ring. Channel lock held.
void snd_alsa_stop_module(qvSoundChannel *channel);
// Moves the music's own player of a module channel on by the frames heard
// since the channel's start (a pending jump applies even when none are
// due), so that its positions follow the sound between the stream
// thread's cycles. ALSA mutex held.
void snd_alsa_module_in_step(qvSoundChannel *channel, const qvTimeVal &now);
// What a module channel's player reports (1 the pattern row playing, 2 the
// song position; -1 when no channel plays it), or with what 0 a jump to
// song position `value` for the player and the heard copy.
int32_t snd_module_control(qvModulePlayer *player, int32_t what, int32_t value);
// Ends a stream channel's feeder and frees its buffer (the PCM is closed
// first). Main thread, channel lock held.
void snd_alsa_stop_stream(qvSoundChannel *channel);
void snd_alsa_close_channel(qvSoundChannel *channel);
// Lets libasound's global configuration go when no channel holds a PCM:
// called where an open gives up and when the output stops. The next open
// reads the configuration again.
void snd_alsa_release_config(void);
void snd_alsa_set_volume(int32_t index, int32_t volume);
void snd_alsa_reap(void);
// Wakes the stream thread after a channel entered a playing state.
void snd_alsa_wake(void);
// The write with volume: what snd_pcm_writei answers.
snd_pcm_sframes_t snd_alsa_write(snd_pcm_t *pcm, const void *data, int64_t frames, int32_t volume, int32_t format,
                                 uint32_t flags, void *work);
// The conversion alone: n frames into `work`.
void snd_alsa_scale(const void *data, int64_t frames, int32_t volume, int32_t format, uint32_t flags, void *work);
// Whether the stream thread runs.
int snd_alsa_running(void);

// ---------------------------------------------------------------- output on demand

// Opens the output when the library has not: 0 when it is open; the open
// error when force-sound is set; otherwise SND_SILENT (the command returns
// no results), as it is with no-sound set.
constexpr int32_t SND_SILENT = -1;
int32_t snd_ensure_output(qvVmState *L);
// The panning of a script value: -90000 0, -80000 255, -100000 128, others
// clamped to 0..255.
int32_t snd_map_panning(int64_t value);
