// The music commands: opening, playing, pausing, resuming, stopping,
// seeking and closing music, and what the script asks of it.
#include <algorithm>
#include <cstring>
#include <vector>

#include "audio/channels/music.h"
#include "audio/channels/sample.h"
#include "audio/channels/sound_channel.h"
#include "audio/files/sound_source.h"
#include "audio/module/module_player.h"
#include "libs/sound/command_args.h"
#include "libs/sound/sound_commands.h"
#include "libs/system/system_api.h"
#include "platform/os/os_time.h"
#include "plugins/plugins.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "runtime/console.h"
#include "runtime/errors/error_messages.h"
#include "runtime/registry/registry.h"
#include "vm/vm.h"

namespace {

// Runs the music objects: opens them from files or as custom streams and moves them between
// stopped, playing and paused. Commands take a music by reference, and some fall back to the
// current or last paused one. PlayMusic and PlaySubsong share play_music, which decides whether
// the current music must stop first. A custom stream gets its data from a script handler:
// CreateMusic makes the first request, and FillMusicBuffer, allowed only during that callback,
// prepares a block and appends it.
constexpr int kMsgLoadingMusic = 682;  // "Loading music %s"

// Callers use the result without a test, which relies on vm_raise_error not returning.
qvMusic *arg_music(qvVmState *L, int idx) {
  qvMusic *music = nullptr;
  if (int32_t error = snd_get_music(rt_arg_object_ref(L, idx), &music)) vm_raise_error(L, error);
  return music;
}

// The music given at `idx`, or `fallback` without an argument (none:
// ERR_WRONGUSAGE).
qvMusic *arg_music_or(qvVmState *L, int idx, qvMusic *fallback) {
  if (vm_get_top(L) >= idx && vm_type_of(L, idx) != VM_TNIL) return arg_music(L, idx);
  if (fallback == nullptr) vm_raise_error(L, ERR_WRONGUSAGE);
  return fallback;
}

// Compared as a double before the cast, so only 0 to 64 is ever converted: -3 gives 0, 12.9 gives
// 12 and 70.5 gives 64.
int32_t clamp_volume(double v) { return v < 0 ? 0 : v > 64 ? 64 : static_cast<int32_t>(v); }

// PlayMusic of a music with its times or options at `idx`.
int32_t play_music(qvVmState *L, qvMusic *music, int idx) {
  // One music at a time, unless an applet of 6.0 or later asked for more.
  qvMusic *current = snd_current_music();
  if (current != nullptr && (sys_single_music() || !rt_applet_version_at_least(6, 0))) {
    // The current music may be the very one to be played. Because the state tests come after this
    // stop, playing it again starts it over instead of ending in ERR_MUSPLAYING.
    if (int32_t error = snd_music_stop(L, current, false)) return error;
  }
  if (music->state == SND_MUSIC_PLAYING) return ERR_MUSPLAYING;
  if (music->state == SND_MUSIC_PAUSED) return ERR_MUSPAUSED;
  // Set anew for each play, so a count from an earlier play does not carry over. The volume, in
  // contrast, stays as it was when the options do not give one.
  music->passes = 1;
  if (vm_get_top(L) >= idx && vm_type_of(L, idx) == VM_TTABLE) {
    double volume = 0;
    int given = 0;
    rt_get_option_number_percent(L, idx, "volume", 64, 0, &volume, nullptr, &given);
    // `given` tells an explicit volume of 0 from an absent option, which must not mute the music.
    if (given) music->volume = clamp_volume(volume);
    rt_get_option_int(L, idx, "times", &music->passes);
    rt_get_option_int(L, idx, "channel", &music->channel);
  } else if (vm_get_top(L) >= idx && vm_type_of(L, idx) != VM_TNIL) {
    // A plain number in place of the table is the number of passes.
    music->passes = rt_arg_int(L, idx);
  }
  return snd_music_start(L, music);
}

// The current music's song position (what 2) or pattern row (1) while it is
// a module on a channel, else -1.
int32_t module_position(int32_t what) {
  qvMusic *music = snd_current_music();
  // Streams have neither patterns nor a song position, so they give -1, the same as when there is
  // no current music.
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
  // The wait runs event handlers, so it is refused where a modal loop is forbidden.
  if (snd_state().modal_forbidden()) return ERR_FORBIDMODAL;
  if (snd_current_music() == nullptr) return 0;
  for (;;) {
    if (snd_state().poll_events != nullptr) {
      // Events are handled before each look at the position, so a handler that stops the music is
      // noticed in the same round. An error from a handler ends the wait and becomes the command's
      // result.
      if (int32_t error = snd_state().poll_events(L)) return error;
    }
    const int32_t position = module_position(what);
    // A target already passed counts as reached: waiting for 5 at position 7 returns at once. A
    // current music that is a stream gives -1 and returns at once as well.
    if (position < 0 || position >= target) return 0;
    // The pause keeps the loop from using a whole processor core, at the price of noticing the
    // position about 10 ms late.
    os_sleep_ms(10);
  }
}

}  // namespace

