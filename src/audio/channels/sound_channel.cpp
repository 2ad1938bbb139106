// The run-wide audio state and the channel table: allocation, starting,
// stopping, queries and reaping of sample channels, and the sample events.
#include "audio/channels/sound_channel.h"

#include "audio/audio_services.h"
#include "audio/channels/music.h"
#include "audio/files/sound_source.h"
#include "audio/output/audio_adapter.h"

#include <cstring>
#include <new>

#include "platform/os/os_worker_queue.h"
#include "platform/platform_services.h"
#include "quorvanta/error_codes.h"
#include "runtime/options/config.h"
#include "runtime/registry/registry.h"

namespace {

// One state for the whole run. Its channel table is shared with output and timer threads, hence
// the two mutexes and the atomic fields.
qvAudioState g_state;

// Defaults for the hook slots, which answer 0 until something else is put there.
int not_recording(void) { return 0; }
int32_t not_forbidden(void) { return 0; }

// The poll mode of a modal wait (no idle hooks).
constexpr int kWaitPollMode = 2;

// A modal wait's look at the window system: the event library's poll
// behind the platform's slot (none: the wait only sleeps). 0, or the code
// that stops the wait.
int32_t poll_platform_events(qvVmState *L) {
  const auto poll = os_services()->event_poll;
  if (poll == nullptr) return 0;
  int code = 0;
  if (poll(L, kWaitPollMode, &code) == 0) return 0;
  // A poll that asks to stop without giving a code counts as an abort by the user.
  return code != 0 ? code : ERR_USERABORT;
}

// Leaves the adapter, its handle and the two mutexes alone; snd_reset_state detaches the adapter
// itself.
void init_state_fields(qvAudioState &s) {
  s.no_sound = 0;
  s.force_sound = 0;
  s.unavailable = 0;
  s.output_open = 0;
  s.stored_tag3 = 0;
  s.onsampleloop = 0;
  s.onsampleend = 0;
  s.onmusicend = 0;
  s.onvideoend = 0;
  s.channel_count = SND_DEFAULT_CHANNELS;
  s.opened = 0;
  s.current_music = nullptr;
  s.last_paused_music = nullptr;
  s.in_music_callback = 0;
  s.channels = nullptr;
  std::strcpy(s.device, "default");
  s.display_recording = not_recording;
  s.poll_events = poll_platform_events;
  s.modal_forbidden = not_forbidden;
}

// Back to state 0 with nothing attached; the generation tells a late
// reader that the channel was cleared meanwhile.
void clear_channel(qvSoundChannel *c) {
  c->state.store(SND_CH_FREE, std::memory_order_release);
  c->sample = nullptr;
  c->source = nullptr;
  c->module = nullptr;
  c->previous_state = 0;
  c->owner = {0, nullptr};
  c->total_passes = 0;
  c->current_pass = 0;
  c->start_offset = 0;
  c->pass_duration = 0;
  c->write_position = 0;
  c->volume = 64;
  c->loop_pending = 0;
  c->start_time = {0, 0};
  c->all_written = 0;
  c->adapter_state = nullptr;
  c->adapter_stream = nullptr;
  c->end_time = {0, 0};
  c->music = nullptr;
  c->pcm = nullptr;
  c->buffer_frames = 0;
  c->all_written_time = {0, 0};
  c->module_copy = nullptr;
  c->module_ring = nullptr;
  c->module_advanced = 0;
  c->feeder = nullptr;
  c->video = nullptr;
  // Counted up rather than reset, so that a loop token made for the earlier use no longer matches
  // in snd_sound_loop_info.
  c->generation++;
  c->passes_announced = 0;
  c->loop_timers = 0;
  c->started = 0;
  c->rate = 0;
  c->frames_written = 0;
  c->stalled_since = {0, 0};
  c->stalled = 0;
  c->suspended = 0;
  c->next_resume = {0, 0};
}

// A channel in state 8 counts as free for every lookup.
bool plays(const qvSoundChannel &c, const qvSampleBuffer *buffer) {
  int32_t s = c.state.load(std::memory_order_acquire);
  // The null test matters because a music or video channel has no sample, and a null buffer would
  // otherwise match it.
  return s != SND_CH_FREE && s != SND_CH_FINISHED && c.sample == buffer && buffer != nullptr;
}

// Stops the back end of one channel and clears it. Channel lock held.
void stop_and_clear(qvSoundChannel *c) {
  // The fields that are set tell which back end serves the channel, and the first match decides. A
  // channel with none of them is only cleared. Clearing comes last, because the stop functions get
  // the channel with these fields still in place.
  if (c->adapter_state != nullptr || c->adapter_stream != nullptr)
    snd_adapter_free(c);
  else if (c->feeder != nullptr)
    snd_alsa_stop_stream(c);
  else if (c->module_copy != nullptr)
    snd_alsa_stop_module(c);
  else if (c->pcm != nullptr)
    snd_alsa_close_channel(c);
  clear_channel(c);
}

// The channel (state not 8) that plays this music's player.
qvSoundChannel *music_channel(int32_t kind, const void *player, int32_t index) {
  // An index of -1 searches all channels, another one accepts only that channel. The callers hold
  // the channel lock, so the result stays valid while they use it.
  if (!g_state.opened) return nullptr;
  for (int32_t i = 0; i < g_state.channel_count; i++) {
    qvSoundChannel *c = &g_state.channels[i];
    const int32_t state = c->state.load(std::memory_order_acquire);
    if (state == SND_CH_FREE || state == SND_CH_FINISHED || (index >= 0 && i != index)) continue;
    if (kind == SND_MUSIC_STREAM ? c->source == player : c->module == player) return c;
  }
  return nullptr;
}

// The seconds are widened before the multiplication, as a 32-bit product would overflow after
// little more than an hour.
int64_t us_of(const qvTimeVal &t) { return static_cast<int64_t>(t.seconds) * 1000000 + t.microseconds; }

qvTimeVal time_of_us(int64_t us) {
  return qvTimeVal{static_cast<uint32_t>(us / 1000000), static_cast<uint32_t>(us % 1000000)};
}

// Where a paused stream resumes, in 64-bit microseconds converted once: the
// time played since its start joins its start position; the passes played
// and the position within the pass follow from the pass duration (a stream
// without one, such as a custom stream, has no passes and plays on from
// where it stood).
void pause_bookkeeping(qvSoundSource *s, int32_t *out_pass, int64_t *out_position) {
  // Take a stream of 480000 frames at 48000 Hz, so 10000 ms a pass, paused 25 s after a start at
  // 0. start_ms becomes 25000, the pass is 25000 / 10000 + 1 = 3, the position is 5 s into it, and
  // the source is moved to frame 240000.
  qvTimeVal now;
  os_read_monotonic_clock(&now);
  const int64_t elapsed = us_of(now) - us_of(s->start_time);
  // A duration of 0 stands for a stream without passes and keeps the divisions below from dividing
  // by zero.
  const int64_t duration_ms = s->rate > 0 && s->play_length > 0 ? s->play_length * 1000 / s->rate : 0;
  s->start_ms += elapsed / 1000;
  *out_pass = duration_ms > 0 ? static_cast<int32_t>(s->start_ms / duration_ms + 1) : 0;
  int64_t position = elapsed + us_of(s->clock);
  if (duration_ms > 0) position %= duration_ms * 1000;
  const int64_t frame = position * s->rate / 1000000;
  snd_source_seek_keeping_clock(s, frame);
  // The clock keeps the position within the pass, to which the next pause adds its own elapsed
  // time. The zero start time marks the source as not running, which snd_stop_music_channel tests
  // before it calls here.
  s->clock = time_of_us(position);
  s->start_time = {0, 0};
  *out_position = frame;
}

// A finished channel falls under the default and reports as free, so snd_stop_channel has to test
// for that state itself.
int32_t type_of_state(int32_t state) {
  switch (state) {
    case SND_CH_PREPARED:
    case SND_CH_SAMPLE:
      return SND_TYPE_SAMPLE;
    case SND_CH_MODULE:
    case SND_CH_STREAM:
    case SND_CH_MUSIC_SETUP:
      return SND_TYPE_MUSIC;
    case SND_CH_VIDEO:
    case SND_CH_VIDEO_PREPARED:
      return SND_TYPE_VIDEO;
    default:
      return SND_TYPE_FREE;
  }
}

// Holds the channel lock for a scope. The same thread may take it twice, as when
// snd_play_sample_channel calls snd_alloc_channel, so the mutex has to be recursive.
struct ChannelLock {
  ChannelLock() { os_lock_mutex(g_state.channel_lock); }
  ~ChannelLock() { os_unlock_mutex(g_state.channel_lock); }
  ChannelLock(const ChannelLock &) = delete;
  ChannelLock &operator=(const ChannelLock &) = delete;
};

}  // namespace

