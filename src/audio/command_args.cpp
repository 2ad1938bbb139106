// What the sound library's commands read alike.
#include "audio/command_args.h"

#include "audio/sound_channel.h"
#include "runtime/commands.h"
#include "vm/vm.h"

// Tells commands whether sound is off, and reads a command's loader and adapter names, which keep
// their defaults when the argument is not a table.
bool snd_silent(void) {
  const qvAudioState &s = snd_state();
  return s.no_sound || (s.unavailable && !s.output_open);
}

qvLoaderOptions snd_arg_loader_options(qvVmState *L, int idx) {
  qvLoaderOptions o;
  if (vm_type_of(L, idx) == VM_TTABLE) {
    rt_get_option_string(L, idx, "loader", o.loader, sizeof o.loader);
    rt_get_option_string(L, idx, "adapter", o.adapter, sizeof o.adapter);
  }
  return o;
}
