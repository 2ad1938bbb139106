// Registration and shutdown of the sound library: its command table, its
// constants, the sample list, the driver and the attribute hooks.
#include "libs/sound/lib_sound.h"
#include "libs/sound/sound_attr_tags.h"

#include "audio/channels/music.h"
#include "audio/channels/sample.h"
#include "audio/channels/sound_channel.h"
#include "libs/sound/sound_commands.h"
#include "plugins/plugins.h"
#include "vm/vm.h"
#include "vm/vm_name_keys.h"

// In the library's fixed order.
constexpr qvCommandEntry lib_sound_commands[] = {
    {"FreeSample", sound_cmd_free_sample},
    {"LoadSample", sound_cmd_load_sample},
    {"IsSound", sound_cmd_is_sound},
    {"GetPatternPosition", sound_cmd_get_pattern_position},
    {"GetSongPosition", sound_cmd_get_song_position},
    {"PlaySubsong", sound_cmd_play_subsong},
    {"WaitPatternPosition", sound_cmd_wait_pattern_position},
    {"WaitSongPosition", sound_cmd_wait_song_position},
    {"WaitSampleEnd", sound_cmd_wait_sample_end},
    {"IsSamplePlaying", sound_cmd_is_sample_playing},
    {"SetVolume", sound_cmd_set_volume},
    {"SetPitch", sound_cmd_set_pitch},
    {"SetPanning", sound_cmd_set_panning},
    {"StopSample", sound_cmd_stop_sample},
    {"PlaySample", sound_cmd_play_sample},
    {"SetMasterVolume", sound_cmd_set_master_volume},
    {"IsSample", sound_cmd_is_sample},
    {"CreateSample", sound_cmd_create_sample},
    {"OpenMusic", sound_cmd_open_music},
    {"CloseMusic", sound_cmd_close_music},
    {"PlayMusic", sound_cmd_play_music},
    {"StopMusic", sound_cmd_stop_music},
    {"PauseMusic", sound_cmd_pause_music},
    {"ResumeMusic", sound_cmd_resume_music},
    {"SeekMusic", sound_cmd_seek_music},
    {"SetMusicVolume", sound_cmd_set_music_volume},
    {"IsMusic", sound_cmd_is_music},
    {"IsMusicPlaying", sound_cmd_is_music_playing},
    {"PlayModule", sound_cmd_play_music},
    {"StopModule", sound_cmd_stop_music},
    {"PauseModule", sound_cmd_pause_music},
    {"ResumeModule", sound_cmd_resume_music},
    {"LoadModule", sound_cmd_open_music},
    {"FreeModule", sound_cmd_close_music},
    {"IsModule", sound_cmd_is_music},
    {"SaveSample", sound_cmd_save_sample},
    {"GetSampleData", sound_cmd_get_sample_data},
    {"CreateMusic", sound_cmd_create_music},
    {"FillMusicBuffer", sound_cmd_fill_music_buffer},
    {"MixSample", sound_cmd_mix_sample},
    {"CopySample", sound_cmd_copy_sample},
    {"InsertSample", sound_cmd_insert_sample},
    {"FlushMusicBuffer", sound_cmd_flush_music_buffer},
    {"IsChannelPlaying", sound_cmd_is_channel_playing},
    {"HaveFreeChannel", sound_cmd_have_free_channel},
    {"StopChannel", sound_cmd_stop_channel},
    {"GetChannels", sound_cmd_get_channels},
    {"SetChannelVolume", sound_cmd_set_channel_volume},
    {"OpenAudio", sound_cmd_open_audio},
    {"CloseAudio", sound_cmd_close_audio},
    {"ForceSound", sound_cmd_force_sound},
    {nullptr, nullptr},
};

// The four sample formats are built from two bits: 1 for 16-bit and 2 for stereo, so STEREO16 is 1
// + 2 = 3 and MONO8 is 0. CreateMusic takes these numbers, and custom_format uses them as an array
// index, so their order must match the array there.
constexpr qvConstantEntry lib_sound_constants[] = {
    {"MONO16", nullptr, 1}, {"STEREO16", nullptr, 3}, {"MONO8", nullptr, 0},       {"STEREO8", nullptr, 2},
    {"SAMPLE", nullptr, 2}, {"MUSIC", nullptr, 33},   {"SMPFMT_WAVE", nullptr, 0}, {nullptr, nullptr, 0},
};

