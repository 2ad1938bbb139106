// The music list, opening music sources, the music facts the commands and
// attributes report, and starting, pausing and stopping music on channels.
#include "audio/channels/music.h"

#include <cstdlib>
#include <cstring>

#include "audio/audio_services.h"
#include "audio/channels/sample.h"
#include "audio/channels/sound_channel.h"
#include "audio/files/sound_source.h"
#include "audio/module/module_player.h"
#include "platform/os/os_thread.h"
#include "platform/os/os_time.h"
#include "quorvanta/error_codes.h"
#include "runtime/vfs/vfs_util.h"

namespace {

qvObjectRef ref_of(const qvMusic *music) { return qvObjectRef{music->header.id, music->header.handle}; }

// Null for any music that is not a custom stream; only for those is the player known here to be a
// qvSoundSource.
qvSoundSource *custom_source(const qvMusic *music) {
  return music->custom ? static_cast<qvSoundSource *>(music->player) : nullptr;
}

// Declared ahead because keep_alive needs it, while the list it searches can only be defined after
// free_music_record.
bool other_custom_playing(const qvMusic *except);

// The event loop keeps turning every 20 ms while a custom stream plays, so
// its refill requests go out on time.
void keep_alive(qvVmState *L, const qvMusic *music, bool playing) {
  // The interval is shared by all custom streams: the first to start requests it and the last to
  // stop releases it. With A playing, starting B requests nothing, and stopping A then leaves the
  // interval in place for B.
  if (!music->custom || other_custom_playing(music)) return;
  if (playing)
    os_request_poll_interval(L, 0);
  else
    os_release_poll_interval(L, 0);
}

// The list's way of destroying a record. The music is stopped first, while its player still
// exists, and the shared pointers are cleared so that none outlives the record.
int32_t free_music_record(qvVmState *L, qvMusic *music) {
  if (music->state != SND_MUSIC_STOPPED) snd_music_stop(L, music, false);
  snd_services()->music_events.mark_music_end(L, ref_of(music));
  qvAudioState &s = snd_state();
  if (s.current_music == music) s.current_music = nullptr;
  if (s.last_paused_music == music) s.last_paused_music = nullptr;
  snd_free_music_player(music->kind, music->player, music->module_data);
  std::free(music->file);
  std::free(music);
  return 0;
}

qvObjectListOf<qvMusic, free_music_record> g_musics;

bool other_custom_playing(const qvMusic *except) {
  for (qvMusic &m : g_musics)
    if (&m != except && m.custom && m.state == SND_MUSIC_PLAYING) return true;
  return false;
}

// A start time of all zeros means the stream's clock is not running.
bool started(const qvTimeVal &t) { return t.seconds != 0 || t.microseconds != 0; }

// Parts of a millisecond are dropped: 2 seconds and 345678 microseconds give 2345.
int64_t ms_of(const qvTimeVal &t) { return static_cast<int64_t>(t.seconds) * 1000 + t.microseconds / 1000; }

// A stream's position in milliseconds: the position clock, and while it
// plays the time since its first write, within the pass.
int64_t stream_position_ms(const qvSoundSource *s) {
  // Start time and clock are copied under one lock, so that they belong to the same moment.
  // Without a mutex they are read directly.
  qvMutex *alsa = snd_state().alsa_mutex;
  if (alsa != nullptr) os_lock_mutex(alsa);  // the stream thread sets the start time
  const qvTimeVal start = s->start_time;
  const qvTimeVal clock = s->clock;
  if (alsa != nullptr) os_unlock_mutex(alsa);
  // Not running: the clock alone holds the position reached.
  if (!started(start)) return ms_of(clock);
  qvTimeVal now;
  os_read_monotonic_clock(&now);
  int64_t position = ms_of(now) - ms_of(start) + ms_of(clock);
  // 441000 frames at a rate of 44100 last 10000 ms, so a running total of 12500 ms is reported as
  // 2500. With an unknown length the total is returned unwrapped.
  const int64_t duration = s->rate > 0 && s->play_length > 0 ? s->play_length * 1000 / s->rate : 0;
  return duration > 0 ? position % duration : position;
}

}  // namespace

