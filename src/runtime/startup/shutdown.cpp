// Shutdown, run exactly once however the run ended, and the end-of-run
// error report. Every step tolerates what a failed start left half built.
#include "runtime/startup/shutdown.h"

#include "platform/os/os_file.h"
#include "platform/os/os_system.h"
#include "platform/os/os_thread.h"
#include "platform/os/os_worker_queue.h"
#include "platform/x11/x11_driver.h"
#include "quorvanta/error_codes.h"
#include "runtime/applet/applet.h"
#include "runtime/applet/linked_applet.h"
#include "runtime/console.h"
#include "runtime/errors/catalog.h"
#include "runtime/errors/error_messages.h"
#include "runtime/errors/error_position.h"
#include "runtime/events/input_queue.h"
#include "runtime/json/json.h"
#include "runtime/options/config.h"
#include "runtime/registry/registry.h"
#include "runtime/runtime_services.h"
#include "runtime/startup/startup.h"
#include "runtime/text/charset.h"
#include "vm/vm.h"

namespace {

constexpr int kMsgError = 402;

// Set by rt_shutdown and never cleared, so it stays true for the rest of the process.
bool shutting_down = false;

void free_library_objects(qvVmState *L) {
  if (L == nullptr) return;
  for (int i = 0; i < rt_library_free_count; i++) {
    // A name in the free order that the installed table lacks, or whose entry has no free_all, is
    // passed over; with no table installed nothing is freed.
    const qvLibraryEntry *entry = rt_find_library(rt_library_free_order[i]);
    if (entry != nullptr && entry->free_all != nullptr) entry->free_all(L);
  }
}

// Each pointer is cleared after its text is freed, so a later call passes null instead of a stale
// address.
void free_option_texts(void) {
  qvRunOptions *options = rt_run_options();
  for (char **text :
       {&options->require_tags, &options->set_constants, &options->require_plugins, &options->skip_plugins}) {
    os_free(*text);
    *text = nullptr;
  }
  qvAppletSettings *settings = rt_applet_settings();
  os_free(settings->previous_dir);
  settings->previous_dir = nullptr;
}

}  // namespace

bool rt_shutting_down(void) { return shutting_down; }

void rt_report_error(qvVmState *L, qvConfig *config, int32_t code) {
  const char *file = nullptr;
  int32_t line = 0;
  rt_error_text(L, code, config->error_text, sizeof config->error_text, &file, &line);
  if (file != nullptr && file[0] == '\0') file = nullptr;
  const qvRunOptions *options = rt_run_options();
  if (!options->debug_device && !options->print_error) {
    rt_show_error_requester(L, config->error_text, 0, RT_BUTTONS_OK);
    return;
  }
  rt_console_printf("\n");
  if (options->format_error) {
    if (file != nullptr)
      rt_console_printf("@_qverror%d:%s*%s\n", static_cast<int>(line), file, config->error_text);
    else
      rt_console_printf("@_qverror0:\"\"*%s\n", config->error_text);
  } else if (file != nullptr) {
    rt_console_printf("%s:%d: %s\n", file, static_cast<int>(line), config->error_text);
  } else {
    rt_console_printf("%s: %s\n", rt_get_message(kMsgError), config->error_text);
  }
}

int rt_shutdown(int32_t code, qvVmState *L, qvConfig *config, qvApplet *applet) {
  shutting_down = true;
  const int quiet = config != nullptr ? config->quiet : 1;
  if (L != nullptr) {
    rt_set_attr(L, RT_ATTR_PRELOAD, 0);
    rt_set_attr(L, RT_ATTR_QUIET, quiet);
  }
  rt_console_set_quiet(quiet);
  os_noop_hook(nullptr);

  // Copied by value, so both audio steps come from the same table. Playback stops before the
  // library objects are freed, and the driver goes only after them.
  const qvShutdownAudio audio = rt_services()->shutdown_audio;
  if (L != nullptr) audio.stop_all_playback(L);
  free_library_objects(L);
  audio.free_driver();
  if (config != nullptr) rt_free_extra_options(config);
  free_option_texts();

  // Has to come before rt_free_registries, which frees the user error codes, and before vm_close
  // and the delete of config, whose error_text buffer receives the message. Negative codes are not
  // reported.
  if (code > 0 && code != ERR_USERABORT && config != nullptr) rt_report_error(L, config, code);

  if (L != nullptr) rt_free_registries(L);
  if (applet != nullptr) {
    vfs_set_linked_source(nullptr);
    rt_free_applet(applet);
    delete applet;
  }
  const qvPluginManagerOps *plugins = &rt_services()->plugins;
  // free_libraries needs the live VM, so it runs before vm_close; unload_all takes no VM and waits
  // until it is closed, so plugin code stays loaded while the VM shuts down.
  if (L != nullptr) plugins->free_libraries(L);
  if (L != nullptr) vm_close(L);
  rt_set_main_state(nullptr);
  plugins->unload_all();
  rt_remove_plugin_temp_dir();

  rt_reset_input_queue();
  rt_json_free_record();
  delete config;
  rt_close_runtime_catalog();
  rt_delete_temp_files();
  rt_free_collation();
  x11_shutdown();
  // Every worker thread that posts to it has stopped by now.
  os_free_worker_queue();
  return 0;
}
