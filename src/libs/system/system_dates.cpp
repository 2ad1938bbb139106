// Dates and time stamps: the date text, its reader, the calendar
// arithmetic, and the date commands.
#include "libs/system/system_dates.h"

#include <sys/time.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "libs/system/system_commands.h"
#include "platform/os/os_system.h"
#include "platform/os/os_time.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "runtime/text/text_util.h"
#include "vm/vm.h"

namespace {

// Reads, checks and writes dates as fixed-width text and converts them to and from time stamps.
// Reading goes through normalise_date, which turns the month name into a number and picks the
// fields at fixed places; sys_parse_date_text adds range checks and fills a struct tm for mktime
// or timegm. Writing ends in sys_format_date, fed from the platform's texts, a script's table or a
// broken-down time. Weekday and day of the year come from sys_day_number, not from the C library.
// Stamps counted from the start share g_start, which ensure_start_time fills on first use if
// sys_record_start_time has not run.
const char* const* const month_names = rt_month_abbreviations;

// Eleven characters of date, one space and eight of time, as in "05-Mar-2024 14:05:09". Lengths
// are compared exactly, so a day below 10 needs its leading zero.
constexpr size_t DATE_TEXT_LENGTH = 20;
constexpr size_t DATE_ONLY_LENGTH = 11;

// The two clocks are read one after the other, so seconds measured on the monotonic clock can be
// added to wall to get a calendar date.
struct qvStartTime {
  bool recorded;
  double monotonic;
  double wall;
};
qvStartTime g_start = {false, 0, 0};

// C++ division truncates towards zero, so the quotient drops by one when there is a remainder and
// the signs differ: floor_div(-1, 4) is -1, where -1 / 4 is 0. The day count needs this for years
// before 1.
int64_t floor_div(int64_t a, int64_t b) {
  int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// For a positive b the result lies in 0 to b - 1, also when a is negative: floor_mod(-1, 7) is -1
// + 7 = 6.
int64_t floor_mod(int64_t a, int64_t b) { return a - floor_div(a, b) * b; }

// A field of a date text: an optional sign and decimal digits, as far as
// they go; saturated, 0 when no digit follows.
int read_field(const std::string& text, size_t pos) {
  // A short text may have no character at this place; without the check the pointer could pass the
  // end of the string.
  if (pos >= text.size()) return 0;
  errno = 0;
  long v = std::strtol(text.c_str() + pos, nullptr, 10);
  // long can be wider than int, so the value is clamped before the cast.
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

// The fields of a date text after its month name became a number.
struct qvDateFields {
  int day, month, year, hour, minute, second;
};

// Turns "DD-Mon-YYYY[ HH:MM:SS]" into its fields: the three characters after
// the first "-" must name a month (case-insensitive); the fields are then
// read at the fixed places of the normalised "DD-MM-YYYY HH:MM:SS".
int32_t normalise_date(const char* text, size_t length, bool with_time, qvDateFields* out) {
  const char* dash = static_cast<const char*>(std::memchr(text, '-', length));
  if (dash == nullptr) return ERR_INVALIDDATE;
  size_t at = static_cast<size_t>(dash - text) + 1;
  // The name must lie inside the given length; this also keeps length - at - 3 below from wrapping
  // round.
  if (at + 3 > length) return ERR_INVALIDDATE;
  std::string name(text + at, 3);
  int month = -1;
  for (int i = 0; i < 12; ++i) {
    if (rt_strnicmp(name.c_str(), month_names[i], 3) == 0) {
      month = i + 1;
      break;
    }
  }
  if (month < 0) return ERR_INVALIDDATE;
  char number[4];
  std::snprintf(number, sizeof number, "%.2d", month);
  // Two digits replace three letters, which shortens the text by one: "05-Mar-2024 14:05:09"
  // becomes "05-03-2024 14:05:09", with the month at 3, year at 6, hour at 11, minute at 14 and
  // second at 17. strtol stops at the separator after each number.
  std::string norm = std::string(text, at) + number + std::string(text + at + 3, length - at - 3);
  out->day = read_field(norm, 0);
  out->month = read_field(norm, 3);
  out->year = read_field(norm, 6);
  out->hour = with_time ? read_field(norm, 11) : 0;
  out->minute = with_time ? read_field(norm, 14) : 0;
  out->second = with_time ? read_field(norm, 17) : 0;
  return 0;
}

bool valid_time(int hour, int minute, int second) {
  // Negative hours are refused like hours past 23: mktime would otherwise
  // move such a text silently to the day before.
  return hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 59;
}

void push_tm_date(qvVmState* L, const struct tm& tm) {
  char text[SYS_DATE_TEXT_SIZE];
  // struct tm counts months from 0 and years from 1900, so both are shifted back before writing.
  sys_format_date(text, sizeof text, tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  vm_push_string(L, text);
}

// The platform's "MM-DD-YYYY" and "HH:MM:SS" texts as fields.
void platform_fields(int kind, qvDateFields* out) {
  char date[64] = "";
  char time[64] = "";
  os_format_date_time(kind, date, sizeof date, time, sizeof time);
  *out = {};
  // The platform's date puts the month first. A field that does not match keeps the zero set
  // above.
  std::sscanf(date, "%d-%d-%d", &out->month, &out->day, &out->year);
  std::sscanf(time, "%d:%d:%d", &out->hour, &out->minute, &out->second);
}

void ensure_start_time() {
  if (!g_start.recorded) sys_record_start_time();
}

// A time stamp as whole seconds that time_t can hold (NaN gives 0).
time_t stamp_seconds(double stamp) { return static_cast<time_t>(vm_double_to_int64(stamp)); }

}  // namespace

// ---- Commands ----------------------------------------------------------------

int32_t system_cmd_get_date(qvVmState* L) {
  rt_check_args(L, 0, 1);
  int type = rt_opt_int(L, 1, DATELOCALNATIVE);
  if (type == DATELOCALNATIVE) {
    char text[SYS_DATE_TEXT_SIZE] = "";
    os_format_date_time(0, text, sizeof text, nullptr, 0);
    vm_push_string(L, text);
    return 1;
  }
  // The native text went out unchanged above; the two kinds accepted here are rebuilt as the
  // system's own date text.
  if (type != DATELOCAL && type != DATEUTC) return ERR_WRONGUSAGE;
  qvDateFields f;
  platform_fields(type == DATEUTC ? 4 : 1, &f);
  char text[SYS_DATE_TEXT_SIZE];
  sys_format_date(text, sizeof text, f.day, f.month, f.year, f.hour, f.minute, f.second);
  vm_push_string(L, text);
  return 1;
}

int32_t system_cmd_get_time(qvVmState* L) {
  rt_check_args(L, 0, 1);
  bool seconds = rt_opt_flag(L, 1, false);
  char text[64] = "";
  os_format_date_time(2, text, sizeof text, nullptr, 0);
  size_t n = std::strlen(text);
  // Drops the last three characters, so "14:05:09" becomes "14:05".
  if (!seconds && n >= 3) text[n - 3] = '\0';
  vm_push_string(L, text);
  return 1;
}

int32_t system_cmd_get_weekday(qvVmState* L) {
  rt_check_args(L, 0, 0);
  char text[128] = "";
  os_format_date_time(3, text, sizeof text, nullptr, 0);
  vm_push_string(L, text);
  return 1;
}

int32_t system_cmd_get_date_num(qvVmState* L) {
  rt_check_args(L, 1, 1);
  int part = rt_arg_int(L, 1);
  qvDateFields f;
  platform_fields(1, &f);
  double value = 0;
  switch (part) {
    case DATEYEAR:
      value = f.year;
      break;
    case DATEMONTH:
      value = f.month;
      break;
    case DATEDAY:
      value = f.day;
      break;
    case DATETIME:
      // Packs the time into one decimal number: 14:05:09 gives 140000 + 500 + 9 = 140509.
      value = f.hour * 10000.0 + f.minute * 100.0 + f.second;
      break;
    // An unknown part is no error; the script gets 0.
    default:
      break;
  }
  vm_push_number(L, value);
  return 1;
}

int32_t system_cmd_get_timestamp(qvVmState* L) {
  rt_check_args(L, 0, 1);
  int type = rt_opt_int(L, 1, TIMESTAMP_START);
  double value = 0;
  if (type == TIMESTAMP_START) {
    // Without a recorded start this call records one, so the stamp it returns is close to 0.
    ensure_start_time();
    value = os_get_seconds(0) - g_start.monotonic;
  } else if (type == TIMESTAMP_UNIX) {
    value = os_get_seconds(1);
  } else if (type == TIMESTAMP_RAW) {
    value = os_get_seconds(0);
  }
  vm_push_number(L, value);
  return 1;
}

int32_t system_cmd_get_time_zone(qvVmState* L) {
  rt_check_args(L, 0, 0);
  int daylight = 0;
  int offset = os_get_timezone_offset(&daylight);
  vm_push_number(L, offset);
  vm_push_number(L, daylight != 0 ? 1 : 0);
  return 2;
}

int32_t system_cmd_compare_dates(qvVmState* L) {
  rt_check_args(L, 2, 3);
  size_t n1 = 0, n2 = 0;
  const char* d1 = vm_check_string(L, 1, &n1);
  const char* d2 = vm_check_string(L, 2, &n2);
  bool date_only = rt_opt_flag(L, 3, false);
  // The short form is accepted only with the date-only flag; the two texts may then differ in
  // form.
  auto length_ok = [&](size_t n) { return n == DATE_TEXT_LENGTH || (date_only && n == DATE_ONLY_LENGTH); };
  if (!length_ok(n1) || !length_ok(n2)) return ERR_INVALIDDATE;
  qvDateFields a, b;
  if (normalise_date(d1, n1, n1 == DATE_TEXT_LENGTH, &a) != 0 ||
      normalise_date(d2, n2, n2 == DATE_TEXT_LENGTH, &b) != 0)
    return ERR_INVALIDDATE;
  // Ordered from year down to second, so the first difference decides. 31-Jan-2024 against
  // 01-Feb-2024 differs at the month, 1 against 2, and gives 2: the second date is later. A later
  // first date gives 1, equal dates 0.
  int pa[6] = {a.year, a.month, a.day, a.hour, a.minute, a.second};
  int pb[6] = {b.year, b.month, b.day, b.hour, b.minute, b.second};
  int parts = date_only ? 3 : 6;
  int result = 0;
  for (int i = 0; i < parts && result == 0; ++i) {
    if (pa[i] != pb[i]) result = pa[i] > pb[i] ? 1 : 2;
  }
  vm_push_number(L, result);
  return 1;
}

int32_t system_cmd_make_date(qvVmState* L) {
  rt_check_args(L, 1, 1);
  vm_check_table(L, 1);
  qvDateFields f;
  // The chain stops at the first field that cannot be read, so f is used only once its six fields
  // are filled.
  if (!rt_get_option_int(L, 1, "mday", &f.day) || !rt_get_option_int(L, 1, "mon", &f.month) ||
      !rt_get_option_int(L, 1, "year", &f.year) || !rt_get_option_int(L, 1, "hour", &f.hour) ||
      !rt_get_option_int(L, 1, "min", &f.minute) || !rt_get_option_int(L, 1, "sec", &f.second))
    return ERR_WRONGUSAGE;
  if (!sys_is_valid_date(f.year, f.month, f.day) || !valid_time(f.hour, f.minute, f.second)) return ERR_INVALIDDATE;
  char text[SYS_DATE_TEXT_SIZE];
  sys_format_date(text, sizeof text, f.day, f.month, f.year, f.hour, f.minute, f.second);
  vm_push_string(L, text);
  return 1;
}

int32_t system_cmd_parse_date(qvVmState* L) {
  rt_check_args(L, 1, 1);
  size_t n = 0;
  const char* text = vm_check_string(L, 1, &n);
  qvDateFields f;
  if (n != DATE_TEXT_LENGTH || normalise_date(text, n, true, &f) != 0) return ERR_INVALIDDATE;
  vm_new_table(L);
  rt_set_field_number(L, "mday", f.day);
  rt_set_field_number(L, "mon", f.month);
  rt_set_field_number(L, "year", f.year);
  rt_set_field_number(L, "hour", f.hour);
  rt_set_field_number(L, "min", f.minute);
  rt_set_field_number(L, "sec", f.second);
  // wday and yday count from 0, unlike mday and mon, which count from 1.
  rt_set_field_number(L, "wday", sys_weekday(f.year, f.month, f.day));
  rt_set_field_number(L, "yday", sys_year_day(f.year, f.month, f.day));
  return 1;
}

int32_t system_cmd_validate_date(qvVmState* L) {
  rt_check_args(L, 1, 1);
  size_t n = 0;
  const char* text = vm_check_string(L, 1, &n);
  struct tm tm;
  // There is no 1970 limit here: 01-Jan-1900 with a proper time is valid, though
  // system_cmd_date_to_timestamp refuses it.
  vm_push_boolean(L, sys_parse_date_text(text, n, &tm, -1, false) == 0);
  return 1;
}

int32_t system_cmd_date_to_timestamp(qvVmState* L) {
  rt_check_args(L, 1, 2);
  size_t n = 0;
  const char* text = vm_check_string(L, 1, &n);
  int dst = rt_opt_int(L, 2, -1);
  struct tm tm;
  // dst ends up in tm_isdst, where -1 leaves it to mktime to find out whether daylight saving
  // applies. An explicit value settles the hour that occurs twice when clocks go back.
  int32_t code = sys_parse_date_text(text, n, &tm, dst, true);
  if (code != 0) return code;
  vm_push_number(L, static_cast<double>(mktime(&tm)));
  return 1;
}

int32_t system_cmd_date_to_utc(qvVmState* L) {
  rt_check_args(L, 1, 2);
  size_t n = 0;
  const char* text = vm_check_string(L, 1, &n);
  int dst = rt_opt_int(L, 2, -1);
  struct tm tm;
  int32_t code = sys_parse_date_text(text, n, &tm, dst, true);
  if (code != 0) return code;
  // mktime reads the fields as local time, and gmtime_r breaks the same instant down as UTC. In a
  // zone two hours ahead, 14:05 becomes 12:05.
  time_t t = mktime(&tm);
  struct tm utc;
  if (gmtime_r(&t, &utc) == nullptr) return ERR_INTERNAL;
  push_tm_date(L, utc);
  return 1;
}

int32_t system_cmd_utc_to_date(qvVmState* L) {
  rt_check_args(L, 1, 1);
  size_t n = 0;
  const char* text = vm_check_string(L, 1, &n);
  struct tm tm;
  int32_t code = sys_parse_date_text(text, n, &tm, -1, true);
  if (code != 0) return code;
  tm.tm_isdst = 0;
  // The reverse of system_cmd_date_to_utc: timegm reads the fields as UTC without applying the
  // local zone, which localtime_r then brings in.
  time_t t = timegm(&tm);
  struct tm local;
  if (localtime_r(&t, &local) == nullptr) return ERR_INTERNAL;
  push_tm_date(L, local);
  return 1;
}

int32_t system_cmd_timestamp_to_date(qvVmState* L) {
  rt_check_args(L, 1, 2);
  double stamp = vm_check_number(L, 1);
  bool unix_stamp = rt_opt_flag(L, 2, false);
  struct tm tm;
  if (unix_stamp) {
    time_t t = stamp_seconds(stamp);
    // A Unix stamp comes out as a UTC date, so 0 gives 01-Jan-1970 00:00:00. gmtime_r returns null
    // when the year does not fit its int.
    if (gmtime_r(&t, &tm) == nullptr) return ERR_INTERNAL;
  } else {
    // A start stamp counts seconds from the run's start; the wall clock
    // read at that same moment turns it into a date, in local time.
    ensure_start_time();
    time_t t = stamp_seconds(g_start.wall + stamp);
    if (localtime_r(&t, &tm) == nullptr) return ERR_INTERNAL;
  }
  push_tm_date(L, tm);
  return 1;
}

void sys_format_date(char* buffer, size_t size, int day, int month, int year, int hour, int minute, int second) {
  rt_format_date_text(buffer, size, day, month, year, hour, minute, second);
}

void sys_format_now(char* buffer) {
  qvDateFields f;
  platform_fields(1, &f);
  sys_format_date(buffer, SYS_DATE_TEXT_SIZE, f.day, f.month, f.year, f.hour, f.minute, f.second);
}

int32_t sys_parse_date_text(const char* text, size_t length, struct tm* out, int daylight, bool restrict_1970) {
  std::memset(out, 0, sizeof *out);
  qvDateFields f;
  if (length != DATE_TEXT_LENGTH || normalise_date(text, length, true, &f) != 0) return ERR_INVALIDDATE;
  out->tm_mday = f.day;
  out->tm_mon = f.month - 1;
  out->tm_year = f.year - 1900;
  out->tm_hour = f.hour;
  out->tm_min = f.minute;
  out->tm_sec = f.second;
  out->tm_isdst = daylight;
  // *out is already filled when the checks from here on fail, so callers must go by the return
  // code.
  if (restrict_1970 && f.year < 1970) return ERR_INVALIDDATE;
  if (!sys_is_valid_date(f.year, f.month, f.day) || !valid_time(f.hour, f.minute, f.second)) return ERR_INVALIDDATE;
  return 0;
}

bool sys_is_valid_date(int year, int month, int day) {
  // The month is tested before it is used as an index into days.
  if (year < 1 || year > 2999 || month < 1 || month > 12 || day < 1) return false;
  static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int limit = days[month - 1];
  // 2024 is a leap year by the rule of 4, 1900 is not by the rule of 100, and 2000 is again by the
  // rule of 400.
  if (month == 2 && year % 4 == 0 && (year % 100 != 0 || year % 400 == 0)) limit = 29;
  return day <= limit;
}

int64_t sys_day_number(int64_t year, int month, int day) {
  // The counting year starts in March, so January and February belong to the year before and the
  // leap day falls at its very end.
  int64_t y = month <= 2 ? year - 1 : year;
  // March becomes 0, January 10 and February 11.
  int64_t m = floor_mod(month + 9, 12);
  // (306 * m + 5) / 10 is the number of days before month m: April, m = 1, gives 311 / 10 = 31,
  // the length of March. For 01-Jan-2024, y is 2023 and m is 10: 738395 + 505 - 20 + 5 + 306 + 1 =
  // 739192.
  return 365 * y + floor_div(y, 4) - floor_div(y, 100) + floor_div(y, 400) + (306 * m + 5) / 10 + day;
}

int sys_weekday(int64_t year, int month, int day) {
  // Day number 0 fell on a Tuesday (01-Jan-2024, a Monday, is day 739192).
  return static_cast<int>(floor_mod(sys_day_number(year, month, day) + 2, 7));
}

int sys_year_day(int64_t year, int month, int day) {
  // The difference takes in the leap day by itself: 01-Mar-2024 is 739252 - 739192 = 60, while
  // 01-Mar-2023 gives 59.
  return static_cast<int>(sys_day_number(year, month, day) - sys_day_number(year, 1, 1));
}

// A further call replaces the reference, so later start stamps count from the new moment.
void sys_record_start_time(void) {
  g_start.monotonic = os_get_seconds(0);
  g_start.wall = os_get_seconds(1);
  g_start.recorded = true;
}

double sys_start_monotonic(void) {
  ensure_start_time();
  return g_start.monotonic;
}

double sys_start_wall(void) {
  ensure_start_time();
  return g_start.wall;
}

void sys_reset_start_time(void) { g_start = {false, 0, 0}; }
