// Bounded string copies, path joining and cutting, hexadecimal digits and a
// few small helpers that the runtime and the plugin host tables share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

// Copies at most size - 1 bytes of `text` and always terminates; true when the
// whole text fitted. A size of 0 writes nothing and answers false.
bool rt_copy_string_fit(char *buffer, size_t size, const char *text);
// The same; does nothing with size 0.
void rt_copy_string(char *buffer, size_t size, const char *text);
// Appends as much of `text` as fits behind the text already in the buffer
// and terminates; true when all of it fitted.
bool rt_append_string_fit(char *buffer, size_t size, const char *text);
void rt_append_string(char *buffer, size_t size, const char *text);

// Joins a name to a path in a buffer of `size` bytes: a "/" goes between them
// unless the path is empty or ends in "/" or "\". False (and nothing added)
// when even the separator does not fit; otherwise true, also when the part
// had to be cut.
bool rt_add_path_part(char *path, const char *part, size_t size);
// Where the directory part of a path ends (leading "/" and "\" skipped): the
// last "/" or "\", else just after the last ":", else the start of the name.
// Writing a terminator there cuts the path to its directory.
char *rt_path_part_end(char *path);
const char *rt_path_part_end(const char *path);
// The file part: just after the last "/" or "\" (leading separators
// skipped), else just after the last ":", else the start of the name.
char *rt_file_part(char *path);
const char *rt_file_part(const char *path);

// Writes the value as lower-case hexadecimal digits without leading zeros
// (at least one digit, no terminator) and returns their count (1 to 16).
// Negative values are written as their 64-bit two's complement.
int rt_hex_digits(int64_t value, char *buffer);
// A number truncated to a 64-bit integer (saturating, NaN gives 0), written
// as by rt_hex_digits and terminated. The buffer needs 17 bytes.
void rt_format_hex(char *buffer, double number);
// Index 0..31 of the lowest set bit, -1 for 0.
int rt_bit_index(uint32_t mask);

// Size of the linked-applet slot in the program's data.
constexpr size_t RT_APPLET_SLOT_SIZE = 36;
// A new copy (os_alloc) of the linked-applet slot, or NULL.
uint8_t *rt_copy_applet_slot(const uint8_t *slot);

// The system's date text "%.2d-%s-%d %.2d:%.2d:%.2d" (day, English month
// abbreviation "Jan" to "Dec", full year, hours, minutes, seconds); a month
// outside 1 to 12 is written "???". The file and system libraries both
// write and read it.
constexpr size_t RT_DATE_TEXT_SIZE = 64;
extern const char *const rt_month_abbreviations[12];
void rt_format_date_text(char *buffer, size_t size, int day, int month, int year, int hour, int minute, int second);
// The date text of a time stamp (seconds since the epoch), in local time.
void rt_format_time_stamp(char *buffer, size_t size, int64_t seconds);

// The current local date and time as broken-down time, to the second (the
// standard library's fields; tm_isdst as the system reports it).
void rt_now_broken_down(struct tm *out);
