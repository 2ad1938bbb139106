// The audio adapter path: registration, the five entry points, the fill
// callback and the server thread of music streams.
#include "audio/output/audio_adapter.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "audio/channels/music.h"
#include "audio/channels/video_sound.h"
#include "audio/files/sound_source.h"
#include "audio/module/module_player.h"
#include "platform/os/os_system.h"
#include "quorvanta/error_codes.h"
#include "runtime/applet/preload.h"

namespace {

intptr_t word(const void *p) { return reinterpret_cast<intptr_t>(p); }

void *entry(int word_index) { return reinterpret_cast<void *>(snd_state().adapter->w[word_index]); }

bool foreign(void) { return snd_state().adapter->w[QVPW_ABI] == QV_PLUGIN_ABI_FOREIGN; }

// The channel's format for the adapter and whether its 16-bit data must be
// swapped on the way.
bool needs_swap(int32_t format, uint32_t flags) {
  return (format == SND_FMT_S16_MONO || format == SND_FMT_S16_STEREO) && (flags & SND_FLAG_BIG_ENDIAN) != 0;
}

// Copies n frames, swapping 16-bit big-endian data into native order.
void hand_over(uint8_t *out, const uint8_t *in, int64_t frames, int32_t bytes_per_frame, bool swap) {
  const auto bytes = static_cast<size_t>(frames * bytes_per_frame);
  if (!swap) {
    std::memcpy(out, in, bytes);
    return;
  }
  for (size_t i = 0; i + 1 < bytes; i += 2) {
    const uint8_t high = in[i];
    out[i] = in[i + 1];
    out[i + 1] = high;
  }
}

// The time a second after now: adapter channels are reaped after it.
qvTimeVal second_from_now(void) {
  qvTimeVal t;
  os_read_monotonic_clock(&t);
  t.seconds += 1;
  return t;
}

void mark_all_written(qvSoundChannel *c) {
  c->end_time = second_from_now();
  c->all_written.store(1, std::memory_order_release);
}

// ---------------------------------------------------------------- fill

int32_t fill_sample(qvSoundChannel *c, uint8_t *out, int64_t wanted) {
  const qvSampleBuffer *b = c->sample;
  if (c->loop_pending) {
    // The first pass is announced as it begins, as on ALSA.
    qvTimeVal now;
    os_read_monotonic_clock(&now);
    os_lock_mutex(snd_state().alsa_mutex);
    c->start_time = now;
    os_unlock_mutex(snd_state().alsa_mutex);
    c->loop_pending = 0;
    snd_announce_passes(c, c->current_pass.load());
  }
  const bool swap = needs_swap(b->format, b->flags);
  int64_t delivered = 0;
  while (delivered < wanted) {
    int64_t n = b->length - c->write_position;
    if (n > wanted - delivered) n = wanted - delivered;
    if (n > 0) {
      hand_over(out + delivered * b->bytes_per_frame, b->data + c->write_position * b->bytes_per_frame, n,
                b->bytes_per_frame, swap);
      c->write_position += n;
      delivered += n;
    }
    if (c->write_position < b->length) break;
    const int32_t pass = c->current_pass.load();
    if ((c->total_passes != 0 && pass >= c->total_passes) || b->length <= 0) {
      snd_post_end_event(c, SND_CH_SAMPLE);
      mark_all_written(c);
      break;
    }
    c->write_position = 0;
    c->current_pass.store(pass + 1);
    snd_announce_passes(c, pass + 1);
  }
  return static_cast<int32_t>(delivered);
}

int32_t fill_module(qvSoundChannel *c, uint8_t *out, int64_t wanted) {
  // GetSongPosition and jumps reach the player under the same mutex.
  os_lock_mutex(snd_state().alsa_mutex);
  snd_module_render(c->module, reinterpret_cast<int16_t *>(out), wanted);
  os_unlock_mutex(snd_state().alsa_mutex);
  return static_cast<int32_t>(wanted);
}

void signal_server(qvAdapterStream *st) {
  os_lock_mutex(st->mutex);
  st->wake = 1;
  if (st->wake_condition != nullptr) os_signal_condition(st->wake_condition);
  os_unlock_mutex(st->mutex);
}

int32_t fill_stream(qvSoundChannel *c, uint8_t *out, int64_t wanted) {
  qvAdapterStream *st = c->adapter_stream;
  // Written only when it changes: the server reads the line it sits in.
  const int32_t cpu = os_current_cpu();
  if (st->puller_cpu.load(std::memory_order_relaxed) != cpu) st->puller_cpu.store(cpu, std::memory_order_relaxed);
  if (c->loop_pending) {
    os_read_monotonic_clock(&c->source->start_time);
    c->loop_pending = 0;
  }
  int64_t delivered = 0;
  while (delivered < wanted) {
    const int32_t h = st->current;
    // A half still being read is not played: the adapter gets what is ready.
    if (!st->ready[h].load(std::memory_order_acquire)) break;
    const int64_t frames = st->frames[h].load(std::memory_order_relaxed);
    int64_t n = frames - st->position;
    if (n > wanted - delivered) n = wanted - delivered;
    if (n > 0) {
      std::memcpy(out + delivered * st->bytes_per_frame,
                  st->buffer + (h * st->half_frames + st->position) * st->bytes_per_frame,
                  static_cast<size_t>(n * st->bytes_per_frame));
      st->position += n;
      delivered += n;
    }
    if (st->position < frames) break;
    if (st->last[h].load(std::memory_order_relaxed)) {
      snd_post_end_event(c, SND_CH_STREAM);
      mark_all_written(c);
      break;
    }
    st->ready[h].store(0, std::memory_order_seq_cst);
    st->current = 1 - h;
    st->position = 0;
    if (st->sleeping.load(std::memory_order_seq_cst)) signal_server(st);
  }
  return static_cast<int32_t>(delivered);
}

// ---------------------------------------------------------------- server

// Where the server reads the source before it hands the frames over: the
// third half of the buffer.
uint8_t *staging(qvAdapterStream *st) { return st->buffer + 2 * st->half_frames * st->bytes_per_frame; }

// Reads up to n frames of the stream's source into `out`, the frames read.
int64_t read_source(qvSoundSource *s, uint8_t *out, int64_t frames) {
  if (frames <= 0) return 0;
  int32_t end = 0;
  const int64_t got = snd_source_read(s, out, frames, &end);
  return got > 0 ? got : 0;
}

// The frames of this pass left in the source, or the half for a stream
// without a length (a custom stream ends at its end marker).
int64_t left_in_pass(const qvSoundSource *s, int64_t half) {
  if (s->play_length < 0) return half;
  const int64_t left = s->play_length - s->position / (s->granularity > 0 ? s->granularity : 1);
  return left < half ? (left > 0 ? left : 0) : half;
}

// Copies the frames read into the half the server fills next, on the
// processor the adapter last pulled on: a half written on another core
// reaches the puller several times slower than one in its own core's
// caches. Only this copy runs there, the slow reading of the source does
// not, so that a puller sharing the processor loses as little time as can
// be; the server's own set of processors comes back at once, so that it is
// never left pinned beside a real-time puller that keeps its processor to
// itself.
void hand_half_to_puller(qvAdapterStream *st, int32_t h, int64_t frames) {
  qvCpuSet own;
  const bool moved = os_thread_move_to_cpu(st->puller_cpu.load(std::memory_order_relaxed), &own) != 0;
  hand_over(st->buffer + h * st->half_frames * st->bytes_per_frame, staging(st), frames, st->bytes_per_frame,
            st->swap16 != 0);
  if (moved) os_thread_restore_cpus(&own);
}

// Reads the half the server fills next: a short read wraps to the source's
// start on an earlier pass and ends the stream on the last one (a last half
// of no frames plays one frame of silence).
void read_half(qvSoundChannel *c, qvAdapterStream *st) {
  qvSoundSource *s = c->source;
  const int32_t h = st->fill_next;
  uint8_t *half = staging(st);
  int64_t got = 0;
  bool last = false;
  if (s->play_length < 0) {
    // A custom stream has no passes: it ends at its end marker.
    int32_t end = 0;
    got = snd_source_read(s, half, st->half_frames, &end);
    if (got < 0) got = 0;
    last = end != 0;
  } else {
    got = read_source(s, half, left_in_pass(s, st->half_frames));
  }
  while (s->play_length >= 0 && got < st->half_frames && !last) {
    const int32_t pass = c->current_pass.load();
    if (c->total_passes != 0 && pass >= c->total_passes) {
      last = true;
    } else {
      snd_source_seek_keeping_clock(s, 0);
      c->current_pass.store(pass + 1);
      const int64_t more = read_source(s, half + got * st->bytes_per_frame, left_in_pass(s, st->half_frames - got));
      if (more == 0) last = true;  // an empty or failing source loops no more
      got += more;
    }
  }
  if (last && got == 0) {
    std::memset(half, 0, static_cast<size_t>(st->bytes_per_frame));
    got = 1;
  }
  hand_half_to_puller(st, h, got);
  st->frames[h].store(got, std::memory_order_relaxed);
  st->last[h].store(last ? 1 : 0, std::memory_order_relaxed);
  st->ready[h].store(1, std::memory_order_release);
  st->fill_next = 1 - h;
  if (last) st->finished = 1;
}

// A freed half for the server to read.
bool has_work(const qvAdapterStream *st) {
  return !st->finished && !st->ready[st->fill_next].load(std::memory_order_seq_cst);
}

// With the mutex held: waits until a half is freed or a quit comes; false
// when the wait fails. First it looks again every step for a while, unseen
// by the fill; then it sleeps, announced in `sleeping`, until the fill or
// the owner signals.
bool wait_for_work(qvAdapterStream *st, qvCondition *condition) {
  qvTimeVal end;
  os_get_monotonic_time(&end);
  const qvTimeVal poll{0, SND_ADAPTER_SERVER_POLL_MS * 1000};
  os_add_time(&end, &poll);
  for (;;) {
    if (st->wake || st->quit.load() || has_work(st)) return true;
    qvTimeVal step;
    os_get_monotonic_time(&step);
    if (os_compare_time(&step, &end) >= 0) break;
    const qvTimeVal wait{0, SND_ADAPTER_SERVER_POLL_STEP_US};
    os_add_time(&step, &wait);
    if (os_wait_condition_until(condition, st->mutex, &step) < 0) return false;
  }
  bool ok = true;
  st->sleeping.store(1, std::memory_order_seq_cst);
  while (ok && !st->wake && !st->quit.load() && !has_work(st)) ok = os_wait_condition(condition, st->mutex) == 0;
  st->sleeping.store(0, std::memory_order_seq_cst);
  return ok;
}

void *server_thread(void *argument) {
  qvThread *thread = os_thread_from_arg(argument);
  os_thread_attach(thread);
  auto *c = static_cast<qvSoundChannel *>(os_thread_user_data(thread));
  qvAdapterStream *st = c->adapter_stream;
  qvCondition *condition = os_new_condition();
  if (condition == nullptr) {
    os_thread_report_exit(thread, 1);
    return nullptr;
  }
  os_lock_mutex(st->mutex);
  st->wake_condition = condition;
  os_unlock_mutex(st->mutex);
  os_thread_report_ready(thread);
  // Half 1 is read once the channel is allocated.
  os_lock_mutex(st->mutex);
  while (!st->wake && !st->quit.load())
    if (os_wait_condition(condition, st->mutex) != 0) break;
  st->wake = 0;
  os_unlock_mutex(st->mutex);
  for (;;) {
    // Outside the mutex: the adapter's thread never waits on a read.
    while (!st->quit.load() && has_work(st)) read_half(c, st);
    os_lock_mutex(st->mutex);
    const bool waited = st->quit.load() || wait_for_work(st, condition);
    st->wake = 0;
    os_unlock_mutex(st->mutex);
    if (!waited || st->quit.load()) break;
  }
  os_thread_wait_stop(thread);
  os_lock_mutex(st->mutex);
  st->wake_condition = nullptr;
  os_unlock_mutex(st->mutex);
  os_free_condition(condition);
  return nullptr;
}

void free_stream(qvAdapterStream *st) {
  if (st == nullptr) return;
  if (st->mutex != nullptr) os_free_mutex(st->mutex);
  std::free(st->buffer);
  delete st;
}

void stop_server(qvAdapterStream *st) {
  if (st->thread == nullptr) return;
  os_lock_mutex(st->mutex);
  st->quit.store(1);
  st->wake = 1;
  if (st->wake_condition != nullptr) os_signal_condition(st->wake_condition);
  os_unlock_mutex(st->mutex);
  os_request_thread_quit(st->thread);
  os_stop_thread(st->thread);
  st->thread = nullptr;
}

void call_free_channel(void *channel) {
  void *fn = entry(QVPW_FreeAudioChannel);
  if (fn == nullptr || channel == nullptr) return;
  if (foreign())
    os_call_foreign_plugin_fn(fn, 2, word(snd_state().adapter_handle), word(channel));
  else
    reinterpret_cast<qvFreeAudioChannelFn>(fn)(snd_state().adapter_handle, channel);
}

}  // namespace

