// The music commands: opening, playing, pausing, resuming, stopping,
// seeking and closing music, and what the script asks of it.
#include "audio/command_args.h"
#include "audio/module_player.h"
#include "audio/music.h"
#include "audio/sound_channel.h"
#include "audio/sound_commands.h"
#include "audio/sound_source.h"
#include "libs/system/system_errorctl.h"
#include "platform/os/os_time.h"
#include "plugins/plugins.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "runtime/console.h"
#include "runtime/errors/error_messages.h"
#include "runtime/registry/registry.h"
#include "vm/vm.h"

namespace {

// Script-facing music commands. Each one checks its argument count, resolves the music it acts on,
// and hands the work to the snd_ functions, which start, stop or free it. The state field of the
// music decides which requests are carried out, ignored or refused. PlayMusic and PlaySubsong
// share play_music, while the four position commands read the current module through
// module_position. Failures come back as error codes, except bad music arguments, which are raised
// in the VM.
constexpr int kMsgLoadingMusic = 682;  // "Loading music %s"

// Callers use the result without a null check, which relies on vm_raise_error not coming back
// here.
qvMusic *arg_music(qvVmState *L, int idx) {
  qvMusic *music = nullptr;
  if (int32_t error = snd_get_music(rt_arg_object_ref(L, idx), &music)) vm_raise_error(L, error);
  return music;
}

// The music given at `idx`, or `fallback` without an argument (none:
// ERR_WRONGUSAGE).
qvMusic *arg_music_or(qvVmState *L, int idx, qvMusic *fallback) {
  // An explicit nil counts as no argument, so a script can skip this one and still give later
  // ones.
  if (vm_get_top(L) >= idx && vm_type_of(L, idx) != VM_TNIL) return arg_music(L, idx);
  if (fallback == nullptr) vm_raise_error(L, ERR_WRONGUSAGE);
  return fallback;
}

// Limits to 0..64 and drops the fraction: -3 gives 0, 31.9 gives 31, 70 gives 64.
int32_t clamp_volume(double v) { return v < 0 ? 0 : v > 64 ? 64 : static_cast<int32_t>(v); }

// PlayMusic of a music with its times or options at `idx`.
int32_t play_music(qvVmState *L, qvMusic *music, int idx) {
  // One music at a time, unless an applet of 6.0 or later asked for more.
  qvMusic *current = snd_current_music();
  if (current != nullptr && (sys_single_music() || !rt_applet_version_at_least(6, 0))) {
    // This comes before the state checks below, so when the requested music is itself the current
    // one, they see the state the stop left.
    if (int32_t error = snd_music_stop(L, current, false)) return error;
  }
  if (music->state == SND_MUSIC_PLAYING) return ERR_MUSPLAYING;
  if (music->state == SND_MUSIC_PAUSED) return ERR_MUSPAUSED;
  // The count starts again at one, so an earlier call's count does not carry over. Volume and
  // channel do keep their values unless the table gives new ones.
  music->passes = 1;
  if (vm_get_top(L) >= idx && vm_type_of(L, idx) == VM_TTABLE) {
    double volume = 0;
    int given = 0;
    rt_get_option_number_percent(L, idx, "volume", 64, 0, &volume, nullptr, &given);
    // Without the option the music keeps its own volume; the local's value is not copied.
    if (given) music->volume = clamp_volume(volume);
    rt_get_option_int(L, idx, "times", &music->passes);
    rt_get_option_int(L, idx, "channel", &music->channel);
  } else if (vm_get_top(L) >= idx && vm_type_of(L, idx) != VM_TNIL) {
    // A plain value instead of a table is the number of passes.
    music->passes = rt_arg_int(L, idx);
  }
  return snd_music_start(L, music);
}

// The current music's song position (what 2) or pattern row (1) while it is
// a module on a channel, else -1.
int32_t module_position(int32_t what) {
  qvMusic *music = snd_current_music();
  // The kind must be checked before the cast, since it tells what type the untyped player pointer
  // has.
  if (music == nullptr || music->kind != SND_MUSIC_MODULE) return -1;
  return snd_module_control(static_cast<qvModulePlayer *>(music->player), what, 0);
}

int32_t push_module_position(qvVmState *L, int32_t what) {
  rt_check_args(L, 0, 0);
  vm_push_number(L, module_position(what));
  return 1;
}

// Waits until the current module reaches a position, servicing events.
// The wait ends as well when no channel plays the music any more, which
// would otherwise wait for ever.
int32_t wait_module_position(qvVmState *L, int32_t what) {
  rt_check_args(L, 1, 1);
  const int32_t target = rt_arg_int(L, 1);
  if (snd_state().modal_forbidden()) return ERR_FORBIDMODAL;
  if (snd_current_music() == nullptr) return 0;
  for (;;) {
    // Events are served before the position is read, and module_position fetches the current music
    // anew each round, so a handler that stops or replaces the music is noticed at once.
    if (snd_state().poll_events != nullptr) {
      if (int32_t error = snd_state().poll_events(L)) return error;
    }
    const int32_t position = module_position(what);
    // Rows can pass between two polls, so any position at or beyond the target ends the wait: with
    // target 5, reading 4 and then 6 is enough.
    if (position < 0 || position >= target) return 0;
    os_sleep_ms(10);
  }
}

}  // namespace