int32_t sound_cmd_open_music(qvVmState *L) {
  qvOpenFileArgs args{};
  if (int32_t open = snd_open_file_args(L, kMsgLoadingMusic, snd_replace_music_id, &args))
    return open == SND_SILENT ? 0 : open;
  const qvNewObjectId &id = args.id;
  const qvTextArg &name = args.name;
  const qvLoaderOptions &options = args.options;
  int32_t kind = 0, seekable = 0, subsongs = 1;
  void *player = nullptr;
  uint8_t *module_data = nullptr;
  uintptr_t loader = 0;
  // The 0 asks for the first subsong; PlaySubsong passes n - 1 in the same place.
  int32_t error = snd_open_music_source(name.s, options.loader, options.adapter, 0, &kind, &player, &module_data,
                                        &seekable, &subsongs, &loader);
  qvMusic *music = nullptr;
  if (error == 0)
    error = snd_append_music(id.id, id.nil != 0, name.s, options.adapter, kind, player, module_data, seekable, subsongs,
                             loader, &music);
  // The progress line begun by snd_open_file_args has to be finished on both paths, as failed here
  // or as done below.
  if (error != 0) {
    rt_print_failed();
    return error;
  }
  rt_print_done();
  // A numeric id is already known to the script. Only a nil id needs the handle returned, with 0
  // in place of the id.
  if (!id.nil) return 0;
  rt_push_object_ref(L, qvObjectRef{0, music->header.handle});
  return 1;
}

int32_t sound_cmd_close_music(qvVmState *L) {
  rt_check_args(L, 1, 1);
  // With sound off OpenMusic creates no object, so looking up the script's id would fail. The
  // command therefore returns before it reads the reference.
  if (snd_silent()) return 0;
  return snd_free_music(L, rt_arg_object_ref(L, 1));
}

int32_t sound_cmd_play_music(qvVmState *L) {
  rt_check_args(L, 1, 2);
  if (snd_silent()) return 0;
  return play_music(L, arg_music(L, 1), 2);
}

int32_t sound_cmd_stop_music(qvVmState *L) {
  rt_check_args(L, 0, 1);
  if (snd_silent()) return 0;
  qvMusic *music = arg_music_or(L, 1, snd_current_music());
  // Stopping a stopped music is a success, but having no music at all is a usage error, raised by
  // arg_music_or.
  if (music->state == SND_MUSIC_STOPPED) return 0;
  return snd_music_stop(L, music, false);
}

int32_t sound_cmd_pause_music(qvVmState *L) {
  rt_check_args(L, 0, 1);
  if (snd_silent()) return 0;
  qvMusic *music = arg_music_or(L, 1, snd_current_music());
  if (music->state != SND_MUSIC_PLAYING) return 0;
  // The same call as in StopMusic; the last argument, true, makes it a pause that can be resumed.
  return snd_music_stop(L, music, true);
}

int32_t sound_cmd_resume_music(qvVmState *L) {
  rt_check_args(L, 0, 1);
  if (snd_silent()) return 0;
  // Falls back to the last paused music, not the current one, since a paused music is what can be
  // resumed.
  qvMusic *music = arg_music_or(L, 1, snd_last_paused_music());
  if (music->state != SND_MUSIC_PAUSED) return ERR_MUSNOTPAUSED;
  // Starts the music directly rather than through play_music, which would reset the number of
  // passes and might stop another music.
  return snd_music_start(L, music);
}