// ---------------------------------------------------------------- registration

int32_t snd_set_audio_adapter(qvPluginBase *record, uint32_t flags, const qvTagItem *tags) {
  if (record == nullptr || (record->w[QVPW_CAPABILITIES] & PLUGINCAPS_AUDIOADAPTER) == 0) return ERR_WRONGUSAGE;
  qvAudioState &s = snd_state();
  uintptr_t frames = SND_ADAPTER_BUFFER_FRAMES;
  uintptr_t channels = static_cast<uintptr_t>(s.channel_count);
  bool frames_given = false;
  // Every tag is checked before anything changes: a refused registration
  // leaves the adapter as it was.
  for (const qvTagItem *t = tags; t != nullptr && t->tag != 0; ++t) {
    const auto value = static_cast<intptr_t>(t->value);
    if (t->tag == 1) {
      if (value < 1 || value > static_cast<intptr_t>(SND_ADAPTER_MAX_BUFFER_FRAMES)) return ERR_WRONGUSAGE;
      frames = t->value;
      frames_given = true;
    } else if (t->tag == 2) {
      if (value < 1 || value > INT32_MAX) return ERR_WRONGUSAGE;
      channels = t->value;
    }
  }
  if ((flags & SND_ADAPTER_UPDATE_ONLY) != 0 && s.adapter == record) {
    if (frames_given) record->w[QVPW_AUDIO_ADAPTER_VALUE] = frames;
    return 0;
  }
  if (!rt_plugin_startup_open()) return ERR_SETADAPTER;
  if (s.adapter != nullptr && (s.adapter->w[QVPW_AUDIO_ADAPTER_FLAGS] & SND_ADAPTER_FIXED) != 0) return ERR_SETADAPTER;
  record->w[QVPW_AUDIO_ADAPTER_FLAGS] = flags;
  record->w[QVPW_AUDIO_ADAPTER_VALUE] = frames;
  record->w[QVPW_AUDIO_ADAPTER_CHANNELS] = channels;
  s.adapter = record;
  return 0;
}