qvAudioState &snd_state(void) { return g_state; }

void snd_clear_channel(qvSoundChannel *c) { clear_channel(c); }

// Posts the event that ends a channel's playback, provided the script's handler flag is set. The
// owner is copied from the channel, so this has to run before the channel is cleared.
void snd_post_end_event(qvSoundChannel *c, int32_t state) {
  const qvOsObjectRef owner{c->owner.id, c->owner.handle};
  if (state == SND_CH_STREAM) {
    if (g_state.onmusicend.load(std::memory_order_acquire)) os_post_event(OS_EVENT_MUSIC_END, owner, 0, 0, 0, 1);
    return;
  }
  // Loop events still due go out first, so that the script never gets one of them after the end
  // event.
  snd_announce_passes(c, c->current_pass.load());
  if (g_state.onsampleend.load(std::memory_order_acquire))
    os_post_event(OS_EVENT_SAMPLE_END, owner, c->pass_duration, c->current_pass.load(), c->start_offset, 1);
}

// Returns the state to its defaults and detaches the adapter, while both mutexes live on for the
// next use.
void snd_reset_state(void) {
  qvMutex *lock = g_state.channel_lock;
  qvMutex *alsa = g_state.alsa_mutex;
  init_state_fields(g_state);
  g_state.adapter = nullptr;
  g_state.adapter_handle = nullptr;
  g_state.channel_lock = lock;
  g_state.alsa_mutex = alsa;
}

