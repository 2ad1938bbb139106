// Registration and shutdown of the system library: its command table, its
// constant table, the timer list, the error-handler services, the script
// catalog and the requesters' remembered choices.
#include "libs/system/lib_system.h"

#include "libs/system/system_commands.h"
#include "libs/system/system_coroutines.h"
#include "libs/system/system_dates.h"
#include "libs/system/system_errorctl.h"
#include "libs/system/system_errors.h"
#include "libs/system/system_info.h"
#include "libs/system/system_plugins.h"
#include "libs/system/system_prefs.h"
#include "libs/system/system_requesters.h"
#include "libs/system/system_tables.h"
#include "libs/system/system_timers.h"
#include "platform/requester/requester.h"
#include "quorvanta/plugin.h"
#include "runtime/commands.h"
#include "vm/vm.h"
#include "vm/vm_name_keys.h"

#include <array>
#include <iterator>
#include <vector>

// In the library's fixed order. DebugStr, DebugVal and DebugPrint are one
// command, and HasItem is HaveItem.
constexpr qvCommandEntry lib_system_commands[] = {
    {"Wait", system_cmd_wait},
    {"OpenCatalog", system_cmd_open_catalog},
    {"CloseCatalog", system_cmd_close_catalog},
    {"GetCatalogString", system_cmd_get_catalog_string},
    {"GetDate", system_cmd_get_date},
    {"GetTime", system_cmd_get_time},
    {"GetWeekday", system_cmd_get_weekday},
    {"GetDateNum", system_cmd_get_date_num},
    {"GetTimer", system_cmd_get_timer},
    {"PauseTimer", system_cmd_pause_timer},
    {"ResumeTimer", system_cmd_resume_timer},
    {"StartTimer", system_cmd_start_timer},
    {"StopTimer", system_cmd_stop_timer},
    {"SystemRequest", system_cmd_system_request},
    {"GetMemoryInfo", system_cmd_get_memory_info},
    {"End", system_cmd_end},
    {"GetErrorName", system_cmd_get_error_name},
    {"Sort", system_cmd_sort},
    {"DebugStr", system_cmd_debug_print},
    {"DebugVal", system_cmd_debug_print},
    {"DebugPrint", system_cmd_debug_print},
    {"ExitOnError", system_cmd_exit_on_error},
    {"GetLastError", system_cmd_get_last_error},
    {"DebugOutput", system_cmd_debug_output},
    {"GetType", system_cmd_get_type},
    {"IIf", system_cmd_i_if},
    {"InsertItem", system_cmd_insert_item},
    {"RemoveItem", system_cmd_remove_item},
    {"ListItems", system_cmd_list_items},
    {"StringRequest", system_cmd_string_request},
    {"Unpack", system_cmd_unpack},
    {"SetMetaTable", system_cmd_set_meta_table},
    {"GetMetaTable", system_cmd_get_meta_table},
    {"RawEqual", system_cmd_raw_equal},
    {"RawGet", system_cmd_raw_get},
    {"RawSet", system_cmd_raw_set},
    {"GCInfo", system_cmd_gc_info},
    {"CollectGarbage", system_cmd_collect_garbage},
    {"Error", system_cmd_error},
    {"WaitTimer", system_cmd_wait_timer},
    {"FileRequest", system_cmd_file_request},
    {"PathRequest", system_cmd_path_request},
    {"IPairs", system_cmd_i_pairs},
    {"Pairs", system_cmd_pairs},
    {"NextItem", system_cmd_next_item},
    {"GetVersion", system_cmd_get_version},
    {"GetCommandLine", system_cmd_get_command_line},
    {"GetProgramInfo", system_cmd_get_program_info},
    {"ResetTimer", system_cmd_reset_timer},
    {"GetConstant", system_cmd_get_constant},
    {"SetClipboard", system_cmd_set_clipboard},
    {"GetClipboard", system_cmd_get_clipboard},
    {"PeekClipboard", system_cmd_peek_clipboard},
    {"ClearClipboard", system_cmd_clear_clipboard},
    {"CompareDates", system_cmd_compare_dates},
    {"OpenURL", system_cmd_open_url},
    {"CopyTable", system_cmd_copy_table},
    {"FontRequest", system_cmd_font_request},
    {"ListRequest", system_cmd_list_request},
    {"ColorRequest", system_cmd_color_request},
    {"GetSystemLanguage", system_cmd_get_system_language},
    {"GetSystemCountry", system_cmd_get_system_country},
    {"DebugPrompt", system_cmd_debug_prompt},
    {"GetFileArgument", system_cmd_get_file_argument},
    {"Assert", system_cmd_assert},
    {"ForEach", system_cmd_for_each},
    {"ForEachI", system_cmd_for_each_i},
    {"Concat", system_cmd_concat},
    {"GetObjectType", system_cmd_get_object_type},
    {"GetObjectData", system_cmd_get_object_data},
    {"SetObjectData", system_cmd_set_object_data},
    {"ClearObjectData", system_cmd_clear_object_data},
    {"CopyObjectData", system_cmd_copy_object_data},
    {"HaveObjectData", system_cmd_have_object_data},
    {"GetObjects", system_cmd_get_objects},
    {"RaiseOnError", system_cmd_raise_on_error},
    {"HaveObject", system_cmd_have_object},
    {"GetPlugins", system_cmd_get_plugins},
    {"IsNil", system_cmd_is_nil},
    {"HaveItem", system_cmd_have_item},
    {"HasItem", system_cmd_have_item},
    {"DisablePlugin", system_cmd_disable_plugin},
    {"EnablePlugin", system_cmd_enable_plugin},
    {"LoadPlugin", system_cmd_load_plugin},
    {"HavePlugin", system_cmd_have_plugin},
    {"GetSystemInfo", system_cmd_get_system_info},
    {"LegacyControl", system_cmd_legacy_control},
    {"DisableLineHook", system_cmd_disable_line_hook},
    {"EnableLineHook", system_cmd_enable_line_hook},
    {"IncreasePointer", system_cmd_increase_pointer},
    {"DecreasePointer", system_cmd_decrease_pointer},
    {"GetApplicationInfo", system_cmd_get_application_info},
    {"DebugPrintNR", system_cmd_debug_print_nr},
    {"TableItems", system_cmd_table_items},
    {"IsTableEmpty", system_cmd_is_table_empty},
    {"LoadPrefs", system_cmd_load_prefs},
    {"SavePrefs", system_cmd_save_prefs},
    {"DeletePrefs", system_cmd_delete_prefs},
    {"IsUnicode", system_cmd_is_unicode},
    {"GetTimestamp", system_cmd_get_timestamp},
    {"GetCountryInfo", system_cmd_get_country_info},
    {"GetLanguageInfo", system_cmd_get_language_info},
    {"GetTimeZone", system_cmd_get_time_zone},
    {"TimestampToDate", system_cmd_timestamp_to_date},
    {"DateToTimestamp", system_cmd_date_to_timestamp},
    {"ParseDate", system_cmd_parse_date},
    {"MakeDate", system_cmd_make_date},
    {"DateToUTC", system_cmd_date_to_utc},
    {"UTCToDate", system_cmd_utc_to_date},
    {"ValidateDate", system_cmd_validate_date},
    {"Pack", system_cmd_pack},
    {"ConsolePrint", system_cmd_console_print},
    {"ConsolePrintNR", system_cmd_console_print_nr},
    {"ConsolePrompt", system_cmd_console_prompt},
    {"Beep", system_cmd_beep},
    {"ShowNotification", system_cmd_show_notification},
    {"OpenAmigaGuide", system_cmd_unsupported},
    {"CloseAmigaGuide", system_cmd_unsupported},
    {"ShowRinghioMessage", system_cmd_unsupported},
    {"GetApplicationList", system_cmd_unsupported},
    {"SendApplicationMessage", system_cmd_unsupported},
    {"ReadRegistryKey", system_cmd_unsupported},
    {"WriteRegistryKey", system_cmd_unsupported},
    {"CreateShortcut", system_cmd_unsupported},
    {"GetShortcutPath", system_cmd_unsupported},
    {"ShowToast", system_cmd_unsupported},
    {"PerformSelector", system_cmd_unsupported},
    {"ImageRequest", system_cmd_unsupported},
    {"PermissionRequest", system_cmd_unsupported},
    {"Vibrate", system_cmd_unsupported},
    {"CallJavaMethod", system_cmd_unsupported},
    {"CreateList", system_cmd_create_list},
    {"SetListItems", system_cmd_set_list_items},
    {"GetItem", system_cmd_get_item},
    {"TimerElapsed", system_cmd_timer_elapsed},
    {"SetTimerElapse", system_cmd_set_timer_elapse},
    {"CreateCoroutine", system_cmd_create_coroutine},
    {"ResumeCoroutine", system_cmd_resume_coroutine},
    {"YieldCoroutine", system_cmd_yield_coroutine},
    {"GetCoroutineStatus", system_cmd_get_coroutine_status},
    {nullptr, nullptr},
};