int32_t sound_cmd_seek_music(qvVmState *L) {
  rt_check_args(L, 2, 2);
  if (snd_silent()) return 0;
  qvMusic *music = arg_music(L, 1);
  const int64_t ms = rt_arg_int64(L, 2);
  // Even a module marked seekable is refused, because the code below treats the player as a
  // qvSoundSource.
  if (!music->seekable || music->kind != SND_MUSIC_STREAM) return ERR_SEEKFORMAT;
  const char *text = nullptr;
  const int64_t duration = snd_music_info(SND_INFO_DURATION, music->kind, music->player, &text);
  // The end itself is out of range: with a duration of 5000 ms the last valid position is 4999. A
  // duration of 0 or less rejects each position.
  if (ms < 0 || ms >= duration) return ERR_SEEKRANGE;
  auto *source = static_cast<qvSoundSource *>(music->player);
  const bool playing = music->state == SND_MUSIC_PLAYING;
  // A playing music is paused around the seek, so that its source is not moved in the middle of
  // playback. A stopped or paused music is only moved and stays silent.
  if (playing) {
    if (int32_t error = snd_music_stop(L, music, true)) return error;
  }
  // Milliseconds to frames, multiplied before dividing so that fractions of a second survive: 1500
  // ms at a rate of 44100 is frame 66150.
  snd_source_seek(source, ms * source->rate / 1000);
  return playing ? snd_music_start(L, music) : 0;
}

int32_t sound_cmd_set_music_volume(qvVmState *L) {
  rt_check_args(L, 2, 2);
  if (snd_silent()) return 0;
  qvMusic *music = arg_music(L, 1);
  // The value is kept in the object as well as sent to the channel, so it also holds for a later
  // start.
  music->volume = clamp_volume(rt_arg_number_or_percent(L, 2, 64, 0, nullptr));
  snd_set_music_channel_volume(music->kind, music->player, music->volume, -1);
  return 0;
}

int32_t sound_cmd_is_music_playing(qvVmState *L) {
  rt_check_args(L, 1, 1);
  qvMusic *music = arg_music(L, 1);
  // Collects finished channels first, so that a music that has just run out is not reported as
  // playing.
  if (snd_state().output_open) snd_reap_finished_channels();
  // A music still in the playing state whose end has already been delivered counts as not playing.
  vm_push_number(L, music->state == SND_MUSIC_PLAYING && !music->end_delivered);
  return 1;
}

int32_t sound_cmd_is_music(qvVmState *L) {
  rt_check_args(L, 1, 2);
  qvTextArg name = rt_arg_text(L, 1, RT_MODE_BYTES);
  qvLoaderOptions options = snd_arg_loader_options(L, 2);
  qvSoundSource *source = nullptr;
  uintptr_t loader = 0;
  const char *format = "";
  int result = 0;
  // Probes the file by opening it as a source. No music object is created, and a failed open gives
  // 0 and an empty format name instead of an error.
  if (snd_open_source(name.s, options.loader, options.adapter, 0, &source, &loader) == 0) {
    result = 1;
    if (const char *n = snd_source_name(source)) format = n;
  }
  vm_push_number(L, result);
  // Pushed before the source is closed, because the name was obtained from it.
  vm_push_string(L, format);
  snd_close_source(source);
  return 2;
}

int32_t sound_cmd_get_song_position(qvVmState *L) { return push_module_position(L, 2); }

int32_t sound_cmd_get_pattern_position(qvVmState *L) { return push_module_position(L, 1); }

int32_t sound_cmd_wait_song_position(qvVmState *L) { return wait_module_position(L, 2); }

int32_t sound_cmd_wait_pattern_position(qvVmState *L) { return wait_module_position(L, 1); }

