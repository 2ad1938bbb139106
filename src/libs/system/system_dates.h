// Dates and time stamps of the system library: the one date text of the
// whole system ("DD-Mon-YYYY HH:MM:SS"), its reader and checks, the day
// count behind weekdays and days of the year, the run's start reference for
// time stamps, and the date commands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

// Buffer size of sys_format_now and of every date text written here.
inline constexpr size_t SYS_DATE_TEXT_SIZE = 256;

// Writes the current local date and time as a date text.
void sys_format_now(char* buffer);

// Writes a date text; month 1-12 (anything else writes "???").
void sys_format_date(char* buffer, size_t size, int day, int month, int year, int hour, int minute, int second);

// Reads a 20-character date text into *out (zeroed first: mday, mon 0-11,
// year - 1900, hour, min, sec and tm_isdst = daylight). With restrict_1970,
// years before 1970 fail. Returns 0 or ERR_INVALIDDATE for a malformed text
// or an impossible date or time.
int32_t sys_parse_date_text(const char* text, size_t length, struct tm* out, int daylight, bool restrict_1970);

// Year 1-2999, month 1-12, day within the month (leap years Gregorian).
bool sys_is_valid_date(int year, int month, int day);

// The continuous day count N(y, m, d) of the proleptic Gregorian calendar
// (March-based); any year, also 0 and negative ones.
int64_t sys_day_number(int64_t year, int month, int day);
// 0 Sunday .. 6 Saturday, from the day count.
int sys_weekday(int64_t year, int month, int day);
// 0-based day of the year.
int sys_year_day(int64_t year, int month, int day);

// The run's start reference: the monotonic clock in seconds and the wall
// clock read at the same moment. Recorded by sys_record_start_time (called
// once at registration); the first use records it when nothing has.
void sys_record_start_time(void);
double sys_start_monotonic(void);
double sys_start_wall(void);
// Forgets the start reference (tests).
void sys_reset_start_time(void);

// Kinds and parts of the date commands and kinds of GetTimestamp (the
// DATE and TIMESTAMP_ constants).
enum : int32_t { DATELOCALNATIVE = 0, DATELOCAL = 1, DATEUTC = 2 };
enum : int32_t { DATEYEAR = 0, DATEMONTH = 1, DATEDAY = 2, DATETIME = 3 };
enum : int32_t { TIMESTAMP_START = 0, TIMESTAMP_UNIX = 1, TIMESTAMP_RAW = 2 };