namespace {

// Tags that snd_set_attr handles. The object tags of the getter are declared elsewhere, so a new
// tag has to be checked against both sets.
enum : uint32_t {
  kTagNoSound = 2,
  kTagStored = 3,
  kTagOnSampleLoop = 12,
  kTagOnSampleEnd = 13,
  kTagOnMusicEnd = 18,
  kTagOnVideoEnd = 23,
  kTagForceSound = 33,
};

// The music tags of the getter: 1 when answered.
int get_music_attr(uint32_t tag, qvAttrObjectQuery *query) {
  qvMusic *music = nullptr;
  // A reference that matches no music counts as "not answered", just like an unknown tag, and the
  // error code is dropped.
  if (snd_get_music(query->ref, &music) != 0) return 0;
  // Each info call takes this out-parameter, but only the format name reads it afterwards.
  const char *text = nullptr;
  switch (tag) {
    case kTagMusicDuration:
      query->value = static_cast<intptr_t>(snd_music_info(SND_INFO_DURATION, music->kind, music->player, &text));
      break;
    case kTagMusicPosition: {
      int64_t ms = snd_music_info(SND_INFO_POSITION, music->kind, music->player, &text);
      // A result of -1 means the player has no position to give, and the stopwatch of the music
      // supplies the milliseconds instead. A position of 0 is a real answer and is kept.
      query->value = static_cast<intptr_t>(ms != -1 ? ms : os_stopwatch_elapsed_ms(&music->timer));
      break;
    }
    case kTagMusicFormatName:
      snd_music_info(SND_INFO_FORMAT_NAME, music->kind, music->player, &text);
      // A null name becomes an empty string, so the answer is text in either case.
      query->text = text != nullptr ? text : "";
      break;
    case kTagMusicBitrate:
      query->value = static_cast<intptr_t>(snd_music_info(SND_INFO_BITRATE, music->kind, music->player, &text));
      break;
    case kTagMusicRate:
      query->value = static_cast<intptr_t>(snd_music_info(SND_INFO_RATE, music->kind, music->player, &text));
      break;
    case kTagMusicFormat:
      // Translated from the internal format to the script's numbering, as for samples.
      query->value =
          snd_script_format(static_cast<int32_t>(snd_music_info(SND_INFO_FORMAT, music->kind, music->player, &text)));
      break;
    case kTagMusicSeekable:
      query->value = music->seekable;
      break;
    case kTagMusicSubsongs:
      query->value = music->subsongs;
      break;
    case kTagMusicSubsong:
      query->value = music->current_subsong;
      break;
    case kTagMusicPlaying:
      // State tags answer 1 or 0, not the state number. A stopped music gives 0 for both the
      // playing and the paused tag.
      query->value = music->state == SND_MUSIC_PLAYING;
      break;
    case kTagMusicPaused:
      query->value = music->state == SND_MUSIC_PAUSED;
      break;
    case kTagMusicLoader:
      query->text = plugin_loader_name(music->loader);
      break;
    default:
      return 0;
  }
  return 1;
}

}  // namespace

// Returns 1 when the tag is taken and 0 when it is unknown. The four event switches are reduced to
// 0 or 1, so a value of 5 is stored as 1; the other three tags keep the value as given, cut to 32
// bits.
int snd_set_attr(qvVmState *, uint32_t tag, intptr_t value) {
  qvAudioState &s = snd_state();
  const auto v = static_cast<int32_t>(value);
  switch (tag) {
    case kTagNoSound:
      s.no_sound = v;
      return 1;
    case kTagStored:
      s.stored_tag3 = v;
      return 1;
    case kTagOnSampleLoop:
      s.onsampleloop = v != 0;
      return 1;
    case kTagOnSampleEnd:
      s.onsampleend = v != 0;
      return 1;
    case kTagOnMusicEnd:
      s.onmusicend = v != 0;
      return 1;
    case kTagOnVideoEnd:
      s.onvideoend = v != 0;
      return 1;
    case kTagForceSound:
      s.force_sound = v;
      return 1;
    default:
      return 0;
  }
}