int32_t snd_cmd_open_music(qvVmState *L) {
  qvOpenFileArgs args{};
  // A silent run is reported to the script as success, with nothing opened.
  if (int32_t open = snd_open_file_args(L, kMsgLoadingMusic, snd_replace_music_id, &args))
    return open == SND_SILENT ? 0 : open;
  const qvNewObjectId &id = args.id;
  const qvTextArg &name = args.name;
  const qvLoaderOptions &options = args.options;
  int32_t kind = 0, seekable = 0, subsongs = 1;
  void *player = nullptr;
  uint8_t *module_data = nullptr;
  uintptr_t loader = 0;
  int32_t error = snd_open_music_source(name.s, options.loader, options.adapter, 0, &kind, &player, &module_data,
                                        &seekable, &subsongs, &loader);
  qvMusic *music = nullptr;
  if (error == 0)
    error = snd_append_music(id.id, id.nil != 0, name.s, options.adapter, kind, player, module_data, seekable, subsongs,
                             loader, &music);
  if (error != 0) {
    rt_print_failed();
    return error;
  }
  rt_print_done();
  // A script that chose its own id gets nothing back; with a nil id it receives a reference made
  // from the new handle.
  if (!id.nil) return 0;
  rt_push_object_ref(L, qvObjectRef{0, music->header.handle});
  return 1;
}

int32_t snd_cmd_close_music(qvVmState *L) {
  rt_check_args(L, 1, 1);
  if (snd_silent()) return 0;
  return snd_free_music(L, rt_arg_object_ref(L, 1));
}

int32_t snd_cmd_play_music(qvVmState *L) {
  rt_check_args(L, 1, 2);
  if (snd_silent()) return 0;
  return play_music(L, arg_music(L, 1), 2);
}

int32_t snd_cmd_stop_music(qvVmState *L) {
  rt_check_args(L, 0, 1);
  if (snd_silent()) return 0;
  qvMusic *music = arg_music_or(L, 1, snd_current_music());
  if (music->state == SND_MUSIC_STOPPED) return 0;
  return snd_music_stop(L, music, false);
}

int32_t snd_cmd_pause_music(qvVmState *L) {
  rt_check_args(L, 0, 1);
  if (snd_silent()) return 0;
  qvMusic *music = arg_music_or(L, 1, snd_current_music());
  // Pausing a stopped or already paused music quietly succeeds, whereas resuming one that is not
  // paused is an error.
  if (music->state != SND_MUSIC_PLAYING) return 0;
  return snd_music_stop(L, music, true);
}

int32_t snd_cmd_resume_music(qvVmState *L) {
  rt_check_args(L, 0, 1);
  if (snd_silent()) return 0;
  qvMusic *music = arg_music_or(L, 1, snd_last_paused_music());
  if (music->state != SND_MUSIC_PAUSED) return ERR_MUSNOTPAUSED;
  // Starts directly rather than through play_music, which would refuse a paused music and reset
  // its passes.
  return snd_music_start(L, music);
}

int32_t snd_cmd_seek_music(qvVmState *L) {
  rt_check_args(L, 2, 2);
  if (snd_silent()) return 0;
  qvMusic *music = arg_music(L, 1);
  const int64_t ms = rt_arg_int64(L, 2);
  // The kind test also guards the cast below: only a stream's player is treated as a
  // qvSoundSource.
  if (!music->seekable || music->kind != SND_MUSIC_STREAM) return ERR_SEEKFORMAT;
  const char *text = nullptr;
  const int64_t duration = snd_music_info(SND_INFO_DURATION, music->kind, music->player, &text);
  // The duration itself is out of range: 5000 ms of music accepts 0 to 4999.
  if (ms < 0 || ms >= duration) return ERR_SEEKRANGE;
  auto *source = static_cast<qvSoundSource *>(music->player);
  const bool playing = music->state == SND_MUSIC_PLAYING;
  // A playing stream is paused around the seek, so no channel reads the source while it moves. If
  // the pause fails, the position stays as it was.
  if (playing) {
    if (int32_t error = snd_music_stop(L, music, true)) return error;
  }
  // Milliseconds become frames, multiplying first to keep parts of a second: 1500 ms at 44100 Hz
  // is frame 66150.
  snd_source_seek(source, ms * source->rate / 1000);
  return playing ? snd_music_start(L, music) : 0;
}