const qvSoundVideoHooks &snd_video_hooks(void) { return snd_services()->video; }

// ---------------------------------------------------------------- driver

int32_t snd_init_driver(void) {
  // The lock doubles as the sign that the driver is set up, so a repeated call leaves the state as
  // it is.
  if (g_state.channel_lock == nullptr) {
    init_state_fields(g_state);
    g_state.channel_lock = os_new_mutex();
    g_state.alsa_mutex = os_new_mutex();
  }
  // If only one mutex could be made, snd_free_driver frees that one and skips the other.
  if (g_state.channel_lock == nullptr || g_state.alsa_mutex == nullptr) {
    snd_free_driver();
    return ERR_SEMAPHORE;
  }
  return 0;
}

void snd_free_driver(void) {
  // ALSA output is stopped before the mutexes go, since its stream thread uses them.
  snd_alsa_stop();
  if (g_state.channel_lock != nullptr) os_free_mutex(g_state.channel_lock);
  if (g_state.alsa_mutex != nullptr) os_free_mutex(g_state.alsa_mutex);
  // The null pointers allow a later snd_init_driver to start afresh, and make snd_sound_loop_info
  // answer 0 meanwhile.
  g_state.channel_lock = nullptr;
  g_state.alsa_mutex = nullptr;
}

