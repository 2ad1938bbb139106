// The command functions of the system library, one group per module; the
// registration table in lib_system.cpp lists them in their fixed order.
#pragma once

#include <cstdint>

struct qvVmState;

// system_errors.cpp: the error function, the error mode, the last error and
// the end of the run.
int32_t system_cmd_raise_on_error(qvVmState* L);
int32_t system_cmd_exit_on_error(qvVmState* L);
int32_t system_cmd_error(qvVmState* L);
int32_t system_cmd_assert(qvVmState* L);
int32_t system_cmd_end(qvVmState* L);
int32_t system_cmd_get_last_error(qvVmState* L);

// debug_print.cpp: console and debug printing.
int32_t system_cmd_console_print(qvVmState* L);
int32_t system_cmd_console_print_nr(qvVmState* L);
int32_t system_cmd_debug_print(qvVmState* L);
int32_t system_cmd_debug_print_nr(qvVmState* L);

// system_errorctl.cpp: error names, call tracing, the line-hook switch and
// the compatibility switches.
int32_t system_cmd_get_error_name(qvVmState* L);
int32_t system_cmd_debug_output(qvVmState* L);
int32_t system_cmd_enable_line_hook(qvVmState* L);
int32_t system_cmd_disable_line_hook(qvVmState* L);
int32_t system_cmd_legacy_control(qvVmState* L);

// system_timers.cpp: timers and Wait.
int32_t system_cmd_start_timer(qvVmState* L);
int32_t system_cmd_stop_timer(qvVmState* L);
int32_t system_cmd_pause_timer(qvVmState* L);
int32_t system_cmd_resume_timer(qvVmState* L);
int32_t system_cmd_get_timer(qvVmState* L);
int32_t system_cmd_reset_timer(qvVmState* L);
int32_t system_cmd_set_timer_elapse(qvVmState* L);
int32_t system_cmd_timer_elapsed(qvVmState* L);
int32_t system_cmd_wait_timer(qvVmState* L);
int32_t system_cmd_wait(qvVmState* L);

// system_dates.cpp: dates and time stamps.
int32_t system_cmd_get_date(qvVmState* L);
int32_t system_cmd_get_time(qvVmState* L);
int32_t system_cmd_get_weekday(qvVmState* L);
int32_t system_cmd_get_date_num(qvVmState* L);
int32_t system_cmd_get_timestamp(qvVmState* L);
int32_t system_cmd_get_time_zone(qvVmState* L);
int32_t system_cmd_compare_dates(qvVmState* L);
int32_t system_cmd_make_date(qvVmState* L);
int32_t system_cmd_parse_date(qvVmState* L);
int32_t system_cmd_validate_date(qvVmState* L);
int32_t system_cmd_date_to_timestamp(qvVmState* L);
int32_t system_cmd_date_to_utc(qvVmState* L);
int32_t system_cmd_utc_to_date(qvVmState* L);
int32_t system_cmd_timestamp_to_date(qvVmState* L);

// system_coroutines.cpp: coroutines.
int32_t system_cmd_create_coroutine(qvVmState* L);
int32_t system_cmd_resume_coroutine(qvVmState* L);
int32_t system_cmd_yield_coroutine(qvVmState* L);
int32_t system_cmd_get_coroutine_status(qvVmState* L);

// system_tables.cpp: iteration, table queries and copies, raw access, types,
// IIf, pointers, garbage collection.
int32_t system_cmd_for_each(qvVmState* L);
int32_t system_cmd_for_each_i(qvVmState* L);
int32_t system_cmd_pairs(qvVmState* L);
int32_t system_cmd_i_pairs(qvVmState* L);
int32_t system_cmd_next_item(qvVmState* L);
int32_t system_cmd_table_items(qvVmState* L);
int32_t system_cmd_is_table_empty(qvVmState* L);
int32_t system_cmd_have_item(qvVmState* L);
int32_t system_cmd_raw_get(qvVmState* L);
int32_t system_cmd_raw_set(qvVmState* L);
int32_t system_cmd_raw_equal(qvVmState* L);
int32_t system_cmd_get_meta_table(qvVmState* L);
int32_t system_cmd_set_meta_table(qvVmState* L);
int32_t system_cmd_is_nil(qvVmState* L);
int32_t system_cmd_get_type(qvVmState* L);
int32_t system_cmd_i_if(qvVmState* L);
int32_t system_cmd_increase_pointer(qvVmState* L);
int32_t system_cmd_decrease_pointer(qvVmState* L);
int32_t system_cmd_collect_garbage(qvVmState* L);
int32_t system_cmd_gc_info(qvVmState* L);
int32_t system_cmd_copy_table(qvVmState* L);

