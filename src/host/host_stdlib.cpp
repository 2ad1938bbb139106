// Table 0, the standard library. File names are converted to UTF-8 in
// ISO-8859-1 text mode; the time slots hand out one static record each.
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <string>

#include <sys/stat.h>
#include <sys/time.h>

#include "host/host_tables.h"
#include "platform/os/os_file.h"
#include "runtime/text/charset.h"

namespace {

// The host form of a script file name.
bool host_name(const char *name, std::string *out) {
  // Fails only on a null name or a failed conversion, and out is then left unchanged. The file
  // functions below call this first and give up when it returns false.
  if (name == nullptr) return false;
  // In UTF-8 mode the name already has the host form and is copied byte for byte.
  if (rt_text_mode() == RT_ENCODING_UTF8) {
    *out = name;
    return true;
  }
  char *utf8 = rt_latin1_to_utf8_dup(name, std::strlen(name));
  if (utf8 == nullptr) return false;
  *out = utf8;
  // The converted text belongs to this function. It is released after the copy into the string, so
  // callers have nothing to free.
  rt_free_text(utf8);
  return true;
}

FILE *std_fopen(const char *name, const char *mode) {
  std::string host;
  return host_name(name, &host) ? os_fopen(host.c_str(), mode, 1) : nullptr;
}

// Separate records keep a UTC result from overwriting a local one. A second call of the same kind
// does reuse its record, so a plugin must copy what it wants to keep, and must not free the
// pointer.
struct qvStdTimeRecords {
  qvPluginTm local;
  qvPluginTm utc;
};
qvStdTimeRecords time_records;

// Copies field by field, since the plugin record carries a size word that struct tm lacks. The
// values keep the C conventions: months run from 0 and years count from 1900, so 2024 is 124.
void to_plugin_tm(const struct tm &t, qvPluginTm *out) {
  out->size = static_cast<int32_t>(sizeof(qvPluginTm));
  out->tm_sec = t.tm_sec;
  out->tm_min = t.tm_min;
  out->tm_hour = t.tm_hour;
  out->tm_mday = t.tm_mday;
  out->tm_mon = t.tm_mon;
  out->tm_year = t.tm_year;
  out->tm_wday = t.tm_wday;
  out->tm_yday = t.tm_yday;
  out->tm_isdst = t.tm_isdst;
  out->tm_gmtoff = t.tm_gmtoff;
  // Only the pointer to the zone name is copied; the text stays where the C library keeps it.
  out->tm_zone = t.tm_zone;
}

struct tm from_plugin_tm(const qvPluginTm *in) {
  // Zeroing first gives a defined value to platform fields that have no counterpart in the plugin
  // record. The size word of the record is not read.
  struct tm t = {};
  t.tm_sec = in->tm_sec;
  t.tm_min = in->tm_min;
  t.tm_hour = in->tm_hour;
  t.tm_mday = in->tm_mday;
  t.tm_mon = in->tm_mon;
  t.tm_year = in->tm_year;
  t.tm_wday = in->tm_wday;
  t.tm_yday = in->tm_yday;
  t.tm_isdst = in->tm_isdst;
  t.tm_gmtoff = in->tm_gmtoff;
  t.tm_zone = in->tm_zone;
  return t;
}

qvPluginTm *std_localtime(const time_t *when) {
  struct tm t;
  if (when == nullptr || localtime_r(when, &t) == nullptr) return nullptr;
  to_plugin_tm(t, &time_records.local);
  return &time_records.local;
}

qvPluginTm *std_gmtime(const time_t *when) {
  struct tm t;
  if (when == nullptr || gmtime_r(when, &t) == nullptr) return nullptr;
  to_plugin_tm(t, &time_records.utc);
  return &time_records.utc;
}

char *std_asctime(const qvPluginTm *record) {
  if (record == nullptr) return nullptr;
  struct tm t = from_plugin_tm(record);
  // The text sits in a static buffer of the C library, which a later asctime or ctime may
  // overwrite. It ends with a newline.
  return std::asctime(&t);
}

time_t std_mktime(qvPluginTm *record) {
  if (record == nullptr) return -1;
  struct tm t = from_plugin_tm(record);
  time_t result = std::mktime(&t);
  // mktime normalises the fields, and the result goes back to the plugin. Month 0 with day 32
  // returns as month 1, day 1, with the weekday and day of the year worked out.
  to_plugin_tm(t, record);
  return result;
}

size_t std_strftime(char *buffer, size_t size, const char *format, const qvPluginTm *record) {
  if (record == nullptr || buffer == nullptr || format == nullptr) return 0;
  struct tm t = from_plugin_tm(record);
  // A result that does not fit with its terminator gives 0, and the buffer content must then not
  // be used.
  return std::strftime(buffer, size, format, &t);
}

double std_difftime(time_t end, time_t start, double *out) {
  double d = std::difftime(end, start);
  if (out != nullptr) *out = d;
  return d;
}

// Translates the POSIX mode into the plugins' own flag bits. A file of mode 0644 gives 0x1 + 0x2 +
// 0x200 + 0x1000 = 0x1203, and a directory of mode 0755 gives 0x25A0B. The times are whole
// seconds.
void fill_stat(const struct stat &st, qvPluginStat *out) {
  uint32_t flags = S_ISDIR(st.st_mode) ? 0x20000u : 0u;
  const struct {
    mode_t mode;
    uint32_t flag;
  } kBits[] = {{S_IRUSR, 0x1},   {S_IWUSR, 0x2},    {S_IXUSR, 0x8},    {S_IRGRP, 0x200}, {S_IWGRP, 0x400},
               {S_IXGRP, 0x800}, {S_IROTH, 0x1000}, {S_IWOTH, 0x2000}, {S_IXOTH, 0x4000}};
  for (const auto &b : kBits) {
    if (st.st_mode & b.mode) flags |= b.flag;
  }
  out->flags = flags;
  out->size = static_cast<int64_t>(st.st_size);
  out->atime = static_cast<int64_t>(st.st_atime);
  out->mtime = static_cast<int64_t>(st.st_mtime);
  out->ctime = static_cast<int64_t>(st.st_ctime);
}

int std_fstat(int fd, qvPluginStat *out) {
  struct stat st;
  if (out == nullptr || fstat(fd, &st) != 0) return -1;
  fill_stat(st, out);
  return 0;
}

int std_stat(const char *name, qvPluginStat *out) {
  std::string host;
  struct stat st;
  // The tests run from left to right, so stat sees only a converted name, and st is read only
  // after stat has filled it.
  if (out == nullptr || !host_name(name, &host) || stat(host.c_str(), &st) != 0) return -1;
  fill_stat(st, out);
  return 0;
}

int std_rename(const char *from, const char *to) {
  std::string a, b;
  // Both names must convert before anything on disk is touched.
  if (!host_name(from, &a) || !host_name(to, &b)) return -1;
  return std::rename(a.c_str(), b.c_str());
}

int std_remove(const char *name) {
  std::string host;
  if (!host_name(name, &host)) return -1;
  // On POSIX systems this also removes an empty directory.
  return std::remove(host.c_str());
}

int std_get_errno(void) { return errno; }
void std_set_errno(int value) { errno = value; }
// errno exists once per thread, so the address is valid for the calling thread and must not be
// kept for use in another.
int *std_errno_address(void) { return &errno; }
FILE *std_stdin(void) { return stdin; }
FILE *std_stdout(void) { return stdout; }
FILE *std_stderr(void) { return stderr; }
char *std_strdup(const char *text) { return text != nullptr ? strdup(text) : nullptr; }
int std_gettimeofday(struct timeval *tv, void *) { return gettimeofday(tv, nullptr); }
long std_lrint(double x) { return std::lrint(x); }
// The caller must provide 64 bytes. Seventeen significant digits are enough to read back the same
// double, at the price of forms such as 0.10000000000000001 for 0.1.
void std_format_double(double value, char *buffer) { std::snprintf(buffer, 64, "%.17g", value); }

using qvVfscanf = int (*)(FILE *, const char *, va_list);
using qvVsscanf = int (*)(const char *, const char *, va_list);

// The memory slots are the C library's own functions, so text from std_strdup in slot 4 is
// released through free in slot 3. The casts on vsscanf and vfscanf pin down the exact signature
// that is handed out.
const void *const kTable[] = {
    host_slot(malloc),
    host_slot(calloc),
    host_slot(realloc),
    host_slot(free),
    host_slot(std_strdup),
    host_slot(std_fopen),
    host_slot(fclose),
    host_slot(fseek),
    host_slot(ftell),
    host_slot(fread),
    host_slot(fwrite),
    host_slot(fgetc),
    host_slot(fputc),
    host_slot(ferror),
    host_slot(feof),
    host_slot(vfprintf),
    host_slot(vsnprintf),
    host_slot(vprintf),
    host_slot(qsort),
    host_slot(static_cast<qvVsscanf>(vsscanf)),
    host_slot(strtod),
    host_slot(strtol),
    host_slot(strtoul),
    host_slot(rt_stricmp),
    host_slot(rt_strnicmp),
    host_slot(rt_tolower),
    host_slot(rt_toupper),
    host_slot(rt_strlower),
    host_slot(rt_strupper),
    host_slot(std_gettimeofday),
    host_slot(time),
    host_slot(std_lrint),
    host_slot(std_localtime),
    host_slot(std_gmtime),
    host_slot(std_asctime),
    host_slot(ctime),
    host_slot(std_mktime),
    host_slot(std_strftime),
    host_slot(clock),
    host_slot(std_difftime),
    host_slot(clearerr),
    host_slot(fileno),
    host_slot(fflush),
    host_slot(std_fstat),
    host_slot(std_stat),
    host_slot(static_cast<qvVfscanf>(vfscanf)),
    host_slot(ungetc),
    host_slot(std_rename),
    host_slot(std_remove),
    host_slot(std_get_errno),
    host_slot(std_set_errno),
    host_slot(strerror),
    host_slot(std_stdin),
    host_slot(std_stdout),
    host_slot(std_stderr),
    host_slot(std_errno_address),
    host_slot(fputs),
    host_slot(fgets),
    host_slot(std_format_double),
};
static_assert(std::size(kTable) == QV_STDLIB_TABLE_SLOTS);

}  // namespace

const void *const *host_stdlib_table(void) { return kTable; }
