// The run configuration's list of extra options and the process-wide option
// switches.
#include <cstring>

#include "platform/os/os_thread.h"
#include "runtime/applet/applet_reader.h"
#include "runtime/options/config.h"
#include "runtime/text/text_util.h"

namespace {

qvRunOptions rt_options;

// Overwrites the owned text pointers without freeing them, so a caller that reuses a filled record
// must free them first, as rt_reset_run_options does.
void init_run_options(qvRunOptions *options) {
  *options = qvRunOptions{};
  rt_copy_string(options->audio_device, sizeof options->audio_device, "default");
  rt_copy_string(options->temp_dir, sizeof options->temp_dir, "/tmp");
}

// Its static instance sets the defaults during static initialisation. It has to stay below
// rt_options, since objects in one source file are constructed in order of definition.
struct RunOptionsInit {
  RunOptionsInit() { init_run_options(&rt_options); }
} run_options_init;

}  // namespace

void rt_free_extra_options(qvConfig *config) {
  qvExtraOption *option = config->extra_options;
  while (option != nullptr) {
    // Read before the node is freed, as it cannot be read afterwards.
    qvExtraOption *next = option->next;
    os_free(option->name);
    os_free(option->value);
    os_free(option);
    option = next;
  }
  config->extra_options = nullptr;
  config->extra_last = nullptr;
}

qvExtraOption *rt_add_extra_option(qvConfig *config, const char *name, const char *value) {
  auto *option = static_cast<qvExtraOption *>(os_alloc(sizeof(qvExtraOption), 1));
  if (option == nullptr) return nullptr;
  option->name = rt_dup_bytes(name, std::strlen(name));
  if (value != nullptr) option->value = rt_dup_bytes(value, std::strlen(value));
  // The node is not linked yet, so a failed copy leaves the list unchanged.
  if (option->name == nullptr || (value != nullptr && option->value == nullptr)) {
    os_free(option->name);
    os_free(option->value);
    os_free(option);
    return nullptr;
  }
  // Appending at the tail keeps the options in the order they were given; extra_last is followed
  // only when the list is not empty.
  if (config->extra_options == nullptr)
    config->extra_options = option;
  else
    config->extra_last->next = option;
  config->extra_last = option;
  return option;
}

qvRunOptions *rt_run_options(void) { return &rt_options; }

void rt_reset_run_options(void) {
  os_free(rt_options.require_tags);
  os_free(rt_options.set_constants);
  os_free(rt_options.require_plugins);
  os_free(rt_options.skip_plugins);
  init_run_options(&rt_options);
}