qvMusic **snd_music_list(void) { return g_musics.head(); }

int32_t snd_get_music(qvObjectRef ref, qvMusic **out) { return g_musics.get(ref, ERR_FINDMUSIC, out); }

int32_t snd_free_music(qvVmState *L, qvObjectRef ref) {
  qvMusic *music;
  if (int32_t error = snd_get_music(ref, &music)) return error;
  // The handler feeding a playing custom stream cannot free it.
  if (snd_state().in_music_callback && music->custom && music->state == SND_MUSIC_PLAYING) return ERR_NOCALLBACK;
  return g_musics.free(L, music);
}

void snd_free_musics(qvVmState *L) { g_musics.free_all(L); }

void snd_replace_music_id(qvVmState *L, int32_t id, bool automatic) {
  if (!automatic) g_musics.replace_id(L, id);
}

// Opens a file either as a stream, where the source itself becomes the player, or as a module,
// which is read into memory whole. On success the caller owns the player and the module data and
// releases them with snd_free_music_player.
int32_t snd_open_music_source(const char *file, const char *loaders, const char *adapters, int32_t subsong,
                              int32_t *out_kind, void **out_player, uint8_t **out_module_data, int32_t *out_seekable,
                              int32_t *out_subsongs, uintptr_t *out_loader) {
  qvSoundSource *source = nullptr;
  if (int32_t error = snd_open_source(file, loaders, adapters, subsong, &source, out_loader)) return error;
  *out_module_data = nullptr;
  if (source->kind != SND_KIND_MODULE) {
    // A plugin stream of another width would play silence and end at once.
    if (source->format == SND_FMT_UNSUPPORTED) {
      snd_close_source(source);
      return ERR_8OR16BITONLY;
    }
    *out_kind = SND_MUSIC_STREAM;
    *out_player = source;
    *out_seekable = source->seekable;
    *out_subsongs = source->subsongs > 0 ? source->subsongs : 1;
    return 0;
  }
  uint8_t *data = nullptr;
  size_t length = 0;
  int32_t error = vfs_read_whole_file(nullptr, nullptr, source->handle.file, &data, &length, 0, 0);
  // Closed before the error is looked at, so both outcomes release it; the module plays from
  // memory and no longer needs the file.
  snd_close_source(source);
  if (error != 0) return error;
  // Called twice: with a null player it only reports the bytes needed, then it sets up the zeroed
  // block of that size. A size of 0 or less means the data is not a module.
  const int64_t size = snd_module_init(nullptr, data, static_cast<int64_t>(length), SND_MODULE_RATE);
  auto *player = size > 0 ? static_cast<qvModulePlayer *>(std::calloc(1, static_cast<size_t>(size))) : nullptr;
  if (player == nullptr || !snd_module_init(player, data, static_cast<int64_t>(length), SND_MODULE_RATE)) {
    std::free(player);
    os_free(data);
    // A positive size means the data was recognised, so a failure after that point is reported as
    // ERR_MEM.
    return size > 0 ? ERR_MEM : ERR_NOTPROTRACKER;
  }
  *out_kind = SND_MUSIC_MODULE;
  *out_player = player;
  *out_module_data = data;
  *out_seekable = 0;
  *out_subsongs = 1;
  return 0;
}

// A stream is released by closing its source. A module consists of two blocks from different
// allocators, so each needs its own free function.
void snd_free_music_player(int32_t kind, void *player, uint8_t *module_data) {
  if (kind == SND_MUSIC_STREAM) {
    snd_close_source(static_cast<qvSoundSource *>(player));
    return;
  }
  std::free(player);
  os_free(module_data);
}

