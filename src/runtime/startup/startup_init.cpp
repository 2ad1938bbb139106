// Initialisation: platform start, catalog, linked-applet slot, options, the
// quiet decision and the banner, the VM globals and the command libraries
// in their fixed order.
#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "platform/os/os_file.h"
#include "platform/os/os_system.h"
#include "platform/os/os_worker_queue.h"
#include "platform/platform_services.h"
#include "platform/x11/x11_desktop.h"
#include "platform/x11/x11_driver.h"
#include "platform/x11/x11_trace.h"
#include "quorvanta/error_codes.h"
#include "runtime/applet/applet.h"
#include "runtime/applet/linked_applet.h"
#include "runtime/console.h"
#include "runtime/crc32.h"
#include "runtime/errors/catalog.h"
#include "runtime/errors/error_messages.h"
#include "runtime/errors/error_position.h"
#include "runtime/events/input_queue.h"
#include "runtime/json/json.h"
#include "runtime/options/config.h"
#include "runtime/options/options_read.h"
#include "runtime/registry/registry.h"
#include "runtime/startup/startup.h"
#include "runtime/startup/startup_services.h"
#include "runtime/text/charset.h"
#include "runtime/text/text_util.h"
#include "vm/vm.h"

namespace {

// Runtime attributes that only other libraries' hooks take (the audio
// layer's sound switches and its default volume).
constexpr uint32_t kAttrNoSound = 2;
constexpr uint32_t kAttrForceSound = 33;
constexpr uint32_t kAttrAudioDefault = 3;

// Section 31 constants of the applet become user constants. The loader
// runs outside the script's protected run, so these take their own.
int32_t define_applet_constant(qvVmState *L, const qvAppletConstant *c) {
  if (L == nullptr) return 0;  // a load without a VM keeps them in the record
  return vm_run_protected(
      L,
      [](qvVmState *state, void *data) {
        const qvAppletConstant *constant = static_cast<const qvAppletConstant *>(data);
        const qvConstantEntry table[2] = {{constant->name, constant->string, constant->number}, {nullptr, nullptr, 0}};
        vm_register_constants(state, table, 1);
      },
      const_cast<qvAppletConstant *>(c));
}

// Section 9: a new "labels" table in the registry, name -> value, for the
// jumps to labels.
int32_t set_applet_labels(qvVmState *L, const qvAppletLabel *first) {
  if (L == nullptr) return 0;
  return vm_run_protected(
      L,
      [](qvVmState *state, void *data) {
        vm_push_string(state, "labels");
        vm_new_table(state);
        vm_raw_set(state, VM_REGISTRY_INDEX);
        for (const qvAppletLabel *l = static_cast<const qvAppletLabel *>(data); l != nullptr; l = l->next)
          vm_define_label(state, l->name, l->value);
      },
      const_cast<qvAppletLabel *>(first));
}

// After loading, the progress counter takes the rest of the way in steps
// of one declaration each.
int32_t loader_progress(int32_t decl_count) {
  double step = 80.0 / (decl_count + 2);
  rt_set_progress(20.0 + step, step);
  return 0;
}

struct qvGlobalsJob {
  qvConfig *config;
  qvApplet *applet;
};

void set_globals(qvVmState *L, void *data) {
  qvGlobalsJob *job = static_cast<qvGlobalsJob *>(data);
  vm_registry_set_pointer(L, "applet", job->applet);
  vm_registry_set_pointer(L, "clargs", job->config);
  vm_push_string(L, "inclevels");
  vm_new_table(L);
  vm_push_string(L, "count");
  vm_push_number(L, 0);
  vm_raw_set(L, -3);
  vm_raw_set(L, VM_REGISTRY_INDEX);
  vm_push_string(L, "_g");
  vm_push_copy(L, VM_GLOBALS_INDEX);
  vm_raw_set(L, VM_GLOBALS_INDEX);
}

struct qvRegisterJob {
  int32_t (*reg)(qvVmState *L);
  int32_t result;
};

void register_library(qvVmState *L, void *data) {
  qvRegisterJob *job = static_cast<qvRegisterJob *>(data);
  int top = vm_get_top(L);
  vm_push_copy(L, VM_GLOBALS_INDEX);
  job->result = job->reg(L);
  vm_set_top(L, top);
}

// The globals table (about 860 names, the commands among them) and the
// fixed strings (the commands' names, about 800) start at the sizes they
// end up with, so that they are not rehashed again and again on the way.
// (The libraries' constants stay in their built-in tables: see
// vm_register_constants.)
constexpr int kGlobalsLog2Size = 10;
constexpr uint32_t kRegisteredStrings = 1024;

void presize_registration(qvVmState *L, void *) {
  vm_reserve_strings(L, kRegisteredStrings);
  vm_reserve_fields(L, VM_GLOBALS_INDEX, kGlobalsLog2Size);
}

int32_t register_each_library(qvVmState *L) {
  if (int32_t rc = vm_run_protected(L, presize_registration, nullptr)) return rc;
  for (const char *name : rt_library_order) {
    const qvLibraryEntry *entry = rt_find_library(name);
    if (entry == nullptr || entry->reg == nullptr) continue;
    qvRegisterJob job{entry->reg, 0};
    int32_t rc = vm_run_protected(L, register_library, &job);
    if (rc == 0) rc = job.result;
    if (rc != 0) return rc;
    if (entry->commands != nullptr)
      if (int32_t code = rt_register_commands(entry->commands, entry->name)) return code;
  }
  return 0;
}

// Everything registration makes stays alive: collections while it runs
// (each one marking all made so far, as the heap grew past threshold after
// threshold) found nothing to free. They wait until it is done, and the
// threshold is then what a collection would have set.
int32_t register_libraries(qvVmState *L) {
  const int32_t threshold = vm_gc_threshold_kb(L);
  vm_set_gc_threshold_kb(L, INT32_MAX);
  const int32_t rc = register_each_library(L);
  const int32_t live = vm_gc_count_kb(L);
  vm_set_gc_threshold_kb(L, std::max(threshold, live > INT32_MAX / 2 ? INT32_MAX : 2 * live));
  return rc;
}

int decide_quiet(const qvConfig *config) {
  if (rt_run_options()->linked) return 1;
  if (config->quiet_given) return config->quiet;
  return rt_probe_quiet(config->applet_path);
}

// Converts a field in place from UTF-8; unchanged when that fails.
void to_latin1(char *text) {
  if (text == nullptr || text[0] == '\0') return;
  std::string copy(text);
  rt_utf8_to_latin1(copy.c_str(), text, copy.size());
}

}  // namespace