qvPluginBase *snd_audio_adapter(void) { return snd_state().adapter; }

// ---------------------------------------------------------------- entry points

int32_t snd_adapter_open(void) {
  qvAudioState &s = snd_state();
  void *fn = entry(QVPW_OpenAudio);
  void *handle = nullptr;
  if (fn != nullptr) {
    handle = foreign() ? reinterpret_cast<void *>(os_call_foreign_plugin_fn(fn, 2, intptr_t{0}, intptr_t{0}))
                       : reinterpret_cast<qvOpenAudioFn>(fn)(0, 0);
  }
  s.adapter_handle = handle;
  return handle != nullptr ? 0 : ERR_OPENAUDIO;
}

void snd_adapter_close(void) {
  qvAudioState &s = snd_state();
  if (s.adapter == nullptr || s.adapter_handle == nullptr) return;
  if (void *fn = entry(QVPW_CloseAudio); fn != nullptr) {
    if (foreign())
      os_call_foreign_plugin_fn(fn, 1, word(s.adapter_handle));
    else
      reinterpret_cast<qvCloseAudioFn>(fn)(s.adapter_handle);
  }
  s.adapter_handle = nullptr;
}

int32_t snd_adapter_alloc(qvSoundChannel *c, int32_t format, int32_t rate, int32_t volume) {
  void *fn = entry(QVPW_AllocAudioChannel);
  void *handle = nullptr;
  if (fn != nullptr) {
    void *audio = snd_state().adapter_handle;
    handle = foreign()
                 ? reinterpret_cast<void *>(os_call_foreign_plugin_fn(
                       fn, 8, word(audio), intptr_t{format}, intptr_t{rate}, intptr_t{volume},
                       reinterpret_cast<intptr_t>(&snd_adapter_fill), intptr_t{0}, word(c), intptr_t{0}))
                 : reinterpret_cast<qvAllocAudioChannelFn>(fn)(audio, format, rate, volume, snd_adapter_fill, 0, c, 0);
  }
  c->adapter_state = handle;
  return handle != nullptr ? 0 : ERR_ALLOCCHANNEL;
}