// Goes over the tag twice. The first switch sends music tags to get_music_attr, turns unknown tags
// away and lets sample tags fall out to the lookup; the second computes the sample's answer. For
// the known tags `out` really points to a qvAttrObjectQuery, which brings the object reference in
// and carries the value or text back, so a new tag has to be entered in both switches.
int snd_get_attr(qvVmState *, uint32_t tag, intptr_t *out) {
  switch (tag) {
    case kTagSampleFormat:
    case kTagSampleDuration:
    case kTagSamplePitch:
    case kTagSamplePosition:
    case kTagSampleFrames:
    case kTagSamplePlaying:
    case kTagSampleLoader:
      break;
    case kTagMusicDuration:
    case kTagMusicPosition:
    case kTagMusicFormatName:
    case kTagMusicBitrate:
    case kTagMusicRate:
    case kTagMusicFormat:
    case kTagMusicSeekable:
    case kTagMusicSubsongs:
    case kTagMusicSubsong:
    case kTagMusicPlaying:
    case kTagMusicPaused:
    case kTagMusicLoader:
      return get_music_attr(tag, reinterpret_cast<qvAttrObjectQuery *>(out));
    default:
      // Leaves before `out` is treated as a query, because that cast is valid only for the tags
      // listed above.
      return 0;
  }
  auto *query = reinterpret_cast<qvAttrObjectQuery *>(out);
  qvSample *sample = nullptr;
  // The casts between sample and header work only while the header is the first member of
  // qvSample.
  qvObjectHeader *found = rt_list_find(reinterpret_cast<qvObjectHeader *>(*snd_sample_list()), query->ref);
  if (found == nullptr) return 0;
  sample = reinterpret_cast<qvSample *>(found);
  const qvSampleBuffer *b = sample->buffer;
  // Position and playing state are asked of the channels only while the output is open; the other
  // sample tags are answered from the object itself.
  const bool open = snd_state().output_open != 0;
  switch (tag) {
    case kTagSampleFormat:
      query->value = snd_script_format(sample->format);
      break;
    case kTagSampleDuration:
      // Whole frames first, then seconds as a double, then milliseconds: 88200 bytes at 4 bytes
      // per frame are 22050 frames, and at a pitch of 44100 that is 500 ms. The duration follows
      // the sample's pitch, so doubling the pitch halves it. The two tests keep a zero frame size
      // or pitch from being a divisor and give 0.
      query->value =
          b->bytes_per_frame > 0 && sample->pitch > 0
              ? static_cast<intptr_t>(static_cast<double>(sample->bytes / b->bytes_per_frame) / sample->pitch * 1000.0)
              : 0;
      break;
    case kTagSamplePitch:
      query->value = sample->pitch;
      break;
    case kTagSamplePosition: {
      // Both stay -1 when the output is closed, which sets "no position" apart from a position of
      // 0.
      int32_t ms = -1, pass = -1;
      if (open) snd_sample_channel_position(b, &ms, &pass);
      query->value = ms;
      query->value2 = pass;
      break;
    }
    case kTagSampleFrames:
      query->value = static_cast<intptr_t>(b->length);
      break;
    case kTagSamplePlaying:
      query->value = open ? snd_is_sample_playing(b) : 0;
      break;
    case kTagSampleLoader:
      query->text = plugin_loader_name(sample->loader);
      break;
    // Not reached, since the first switch lets only the sample tags through to here.
    default:
      break;
  }
  return 1;
}

// The first step that fails ends the registration with its error, and the steps before it are not
// undone. The attribute hooks go in after the object lists and the driver, because answering a
// request searches those lists and may query the channels.
int32_t sound_register(qvVmState *L) {
  vm_register_library(L, nullptr, lib_sound_commands, 0, VM_NAME_KEYS(lib_sound_commands));
  vm_register_constants(L, VM_NAME_KEYS(lib_sound_constants), VM_CONSTANT_VALUES(lib_sound_constants));
  if (int32_t error = rt_register_object_list(snd_sample_list())) return error;
  if (int32_t error = rt_register_object_list(snd_music_list())) return error;
  if (int32_t error = snd_init_driver()) return error;
  if (int32_t error = rt_add_set_attr_hook(snd_set_attr)) return error;
  snd_install_attributes();
  return rt_add_get_attr_hook(snd_get_attr);
}

// Samples and musics are freed while the audio driver is still up, and the driver is closed after
// them. Clearing the flag last makes later checks see a closed output. CloseAudio does less: it
// makes no call to free the musics or to close the driver.
void sound_free_all(qvVmState *L) {
  snd_free_samples(L);
  snd_free_musics(L);
  snd_close_audio();
  snd_state().output_open = 0;
}