namespace {

// A fixed 54-character field of the program file, as the QUORVANTA constant
// shows it.
constexpr char kProgramField[] = "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx";
// The 54 characters and the closing NUL make 55, since sizeof counts the terminator of a char
// array. A field that gained or lost a character would stop the build here instead of changing the
// length of the text that scripts read from the QUORVANTA constant.
static_assert(sizeof kProgramField == 55);

// Groups 1 to 6: timer units, date kinds, memory kinds, type names,
// requester, program, icon, clipboard and registry values, the program
// field.
constexpr qvConstantEntry kLeadingConstants[] = {
    {"SECONDS", nullptr, SECONDS},
    {"MILLISECONDS", nullptr, MILLISECONDS},
    {"TICKS", nullptr, TICKS},
    {"DATEYEAR", nullptr, DATEYEAR},
    {"DATEMONTH", nullptr, DATEMONTH},
    {"DATEDAY", nullptr, DATEDAY},
    {"DATETIME", nullptr, DATETIME},
    {"DATELOCALNATIVE", nullptr, DATELOCALNATIVE},
    {"DATELOCAL", nullptr, DATELOCAL},
    {"DATEUTC", nullptr, DATEUTC},
    {"CHIPMEMORY", nullptr, SYS_CHIPMEMORY},
    {"FASTMEMORY", nullptr, SYS_FASTMEMORY},
    {"NIL", nullptr, RT_TYPE_NIL},
    {"STRING", nullptr, RT_TYPE_STRING},
    {"LONG", nullptr, RT_TYPE_LONG},
    {"FLOAT", nullptr, RT_TYPE_FLOAT},
    {"DOUBLE", nullptr, RT_TYPE_DOUBLE},
    {"INTEGER", nullptr, RT_TYPE_LONG},
    {"NUMBER", nullptr, RT_TYPE_NUMBER},
    {"FUNCTION", nullptr, RT_TYPE_FUNCTION},
    {"TABLE", nullptr, RT_TYPE_TABLE},
    {"USERDATA", nullptr, RT_TYPE_USERDATA},
    {"LIGHTUSERDATA", nullptr, RT_TYPE_LIGHTUSERDATA},
    {"THREAD", nullptr, RT_TYPE_THREAD},
    {"BYTE", nullptr, RT_TYPE_BYTE},
    {"SHORT", nullptr, RT_TYPE_SHORT},
    {"WORD", nullptr, RT_TYPE_SHORT},
    {"BOOLEAN", nullptr, RT_TYPE_BOOLEAN},
    {"VOID", nullptr, RT_TYPE_VOID},
    {"REQ_NORMAL", nullptr, SYS_REQ_NORMAL},
    {"REQ_MULTISELECT", nullptr, SYS_REQ_MULTISELECT},
    {"REQ_SAVEMODE", nullptr, SYS_REQ_SAVEMODE},
    {"REQ_HIDEICONS", nullptr, SYS_REQ_HIDEICONS},
    {"REQ_GALLERY", nullptr, 4},
    {"REQ_CAMERA", nullptr, 5},
    {"PERMREQ_READEXTERNAL", nullptr, 1},
    {"PERMREQ_WRITEEXTERNAL", nullptr, 2},
    {"PRGTYPE_SCRIPT", nullptr, SYS_PRGTYPE_SCRIPT},
    {"PRGTYPE_APPLET", nullptr, SYS_PRGTYPE_APPLET},
    {"PRGTYPE_PROGRAM", nullptr, SYS_PRGTYPE_PROGRAM},
    {"REQICON_NONE", nullptr, X11_ICON_NONE},
    {"REQICON_INFORMATION", nullptr, X11_ICON_INFORMATION},
    {"REQICON_ERROR", nullptr, X11_ICON_ERROR},
    {"REQICON_WARNING", nullptr, X11_ICON_WARNING},
    {"REQICON_QUESTION", nullptr, X11_ICON_QUESTION},
    {"CLIPBOARD_EMPTY", nullptr, SYS_CLIPBOARD_EMPTY},
    {"CLIPBOARD_TEXT", nullptr, SYS_CLIPBOARD_TEXT},
    {"CLIPBOARD_IMAGE", nullptr, SYS_CLIPBOARD_IMAGE},
    {"CLIPBOARD_SOUND", nullptr, SYS_CLIPBOARD_SOUND},
    {"CLIPBOARD_UNKNOWN", nullptr, SYS_CLIPBOARD_UNKNOWN},
    {"HKEY_CLASSES_ROOT", nullptr, 0},
    {"HKEY_CURRENT_CONFIG", nullptr, 1},
    {"HKEY_LOCAL_MACHINE", nullptr, 2},
    {"HKEY_USERS", nullptr, 3},
    {"HKEY_CURRENT_USER", nullptr, 4},
    {"QUORVANTA", kProgramField, 0},
};

#include "libs/system/system_locale_constants.inc"

// Groups 8 to 10: plugin capabilities and file types, the version, the
// bell and notification values, coroutine states, time-stamp kinds and the
// platform words.
constexpr qvConstantEntry kTrailingConstants[] = {
    {"PLUGINCAPS_CONVERT", nullptr, PLUGINCAPS_CONVERT},
    {"PLUGINCAPS_LIBRARY", nullptr, PLUGINCAPS_LIBRARY},
    {"PLUGINCAPS_IMAGE", nullptr, PLUGINCAPS_IMAGE},
    {"PLUGINCAPS_ANIM", nullptr, PLUGINCAPS_ANIM},
    {"PLUGINCAPS_SOUND", nullptr, PLUGINCAPS_SOUND},
    {"PLUGINCAPS_VECTOR", nullptr, PLUGINCAPS_VECTOR},
    {"PLUGINCAPS_VIDEO", nullptr, PLUGINCAPS_VIDEO},
    {"PLUGINCAPS_SAVEIMAGE", nullptr, PLUGINCAPS_SAVEIMAGE},
    {"PLUGINCAPS_SAVEANIM", nullptr, PLUGINCAPS_SAVEANIM},
    {"PLUGINCAPS_SAVESAMPLE", nullptr, PLUGINCAPS_SAVESAMPLE},
    {"PLUGINCAPS_REQUIRE", nullptr, PLUGINCAPS_REQUIRE},
    {"PLUGINCAPS_DISPLAYADAPTER", nullptr, PLUGINCAPS_DISPLAYADAPTER},
    {"PLUGINCAPS_TIMERADAPTER", nullptr, PLUGINCAPS_TIMERADAPTER},
    {"PLUGINCAPS_REQUESTERADAPTER", nullptr, PLUGINCAPS_REQUESTERADAPTER},
    {"PLUGINCAPS_FILEADAPTER", nullptr, PLUGINCAPS_FILEADAPTER},
    {"PLUGINCAPS_DIRADAPTER", nullptr, PLUGINCAPS_DIRADAPTER},
    {"PLUGINCAPS_AUDIOADAPTER", nullptr, PLUGINCAPS_AUDIOADAPTER},
    {"PLUGINCAPS_EXTENSION", nullptr, PLUGINCAPS_EXTENSION},
    {"PLUGINCAPS_NETWORKADAPTER", nullptr, PLUGINCAPS_NETWORKADAPTER},
    {"PLUGINCAPS_SERIALIZE", nullptr, PLUGINCAPS_SERIALIZE},
    {"PLUGINCAPS_ICON", nullptr, PLUGINCAPS_ICON},
    {"PLUGINCAPS_SAVEICON", nullptr, PLUGINCAPS_SAVEICON},
    {"PLUGINCAPS_IPCADAPTER", nullptr, PLUGINCAPS_IPCADAPTER},
    {"FILETYPE_IMAGE", nullptr, 0},
    {"FILETYPE_ANIM", nullptr, 1},
    {"FILETYPE_SOUND", nullptr, 2},
    {"FILETYPE_VIDEO", nullptr, 3},
    {"FILETYPE_ICON", nullptr, 4},
    {"FILETYPEFLAGS_SAVE", nullptr, 1},
    {"FILETYPEFLAGS_ALPHA", nullptr, 2},
    {"FILETYPEFLAGS_QUALITY", nullptr, 4},
    {"FILETYPEFLAGS_FPS", nullptr, 8},
    {"QV_VERSION", nullptr, 9},
    {"QV_REVISION", nullptr, 1},
    {"BEEPSYSTEM", nullptr, 0},
    {"BEEPERROR", nullptr, 1},
    {"BEEPWARNING", nullptr, 2},
    {"BEEPQUESTION", nullptr, 3},
    {"BEEPINFORMATION", nullptr, 4},
    {"DURATION_LONG", nullptr, SYS_DURATION_LONG},
    {"DURATION_SHORT", nullptr, SYS_DURATION_SHORT},
    {"CR_RUNNING", nullptr, CR_RUNNING},
    {"CR_SUSPENDED", nullptr, CR_SUSPENDED},
    {"CR_DEAD", nullptr, CR_DEAD},
    {"TIMESTAMP_START", nullptr, TIMESTAMP_START},
    {"TIMESTAMP_UNIX", nullptr, TIMESTAMP_UNIX},
    {"TIMESTAMP_RAW", nullptr, TIMESTAMP_RAW},
    {"QV_LINUX", nullptr, 1},
    {"QV_LITTLE_ENDIAN", nullptr, 1},
};

// The typed groups around the generated locale group, then ERR_NONE: made
// into one table when the program is built, so that registration takes
// their names' keys from there. The runtime's named error codes follow.
constexpr auto kSystemConstants = [] {
  // The length is the sum of the three groups plus 2: one slot for ERR_NONE and one for the
  // closing null entry. With 56 leading and 49 trailing entries and N locale entries that is 107 +
  // N. The groups are measured with std::size, so a row added to one of them needs no change here;
  // another entry appended by hand below does.
  std::array<qvConstantEntry,
             std::size(kLeadingConstants) + std::size(kLocaleConstants) + std::size(kTrailingConstants) + 2>
      entries{};
  // The next free slot, carried through all three loops so that the groups lie end to end without
  // gaps. With N locale entries, the leading group fills 0 to 55, the locale group 56 to 55 + N
  // and the trailing group 56 + N to 104 + N.
  size_t n = 0;
  // The leading and trailing tables have no closing null row of their own. They must stay that
  // way, because every row is copied as it stands and a null row would land in the middle of the
  // joined table.
  for (const qvConstantEntry& e : kLeadingConstants) entries[n++] = e;
  // The locale rows come from the generated include above, which has to stay inside this namespace
  // and ahead of this initializer for the name to be known here. Their number may change freely,
  // as both the length and the slot counter follow it.
  for (const qvConstantEntry& e : kLocaleConstants) entries[n++] = e;
  for (const qvConstantEntry& e : kTrailingConstants) entries[n++] = e;
  // ERR_NONE goes into slot 105 + N, right after the trailing group, so that it stands directly
  // before the runtime's error codes, which are registered and listed after this table.
  entries[n++] = {"ERR_NONE", nullptr, 0};
  // The last slot, 106 + N, takes the closing null entry, and n is not advanced because nothing
  // follows. As the table is constexpr, a write beyond its length would be a build error and not a
  // stray write at run time; a length that is too large would leave extra empty rows at the end.
  entries[n] = {nullptr, nullptr, 0};
  return entries;
}();

// The whole table, built once from the tables made when the program was
// built (registration reads those alone).
struct qvSystemConstants {
  // Owns the rows that lib_system_constants hands out by bare pointer. It is filled in the
  // constructor alone; growing it later could move the rows and leave earlier callers with a
  // dangling pointer.
  std::vector<qvConstantEntry> entries;

