// The information commands and the script catalog.
#include "libs/system/system_info.h"
#include "libs/system/system_commands.h"

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "libs/system/system_plugins.h"
#include "platform/os/os_file.h"
#include "platform/os/os_system.h"
#include "platform/os/os_thread.h"
#include "platform/x11/x11_desktop.h"
#include "quorvanta/error_codes.h"
#include "quorvanta/plugin.h"
#include "runtime/applet/applet.h"
#include "runtime/commands.h"
#include "runtime/console.h"
#include "runtime/options/config.h"
#include "runtime/startup/startup.h"
#include "vm/vm.h"

namespace {

// Answers a script's questions about the program, the system and the run, and keeps the catalog
// that its translated strings come from. The information commands check their arguments, ask the
// platform or the run configuration, and push the answer as a table or plain values, returning how
// many they pushed. A missing configuration or applet record gives empty texts, not an error. The
// catalog commands share script_catalog: opening replaces it, closing clears it, and a lookup
// without one returns the script's fallback.
constexpr int kMessageOpeningCatalog = 902;

// The script's catalog: at most one at a time.
void *script_catalog = nullptr;

// kind selects the path in sys_get_system_path; key is the field it fills in the script's table.
struct qvPathKey {
  int kind;
  const char *key;
};

// In the order of GetSystemInfo's table.
constexpr qvPathKey kPathKeys[] = {
    {1, "windows"},         {2, "programfiles"},     {3, "appdata"},    {14, "localappdata"}, {4, "commonappdata"},
    {5, "mydocuments"},     {6, "userhome"},         {7, "username"},   {12, "preferences"},  {8, "sdcard"},
    {9, "externalstorage"}, {10, "internalstorage"}, {11, "appbundle"}, {13, "tempfiles"},
};

// Chosen when the program is compiled, so it names the build's target and not the processor found
// at run time.
const char *cpu_name() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#elif defined(__i386__)
  return "i386";
#elif defined(__arm__)
  return "arm";
#else
  return "unknown";
#endif
}

// A text of the run configuration in the script's text mode: the command
// line is UTF-8, an ISO-8859-1 script gets it converted.
void push_config_text(qvVmState *L, const char *text) {
  if (rt_text_mode() == RT_ENCODING_UTF8) {
    vm_push_string(L, text);
    return;
  }
  // The converted copy belongs to this function, which frees it after the push.
  char *converted = rt_utf8_to_latin1_dup(text, std::strlen(text));
  if (converted == nullptr) vm_raise_error(L, ERR_MEM);
  vm_push_string(L, converted);
  os_free(converted);
}

}  // namespace

bool sys_get_system_path(int kind, char *buffer, size_t size) {
  // The platform is asked first; the kinds below serve only when it has no answer. Their calls
  // give no result to test, so they count as found.
  if (os_get_system_path(kind, buffer, size)) return true;
  switch (kind) {
    case SYS_PATH_PROGRAM:
      os_get_program_path(buffer, size, 0);
      return true;
    case SYS_PATH_PREFERENCES:
      os_get_prefs_dir(buffer, size);
      return true;
    case SYS_PATH_START_DIRECTORY:
      rt_get_start_directory(buffer, size);
      return true;
    default:
      return false;
  }
}

bool sys_is_match_all_pattern(const char *pattern) { return os_is_match_all_pattern(pattern); }

void sys_close_script_catalog(void) {
  if (script_catalog == nullptr) return;
  os_close_catalog(script_catalog);
  // Cleared so that a second close does nothing and lookups go back to the fallback text.
  script_catalog = nullptr;
}

// ---------------------------------------------------------------- catalogs