// A module changes its subsong in place, while another kind needs a new player opened at that
// subsong. The new player is opened before the old one is given up, so a failed open leaves the
// music as it was.
int32_t sound_cmd_play_subsong(qvVmState *L) {
  rt_check_args(L, 1, 3);
  if (snd_silent()) return 0;
  const int32_t n = rt_arg_int(L, 1);
  qvMusic *music = arg_music_or(L, 2, snd_current_music());
  if (music->kind == SND_MUSIC_MODULE) {
    snd_module_control(static_cast<qvModulePlayer *>(music->player), 0, n);
  } else {
    // Scripts count subsongs from 1 and the loader from 0, hence n - 1 in the open call: subsong 3
    // is opened as 2.
    if (n < 1 || n > music->subsongs) return ERR_WRONGUSAGE;
    if (n == music->current_subsong) return music->state == SND_MUSIC_STOPPED ? 0 : snd_music_stop(L, music, false);
    int32_t kind = 0, seekable = 0, subsongs = 1;
    void *player = nullptr;
    uint8_t *module_data = nullptr;
    uintptr_t loader = 0;
    if (int32_t error = snd_open_music_source(music->file, plugin_loader_name(music->loader), music->adapters, n - 1,
                                              &kind, &player, &module_data, &seekable, &subsongs, &loader))
      return error;
    if (music->state != SND_MUSIC_STOPPED) {
      if (int32_t error = snd_music_stop(L, music, false)) {
        // The new player does not belong to the music yet, so it has to be freed here when the old
        // one cannot be stopped.
        snd_free_music_player(kind, player, module_data);
        return error;
      }
    }
    // Freed only after the stop above, when playback no longer uses the old player, and before its
    // pointers are overwritten.
    snd_free_music_player(music->kind, music->player, music->module_data);
    music->kind = kind;
    music->player = player;
    music->module_data = module_data;
    music->seekable = seekable;
    music->subsongs = subsongs;
    music->current_subsong = n;
    // The pass counter and the paused position belonged to the old subsong and must not affect the
    // new one.
    music->current_pass = 1;
    music->paused_position = 0;
  }
  // A module that was already playing has simply jumped and plays on. A stream was stopped above,
  // so it goes on to play_music.
  if (music->state == SND_MUSIC_PLAYING) return 0;
  return play_music(L, music, 3);
}

// ---------------------------------------------------------------- custom streams