void snd_adapter_free(qvSoundChannel *c) {
  // The adapter stops pulling before anything the fill reads goes.
  call_free_channel(c->adapter_state);
  c->adapter_state = nullptr;
  if (qvAdapterStream *st = c->adapter_stream; st != nullptr) {
    stop_server(st);
    free_stream(st);
    c->adapter_stream = nullptr;
  }
}

void snd_adapter_set_attributes(const qvSoundChannel *c, int32_t volume, int32_t panning, int32_t pitch) {
  if (c->adapter_state == nullptr || (volume == -1 && panning == -1 && pitch == -1)) return;
  qvTagItem tags[4];
  size_t n = 0;
  if (volume != -1) tags[n++] = {QV_AUDIO_ATTR_VOLUME, static_cast<uintptr_t>(volume)};
  if (panning != -1) tags[n++] = {QV_AUDIO_ATTR_PANNING, static_cast<uintptr_t>(panning)};
  if (pitch != -1) tags[n++] = {QV_AUDIO_ATTR_PITCH, static_cast<uintptr_t>(pitch)};
  tags[n] = {0, 0};
  void *fn = entry(QVPW_SetChannelAttributes);
  if (fn == nullptr) return;
  if (foreign())
    os_call_foreign_plugin_fn(fn, 3, word(snd_state().adapter_handle), word(c->adapter_state), word(tags));
  else
    reinterpret_cast<qvSetChannelAttributesFn>(fn)(snd_state().adapter_handle, c->adapter_state, tags);
}