int32_t snd_open_audio(qvVmState *L) {
  if (g_state.opened) return 0;
  int64_t count = g_state.channel_count;
  // An adapter announces its own count; NUMCHANNELS is for ALSA.
  if (g_state.adapter != nullptr) {
    count = static_cast<intptr_t>(g_state.adapter->w[QVPW_AUDIO_ADAPTER_CHANNELS]);
  } else if (const qvConfig *config = rt_get_config(L); config != nullptr) {
    // A configured count of 0 means not set and keeps the count already in the state.
    if (config->num_channels != 0) count = config->num_channels;
  }
  // Only the command line and the applet's options name the sample device.
  if (const qvRunOptions *run = rt_run_options(); run != nullptr && run->audio_device[0] != '\0') {
    std::strncpy(g_state.device, run->audio_device, sizeof g_state.device - 1);
    // strncpy writes no terminator when the name fills the space, so the last byte is set by hand
    // and a longer name is cut.
    g_state.device[sizeof g_state.device - 1] = '\0';
  }
  if (count < 0 || count > INT32_MAX) return ERR_OPENAUDIO;
  // A count of 0 is allowed: one entry is allocated but never counted, and a search for a free
  // channel then ends in ERR_NOCHANNEL.
  auto *table = new (std::nothrow) qvSoundChannel[count > 0 ? static_cast<size_t>(count) : 1]();
  if (table == nullptr) return ERR_MEM;
  for (int64_t i = 0; i < count; i++) clear_channel(&table[i]);
  // The back end starts before the table is published, so after a failure the table can simply be
  // deleted.
  if (int32_t error = g_state.adapter != nullptr ? snd_adapter_open() : snd_alsa_start()) {
    delete[] table;
    return error;
  }
  // The stream thread reads the table under the ALSA mutex.
  os_lock_mutex(g_state.alsa_mutex);
  // Count and table change together under the mutex, so that the stream thread cannot pair a new
  // count with an old table.
  g_state.channel_count = static_cast<int32_t>(count);
  g_state.channels = table;
  os_unlock_mutex(g_state.alsa_mutex);
  g_state.opened = 1;
  return 0;
}

void snd_close_audio(void) {
  if (!g_state.opened) return;
  {
    ChannelLock lock;
    // Every channel is stopped while its back end still runs and the table still exists; the back
    // end is closed next and the table deleted last.
    for (int32_t i = 0; i < g_state.channel_count; i++) stop_and_clear(&g_state.channels[i]);
  }
  if (g_state.adapter != nullptr)
    snd_adapter_close();
  else
    snd_alsa_stop();
  // A timer's token may be looked up on another thread meanwhile.
  ChannelLock lock;
  // The channel lock is taken before the ALSA mutex, as in snd_sample_channel_position. The
  // opposite order on another thread could deadlock.
  os_lock_mutex(g_state.alsa_mutex);
  delete[] g_state.channels;
  g_state.channels = nullptr;
  os_unlock_mutex(g_state.alsa_mutex);
  g_state.opened = 0;
}

// ---------------------------------------------------------------- channels

int32_t snd_alloc_channel(qvVmState *L, int32_t initial_state, qvObjectRef owner, int32_t *index,
                          qvSoundChannel **out) {
  // Finished channels are not free yet, and the search below accepts only free ones, so they are
  // cleared away first.
  snd_reap_finished_channels();
  // Only the main thread allocates, but a loop timer's token is checked
  // against the channel on the timer thread under a display adapter.
  ChannelLock lock;
  if (!g_state.opened) return ERR_OPENAUDIO;
  int32_t i = *index;
  if (i == -1) {
    for (i = 0; i < g_state.channel_count; i++)
      if (g_state.channels[i].state.load(std::memory_order_acquire) == SND_CH_FREE) break;
    if (i == g_state.channel_count) return ERR_NOCHANNEL;
  } else {
    if (i < 0 || i >= g_state.channel_count) return ERR_CHANNELRANGE;
    // An explicitly chosen channel is taken over: whatever plays there is stopped first, and its
    // error ends the allocation.
    if (g_state.channels[i].state.load(std::memory_order_acquire) != SND_CH_FREE) {
      if (int32_t error = snd_stop_channel(L, i)) return error;
    }
  }
  qvSoundChannel *c = &g_state.channels[i];
  clear_channel(c);
  // The owner is written before the state is stored with release order, so a thread that sees the
  // new state also sees the owner.
  c->owner = owner;
  c->state.store(initial_state, std::memory_order_release);
  *index = i;
  *out = c;
  return 0;
}