namespace {

// The lowest pitch CreateMusic accepts; 255 gives ERR_LOWFREQ.
constexpr int32_t kMinPitch = 256;

// The internal format of a custom stream of a script format: 8-bit
// streams are unsigned, 16-bit ones signed.
int32_t custom_format(int32_t script) {
  // Indexed without a range check, because CreateMusic has already refused anything outside 0 to
  // 3. STEREO16, for example, is 3 and gives SND_FMT_S16_STEREO.
  static const int32_t kFormats[4] = {SND_FMT_U8_MONO, SND_FMT_S16_MONO, SND_FMT_U8_STEREO, SND_FMT_S16_STEREO};
  return kFormats[script];
}

// Options are read as doubles and cut to integers, so a start of 10.7 becomes 10. fill_pcm
// compares with the defaults set here, 0 for the positions and 1 for the loop, to recognise a
// block that needs no rendering; change them together.
qvRenderOptions render_options(qvVmState *L, int idx) {
  qvRenderOptions o;
  double offset = 0, start = 0, end = 0, loop = 1, free_source = 0;
  rt_get_option_number(L, idx, "offset", &offset);
  rt_get_option_number(L, idx, "start", &start);
  rt_get_option_number(L, idx, "end", &end);
  rt_get_option_number(L, idx, "loop", &loop);
  rt_get_option_number(L, idx, "free", &free_source);
  o.offset = static_cast<int64_t>(offset);
  o.start = static_cast<int64_t>(start);
  o.end = static_cast<int64_t>(end);
  o.loop = static_cast<int32_t>(loop);
  o.free_source = free_source != 0;
  return o;
}

// The "data" values of a "pcm" block in the stream's own layout: 16-bit
// values, or their low 8 bits (played as unsigned bytes). The values are
// fetched onto the stack a run at a time and dropped together, which saves
// a stack call per value on blocks of a second and more.
constexpr int kReadRun = 64;

// `count` is in values, not frames: 100 stereo frames are 200 values, numbered from 0. `idx` must
// be an absolute stack index, since the values pushed here would shift a relative one.
template <int Bits>
int32_t read_values(qvVmState *L, int idx, int64_t count, uint8_t *out) {
  const int base = vm_get_top(L);
  for (int64_t first = 0; first < count; first += kReadRun) {
    // The last run may be shorter: 100 values are read as 64 and then 36.
    const int run = static_cast<int>(std::min<int64_t>(kReadRun, count - first));
    for (int j = 0; j < run; j++) vm_raw_get_index(L, idx, static_cast<int>(first + j));
    for (int j = 0; j < run; j++) {
      // A value that is not a number fails rather than leaving a gap.
      if (vm_type_of(L, base + 1 + j) != VM_TNUMBER) {
        // Drops the whole run, so the caller finds its stack as it was before the call and can pop
        // its own table.
        vm_set_top(L, base);
        return ERR_NUMTABLEARG;
      }
      // Goes through a signed integer because converting a negative double straight to an unsigned
      // type is undefined. -1 becomes 65535, the bit pattern of a signed 16-bit -1; in 8-bit data
      // 300 keeps its low byte, 44.
      const auto bits = static_cast<uint16_t>(static_cast<int64_t>(vm_to_number(L, base + 1 + j)));
      if constexpr (Bits == 16)
        std::memcpy(out + (first + j) * 2, &bits, 2);
      else
        out[first + j] = static_cast<uint8_t>(bits);
    }
    vm_set_top(L, base);
  }
  return 0;
}

int32_t read_block(qvVmState *L, int idx, const qvSoundSource *s, int64_t frames, std::vector<uint8_t> *out) {
  const int64_t count = frames * s->channels;
  const size_t bytes = snd_frame_bytes(frames, s->bytes_per_frame);
  // SIZE_MAX is how snd_frame_bytes reports a size it cannot give, so it must be caught before the
  // resize.
  if (bytes == SIZE_MAX) return ERR_MEM;
  // read_values pushes up to kReadRun values at a time, so that room is secured once here.
  if (!vm_check_stack(L, kReadRun)) return ERR_MEM;
  out->resize(bytes);
  return s->bits == 16 ? read_values<16>(L, idx, count, out->data()) : read_values<8>(L, idx, count, out->data());
}

int32_t fill_pcm(qvVmState *L, qvSoundSource *s, int64_t frames, std::vector<uint8_t> *out) {
  if (vm_get_top(L) < 4 || vm_type_of(L, 4) != VM_TTABLE) {
    rt_set_error_arg(4);
    return ERR_TABEXPECTED;
  }
  vm_push_string(L, "data");
  vm_get_table(L, 4);
  // Kept as an absolute index, as read_values needs it.
  const int data = vm_get_top(L);
  int32_t error = vm_type_of(L, data) != VM_TTABLE ? ERR_WRONGUSAGE : 0;
  // Errors are collected instead of returned, so that the pop below removes the "data" value on
  // each path.
  if (error == 0 && frames <= 0) error = ERR_MEM;
  std::vector<uint8_t> block;
  if (error == 0) error = read_block(L, data, s, frames, &block);
  vm_pop(L, 1);
  if (error != 0) return error;
  const qvRenderOptions options = render_options(L, 4);
  if (options.offset == 0 && options.start == 0 && options.end == 0 && options.loop == 1) {
    // The whole block once: what the renderer would copy.
    out->swap(block);
    return 0;
  }
  // Dresses the block up as a sample buffer, so that the renderer used for samples can apply
  // offset, range and loop. It only points into `block`, which has to outlive the render call.
  qvSampleBuffer b{};
  b.data = block.data();
  b.bits = s->bits;
  b.bytes_per_frame = s->bytes_per_frame;
  b.channels = s->channels;
  b.flags = s->flags;
  b.length = frames;
  b.format = s->format;
  b.rate = s->rate;
  out->resize(block.size());
  return snd_render_sample_range(&b, options, out->data(), frames, s->format);
}

int32_t fill_sample(qvVmState *L, qvSoundSource *s, int64_t frames, std::vector<uint8_t> *out) {
  if (vm_get_top(L) < 4 || vm_type_of(L, 4) != VM_TTABLE) {
    rt_set_error_arg(4);
    return ERR_TABEXPECTED;
  }
  qvObjectRef ref{};
  int given = 0;
  rt_get_option_object(L, 4, "id", &ref, &given);
  // The "id" option is required; an absent one is a usage error, while an id that finds no sample
  // gives the lookup's own error.
  if (!given) return ERR_WRONGUSAGE;
  qvSample *sample = nullptr;
  if (int32_t error = snd_get_sample(ref, &sample)) return error;
  const size_t bytes = snd_frame_bytes(frames, s->bytes_per_frame);
  if (frames <= 0 || bytes == SIZE_MAX) return ERR_MEM;
  out->resize(bytes);
  const qvRenderOptions options = render_options(L, 4);
  if (int32_t error = snd_render_sample_range(sample->buffer, options, out->data(), frames, s->format)) return error;
  // The sample is freed only after a successful render, so a failed one leaves it to the script.
  return options.free_source ? snd_free_sample(L, ref) : 0;
}

}  // namespace

