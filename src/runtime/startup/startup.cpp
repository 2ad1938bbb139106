// The process entry and the run sequence: find, check, load and run the
// applet, and always end in the shutdown. There is no loop of the runtime's
// own: once the main chunk runs, the script drives everything.
#include "runtime/startup/startup.h"

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/os/os_file.h"
#include "platform/os/os_wakeup.h"
#include "platform/x11/x11_driver.h"
#include "platform/x11/x11_services.h"
#include "platform/x11/x11_trace.h"
#include "quorvanta/error_codes.h"
#include "runtime/applet/applet.h"
#include "runtime/applet/linked_applet.h"
#include "runtime/applet/preload.h"
#include "runtime/applet/start_constants.h"
#include "runtime/errors/error_messages.h"
#include "runtime/options/config.h"
#include "runtime/registry/registry.h"
#include "runtime/runtime_services.h"
#include "runtime/startup/shutdown.h"
#include "runtime/startup/startup_services.h"
#include "runtime/startup/stop_signals.h"
#include "runtime/text/charset.h"
#include "runtime/text/text_util.h"
#include "vm/vm.h"

namespace {

struct qvStartState {
  char start_dir[RT_PATH_FIELD];
  double progress;
  double progress_step;
  int32_t exit_code;
  const qvLibraryEntry *libraries;
  int library_count;
};

qvStartState start_state;

// The program's own absolute path: the kernel's link first, so that a
// program started through PATH (argv[0] without a directory) still finds
// itself, its linked applet and its "Plugins" folder.
void record_program_path(const char *argv0) {
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n > 0) {
    path[n] = '\0';
    os_set_program_path(path);
    return;
  }
  if (argv0 != nullptr && realpath(argv0, path) != nullptr) os_set_program_path(path);
}

int32_t run_steps(qvVmState *L, qvConfig *config, qvApplet *applet, int argc, char **argv) {
  if (int32_t rc = rt_init(L, config, applet, argc, argv)) return rc;
  qvRunOptions *options = rt_run_options();
  if (options->linked_offset != 0)
    if (int32_t rc = rt_extract_plugin_pack(config->program_path, options->linked_offset)) return rc;
  if (!options->linked) {
    int compressed = 0;
    if (int32_t rc = rt_check_applet_magic(config->applet_path, &compressed)) return rc;
    if (!config->quiet) {
      if (int32_t rc = rt_prescan_header(config->applet_path, compressed, applet)) return rc;
      int32_t count = rt_count_plugins(config);
      start_state.progress_step = count > 0 ? 20.0 / count : 20.0;
    }
  }
  if (int32_t rc = rt_load_plugins(L, config)) return rc;
  if (int32_t rc = rt_load_applet(L, config, applet)) return rc;
  if (int32_t rc = rt_define_script_constants(L, config, applet)) return rc;
  x11_trace_startup("applet loaded");
  if (int32_t rc = rt_services()->app_icons.load_applet_icons(applet, config)) return rc;
  rt_install_line_hook(L);
  if (int32_t rc = rt_preload_resources(L, config, applet)) return rc;
  x11_trace_startup("preload done");
  if (int32_t rc = rt_services()->open_displays(L)) return rc;
  x11_trace_startup("displays open");
  rt_set_attr(L, RT_ATTR_ERROR_POSITION, 1);
  // The main chunk is the function that the constants step left on the
  // stack; with a display layer the platform runs it beside its timer
  // thread, through the layer's loop.
  if (x11_display_layer_runs_scripts()) return os_run_script(L);
  return vm_protected_call(L, 0, 0, 0);
}

}  // namespace

const char *const rt_library_order[RT_LIBRARY_COUNT] = {
    "string",         "math", "graphics", "draw",   "moveobject", "dos",   "event",        "system", "layers",
    "text",           "anim", "display",  "sound",  "brush",      "bgpic", "transitionfx", "sprite", "memblock",
    "vectorgraphics", "icon", "palette",  "serial", "network",    "video", "arexx"};

const char *const rt_library_free_order[] = {
    "display", "network", "graphics", "draw", "icon",   "brush",   "bgpic", "video",    "vectorgraphics", "sprite",
    "serial",  "system",  "text",     "anim", "layers", "palette", "dos",   "memblock", "event",          "sound"};
const int rt_library_free_count = static_cast<int>(sizeof rt_library_free_order / sizeof rt_library_free_order[0]);

void rt_set_libraries(const qvLibraryEntry *table, int count) {
  start_state.libraries = table;
  start_state.library_count = table != nullptr ? count : 0;
}