int32_t snd_play_sample_channel(qvVmState *L, qvSampleBuffer *buffer, qvObjectRef owner, int64_t frames, int32_t pitch,
                                int32_t volume, int32_t, int32_t time, int32_t times, int32_t index) {
  // Held from the allocation until the channel is filled in, so that no other holder of the lock
  // finds it half set.
  ChannelLock lock;
  qvSoundChannel *c = nullptr;
  if (int32_t error = snd_alloc_channel(L, SND_CH_PREPARED, owner, &index, &c)) return error;
  c->sample = buffer;
  c->volume = volume;
  c->current_pass = 1;
  c->loop_pending = 1;
  // Milliseconds of one pass: 22050 frames at 44100 Hz give 500. The calculation is done in double
  // and capped, as a long sample at a low pitch can exceed 32 bits.
  double duration = pitch > 0 ? static_cast<double>(frames) / pitch * 1000.0 : 0.0;
  c->pass_duration = duration >= 2147483647.0 ? 2147483647 : static_cast<int32_t>(duration);
  // A time of -1 plays `times` whole passes. Otherwise the time decides: 1200 ms over passes of
  // 500 ms gives 1200 / 500 + 1 = 3 passes, the last of them 200 ms long. start_offset holds the
  // length of that last pass.
  if (time == -1) {
    c->total_passes = times;
    c->start_offset = c->pass_duration;
  } else {
    // A pass shorter than a millisecond still divides by 1.
    int32_t divisor = c->pass_duration > 0 ? c->pass_duration : 1;
    c->total_passes = time / divisor + 1;
    c->start_offset = time % divisor;
  }
  os_read_monotonic_clock(&c->start_time);
  if (g_state.adapter != nullptr) {
    // The adapter may pull as soon as it has the channel.
    c->state.store(SND_CH_SAMPLE, std::memory_order_release);
    if (int32_t error = snd_adapter_alloc(c, buffer->format, pitch, volume)) {
      clear_channel(c);
      return error;
    }
    return 0;
  }
  // Under ALSA the channel stays prepared until snd_start_prepared_channels, so several samples
  // can be opened first and then started together.
  if (int32_t error = snd_alsa_open_sample(buffer, index, pitch)) {
    clear_channel(c);
    return error;
  }
  return 0;
}

void snd_start_prepared_channels(void) {
  bool any = false;
  for (int32_t i = 0; i < g_state.channel_count; i++) {
    int32_t expected = SND_CH_PREPARED;
    // The exchange changes only a channel that is still prepared, so one that was cleared in the
    // meantime is not revived. The stream thread is woken once for all of them.
    if (g_state.channels[i].state.compare_exchange_strong(expected, SND_CH_SAMPLE, std::memory_order_acq_rel))
      any = true;
  }
  if (any) snd_alsa_wake();
}

// The way back for channels that were opened but not started; those already playing are left
// alone.
void snd_drop_prepared_channels(void) {
  ChannelLock lock;
  for (int32_t i = 0; i < g_state.channel_count; i++)
    if (g_state.channels[i].state.load(std::memory_order_acquire) == SND_CH_PREPARED)
      stop_and_clear(&g_state.channels[i]);
}

void snd_stop_sample_channels(const qvSampleBuffer *buffer, int32_t index) {
  if (!g_state.opened) return;
  ChannelLock lock;
  if (index >= 0) {
    // With an index, the channel is stopped whatever it plays; the buffer matters only in the
    // search below.
    if (index < g_state.channel_count) stop_and_clear(&g_state.channels[index]);
    return;
  }
  for (int32_t i = 0; i < g_state.channel_count; i++) {
    qvSoundChannel &c = g_state.channels[i];
    // Finished channels are passed over and left to the reaper.
    if (c.state.load(std::memory_order_acquire) != SND_CH_FINISHED && c.sample == buffer && buffer != nullptr)
      stop_and_clear(&c);
  }
}