int32_t sound_cmd_create_music(qvVmState *L) {
  rt_check_args(L, 3, 3);
  qvAudioState &state = snd_state();
  // Each new stream asks the handler for data at once, so creating one inside the callback would
  // nest the requests.
  if (state.in_music_callback) return ERR_NOCALLBACK;
  if (!snd_music_event_hooks().has_fill_handler(L)) return ERR_NOFMBHANDLER;
  qvNewObjectId id = rt_arg_new_object_id(L, 1);
  const int32_t pitch = rt_arg_int(L, 2);
  const int32_t script_format = rt_arg_int(L, 3);
  if (script_format < 0 || script_format > 3) return ERR_WRONGUSAGE;
  if (pitch < kMinPitch) return ERR_LOWFREQ;
  // Comes after the argument checks, so a wrong format or pitch is reported even with sound off.
  if (state.no_sound) return 0;
  snd_replace_music_id(L, id.id, id.nil != 0);
  int32_t open = snd_ensure_output(L);
  if (open != 0) return open == SND_SILENT ? 0 : open;
  qvSoundSource *source = nullptr;
  if (int32_t error = snd_new_custom_stream(L, pitch, custom_format(script_format), &source)) return error;
  qvMusic *music = nullptr;
  // There is no file behind the stream, so file name and adapter are null, it is not seekable and
  // it has one subsong.
  if (int32_t error = snd_append_music(id.id, id.nil != 0, nullptr, nullptr, SND_MUSIC_STREAM, source, nullptr, 0, 1,
                                       SND_LOADER_INBUILT, &music))
    return error;
  music->custom = 1;
  // The handler may close the music: only its reference is used after it.
  const qvObjectRef ref{music->header.id, music->header.handle};
  // The first request is for 2 * pitch, which is 88200 at a pitch of 44100. It runs before the
  // command returns, so the handler can supply data before the script starts the music.
  if (int32_t error = snd_music_event_hooks().fill_request(L, ref, 2 * static_cast<int64_t>(pitch), 0, 1)) return error;
  if (!id.nil) return 0;
  rt_push_object_ref(L, qvObjectRef{0, ref.handle});
  return 1;
}

int32_t sound_cmd_fill_music_buffer(qvVmState *L) {
  rt_check_args(L, 3, 4);
  if (!snd_state().in_music_callback) return ERR_NOMUSICCB;
  qvMusic *music = arg_music(L, 1);
  if (!music->custom) return ERR_WRONGUSAGE;
  // The cast holds because custom musics are created with a qvSoundSource as their player.
  auto *s = static_cast<qvSoundSource *>(music->player);
  char kind[16] = "";
  qvTextArg text = rt_arg_text(L, 2, RT_MODE_BYTES);
  // Lowers ASCII capitals, so "PCM" matches "pcm". At most 15 characters are copied, and the
  // zero-filled array keeps its terminator. A longer word is cut but still matches nothing, since
  // the longest keyword has 6 letters.
  for (size_t i = 0; i + 1 < sizeof kind && text.s[i] != '\0'; i++)
    kind[i] = static_cast<char>(text.s[i] >= 'A' && text.s[i] <= 'Z' ? text.s[i] + 32 : text.s[i]);
  const int64_t frames = rt_arg_int64(L, 3);
  std::vector<uint8_t> data;
  int32_t error = 0;
  if (std::strcmp(kind, "pcm") == 0) {
    error = fill_pcm(L, s, frames, &data);
  } else if (std::strcmp(kind, "mute") == 0) {
    const size_t bytes = snd_frame_bytes(frames, s->bytes_per_frame);
    if (frames <= 0 || bytes == SIZE_MAX) return ERR_MEM;
    // Silence of unsigned 8-bit data is 128.
    data.assign(bytes, s->bits == 8 ? 128 : 0);
  } else if (std::strcmp(kind, "sample") == 0) {
    error = fill_sample(L, s, frames, &data);
  } else if (std::strcmp(kind, "end") == 0) {
    // The end is marked by an append without data, and the frame count is read but not used. It
    // returns here because the common append below passes on that count.
    return snd_custom_stream_append(s, nullptr, 0);
  } else {
    error = ERR_WRONGUSAGE;
  }
  if (error != 0) return error;
  return snd_custom_stream_append(s, data.data(), frames);
}

int32_t sound_cmd_flush_music_buffer(qvVmState *L) {
  rt_check_args(L, 1, 1);
  qvMusic *music = arg_music(L, 1);
  if (!music->custom || music->state != SND_MUSIC_PLAYING) return ERR_WRONGUSAGE;
  // A full stop, not a pause, so the start that follows is a fresh one and does not resume from a
  // paused position.
  if (int32_t error = snd_music_stop(L, music, false)) return error;
  return snd_music_start(L, music);
}