const qvLibraryEntry *rt_find_library(const char *name) {
  for (int i = 0; i < start_state.library_count; i++)
    if (std::strcmp(start_state.libraries[i].name, name) == 0) return &start_state.libraries[i];
  return nullptr;
}

int rt_main(int argc, char **argv) {
  rt_keep_program_arguments(argc, argv);
  record_program_path(argc > 0 ? argv[0] : nullptr);
  return rt_run(argc, argv);
}

int rt_run(int argc, char **argv) {
  qvConfig *config = new (std::nothrow) qvConfig{};
  qvApplet *applet = new (std::nothrow) qvApplet;
  if (config == nullptr || applet == nullptr) {
    delete config;
    delete applet;
    std::printf("Not enough memory.\n");
    return 0;
  }
  rt_init_applet(applet);
  vm_words_reset();
  qvVmState *L = vm_open();
  if (L == nullptr) {
    std::printf("Not enough memory.\n");
    delete config;
    delete applet;
    return 0;
  }
  x11_trace_startup("vm ready");
  rt_set_main_state(L);
  rt_install_stop_signals();
  int32_t code = run_steps(L, config, applet, argc, argv);
  // The interpreter stops cleanly at the abort flag; when End's code was
  // dropped on the way (error mode off) the run still ended normally.
  if (code == 0 && vm_words.abort.load() != 0) code = ERR_USERABORT;
  rt_shutdown(code, L, config, applet);
  // The normal end (End included) returns End's code; every other result,
  // success and errors alike, gives 0.
  return code == ERR_USERABORT ? start_state.exit_code : 0;
}

int32_t rt_progress_step(void) {
  start_state.progress += start_state.progress_step;
  // The platform's progress hook is empty here and never asks to abort.
  return 0;
}

int32_t rt_progress_step_unlinked(void) { return rt_run_options()->linked ? 0 : rt_progress_step(); }

void rt_set_progress(double progress, double step) {
  start_state.progress = progress;
  start_state.progress_step = step;
}

double rt_progress(void) { return start_state.progress; }

void rt_get_start_directory(char *buffer, size_t size) { rt_copy_string(buffer, size, start_state.start_dir); }

void rt_record_start_directory(void) {
  if (getcwd(start_state.start_dir, sizeof start_state.start_dir) == nullptr) start_state.start_dir[0] = '\0';
}

void rt_set_exit_code(int32_t code) { start_state.exit_code = code; }
int32_t rt_exit_code(void) { return start_state.exit_code; }

int32_t rt_count_plugins(const qvConfig *config) {
  int32_t count = 0;
  if (rt_services()->plugins.scan_all(config->program_path, rt_run_options()->skip_plugins, &count) != 0) return 0;
  return count;
}

int32_t rt_load_plugins(qvVmState *L, qvConfig *config) {
  const qvPluginManagerOps *ops = &rt_services()->plugins;
  if (int32_t rc = ops->scan_all(config->program_path, rt_run_options()->skip_plugins, nullptr)) return rc;
  return ops->activate_all(L);
}

int32_t rt_require_plugin(qvVmState *L, const char *name, int32_t version, int32_t revision, const qvRequireTag *tags,
                          int32_t *out_flags) {
  const qvPluginManagerOps *ops = &rt_services()->plugins;
  int32_t flags = 0;
  // The plugin sees the items as qvRequireTagItem records (same layout).
  auto tag_value = reinterpret_cast<intptr_t>(tags);
  if (int32_t rc = ops->require(L, name, version, revision, 0, 0, 1, tag_value, &flags)) return rc;
  if (out_flags != nullptr) *out_flags = flags;
  return 0;
}

namespace {

// The per-line hook runs only while the gate is open, that is while the
// wake-up pipe has had something posted. It closes the gate before the
// event layer's hook looks at its sources, so whatever is posted meanwhile
// opens it again and nothing waits past the next line.
void gated_line_hook(qvVmState *L, qvVmDebugInfo *ar, int32_t *error) {
  os_line_gate().store(0);
  vm_services.line_hook(L, ar, error);
}

}  // namespace

void rt_install_line_hook(qvVmState *L) {
  vm_set_hook(L, gated_line_hook, VM_MASK_LINE, 0);
  vm_set_line_gate(L, &os_line_gate());  // shared by every thread of the VM
}

void rt_reset_startup_state(void) {
  start_state = qvStartState{};
  rt_reset_stop_signals();
}