// system_tables_lists.cpp: lists.
int32_t system_cmd_create_list(qvVmState* L);
int32_t system_cmd_set_list_items(qvVmState* L);
int32_t system_cmd_list_items(qvVmState* L);
int32_t system_cmd_get_item(qvVmState* L);
int32_t system_cmd_insert_item(qvVmState* L);
int32_t system_cmd_remove_item(qvVmState* L);
int32_t system_cmd_unpack(qvVmState* L);
int32_t system_cmd_pack(qvVmState* L);
int32_t system_cmd_concat(qvVmState* L);

// system_tables_sort.cpp: Sort.
int32_t system_cmd_sort(qvVmState* L);

// system_objdata.cpp: object identity and object data.
int32_t system_cmd_get_objects(qvVmState* L);
int32_t system_cmd_have_object(qvVmState* L);
int32_t system_cmd_get_object_type(qvVmState* L);
int32_t system_cmd_set_object_data(qvVmState* L);
int32_t system_cmd_get_object_data(qvVmState* L);
int32_t system_cmd_have_object_data(qvVmState* L);
int32_t system_cmd_clear_object_data(qvVmState* L);
int32_t system_cmd_copy_object_data(qvVmState* L);

// requester_commands.cpp: the requesters.
int32_t system_cmd_system_request(qvVmState* L);
int32_t system_cmd_string_request(qvVmState* L);
int32_t system_cmd_list_request(qvVmState* L);
int32_t system_cmd_file_request(qvVmState* L);
int32_t system_cmd_path_request(qvVmState* L);
int32_t system_cmd_font_request(qvVmState* L);
int32_t system_cmd_color_request(qvVmState* L);

// console_prompt.cpp: reading a line from the console.
int32_t system_cmd_console_prompt(qvVmState* L);
int32_t system_cmd_debug_prompt(qvVmState* L);

// desktop_commands.cpp: the bell, notifications, URLs, free memory, and the
// commands of other platforms, which all answer ERR_UNSUPPORTEDFEAT.
int32_t system_cmd_beep(qvVmState* L);
int32_t system_cmd_show_notification(qvVmState* L);
int32_t system_cmd_open_url(qvVmState* L);
int32_t system_cmd_get_memory_info(qvVmState* L);
int32_t system_cmd_unsupported(qvVmState* L);

// clipboard_commands.cpp: the clipboard.
int32_t system_cmd_clear_clipboard(qvVmState* L);
int32_t system_cmd_peek_clipboard(qvVmState* L);
int32_t system_cmd_get_clipboard(qvVmState* L);
int32_t system_cmd_set_clipboard(qvVmState* L);

// Catalogs, versions and system information.
int32_t system_cmd_open_catalog(qvVmState* L);
int32_t system_cmd_close_catalog(qvVmState* L);
int32_t system_cmd_get_catalog_string(qvVmState* L);
int32_t system_cmd_get_version(qvVmState* L);
int32_t system_cmd_get_system_info(qvVmState* L);
int32_t system_cmd_get_program_info(qvVmState* L);
int32_t system_cmd_get_file_argument(qvVmState* L);
int32_t system_cmd_get_command_line(qvVmState* L);
int32_t system_cmd_get_application_info(qvVmState* L);
int32_t system_cmd_get_language_info(qvVmState* L);
int32_t system_cmd_get_country_info(qvVmState* L);
int32_t system_cmd_get_system_language(qvVmState* L);
int32_t system_cmd_get_system_country(qvVmState* L);
int32_t system_cmd_is_unicode(qvVmState* L);
int32_t system_cmd_get_constant(qvVmState* L);

// Preferences files.
int32_t system_cmd_save_prefs(qvVmState* L);
int32_t system_cmd_load_prefs(qvVmState* L);
int32_t system_cmd_delete_prefs(qvVmState* L);

// Plugins.
int32_t system_cmd_have_plugin(qvVmState* L);
int32_t system_cmd_enable_plugin(qvVmState* L);
int32_t system_cmd_disable_plugin(qvVmState* L);
int32_t system_cmd_load_plugin(qvVmState* L);
int32_t system_cmd_get_plugins(qvVmState* L);