// ---------------------------------------------------------------- streams

int32_t snd_adapter_start_stream(qvSoundChannel *c, qvSoundSource *source) {
  const int32_t granularity = source->granularity > 0 ? source->granularity : 1;
  source->start_ms = source->rate > 0 ? source->position * 1000 / source->rate : 0;
  auto *st = new (std::nothrow) qvAdapterStream();
  const int64_t half = source->rate / granularity;
  const size_t bytes = static_cast<size_t>(half > 0 ? half : 1) * static_cast<size_t>(source->bytes_per_frame) * 3;
  if (st != nullptr) st->buffer = static_cast<uint8_t *>(std::malloc(bytes));
  if (st == nullptr || st->buffer == nullptr || half <= 0) {
    free_stream(st);
    return ERR_MEM;
  }
  st->half_frames = half;
  st->bytes_per_frame = source->bytes_per_frame;
  st->swap16 = needs_swap(source->format, source->flags);
  c->source = source;
  c->adapter_stream = st;
  snd_source_seek_keeping_clock(source, source->position);
  // Nothing has pulled yet (no processor noted): the caller stays where it is.
  read_half(c, st);
  st->mutex = os_new_mutex();
  if (st->mutex == nullptr) {
    c->adapter_stream = nullptr;
    free_stream(st);
    return ERR_SEMAPHORE;
  }
  st->thread =
      os_start_thread("Quorvanta audio adapter server", server_thread, c, nullptr, 0, SND_ADAPTER_SERVER_PRIORITY);
  if (st->thread == nullptr) {
    c->adapter_stream = nullptr;
    free_stream(st);
    return ERR_THREAD;
  }
  c->rate = source->rate;
  c->state.store(SND_CH_STREAM, std::memory_order_release);
  if (int32_t error = snd_adapter_alloc(c, source->format, source->rate, c->volume.load())) {
    stop_server(st);
    c->adapter_stream = nullptr;
    free_stream(st);
    return error;
  }
  signal_server(st);
  return 0;
}

// ---------------------------------------------------------------- end

void snd_adapter_reap(void) {
  qvAudioState &s = snd_state();
  qvTimeVal now;
  os_read_monotonic_clock(&now);
  for (int32_t i = 0; i < s.channel_count; i++) {
    qvSoundChannel *c = &s.channels[i];
    if (!c->all_written.load(std::memory_order_acquire) || os_compare_time(&c->end_time, &now) >= 0) continue;
    const int32_t state = c->state.load(std::memory_order_acquire);
    qvMusic *music = state == SND_CH_STREAM ? c->music : nullptr;
    qvSoundSource *source = c->source;
    snd_adapter_free(c);
    snd_clear_channel(c);
    // A stream that ended is stopped: it plays from its start next time.
    if (music != nullptr) {
      snd_source_seek(source, 0);
      snd_music_channel_cleared(music);
    }
  }
}

// ---------------------------------------------------------------- fill callback

int32_t snd_adapter_fill(void *, void *, void *buffer, int32_t frames, void *user_data) {
  auto *c = static_cast<qvSoundChannel *>(user_data);
  if (buffer == nullptr || frames <= 0 || c == nullptr) return 0;
  // Once the last frame went out the channel waits to be reaped: pulling
  // on neither posts another end nor moves the reap.
  if (c->all_written.load(std::memory_order_acquire)) return 0;
  auto *out = static_cast<uint8_t *>(buffer);
  switch (c->state.load(std::memory_order_acquire)) {
    case SND_CH_SAMPLE:
      return fill_sample(c, out, frames);
    case SND_CH_MODULE:
      return fill_module(c, out, frames);
    case SND_CH_STREAM:
      return fill_stream(c, out, frames);
    case SND_CH_VIDEO:
      return c->video != nullptr ? snd_video_pull(c->video, out, frames) : 0;
    default:
      return 0;
  }
}