int32_t snd_play_music_channel(qvVmState *L, int32_t kind, void *player, qvObjectRef owner, int32_t times,
                               int32_t current_pass, int32_t volume, int32_t index, qvMusic *music) {
  ChannelLock lock;
  qvSoundChannel *c = nullptr;
  if (int32_t error = snd_alloc_channel(L, SND_CH_MUSIC_SETUP, owner, &index, &c)) return error;
  c->volume = volume;
  c->music = music;
  // An unknown kind reaches neither branch, keeps this error and has its channel cleared at the
  // end.
  int32_t error = ERR_WRONGUSAGE;
  if (kind == SND_MUSIC_STREAM) {
    c->total_passes = times;
    // A resumed stream goes on with the pass it was paused in; a value of 0 or less starts with
    // pass 1.
    c->current_pass = current_pass > 0 ? current_pass : 1;
    c->loop_pending = 1;
    auto *source = static_cast<qvSoundSource *>(player);
    error = g_state.adapter != nullptr ? snd_adapter_start_stream(c, source) : snd_alsa_open_stream(source, index);
  } else if (kind == SND_MUSIC_MODULE) {
    c->module = static_cast<qvModulePlayer *>(player);
    if (g_state.adapter != nullptr) {
      // Set before the adapter gets the channel, for the same reason as with samples: it may ask
      // for data at once.
      c->state.store(SND_CH_MODULE, std::memory_order_release);
      error = snd_adapter_alloc(c, SND_FMT_S16_STEREO, SND_MODULE_RATE, volume);
    } else {
      error = snd_alsa_open_module(index);
    }
  }
  if (error != 0) clear_channel(c);
  return error;
}

void snd_stop_music_channel(int32_t kind, void *player, bool pause, int32_t *out_pass, int64_t *out_position) {
  ChannelLock lock;
  qvSoundChannel *c = music_channel(kind, player, -1);
  // Without a channel the out values stay as the caller set them.
  if (c == nullptr) return;
  if (out_pass != nullptr) *out_pass = c->current_pass.load();
  // The output is stopped before the source is moved, since it could otherwise read while the
  // position changes. The pass is fetched earlier, because clearing resets it.
  stop_and_clear(c);
  if (kind != SND_MUSIC_STREAM) return;
  auto *s = static_cast<qvSoundSource *>(player);
  if (pause) {
    // A stream with no start time has nothing to add up, so the pass read from the channel stands
    // and no position is reported.
    if (s->start_time.seconds != 0 || s->start_time.microseconds != 0) {
      int32_t pass = 0;
      int64_t position = 0;
      pause_bookkeeping(s, &pass, &position);
      if (out_pass != nullptr) *out_pass = pass;
      if (out_position != nullptr) *out_position = position;
    }
    return;
  }
  // A full stop rewinds the source. For a custom stream the queue is also marked to be flushed.
  snd_source_seek(s, 0);
  if (s->kind == SND_KIND_CUSTOM) s->queue.flush_pending = 1;
}

void snd_set_music_channel_volume(int32_t kind, void *player, int32_t volume, int32_t index) {
  ChannelLock lock;
  qvSoundChannel *c = music_channel(kind, player, index);
  if (c == nullptr) return;
  // The stored volume is the one ALSA output works with; an adapter must be told as well. The two
  // -1 stand for panning and pitch, which do not change here.
  c->volume = volume;
  if (g_state.adapter != nullptr) snd_adapter_set_attributes(c, volume, -1, -1);
}

void snd_set_sample_channel_attrs(const qvSampleBuffer *buffer, int32_t pitch, int32_t volume, int32_t panning,
                                  int32_t index) {
  if (!g_state.opened) return;
  ChannelLock lock;
  // A negative index changes only the first channel that plays the buffer. Any other index is used
  // as it is, so the caller must keep it within the table.
  if (index < 0) {
    for (index = 0; index < g_state.channel_count; index++)
      if (plays(g_state.channels[index], buffer)) break;
    if (index == g_state.channel_count) return;
  }
  if (g_state.adapter != nullptr) {
    snd_adapter_set_attributes(&g_state.channels[index], volume, panning, pitch);
    return;
  }
  // Pitch and panning have no ALSA counterpart on a playing channel.
  if (volume >= 0) snd_alsa_set_volume(index, volume);
}

int snd_is_sample_playing(const qvSampleBuffer *buffer) {
  if (!g_state.opened) return 0;
  ChannelLock lock;
  for (int32_t i = 0; i < g_state.channel_count; i++)
    if (plays(g_state.channels[i], buffer)) return 1;
  return 0;
}

