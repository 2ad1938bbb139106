// Registration and shutdown of the sound library: its command table, its
// constants, the sample list, the driver and the attribute hooks.
#include "audio/lib_sound.h"

#include "audio/sample.h"
#include "audio/sound_channel.h"
#include "audio/sound_commands.h"
#include "platform/x11/x11_services.h"
#include "plugins/plugins.h"
#include "vm/vm.h"

// In the library's fixed order; the music commands take their places
// between these when the music objects join.
const qvCommandEntry lib_sound_commands[] = {
    {"FreeSample", snd_cmd_free_sample},
    {"LoadSample", snd_cmd_load_sample},
    {"IsSound", snd_cmd_is_sound},
    {"WaitSampleEnd", snd_cmd_wait_sample_end},
    {"IsSamplePlaying", snd_cmd_is_sample_playing},
    {"SetVolume", snd_cmd_set_volume},
    {"SetPitch", snd_cmd_set_pitch},
    {"SetPanning", snd_cmd_set_panning},
    {"StopSample", snd_cmd_stop_sample},
    {"PlaySample", snd_cmd_play_sample},
    {"SetMasterVolume", snd_cmd_set_master_volume},
    {"IsSample", snd_cmd_is_sample},
    {"CreateSample", snd_cmd_create_sample},
    {"SaveSample", snd_cmd_save_sample},
    {"GetSampleData", snd_cmd_get_sample_data},
    {"MixSample", snd_cmd_mix_sample},
    {"CopySample", snd_cmd_copy_sample},
    {"InsertSample", snd_cmd_insert_sample},
    {"IsChannelPlaying", snd_cmd_is_channel_playing},
    {"HaveFreeChannel", snd_cmd_have_free_channel},
    {"StopChannel", snd_cmd_stop_channel},
    {"GetChannels", snd_cmd_get_channels},
    {"SetChannelVolume", snd_cmd_set_channel_volume},
    {"OpenAudio", snd_cmd_open_audio},
    {"CloseAudio", snd_cmd_close_audio},
    {"ForceSound", snd_cmd_force_sound},
    {nullptr, nullptr},
};

const qvConstantEntry lib_sound_constants[] = {
    {"MONO16", nullptr, 1}, {"STEREO16", nullptr, 3}, {"MONO8", nullptr, 0},       {"STEREO8", nullptr, 2},
    {"SAMPLE", nullptr, 2}, {"MUSIC", nullptr, 33},   {"SMPFMT_WAVE", nullptr, 0}, {nullptr, nullptr, 0},
};

namespace {

enum : uint32_t {
  kTagNoSound = 2,
  kTagStored = 3,
  kTagOnSampleLoop = 12,
  kTagOnSampleEnd = 13,
  kTagOnMusicEnd = 18,
  kTagOnVideoEnd = 23,
  kTagForceSound = 33,
  kTagSampleFormat = 7,
  kTagSampleDuration = 8,
  kTagSamplePitch = 9,
  kTagSamplePosition = 16,
  kTagSampleFrames = 24,
  kTagSamplePlaying = 30,
  kTagSampleLoader = 31,
};

// The music list joins with the music objects; registered now so that the
// object registry sees both of the library's lists from the start.
qvObjectHeader *g_music_list = nullptr;

// The display driver's event handling reaps ended channels on every pass,
// and the thread that reads the wake-up pipe asks what a loop timer's
// token announces. The table in force is copied so that no other subsystem's slots fall
// back to their defaults.
void install_x11_services(void) {
  qvX11Services services = x11_services();
  services.reap_sound_channels = snd_reap_finished_channels;
  services.sound_loop_info = snd_sound_loop_info;
  x11_set_services(&services);
}

}  // namespace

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
    default:
      return 0;
  }
  auto *query = reinterpret_cast<qvAttrObjectQuery *>(out);
  qvSample *sample = nullptr;
  qvObjectHeader *found = rt_list_find(reinterpret_cast<qvObjectHeader *>(*snd_sample_list()), query->ref);
  if (found == nullptr) return 0;
  sample = reinterpret_cast<qvSample *>(found);
  const qvSampleBuffer *b = sample->buffer;
  const bool open = snd_state().output_open != 0;
  switch (tag) {
    case kTagSampleFormat:
      query->value = snd_script_format(sample->format);
      break;
    case kTagSampleDuration:
      query->value =
          b->bytes_per_frame > 0 && sample->pitch > 0
              ? static_cast<intptr_t>(static_cast<double>(sample->bytes / b->bytes_per_frame) / sample->pitch * 1000.0)
              : 0;
      break;
    case kTagSamplePitch:
      query->value = sample->pitch;
      break;
    case kTagSamplePosition: {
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
    default:
      break;
  }
  return 1;
}

int32_t snd_register(qvVmState *L) {
  vm_register_library(L, nullptr, lib_sound_commands, 0);
  vm_register_constants(L, lib_sound_constants, 0);
  if (int32_t error = rt_register_object_list(snd_sample_list())) return error;
  if (int32_t error = rt_register_object_list(&g_music_list)) return error;
  if (int32_t error = snd_init_driver()) return error;
  install_x11_services();
  if (int32_t error = rt_add_set_attr_hook(snd_set_attr)) return error;
  return rt_add_get_attr_hook(snd_get_attr);
}

void snd_free_all(qvVmState *L) {
  snd_free_samples(L);
  snd_close_audio();
  snd_state().output_open = 0;
}
