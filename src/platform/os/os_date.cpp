// Date and time texts, the time-zone offset, broken-down local time and
// temporary file names.
#include "platform/os/os_errors.h"
#include "platform/os/os_path_internal.h"
#include "platform/os/os_system.h"
#include "platform/platform_services.h"

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

constexpr char kTempTemplate[] = "quorvanta.XXXXXX";

// The user's time locale (from LC_ALL, LC_TIME or LANG), held only for one
// call so that the process-wide locale stays "C" for every other thread.
struct UserTimeLocale {
  locale_t locale;
  UserTimeLocale() {
    locale = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0));
    if (locale == static_cast<locale_t>(0)) locale = newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(0));
  }
  ~UserTimeLocale() {
    if (locale != static_cast<locale_t>(0)) freelocale(locale);
  }
  UserTimeLocale(const UserTimeLocale &) = delete;
  UserTimeLocale &operator=(const UserTimeLocale &) = delete;
};

void format_locale(const char *format_or_null, char *buffer, size_t size, const struct tm &tm, nl_item item) {
  UserTimeLocale user;
  if (user.locale == static_cast<locale_t>(0)) {
    buffer[0] = '\0';
    return;
  }
  const char *format = format_or_null ? format_or_null : nl_langinfo_l(item, user.locale);
  if (strftime_l(buffer, size, format, &tm, user.locale) == 0) {
    buffer[0] = '\0';
    return;
  }
  // The locale's names are host text; an ISO-8859-1 script gets them in its
  // own encoding, which is never longer. Unconverted when memory runs out.
  std::string script_text;
  if (os_script_text(buffer, false, &script_text)) os_copy_fit(buffer, size, script_text);
}

void format_date(char *buffer, size_t size, const struct tm &tm) {
  std::snprintf(buffer, size, "%.2d-%.2d-%d", tm.tm_mon + 1, tm.tm_mday, tm.tm_year + 1900);
}

void format_time(char *buffer, size_t size, const struct tm &tm) {
  std::snprintf(buffer, size, "%.2d:%.2d:%.2d", tm.tm_hour, tm.tm_min, tm.tm_sec);
}

// localtime_r reads TZ only once per process; a changed TZ must count.
bool local_tm(time_t t, struct tm *out) {
  tzset();
  return localtime_r(&t, out) != nullptr;
}

}  // namespace

void os_format_date_time(int kind, char *buffer, size_t size, char *second, size_t second_size) {
  if (buffer == nullptr || size == 0) return;
  time_t now = std::time(nullptr);
  struct tm tm;
  bool utc = kind == OS_DATE_AND_TIME_UTC;
  if (utc ? gmtime_r(&now, &tm) == nullptr : !local_tm(now, &tm)) {
    buffer[0] = '\0';
    return;
  }
  switch (kind) {
    case OS_DATE_LOCALE:
      format_locale(nullptr, buffer, size, tm, D_FMT);
      break;
    case OS_DATE_AND_TIME:
    case OS_DATE_AND_TIME_UTC:
      format_date(buffer, size, tm);
      if (second != nullptr && second_size > 0) format_time(second, second_size, tm);
      break;
    case OS_TIME_ONLY:
      format_time(buffer, size, tm);
      break;
    case OS_WEEKDAY:
      format_locale("%A", buffer, size, tm, D_FMT);
      break;
    default:
      break;
  }
}

int os_get_timezone_offset(int *out_daylight) {
  struct tm tm;
  if (out_daylight != nullptr) *out_daylight = 0;
  if (!local_tm(std::time(nullptr), &tm)) return 0;
  if (out_daylight != nullptr) *out_daylight = tm.tm_isdst > 0 ? 1 : 0;
  char zone[16];
  if (strftime(zone, sizeof zone, "%z", &tm) == 0) return 0;
  int hours = 0, minutes = 0;
  if (std::sscanf(zone + 1, "%2d%2d", &hours, &minutes) < 1) return 0;
  int offset = hours * 60 + minutes;
  return zone[0] == '+' ? -offset : offset;
}

void os_local_time(const int64_t *times, qvOsDateTime *out, int index) {
  struct tm tm;
  if (!local_tm(static_cast<time_t>(times[index]), &tm)) {
    std::memset(out, 0, sizeof *out);
    return;
  }
  out->second = tm.tm_sec;
  out->minute = tm.tm_min;
  out->hour = tm.tm_hour;
  out->day = tm.tm_mday;
  out->month = tm.tm_mon;
  out->year = tm.tm_year + 1900;
}

int os_make_time(const qvOsDateTime *time, int64_t *times, int index) {
  if (time->year < INT_MIN + 1900) return 0;
  struct tm tm {};
  tm.tm_sec = time->second;
  tm.tm_min = time->minute;
  tm.tm_hour = time->hour;
  tm.tm_mday = time->day;
  tm.tm_mon = time->month;
  tm.tm_year = time->year - 1900;
  tm.tm_isdst = -1;  // the standard library decides daylight saving
  errno = 0;
  time_t t = mktime(&tm);
  if (t == static_cast<time_t>(-1) && errno == EOVERFLOW) return 0;
  times[index] = static_cast<int64_t>(t);
  return 1;
}

int os_make_temp_file(char *buffer, size_t size, const char *extension) {
  if (size > 0) buffer[0] = '\0';
  const char *dir = os_services()->temp_dir();
  std::string host_dir, host_ext;
  if (!os_host_text(dir, false, &host_dir) || !os_host_text(extension, false, &host_ext)) return ERR_MEM;
  std::string pattern = os_join_path(host_dir, kTempTemplate) + host_ext;
  std::vector<char> path(pattern.begin(), pattern.end());
  path.push_back('\0');
  // mkostemps creates the file: the name is ours from this moment, and no
  // other process can slip in between choosing it and using it.
  int fd = mkostemps(path.data(), static_cast<int>(host_ext.size()), O_CLOEXEC);
  if (fd < 0) {
    os_set_error_name(dir);
    return ERR_WRITEFILE;
  }
  close(fd);
  // The replaced characters are ASCII, so the script-mode name is the
  // script-mode directory, the new file part and the extension.
  const char *file_part = path.data() + path.size() - sizeof kTempTemplate - host_ext.size();
  std::string name = os_join_path(dir, std::string(file_part, sizeof kTempTemplate - 1).c_str()) + extension;
  if (!os_copy_fit(buffer, size, name)) {
    unlink(path.data());
    os_set_error_name(dir);
    return ERR_WRITEFILE;
  }
  return 0;
}

int os_make_temp_name(char *buffer, size_t size) { return os_make_temp_file(buffer, size, "") == 0 ? 0 : -1; }