// Reports the first channel that plays the buffer, and leaves both out values untouched when there
// is none. The pass handed out is the number completed, so it is 0 during the first.
void snd_sample_channel_position(const qvSampleBuffer *buffer, int32_t *out_ms, int32_t *out_pass) {
  if (!g_state.opened) return;
  ChannelLock lock;
  for (int32_t i = 0; i < g_state.channel_count; i++) {
    qvSoundChannel &c = g_state.channels[i];
    if (!plays(c, buffer)) continue;
    qvTimeVal now;
    os_read_monotonic_clock(&now);
    // The start time has two fields, and the mutex keeps the stream thread from changing them
    // between the two reads.
    os_lock_mutex(g_state.alsa_mutex);
    qvTimeVal start = c.start_time;
    os_unlock_mutex(g_state.alsa_mutex);
    os_sub_time(&now, &start);
    *out_ms = static_cast<int32_t>(now.seconds * 1000u + now.microseconds / 1000u);
    *out_pass = c.current_pass.load() - 1;
    return;
  }
}

int32_t snd_query_channel(int32_t index, int32_t *out_type, qvObjectRef *out_owner, int *out_locked) {
  *out_type = SND_TYPE_FREE;
  // When out_locked is given, the lock is still held on return, even with ERR_CHANNELRANGE. The
  // caller can then act on the channel before it changes, and must call snd_unlock_channels
  // afterwards.
  if (out_locked != nullptr) {
    os_lock_mutex(g_state.channel_lock);
    *out_locked = 1;
  }
  if (!g_state.opened || index < 0 || index >= g_state.channel_count) return ERR_CHANNELRANGE;
  const qvSoundChannel &c = g_state.channels[index];
  *out_type = type_of_state(c.state.load(std::memory_order_acquire));
  if (out_owner != nullptr) *out_owner = c.owner;
  return 0;
}

void snd_unlock_channels(void) { os_unlock_mutex(g_state.channel_lock); }

void snd_reap_finished_channels(void) {
  if (g_state.adapter == nullptr) {
    snd_alsa_reap();
    return;
  }
  if (!g_state.opened) return;
  ChannelLock lock;
  snd_adapter_reap();
}

void snd_stop_all_channels(qvVmState *L) {
  if (!g_state.opened) return;
  {
    ChannelLock lock;
    // An error from one channel does not keep the others from being stopped.
    for (int32_t i = 0; i < g_state.channel_count; i++) snd_stop_channel(L, i);
  }
  snd_reap_finished_channels();
}

// Videos and musics are stopped through their owners, so that the object's own state follows. A
// sample, a finished channel or a music channel without an object is stopped directly.
int32_t snd_stop_channel(qvVmState *L, int32_t index) {
  int32_t type = SND_TYPE_FREE;
  qvObjectRef owner{};
  int locked = 0;
  int32_t error = snd_query_channel(index, &type, &owner, &locked);
  if (error == 0) {
    qvSoundChannel *c = &g_state.channels[index];
    if (type == SND_TYPE_VIDEO)
      snd_services()->video.stop_by_ref(L, owner);
    else if (type == SND_TYPE_MUSIC && c->music != nullptr)
      snd_music_stop(L, c->music, false);
    else if (type != SND_TYPE_FREE || g_state.channels[index].state.load() == SND_CH_FINISHED)
      stop_and_clear(&g_state.channels[index]);
  }
  // The query may fail on the range and still have taken the lock, so this depends on `locked` and
  // not on the error.
  if (locked) snd_unlock_channels();
  return error;
}

void snd_stop_all_playback(qvVmState *L) {
  snd_services()->video.stop_all(L);
  snd_stop_all_channels(L);
}