qvAppletHooks rt_applet_start_hooks(void) {
  qvAppletHooks hooks{};
  hooks.define_constant = define_applet_constant;
  hooks.set_labels = set_applet_labels;
  hooks.switch_to_latin1 = rt_switch_to_latin1;
  hooks.set_script_name = rt_set_script_name;
  hooks.progress = loader_progress;
  return hooks;
}

void rt_print_banner(void) {
  rt_console_printf("QuorvantaPlayer %d.%d [Linux] [%d-bit] (C) The Quorvanta developers\n", 9, 1,
                    static_cast<int>(sizeof(void *) * 8));
  rt_console_printf("Applets for every desktop, from one script.\n");
  rt_console_printf(" \n");
}

void rt_set_script_name(qvVmState *L, const char *name, int32_t first_line) {
  if (L == nullptr) return;
  vm_registry_set_number(L, "beginline", first_line);
  vm_registry_set_string(L, "script", name);
}

void rt_switch_to_latin1(qvVmState *L, qvConfig *config, qvApplet *applet) {
  if (L != nullptr) {
    const char *script = vm_registry_get_string(L, "script");
    std::string name = script != nullptr ? script : "";
    std::string converted(name.size() + 1, '\0');
    rt_utf8_to_latin1(name.c_str(), converted.data(), name.size());
    rt_set_script_name(L, converted.c_str(), 1);
  }
  rt_set_text_mode(RT_ENCODING_LATIN1);
  qvRunOptions *options = rt_run_options();
  to_latin1(options->temp_dir);
  to_latin1(options->require_tags);
  if (config != nullptr) {
    to_latin1(config->applet_path);
    to_latin1(config->program_path);
    to_latin1(config->applet_full_path);
    to_latin1(config->file_argument);
  }
  if (applet != nullptr) {
    to_latin1(applet->backfill.brush_file);
    for (qvLinkedFile *f = applet->linked_files; f != nullptr; f = f->next) to_latin1(f->name);
  }
  rt_run_hooks(L, RT_HOOK_ENCODING, 0, RT_ENCODING_LATIN1);
}

int32_t rt_init(qvVmState *L, qvConfig *config, qvApplet *applet, int argc, char **argv) {
  rt_crc32_init();
  rt_install_startup_slots();
  if (int rc = x11_startup()) return rc;

  os_get_program_path(config->program_path, sizeof config->program_path, 1);
  rt_record_start_directory();
  rt_reset_applet_settings();
  rt_open_runtime_catalog(L);
  rt_reset_display_overrides(applet);
  rt_read_linked_slot();
  if (int32_t rc = rt_read_options(config, applet, argc, argv)) return rc;

  config->quiet = decide_quiet(config);
  rt_set_attr(L, RT_ATTR_QUIET, config->quiet);
  rt_console_set_quiet(config->quiet);
  if (!config->quiet) {
    if (int rc = os_init_hook()) return rc;
    rt_print_banner();
  }
  if (int rc = rt_init_input_queue()) return rc;
  // The queue on which worker threads hand events to the event pump.
  if (int rc = os_init_worker_queue()) return rc;

  qvGlobalsJob globals{config, applet};
  if (int32_t rc = vm_run_protected(L, set_globals, &globals)) return rc;
  if (int32_t rc = register_libraries(L)) return rc;
  x11_trace_startup("libraries registered");
  if (int32_t rc = rt_json_create_record()) return rc;
  rt_set_attrs(L, {{kAttrNoSound, static_cast<uintptr_t>(config->no_sound)},
                   {kAttrForceSound, static_cast<uintptr_t>(config->force_sound)},
                   {kAttrAudioDefault, 30}});
  return 0;
}