int32_t system_cmd_open_catalog(qvVmState *L) {
  rt_check_args(L, 1, 2);
  const qvTextArg name = rt_arg_text(L, 1, rt_text_mode());
  void *tree = nullptr;
  if (vm_type_of(L, 2) == VM_TTABLE) {
    vm_push_string(L, "__direntries");
    // The value takes the place of the key on the stack, so the single vm_pop below restores the
    // stack.
    vm_raw_get(L, 2);
    // An absent field is fine and leaves tree null. A field that is present but holds no userdata
    // is refused below.
    const bool given = vm_type_of(L, -1) != VM_TNIL;
    tree = vm_to_userdata(L, -1);
    vm_pop(L, 1);
    // The tree is a raw pointer: only the preload may hand one over.
    if (given && (tree == nullptr || rt_get_attr(L, RT_ATTR_PRELOAD, 0) != 1)) return ERR_WRONGUSAGE;
  } else if (vm_get_top(L) >= 2) {
    rt_arg_int(L, 2);  // the catalog version: any is taken
  }
  rt_print_progress(rt_get_message(kMessageOpeningCatalog), name.s, 1);
  // The old catalog goes before the new one is opened, so a failed open leaves the script with
  // none.
  sys_close_script_catalog();
  script_catalog = os_open_catalog(L, name.s, tree);
  if (script_catalog != nullptr)
    rt_print_done();
  else
    rt_print_failed();
  // A catalog that cannot be opened is no error for the script: the progress output reports it,
  // and system_cmd_get_catalog_string then returns the fallback texts.
  return 0;
}

int32_t system_cmd_close_catalog(qvVmState *L) {
  rt_check_args(L, 0, 0);
  sys_close_script_catalog();
  return 0;
}

int32_t system_cmd_get_catalog_string(qvVmState *L) {
  rt_check_args(L, 2, 2);
  const int id = rt_arg_int(L, 1);
  const qvTextArg fallback = rt_arg_text(L, 2, rt_text_mode());
  const char *text = script_catalog != nullptr ? os_get_catalog_string(script_catalog, id, fallback.s) : fallback.s;
  vm_push_string(L, text);
  return 1;
}

// ---------------------------------------------------------------- information

int32_t system_cmd_get_version(qvVmState *L) {
  rt_check_args(L, 0, 1);
  vm_new_table(L);
  rt_set_field_string(L, "application", "QuorvantaPlayer");
  rt_set_field_string(L, "version", "9.1");
  rt_set_field_string(L, "version_date", "23.04.22");
  rt_set_field_string(L, "kernel", "9.1");
  rt_set_field_string(L, "kernel_date", "23.04.22");
  rt_set_field_int(L, "beta", 0);
  rt_set_field_string(L, "platform", "Linux");
  rt_set_field_int(L, "bigendian", 0);
  rt_set_field_string(L, "cpu", cpu_name());
  // The key goes on the stack first and the plugin table on top of it; vm_raw_set then stores the
  // pair in the version table, which lies at -3.
  vm_push_string(L, "plugins");
  sys_push_plugin_table(L);
  vm_raw_set(L, -3);
  return 1;
}

int32_t system_cmd_get_system_info(qvVmState *L) {
  rt_check_args(L, 0, 1);
  vm_new_table(L);
  char path[RT_PATH_FIELD];
  // The buffer is reused from entry to entry. A kind without a path leaves its key out of the
  // table, so a script must be ready for nil.
  for (const qvPathKey &entry : kPathKeys)
    if (sys_get_system_path(entry.kind, path, sizeof path)) rt_set_field_string(L, entry.key, path);
  return 1;
}

int32_t system_cmd_get_program_info(qvVmState *L) {
  rt_check_args(L, 0, 0);
  const qvConfig *config = rt_get_config(L);
  const char *program = config != nullptr ? config->program_path : "";
  // A linked program gets two values, type and program path. Otherwise there are three, with the
  // applet path between them, so the position of the program path depends on the type.
  if (rt_run_options()->linked) {
    vm_push_number(L, SYS_PRGTYPE_PROGRAM);
    vm_push_string(L, program);
    return 2;
  }
  const bool applet = config != nullptr && config->is_applet;
  vm_push_number(L, applet ? SYS_PRGTYPE_APPLET : SYS_PRGTYPE_SCRIPT);
  vm_push_string(L, config != nullptr ? config->applet_path : "");
  vm_push_string(L, program);
  return 3;
}

int32_t system_cmd_get_file_argument(qvVmState *L) {
  rt_check_args(L, 0, 1);
  const bool full = rt_opt_flag(L, 1, false);
  const qvConfig *config = rt_get_config(L);
  vm_push_string(L, config == nullptr ? "" : full ? config->applet_full_path : config->file_argument);
  return 1;
}