// Takes ownership of player and module_data even on failure, when it frees them itself; the caller
// must not free them again. The file name and adapters are copied.
int32_t snd_append_music(int32_t id, bool automatic, const char *file, const char *adapters, int32_t kind, void *player,
                         uint8_t *module_data, int32_t seekable, int32_t subsongs, uintptr_t loader, qvMusic **out) {
  auto *music = static_cast<qvMusic *>(std::calloc(1, sizeof(qvMusic)));
  char *name = file != nullptr ? strdup(file) : nullptr;
  // Either allocation may have failed alone; freeing a null pointer does nothing, so one path
  // serves both.
  if (music == nullptr || (file != nullptr && name == nullptr)) {
    std::free(music);
    std::free(name);
    snd_free_music_player(kind, player, module_data);
    return ERR_MEM;
  }
  rt_list_init(&music->header, SND_OBJECT_MUSIC, id, automatic);
  music->file = name;
  music->player = player;
  music->kind = kind;
  music->volume = 64;
  music->passes = 1;
  music->current_pass = 1;
  music->seekable = seekable;
  music->subsongs = subsongs;
  music->current_subsong = 1;
  music->loader = loader;
  music->module_data = module_data;
  // A name too long for the field is cut but still terminated. Without adapters the field stays
  // empty from calloc.
  if (adapters != nullptr) std::snprintf(music->adapters, sizeof music->adapters, "%s", adapters);
  // The timer stands still until snd_music_start resumes it.
  os_stopwatch_pause(&music->timer, true);
  g_musics.append(music);
  *out = music;
  return 0;
}

// Numbers are the return value, with -1 for a fact that is unknown or does not apply. Names go
// through *text with a return of 0, and *text is left alone in the other cases.
int64_t snd_music_info(int32_t what, int32_t kind, void *player, const char **text) {
  if (kind == SND_MUSIC_MODULE) {
    switch (what) {
      case SND_INFO_FORMAT:
        return SND_FMT_S16_STEREO;
      case SND_INFO_RATE:
        return SND_MODULE_RATE;
      case SND_INFO_FORMAT_NAME:
        *text = "Protracker";
        return 0;
      // Duration, position and bitrate end up here: they are not reported for modules.
      default:
        return -1;
    }
  }
  const auto *s = static_cast<const qvSoundSource *>(player);
  switch (what) {
    case SND_INFO_DURATION: {
      // An unknown rate or length gives 0 here and therefore -1 to the caller.
      const int64_t ms = s->rate > 0 && s->play_length > 0 ? s->play_length * 1000 / s->rate : 0;
      return ms > 0 ? ms : -1;
    }
    case SND_INFO_POSITION:
      return stream_position_ms(s);
    case SND_INFO_FORMAT_NAME:
      *text = snd_source_name(s);
      return 0;
    case SND_INFO_FORMAT:
      return s->format;
    case SND_INFO_RATE:
      return s->rate;
    case SND_INFO_BITRATE:
      // The source's own figure comes first; otherwise it is worked out from the frame size.
      if (s->bitrate != 0) return s->bitrate;
      // 4 bytes per frame at 44100 make 176400 bytes, / 1024 = 172, * 8 = 1376. Dividing first
      // drops the remainder, so the result is a multiple of 8.
      return s->bits != 0 ? static_cast<int64_t>(s->bytes_per_frame) * s->rate / 1024 * 8 : 0;
    default:
      return -1;
  }
}

// Starts or resumes a music. The record and the shared pointers change only once the channel has
// accepted it, so a failed start leaves the state as it was.
int32_t snd_music_start(qvVmState *L, qvMusic *music) {
  qvAudioState &s = snd_state();
  if (s.in_music_callback) return ERR_NOCALLBACK;
  // A custom stream stopped before starts from an empty queue and asks for
  // two seconds.
  if (qvSoundSource *source = custom_source(music); source != nullptr && source->queue.flush_pending) {
    // The flush has to come before the request, or it would throw away the new data. At a rate of
    // 44100 the request is for 88200.
    snd_custom_stream_flush(source);
    snd_services()->music_events.fill_request(L, ref_of(music), 2 * static_cast<int64_t>(source->rate), 0, 0);
  }
  if (int32_t error =
          snd_play_music_channel(L, music->kind, music->player, qvObjectRef{music->header.id, music->header.handle},
                                 music->passes, music->current_pass, music->volume, music->channel - 1, music))
    return error;
  // Starting any music also forgets the last paused one, whichever it was.
  s.current_music = music;
  s.last_paused_music = nullptr;
  music->state = SND_MUSIC_PLAYING;
  music->end_delivered = 0;
  os_stopwatch_resume(&music->timer);
  keep_alive(L, music, true);
  return 0;
}

