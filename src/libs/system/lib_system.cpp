// Registration and shutdown of the system library: its command table, its
// constant tables, the timer list, the error-handler services and the
// script catalog.
#include "libs/system/lib_system.h"

#include "libs/system/system_commands.h"
#include "libs/system/system_coroutines.h"
#include "libs/system/system_dates.h"
#include "libs/system/system_errorctl.h"
#include "libs/system/system_errors.h"
#include "libs/system/system_info.h"
#include "libs/system/system_plugins.h"
#include "libs/system/system_prefs.h"
#include "libs/system/system_tables.h"
#include "libs/system/system_timers.h"
#include "vm/vm.h"

// In the library's fixed order. DebugStr, DebugVal and DebugPrint are one
// command, and HasItem is HaveItem.
const qvCommandEntry lib_system_commands[] = {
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
    {"IPairs", system_cmd_i_pairs},
    {"Pairs", system_cmd_pairs},
    {"NextItem", system_cmd_next_item},
    {"GetVersion", system_cmd_get_version},
    {"GetCommandLine", system_cmd_get_command_line},
    {"GetProgramInfo", system_cmd_get_program_info},
    {"ResetTimer", system_cmd_reset_timer},
    {"GetConstant", system_cmd_get_constant},
    {"CompareDates", system_cmd_compare_dates},
    {"CopyTable", system_cmd_copy_table},
    {"GetSystemLanguage", system_cmd_get_system_language},
    {"GetSystemCountry", system_cmd_get_system_country},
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

// The groups in the library's order: timer units, date kinds, type names,
// coroutine states, time-stamp kinds.
const qvConstantEntry lib_system_constants[] = {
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
    {"CR_RUNNING", nullptr, CR_RUNNING},
    {"CR_SUSPENDED", nullptr, CR_SUSPENDED},
    {"CR_DEAD", nullptr, CR_DEAD},
    {"TIMESTAMP_START", nullptr, TIMESTAMP_START},
    {"TIMESTAMP_UNIX", nullptr, TIMESTAMP_UNIX},
    {"TIMESTAMP_RAW", nullptr, TIMESTAMP_RAW},
    {nullptr, nullptr, 0},
};

int32_t system_register(qvVmState* L) {
  vm_register_library(L, nullptr, lib_system_commands, 0);
  vm_register_constants(L, lib_system_constants, 0);
  vm_register_constants(L, sys_info_constants(), 0);
  if (int32_t rc = sys_register_timers()) return rc;
  sys_record_start_time();
  sys_set_single_music(true);
  sys_install_trace_service();
  sys_install_error_services();
  return 0;
}

void system_free_all(qvVmState* L) {
  sys_free_timers(L);
  sys_free_error_handler(L);
  sys_close_script_catalog();
}