int32_t system_cmd_get_command_line(qvVmState *L) {
  rt_check_args(L, 0, 0);
  const qvConfig *config = rt_get_config(L);
  vm_new_table(L);
  int count = 0;
  // Without a configuration the loop does not run, and the script gets an empty table and a count
  // of 0.
  for (const qvExtraOption *o = config != nullptr ? config->extra_options : nullptr; o != nullptr; o = o->next) {
    vm_new_table(L);
    vm_push_string(L, "arg");
    // A null name or value becomes an empty text, so both fields are present in every entry.
    push_config_text(L, o->name != nullptr ? o->name : "");
    vm_raw_set(L, -3);
    vm_push_string(L, "param");
    push_config_text(L, o->value != nullptr ? o->value : "");
    vm_raw_set(L, -3);
    // Entries are numbered from 0: two options land at 0 and 1, and count ends as 2. The finished
    // entry is on top of the stack, which puts the outer table at -2.
    vm_raw_set_index(L, -2, count++);
  }
  vm_push_number(L, count);
  vm_push_number(L, 1);
  return 3;
}

int32_t system_cmd_get_application_info(qvVmState *L) {
  rt_check_args(L, 0, 0);
  // The six fields are set even when there is no applet record, so a script can read them without
  // testing for nil.
  const qvApplet *applet = rt_get_applet_record(L);
  vm_new_table(L);
  rt_set_field_string(L, "title", applet != nullptr ? applet->title : "");
  rt_set_field_string(L, "version", applet != nullptr ? applet->version : "");
  rt_set_field_string(L, "copyright", applet != nullptr ? applet->copyright : "");
  rt_set_field_string(L, "author", applet != nullptr ? applet->author : "");
  rt_set_field_string(L, "description", applet != nullptr ? applet->description : "");
  rt_set_field_string(L, "identifier", applet != nullptr ? applet->identifier : "");
  return 1;
}

namespace {

using qvInfoRow = int (*)(int id, const char **out_first, const char **out_second);

// {key1 = .., key2 = ..} of a language or country number, with the texts
// for an unknown number.
int32_t push_info_row(qvVmState *L, qvInfoRow row, const char *key1, const char *unknown1, const char *key2,
                      const char *unknown2) {
  rt_check_args(L, 1, 1);
  const char *first = unknown1;
  const char *second = unknown2;
  // The lookup may have changed first or second before reporting failure, so both are set back to
  // the texts for an unknown number.
  if (!row(rt_arg_int(L, 1), &first, &second)) {
    first = unknown1;
    second = unknown2;
  }
  vm_new_table(L);
  rt_set_field_string(L, key1, first);
  rt_set_field_string(L, key2, second);
  return 1;
}

}  // namespace

int32_t system_cmd_get_language_info(qvVmState *L) {
  // push_info_row also checks the arguments and gives the result count, so the two commands differ
  // only in lookup, keys and default texts.
  return push_info_row(L, os_get_language_info, "code", "??", "name", "unknown");
}

int32_t system_cmd_get_country_info(qvVmState *L) {
  return push_info_row(L, os_get_country_info, "alpha2", "??", "alpha3", "???");
}

int32_t system_cmd_get_system_language(qvVmState *L) {
  rt_check_args(L, 0, 0);
  vm_push_number(L, os_get_language_id());
  return 1;
}

int32_t system_cmd_get_system_country(qvVmState *L) {
  rt_check_args(L, 0, 0);
  vm_push_number(L, os_get_country_id());
  return 1;
}

int32_t system_cmd_is_unicode(qvVmState *L) {
  rt_check_args(L, 0, 0);
  vm_push_boolean(L, rt_text_mode() == RT_ENCODING_UTF8);
  return 1;
}

int32_t system_cmd_get_constant(qvVmState *L) {
  rt_check_args(L, 1, 1);
  const qvTextArg text = rt_arg_text(L, 1, rt_text_mode());
  int consumed = 0;
  const char *str = nullptr;
  double num = 0;
  // A non-zero code ends the command before anything is pushed.
  if (int32_t rc = rt_parse_constant_name(L, text.s, &consumed, &str, &num)) return rc;
  // str stays null for a numeric constant, which is how the two kinds are told apart; a numeric 0
  // is therefore still a proper result.
  if (str != nullptr)
    vm_push_string(L, str);
  else
    vm_push_number(L, num);
  return 1;
}