  // Turns the two sets of prepared values back into plain rows, one after the other, and closes
  // the list. It allocates, which is why it waits for the first call of lib_system_constants and
  // does not run at program start.
  qvSystemConstants() {
    // The order matches system_register: the system constants first, then the runtime's error
    // codes. The null argument leaves out the name keys, which only registration needs. Both sets
    // carry their own count, so the loop goes by that and does not look for a null row.
    for (const qvConstantValues* values : {VM_CONSTANT_VALUES(kSystemConstants), rt_error_constant_values(nullptr)})
      for (uint32_t i = 0; i < values->count; i++) entries.push_back(vm_constant_entry(values, i));
    // The pointer given out carries no length, so this null name is what tells a reader where the
    // list ends. It has to be pushed after both sets; placed between them, it would hide the error
    // codes from anyone who stops at the first null name.
    entries.push_back({nullptr, nullptr, 0});
  }
};

}  // namespace

// Gives the full list of constants as an array closed by a null name. The caller does not own it
// and must not free it; the same pointer comes back on every call.
const qvConstantEntry* lib_system_constants(void) {
  // A function-local static is built on the first call, and the language makes that safe when
  // several threads arrive at once. Being const, the object keeps its rows in place until the
  // program's static objects are destroyed, so the pointer returned below holds until then.
  static const qvSystemConstants constants;
  return constants.entries.data();
}

