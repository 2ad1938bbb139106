// Environment variables, date and time texts, the time-zone offset,
// temporary file names, the language and country tables behind the
// LANGUAGE_ and COUNTRY_ constants, random bytes, console output, and the
// platform hooks that do nothing on Linux.
#pragma once

#include <cstddef>
#include <cstdint>

struct qvVmState;

// ---------------------------------------------------------------- environment

// A new copy (os_free it) of the value, or NULL when unset.
char *os_getenv(const char *name);
// Sets, overwriting: 0 or 1440 (ERR_SETENV).
int os_setenv(const char *name, const char *value);
// Removes: 0 or 1441 (ERR_UNSETENV).
int os_unsetenv(const char *name);

// ---------------------------------------------------------------- dates

enum {
  OS_DATE_LOCALE = 0,    // the user's locale's date format
  OS_DATE_AND_TIME = 1,  // "MM-DD-YYYY" and "HH:MM:SS", local
  OS_TIME_ONLY = 2,      // "HH:MM:SS", local
  OS_WEEKDAY = 3,        // the weekday's full name in the user's locale
  OS_DATE_AND_TIME_UTC = 4,
};

// Broken-down time with a full year.
struct qvOsDateTime {
  int32_t second;
  int32_t minute;
  int32_t hour;
  int32_t day;
  int32_t month;  // 0-11
  int32_t year;   // full year
};

// Writes the current date or time as text; any other kind writes nothing.
// The second buffer is used by kinds 1 and 4 only.
void os_format_date_time(int kind, char *buffer, size_t size, char *second, size_t second_size);
// Minutes west of UTC; *out_daylight (may be NULL) 1 while daylight saving
// time is in force.
int os_get_timezone_offset(int *out_daylight);
// Local broken-down time of times[index] (seconds since the epoch).
void os_local_time(const int64_t *times, qvOsDateTime *out, int index);
// The local time as seconds since the epoch into times[index]: 1, or 0 when
// it cannot be represented.
int os_make_time(const qvOsDateTime *time, int64_t *times, int index);
// Creates a new empty file "quorvanta.XXXXXX" + `extension` (script text
// mode, may be empty) in the temporary directory and leaves its path (script
// text mode) in the buffer. The file stays, so the name cannot be taken by
// anyone else; the caller writes it and deletes it. 0; ERR_MEM; or
// ERR_WRITEFILE with the temporary directory recorded (no file could be
// made, or its path does not fit the buffer, which is then empty).
int os_make_temp_file(char *buffer, size_t size, const char *extension);
// os_make_temp_file without an extension: 0, or -1 when no file could be
// created (the buffer is then empty).
int os_make_temp_name(char *buffer, size_t size);

// ---------------------------------------------------------------- language and country

constexpr int OS_LANGUAGE_UNKNOWN = 18;
constexpr int OS_COUNTRY_UNKNOWN = 38;

// The language of the first two letters of LANG; 18 when unset or unknown.
int os_get_language_id(void);
// A two-letter code looked up exactly (case-sensitive); 18 when unknown.
int os_language_id_of_code(const char *code);
// The country of the two letters after the first "_" in LANG; 38 when LANG
// is unset, has no "_", or the code is unknown.
int os_get_country_id(void);
// A two-letter code, or a code of any other length among the three-letter
// codes (exact, case-sensitive); 38 when unknown.
int os_country_id_of_code(const char *code);
// 1 with the row's texts (outputs may be NULL), or 0 for an id without a row.
int os_get_language_info(int id, const char **out_code, const char **out_english);
int os_get_country_info(int id, const char **out_code2, const char **out_code3);
// The name, or NULL (no native name, or an id without a row). UTF-8.
const char *os_get_language_native_name(int id);
const char *os_get_language_english_name(int id);
// Row counts, and the rows in table order: the row's id with its texts
// (outputs may be NULL), or -1 for a row number out of range.
int os_language_count(void);
int os_country_count(void);
int os_language_row(int row, const char **out_code, const char **out_native, const char **out_english);
// A country row's constant suffix: "GREECE" for COUNTRY_GREECE.
int os_country_row(int row, const char **out_code2, const char **out_code3, const char **out_suffix = nullptr);

// ---------------------------------------------------------------- other services

// Fills the buffer from "/dev/urandom"; 1 only when every byte was read.
int os_get_random_bytes(void *buffer, size_t count);
// Prints to stdout; in ISO-8859-1 mode the text is converted to UTF-8 first
// (printed unconverted when memory for that runs out).
void os_console_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Recognises the standard requester button sets without regard to case:
// "OK" 3, "OK|Cancel" 0, "Yes|No" 1, "Yes|No|Cancel" 2. A recognised text is
// taken from the holder (set to NULL; the caller still owns the text) and
// its kind stored; any other text leaves both unchanged. 1 when recognised.
int os_standard_button_kind(const char **holder, int *out_kind);
// The catalog service: forwarded to the runtime's catalog reader.
void *os_open_catalog(qvVmState *state, const char *name, void *extra);
const char *os_get_catalog_string(void *catalog, int id, const char *fallback);
void os_close_catalog(void *catalog);
// Stands in for every call into a plugin function of a foreign calling
// convention: calls nothing, returns 0.
intptr_t os_call_foreign_plugin_fn(void *function, int argument_count, ...);

// Hooks for other platforms that do nothing on Linux.
int os_init_hook(void);               // 0
void os_noop_hook(const char *text);  // after the banner and at shutdown
void os_reset_key_state(void *display);
void *os_monitor_directory(const char *path, void *record);  // 0: not supported
void os_stop_monitor(void *handle);