// Pausing keeps the pass and position for the next start; stopping resets both, along with the
// channel. Either way the music is no longer the current one.
int32_t snd_music_stop(qvVmState *L, qvMusic *music, bool pause) {
  qvAudioState &s = snd_state();
  if (s.in_music_callback) return ERR_NOCALLBACK;
  // Passed by address to the channel code and written back only for a pause, so a full stop
  // ignores what comes back.
  int32_t pass = music->current_pass;
  int64_t position = music->paused_position;
  snd_stop_music_channel(music->kind, music->player, pause, &pass, &position);
  if (pause) {
    music->current_pass = pass;
    music->paused_position = position;
    os_stopwatch_pause(&music->timer, false);
    s.last_paused_music = music;
    music->state = SND_MUSIC_PAUSED;
  } else {
    // The next start begins at the song's start.
    if (music->kind == SND_MUSIC_MODULE) snd_module_rewind(static_cast<qvModulePlayer *>(music->player));
    music->paused_position = 0;
    music->channel = 0;
    music->current_pass = 1;
    os_stopwatch_pause(&music->timer, true);
    // Stopping a paused music must also make it stop being the last paused one; another music in
    // that place is left there.
    if (s.last_paused_music == music) s.last_paused_music = nullptr;
    music->state = SND_MUSIC_STOPPED;
  }
  if (s.current_music == music) s.current_music = nullptr;
  // Comes after the state change but does not depend on it, since the search skips this music.
  keep_alive(L, music, false);
  return 0;
}

// Brings the record in line once its channel has been cleared, without calling
// snd_stop_music_channel itself. A custom stream is only marked for flushing; the next
// snd_music_start empties its queue and asks for new data.
void snd_music_channel_cleared(qvMusic *music) {
  qvAudioState &s = snd_state();
  music->state = SND_MUSIC_STOPPED;
  music->paused_position = 0;
  music->channel = 0;
  music->current_pass = 1;
  os_stopwatch_pause(&music->timer, true);
  if (s.current_music == music) s.current_music = nullptr;
  if (qvSoundSource *source = custom_source(music)) {
    source->queue.flush_pending = 1;
    // No VM state is passed in, so the one stored as the queue's owner is used.
    keep_alive(source->queue.owner, music, false);
  }
}

qvMusic *snd_current_music(void) { return snd_state().current_music; }

qvMusic *snd_last_paused_music(void) { return snd_state().last_paused_music; }

void snd_set_music_end_pending(qvObjectRef ref) {
  // A reference that matches no music in the list is ignored.
  if (qvMusic *music = g_musics.find(ref)) music->end_delivered = 1;
}

const qvMusicEventHooks &snd_music_event_hooks(void) { return snd_services()->music_events; }

// Finds the first playing custom stream with less than one second unread and returns 1. When no
// stream needs data it returns 0 and leaves the outputs unset.
int snd_find_starving_music(qvObjectRef *out_ref, int64_t *out_missing, int64_t *out_total) {
  for (qvMusic &m : g_musics) {
    qvSoundSource *source = custom_source(&m);
    if (source == nullptr || m.state != SND_MUSIC_PLAYING) continue;
    // At a rate of 44100, 30000 unread leave 14100 missing; exactly 44100 unread count as enough.
    const int64_t unread = snd_custom_stream_unread(source);
    if (unread >= source->rate) continue;
    *out_ref = ref_of(&m);
    *out_missing = source->rate - unread;
    // The total is read under the queue's own mutex, because the queue is shared.
    os_lock_mutex(source->queue.mutex);
    *out_total = source->queue.queued;
    os_unlock_mutex(source->queue.mutex);
    return 1;
  }
  return 0;
}

// While this is on, snd_music_start and snd_music_stop return ERR_NOCALLBACK, and snd_free_music
// refuses a playing custom stream. The caller must switch it off again after the handler.
void snd_set_in_music_callback(int on) { snd_state().in_music_callback = on; }