int32_t snd_cmd_set_music_volume(qvVmState *L) {
  rt_check_args(L, 2, 2);
  if (snd_silent()) return 0;
  qvMusic *music = arg_music(L, 1);
  music->volume = clamp_volume(rt_arg_number_or_percent(L, 2, 64, 0, nullptr));
  snd_set_music_channel_volume(music->kind, music->player, music->volume, -1);
  return 0;
}

int32_t snd_cmd_is_music_playing(qvVmState *L) {
  rt_check_args(L, 1, 1);
  qvMusic *music = arg_music(L, 1);
  // Finished channels are cleared first, so that the state read below is up to date.
  if (snd_state().output_open) snd_reap_finished_channels();
  vm_push_number(L, music->state == SND_MUSIC_PLAYING && !music->end_delivered);
  return 1;
}

int32_t snd_cmd_is_music(qvVmState *L) {
  rt_check_args(L, 1, 2);
  qvTextArg name = rt_arg_text(L, 1, RT_MODE_BYTES);
  qvLoaderOptions options = snd_arg_loader_options(L, 2);
  qvSoundSource *source = nullptr;
  uintptr_t loader = 0;
  const char *format = "";
  int result = 0;
  if (snd_open_source(name.s, options.loader, options.adapter, 0, &source, &loader) == 0) {
    result = 1;
    if (const char *n = snd_source_name(source)) format = n;
  }
  vm_push_number(L, result);
  // The name comes from the source, so it is pushed before the source is closed.
  vm_push_string(L, format);
  snd_close_source(source);
  return 2;
}

int32_t snd_cmd_get_song_position(qvVmState *L) { return push_module_position(L, 2); }

// snd_module_control gives the player's row less one, but not below 0: a counter of 5 reads as 4,
// and 1 and 0 both read as 0.
int32_t snd_cmd_get_pattern_position(qvVmState *L) { return push_module_position(L, 1); }

int32_t snd_cmd_wait_song_position(qvVmState *L) { return wait_module_position(L, 2); }

int32_t snd_cmd_wait_pattern_position(qvVmState *L) { return wait_module_position(L, 1); }

int32_t snd_cmd_play_subsong(qvVmState *L) {
  rt_check_args(L, 1, 3);
  if (snd_silent()) return 0;
  const int32_t n = rt_arg_int(L, 1);
  qvMusic *music = arg_music_or(L, 2, snd_current_music());
  if (music->kind == SND_MUSIC_MODULE) {
    // A module keeps its player; the jump is only requested here and takes effect at the next mix.
    snd_module_control(static_cast<qvModulePlayer *>(music->player), 0, n);
  } else {
    if (n < 1 || n > music->subsongs) return ERR_WRONGUSAGE;
    // Choosing the subsong already selected stops the music and does not start it again.
    if (n == music->current_subsong) return music->state == SND_MUSIC_STOPPED ? 0 : snd_music_stop(L, music, false);
    int32_t kind = 0, seekable = 0, subsongs = 1;
    void *player = nullptr;
    uint8_t *module_data = nullptr;
    uintptr_t loader = 0;
    // Scripts count subsongs from 1, the opener from 0, so 3 opens index 2. The new player is
    // opened before the old one is touched, so a failure leaves the music unchanged.
    if (int32_t error = snd_open_music_source(music->file, plugin_loader_name(music->loader), music->adapters, n - 1,
                                              &kind, &player, &module_data, &seekable, &subsongs, &loader))
      return error;
    if (music->state != SND_MUSIC_STOPPED) {
      if (int32_t error = snd_music_stop(L, music, false)) {
        // The new player does not belong to the music yet, so it must be freed here.
        snd_free_music_player(kind, player, module_data);
        return error;
      }
    }
    // The old player may go only after the stop above, as a channel could still be reading from
    // it.
    snd_free_music_player(music->kind, music->player, music->module_data);
    music->kind = kind;
    music->player = player;
    music->module_data = module_data;
    music->seekable = seekable;
    music->subsongs = subsongs;
    music->current_subsong = n;
    music->current_pass = 1;
    music->paused_position = 0;
  }
  // A module that is playing needs only the jump; play_music would stop it or return
  // ERR_MUSPLAYING.
  if (music->state == SND_MUSIC_PLAYING) return 0;
  return play_music(L, music, 3);
}
