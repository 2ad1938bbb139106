// What the sound library's commands read alike.
#include "libs/sound/command_args.h"

#include "audio/channels/sound_channel.h"
#include "runtime/commands.h"
#include "runtime/console.h"
#include "runtime/errors/error_messages.h"
#include "vm/vm.h"

// Gathers what several sound commands need before their own work: the test for silence, the loader
// options, and the common start of commands that open a file. That start reads the arguments,
// opens the output, replaces the old object and begins the progress line, in this order.
bool snd_silent(void) {
  const qvAudioState &s = snd_state();
  return s.no_sound || (s.unavailable && !s.output_open);
}

qvLoaderOptions snd_arg_loader_options(qvVmState *L, int idx) {
  qvLoaderOptions o;
  // Anything but a table, including an absent argument, leaves both names empty.
  if (vm_type_of(L, idx) == VM_TTABLE) {
    rt_get_option_string(L, idx, "loader", o.loader, sizeof o.loader);
    rt_get_option_string(L, idx, "adapter", o.adapter, sizeof o.adapter);
  }
  return o;
}

int32_t snd_open_file_args(qvVmState *L, int message, void (*replace_id)(qvVmState *, int32_t, bool),
                           qvOpenFileArgs *out) {
  rt_check_args(L, 2, 3);
  // Tested before the arguments are read, so with `no_sound` set only their count is checked.
  if (snd_state().no_sound) return SND_SILENT;
  out->id = rt_arg_new_object_id(L, 1);
  out->name = rt_arg_text(L, 2, RT_MODE_BYTES);
  out->options = snd_arg_loader_options(L, 3);
  // The output comes first: if it cannot be opened, the object that already has this id is kept.
  if (int32_t open = snd_ensure_output(L)) return open;
  replace_id(L, out->id.id, out->id.nil != 0);
  rt_print_progress(rt_get_message(message), out->name.s, 1);
  return 0;
}