// Raises the counter one pass at a time, and whoever wins the exchange posts that event. Timer and
// stream threads may therefore race without a pass being posted twice. With 1 announced and `pass`
// 3, events 2 and 3 go out. The counter also moves when no loop handler is set.
void snd_announce_passes(qvSoundChannel *c, int32_t pass) {
  int32_t announced = c->passes_announced.load(std::memory_order_acquire);
  while (announced < pass) {
    if (c->passes_announced.compare_exchange_weak(announced, announced + 1, std::memory_order_acq_rel)) {
      announced++;
      if (g_state.onsampleloop.load(std::memory_order_acquire))
        os_post_event(OS_EVENT_SAMPLE_LOOP, qvOsObjectRef{c->owner.id, c->owner.handle}, c->pass_duration, announced, 0,
                      1);
    }
  }
}

// Packs three values into 64 bits: 16 for the channel, 16 for the generation and 32 for the pass.
// Channel 2, generation 5 and pass 3 give 0x0002000500000003. The unsigned casts keep a sign from
// spilling into the neighbouring fields.
uint64_t snd_loop_token(int32_t index, uint32_t generation, int32_t pass) {
  return (static_cast<uint64_t>(static_cast<uint16_t>(index)) << 48) |
         (static_cast<uint64_t>(static_cast<uint16_t>(generation)) << 32) | static_cast<uint32_t>(pass);
}

int snd_sound_loop_info(void *token, qvTimerRef *out_ref, int32_t *out_duration, int32_t *out_count) {
  // The pointer is only a carrier for the packed number and is never dereferenced.
  const auto value = reinterpret_cast<uintptr_t>(token);
  const auto index = static_cast<int32_t>(value >> 48);
  const auto generation = static_cast<uint16_t>(value >> 32);
  const auto pass = static_cast<int32_t>(static_cast<uint32_t>(value));
  if (g_state.channel_lock == nullptr) return 0;
  ChannelLock lock;
  if (g_state.channels == nullptr || index >= g_state.channel_count) return 0;
  qvSoundChannel *c = &g_state.channels[index];
  // Only the low 16 bits of the generation fit into the token, so only those are compared. A
  // difference means the channel was cleared after the timer was set.
  if (static_cast<uint16_t>(c->generation.load(std::memory_order_acquire)) != generation) return 0;
  const int32_t state = c->state.load(std::memory_order_acquire);
  // A finished channel still counts, because a timer for one of its passes may fire before it is
  // reaped.
  if (state != SND_CH_SAMPLE && state != SND_CH_FINISHED) return 0;
  if (!g_state.onsampleloop.load(std::memory_order_acquire)) return 0;
  // Passes before this one whose timers have not fired yet go out first,
  // so the events keep their order; the stream thread may have posted
  // them all already (its catch-up before the end event).
  snd_announce_passes(c, pass - 1);
  int32_t announced = c->passes_announced.load(std::memory_order_acquire);
  while (announced < pass) {
    // This pass is claimed here but not posted: the values go to the caller with a result of 1. If
    // another thread announced it first, the loop ends and the answer is 0.
    if (c->passes_announced.compare_exchange_weak(announced, pass, std::memory_order_acq_rel)) {
      *out_ref = qvTimerRef{c->owner.id, c->owner.handle};
      *out_duration = c->pass_duration;
      *out_count = pass;
      return 1;
    }
  }
  return 0;
}

// ---------------------------------------------------------------- output on demand

int32_t snd_ensure_output(qvVmState *L) {
  // Sound that is switched off is reported as SND_SILENT, which is not an error code, before any
  // device is opened.
  if (g_state.no_sound) return SND_SILENT;
  if (g_state.output_open) return 0;
  int32_t error = snd_open_audio(L);
  if (error != 0) {
    // Without force_sound a failed opening only makes the run silent. output_open stays 0, so the
    // next call tries again.
    g_state.unavailable = 1;
    return g_state.force_sound ? error : SND_SILENT;
  }
  g_state.unavailable = 0;
  g_state.output_open = 1;
  return 0;
}

int32_t snd_map_panning(int64_t value) {
  // Three special values stand for far left, far right and centre and are tested before the clamp,
  // which would turn them all into 0. Other values are limited to 0..255, so 300 becomes 255.
  if (value == -90000) return 0;
  if (value == -80000) return 255;
  if (value == -100000) return 128;
  return static_cast<int32_t>(value < 0 ? 0 : value > 255 ? 255 : value);
}
