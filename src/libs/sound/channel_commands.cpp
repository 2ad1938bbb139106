// The channel commands: opening and closing the output, the sound switches
// and what the script asks of single channels.
#include "audio/channels/sample.h"
#include "audio/channels/sound_channel.h"
#include "libs/sound/sound_commands.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "vm/vm.h"

// Gives the script control of the sound output and of single channels. Scripts count channels from
// 1 and the channel functions from 0, so numbers are lowered by 1 on the way in and raised by 1 on
// the way out. The commands share the audio state, whose `output_open` flag is set and cleared
// here. Without an output the channel commands answer 0 or do nothing.
int32_t sound_cmd_open_audio(qvVmState *L) {
  rt_check_args(L, 0, 0);
  int32_t error = snd_ensure_output(L);
  // Silence is no failure to the script, so SND_SILENT becomes plain success while real open
  // errors pass through.
  return error == SND_SILENT ? 0 : error;
}

int32_t sound_cmd_close_audio(qvVmState *L) {
  rt_check_args(L, 0, 0);
  // Video and channel playback stops before the samples are freed, since channels play from the
  // sample buffers. The flag is cleared last.
  snd_video_hooks().stop_all(L);
  snd_stop_all_channels(L);
  snd_free_samples(L);
  snd_state().output_open = 0;
  return 0;
}

int32_t sound_cmd_force_sound(qvVmState *L) {
  rt_check_args(L, 1, 1);
  snd_state().force_sound = rt_arg_int(L, 1);
  return 0;
}

int32_t sound_cmd_is_sound(qvVmState *L) {
  rt_check_args(L, 0, 0);
  qvAudioState &s = snd_state();
  int result = 1;
  if (!s.output_open) {
    // The query has a side effect: it tries to open the output and leaves it open on success. With
    // `no_sound` set, the || stops before that attempt.
    if (s.no_sound || snd_open_audio(L) != 0) {
      result = 0;
    } else {
      s.output_open = 1;
    }
  }
  vm_push_number(L, result);
  return 1;
}

int32_t sound_cmd_get_channels(qvVmState *L) {
  rt_check_args(L, 0, 0);
  vm_push_number(L, snd_state().no_sound ? 0 : snd_state().channel_count);
  return 1;
}

int32_t sound_cmd_have_free_channel(qvVmState *L) {
  rt_check_args(L, 0, 0);
  int32_t open = snd_ensure_output(L);
  // SND_SILENT goes on to the end and gives 0, the same answer as when each channel is taken.
  if (open != 0 && open != SND_SILENT) return open;
  int32_t found = 0;
  if (open == 0) {
    // Finished channels are collected first, so that one whose sound has just ended counts as
    // free.
    snd_reap_finished_channels();
    for (int32_t i = 0; i < snd_state().channel_count && found == 0; i++) {
      int32_t type = SND_TYPE_FREE;
      snd_query_channel(i, &type, nullptr, nullptr);
      // Storing i + 1 leaves 0 to mean "none": with channels 0 and 1 busy and 2 free, the result
      // is 3.
      if (type == SND_TYPE_FREE) found = i + 1;
    }
  }
  vm_push_number(L, found);
  return 1;
}

// The number of results varies: a free channel or a closed output gives just 0, a busy channel
// gives 1, the type of its sound and the owning object.
int32_t sound_cmd_is_channel_playing(qvVmState *L) {
  rt_check_args(L, 1, 1);
  int32_t channel = rt_arg_int(L, 1);
  if (!snd_state().output_open) {
    vm_push_number(L, 0);
    return 1;
  }
  int32_t type = SND_TYPE_FREE;
  qvObjectRef owner{0, nullptr};
  if (int32_t error = snd_query_channel(channel - 1, &type, &owner, nullptr)) return error;
  if (type == SND_TYPE_FREE) {
    vm_push_number(L, 0);
    return 1;
  }
  vm_push_number(L, 1);
  vm_push_number(L, type);
  rt_push_object_ref(L, owner);
  return 3;
}

namespace {

// A video opens the output for its sound without the library's flag: its
// channel is still the script's to stop or turn down.
bool output_in_use(void) { return snd_state().output_open != 0 || snd_state().opened != 0; }

}  // namespace

int32_t sound_cmd_stop_channel(qvVmState *L) {
  rt_check_args(L, 1, 1);
  int32_t channel = rt_arg_int(L, 1);
  if (!output_in_use()) return 0;
  return snd_stop_channel(L, channel - 1);
}

int32_t sound_cmd_set_channel_volume(qvVmState *L) {
  rt_check_args(L, 2, 2);
  int32_t channel = rt_arg_int(L, 1);
  double v = rt_arg_number_or_percent(L, 2, 64, 0, nullptr);
  // Clamped while still a double, so the cast sees only 0 to 64 and drops the fraction: 63.9
  // becomes 63 and 80 becomes 64.
  int32_t volume = v < 0 ? 0 : v > 64 ? 64 : static_cast<int32_t>(v);
  if (!output_in_use()) return 0;
  int32_t type = SND_TYPE_FREE;
  qvObjectRef owner{0, nullptr};
  int locked = 0;
  int32_t error = snd_query_channel(channel - 1, &type, &owner, &locked);
  if (error == 0) {
    qvSample *sample = nullptr;
    if (type == SND_TYPE_SAMPLE && snd_get_sample(owner, &sample) == 0) {
      // The sample keeps it for its later plays too.
      sample->volume = volume;
      snd_set_sample_channel_attrs(sample->buffer, -1, volume, -1, channel - 1);
    } else if (type == SND_TYPE_VIDEO) {
      snd_video_hooks().set_volume(L, owner, volume, channel - 1);
    }
  }
  // The query reports in `locked` whether the channels are still held. The owner is used before
  // they are let go, and the unlock stands outside the error test so that a failed query releases
  // them too.
  if (locked) snd_unlock_channels();
  return error;
}

// Accepts the call without reading its arguments and changes nothing.
int32_t sound_cmd_set_master_volume(qvVmState *) { return 0; }