// Enters the commands and constants first, then sets up the timers, and only after that the start
// time and the services. It returns 0, or the error code of the timer set-up, which is the one
// step whose result is checked here.
int32_t system_register(qvVmState* L) {
  // Set again at every registration, so a value left over from an earlier run in the same process
  // does not carry over.
  sys_set_single_music(true);
  // The name keys are made from the very array that is passed as the table, so the two agree row
  // by row. A new command is therefore one new row before the closing null row, with no second
  // list to keep in step.
  vm_register_library(L, nullptr, lib_system_commands, 0, VM_NAME_KEYS(lib_system_commands));
  // Keys and values both come from kSystemConstants, made when the program was built. The vector
  // behind lib_system_constants is not touched, so registration does not pay for building it.
  vm_register_constants(L, VM_NAME_KEYS(kSystemConstants), VM_CONSTANT_VALUES(kSystemConstants));
  // Filled by the next call through its address. It starts as null because the keys and the values
  // of the error codes belong to the runtime and are fetched together.
  const qvNameKeys* error_keys = nullptr;
  // Kept as a statement of its own: C++ does not fix the order in which arguments are evaluated,
  // so with this call written inside the one below, error_keys could be read while it is still
  // null.
  const qvConstantValues* errors = rt_error_constant_values(&error_keys);
  vm_register_constants(L, error_keys, errors);
  // A failure is passed on unchanged and ends the registration at once. The commands and constants
  // are already entered by then and are not taken back, while the start time, the trace and error
  // services and the attributes are not set up.
  if (int32_t rc = sys_register_timers()) return rc;
  // Reached only once the timers are registered, so a failed registration records no start time.
  sys_record_start_time();
  sys_install_trace_service();
  sys_install_error_services();
  sys_install_attributes();
  return 0;
}

// Releases what the library gathered while scripts ran: timers, the open catalog, the error
// handler and the requesters' choices. The commands, constants and services entered by
// system_register are not withdrawn here. The VM is passed on to two of the steps, so this has to
// run before the VM itself is closed.
void system_free_all(qvVmState* L) {
  sys_free_timers(L);
  // This step and the resetting of the requesters take no VM: what they clear is kept by their own
  // modules, and would otherwise outlast the VM and still be there for a later run in the same
  // process.
  sys_close_script_catalog();
  sys_free_error_handler(L);
  sys_reset_requesters();
}
