// Environment variables, dates and the time zone, temporary names, random
// bytes, console output, requester button sets and the catalog service.
#include "os_fs_fixture.h"

#include "platform/os/os_errors.h"
#include "platform/os/os_system.h"
#include "platform/os/os_thread.h"

#include <dirent.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>
#include <string>

namespace {

// A variable's whole life through the wrappers: absent, set, overwritten, read, removed, absent
// again. The guard is given a null value because the first check needs the variable missing,
// whatever the environment held before.
TEST(OsEnv, SetGetUnset) {
  ScopedEnv guard("QV_PLATFORM_TEST", nullptr);
  EXPECT_EQ(os_getenv("QV_PLATFORM_TEST"), nullptr);
  EXPECT_EQ(os_setenv("QV_PLATFORM_TEST", "one"), 0);
  EXPECT_EQ(os_setenv("QV_PLATFORM_TEST", "two"), 0);  // overwrites
  char *value = os_getenv("QV_PLATFORM_TEST");
  ASSERT_NE(value, nullptr);
  EXPECT_STREQ(value, "two");
  // The value comes back as an allocation of the caller's own, so it is released with os_free.
  os_free(value);
  EXPECT_EQ(os_unsetenv("QV_PLATFORM_TEST"), 0);
  EXPECT_EQ(os_getenv("QV_PLATFORM_TEST"), nullptr);
  // A name that is empty or holds '=' is refused by the C library's setenv too; here the refusal
  // must surface as ERR_SETENV or ERR_UNSETENV.
  EXPECT_EQ(os_setenv("BAD=NAME", "x"), ERR_SETENV);
  EXPECT_EQ(os_setenv("", "x"), ERR_SETENV);
  EXPECT_EQ(os_unsetenv("BAD=NAME"), ERR_UNSETENV);
}

TEST(OsDate, TimeZoneOffsetInMinutesWest) {
  // Offsets count minutes west of Greenwich, so zones ahead of UTC are negative: "<+0530>-5:30"
  // gives -(5 * 60 + 30) = -330. The sign inside a TZ value is inverted in the same way, which is
  // why Etc/GMT-1 lies one hour east.
  const struct {
    const char *tz;
    int offset;
  } cases[] = {
      {"Etc/GMT-1", -60}, {"UTC", 0}, {"Etc/GMT+5", 300}, {"<+0530>-5:30", -330}, {"<-0330>3:30", 210},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.tz);
    ScopedEnv tz("TZ", c.tz);
    // Starts at a value the call must replace, so the 0 below shows that it was written.
    int daylight = -1;
    EXPECT_EQ(os_get_timezone_offset(&daylight), c.offset);
    EXPECT_EQ(daylight, 0);
  }
  ScopedEnv tz("TZ", "Etc/GMT-1");
  // The daylight result is optional.
  EXPECT_EQ(os_get_timezone_offset(nullptr), -60);
}

TEST(OsDate, LocalTimeAndMakeTimeRoundTrip) {
  ScopedEnv tz("TZ", "Etc/GMT-1");
  // The last argument of both calls below is an index into an array of times, so two slots are
  // needed to show that the right one is used.
  int64_t times[2] = {0, 1700000000};
  qvOsDateTime dt;
  os_local_time(times, &dt, 0);
  // Time 0 in a zone one hour ahead of UTC is 01:00 on 1 January 1970. The month counts from 0,
  // the day from 1.
  EXPECT_EQ(dt.year, 1970);
  EXPECT_EQ(dt.month, 0);
  EXPECT_EQ(dt.day, 1);
  EXPECT_EQ(dt.hour, 1);
  EXPECT_EQ(dt.minute, 0);
  EXPECT_EQ(dt.second, 0);
  os_local_time(times, &dt, 1);
  // Both slots start at -1: after the call slot 1 must hold the time again and slot 0 must still
  // be -1.
  int64_t back[2] = {-1, -1};
  ASSERT_EQ(os_make_time(&dt, back, 1), 1);
  EXPECT_EQ(back[1], 1700000000);
  EXPECT_EQ(back[0], -1);

  // With one field at INT32_MIN the conversion must report 0, where the one above returned 1.
  qvOsDateTime huge{0, 0, 0, 1, 0, INT32_MIN};
  EXPECT_EQ(os_make_time(&huge, back, 0), 0);
}

// The local time now, as the two texts of kind 1 would show it.
std::string expected_date(bool utc, bool time_part) {
  time_t now = std::time(nullptr);
  struct tm tm;
  if (utc)
    gmtime_r(&now, &tm);
  else
    localtime_r(&now, &tm);
  char buffer[32];
  // tm_mon counts from 0 and tm_year from 1900, so the date adds both back: 14 November 2023 is
  // held as 10 and 123 and printed as 11-14-2023.
  if (time_part)
    std::snprintf(buffer, sizeof buffer, "%.2d:%.2d:%.2d", tm.tm_hour, tm.tm_min, tm.tm_sec);
  else
    std::snprintf(buffer, sizeof buffer, "%.2d-%.2d-%d", tm.tm_mon + 1, tm.tm_mday, tm.tm_year + 1900);
  return buffer;
}

TEST(OsDate, FormattedDatesAndTimes) {
  ScopedEnv tz("TZ", "Etc/GMT-1");
  ScopedEnv lc_all("LC_ALL", nullptr);
  ScopedEnv lc_time("LC_TIME", nullptr);
  ScopedEnv lang("LANG", "C");
  // localtime_r need not look at TZ again by itself, so the zone set above is applied explicitly
  // before expected_date relies on it.
  tzset();
  // A second may tick between the call and the check: retry once.
  for (int attempt = 0; attempt < 2; attempt++) {
    char date[32], time_text[32], utc_date[32], utc_time[32], only_time[32];
    os_format_date_time(OS_DATE_AND_TIME, date, sizeof date, time_text, sizeof time_text);
    os_format_date_time(OS_DATE_AND_TIME_UTC, utc_date, sizeof utc_date, utc_time, sizeof utc_time);
    os_format_date_time(OS_TIME_ONLY, only_time, sizeof only_time, nullptr, 0);
    bool same =
        std::string(date) == expected_date(false, false) && std::string(time_text) == expected_date(false, true) &&
        std::string(utc_date) == expected_date(true, false) && std::string(utc_time) == expected_date(true, true) &&
        std::string(only_time) == expected_date(false, true);
    // Only the first attempt may fail quietly. On the second the checks run whatever the
    // comparison said, so a lasting mismatch is reported text by text.
    if (same || attempt == 1) {
      EXPECT_EQ(std::string(date), expected_date(false, false));
      EXPECT_EQ(std::string(time_text), expected_date(false, true));
      EXPECT_EQ(std::string(utc_date), expected_date(true, false));
      EXPECT_EQ(std::string(utc_time), expected_date(true, true));
      EXPECT_EQ(std::string(only_time), expected_date(false, true));
      EXPECT_NE(std::string(time_text).substr(0, 2), std::string(utc_time).substr(0, 2));  // an hour apart
      break;
    }
  }

  char text[64];
  os_format_date_time(OS_WEEKDAY, text, sizeof text, nullptr, 0);
  const std::string weekdays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  // Any weekday passes, so the check does not depend on the day the test runs.
  EXPECT_NE(std::find(std::begin(weekdays), std::end(weekdays), std::string(text)), std::end(weekdays)) << text;
  os_format_date_time(OS_DATE_LOCALE, text, sizeof text, nullptr, 0);
  ASSERT_EQ(std::strlen(text), 8u) << text;  // the C locale's "%m/%d/%y"
  EXPECT_EQ(text[2], '/');
  EXPECT_EQ(text[5], '/');

  // An unknown kind must leave the buffer as it was, not empty it.
  std::strcpy(text, "untouched");
  os_format_date_time(99, text, sizeof text, nullptr, 0);
  EXPECT_STREQ(text, "untouched");
}

// The locale's texts reach an ISO-8859-1 script converted, as every other
// host text does (only the C locale is certain here, so a marking
// conversion shows the way the text took).
TEST(OsDate, LocaleTextsAreConvertedForIso88591Scripts) {
  // Starting from a copy of the installed table keeps the other slots working; only the text mode
  // and the conversion change.
  qvPlatformServices hooks = *os_services();
  hooks.text_mode = [] { return static_cast<int>(OS_TEXT_LATIN1); };
  hooks.utf8_to_latin1 = [](const char *text, size_t) {
    std::string marked = std::string("L1:") + text;
    char *out = static_cast<char *>(os_alloc(marked.size() + 1, 0));
    std::memcpy(out, marked.c_str(), marked.size() + 1);
    return out;
  };
  os_install_services(&hooks);
  char text[64];
  for (int kind : {OS_WEEKDAY, OS_DATE_LOCALE}) {
    os_format_date_time(kind, text, sizeof text, nullptr, 0);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(std::string(text).rfind("L1:", 0), 0u) << kind << " " << text;
  }
  os_format_date_time(OS_TIME_ONLY, text, sizeof text, nullptr, 0);
  EXPECT_NE(text[0], 'L');  // numbers only: nothing to convert
  // The table is shared by the whole process; left installed, the marking conversion would reach
  // later tests.
  os_services_reset();
}

using OsTempNameTest = OsFsTest;

// Counts the entries other than "." and "..". A directory that cannot be opened gives -1, so it is
// not mistaken for an empty one.
int entries_in(const std::string &dir) {
  int n = 0;
  DIR *d = opendir(dir.c_str());
  if (d == nullptr) return -1;
  while (dirent *e = readdir(d))
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) n++;
  closedir(d);
  return n;
}

// The hook takes no arguments, so the directory reaches it through this static string. The pointer
// temp_dir_hook returns holds only until the string is next changed.
std::string &temp_dir_setting() {
  static std::string dir;
  return dir;
}

const char *temp_dir_hook() { return temp_dir_setting().c_str(); }

TEST_F(OsTempNameTest, CreatesAnEmptyUniqueFileInTheTemporaryDirectory) {
  qvPlatformServices hooks = *os_services();
  hooks.temp_dir = temp_dir_hook;
  temp_dir_setting() = dir_;
  os_install_services(&hooks);

  char first[1024], second[1024];
  ASSERT_EQ(os_make_temp_name(first, sizeof first), 0);
  ASSERT_EQ(os_make_temp_name(second, sizeof second), 0);
  EXPECT_STRNE(first, second);
  std::string prefix = dir_ + "/quorvanta.";
  ASSERT_EQ(std::string(first).substr(0, prefix.size()), prefix);
  // Six characters follow the prefix; they are the part that differs between names.
  EXPECT_EQ(std::strlen(first), prefix.size() + 6);
  // read_file takes a name relative to dir_, so the directory and its slash are cut off.
  EXPECT_EQ(read_file(std::string(first).substr(dir_.size() + 1)), "");
  // Making a name also creates its file, so two calls leave two entries.
  EXPECT_EQ(entries_in(dir_), 2);

  // A buffer too small leaves no file behind.
  char small[8];
  EXPECT_EQ(os_make_temp_name(small, sizeof small), -1);
  EXPECT_STREQ(small, "");
  EXPECT_EQ(entries_in(dir_), 2);

  // The extension follows the unique part; a missing directory is named.
  ASSERT_EQ(os_make_temp_file(first, sizeof first, ".png"), 0);
  // Six unique characters plus the four of ".png".
  EXPECT_EQ(std::strlen(first), prefix.size() + 6 + 4);
  EXPECT_STREQ(first + std::strlen(first) - 4, ".png");
  EXPECT_EQ(entries_in(dir_), 3);

  // The hook reads the setting when called, so the new directory takes effect without installing
  // the table again.
  temp_dir_setting() = dir_ + "/missing";
  EXPECT_EQ(os_make_temp_name(first, sizeof first), -1);
  // The two functions fail differently: the plain name gives -1, the one with an extension an
  // error code. The name recorded is the directory's, not that of a file in it.
  EXPECT_EQ(os_make_temp_file(first, sizeof first, ".png"), ERR_WRITEFILE);
  EXPECT_EQ(os_recorded_error_name(), temp_dir_setting());
}

TEST_F(OsTempNameTest, Latin1TemporaryDirectory) {
  ASSERT_EQ(mkdir(path("t\xC3\xA9mp").c_str(), 0755), 0);
  use_runtime_charset(RT_ENCODING_LATIN1);
  qvPlatformServices hooks = *os_services();
  hooks.temp_dir = temp_dir_hook;
  // The same directory in the script's charset: the letter stored on disk as the two bytes C3 A9
  // is the single byte E9 here. The name returned must keep the script's form while the file lands
  // in the UTF-8 directory.
  temp_dir_setting() = dir_ + "/t\xE9mp";
  os_install_services(&hooks);
  char name[1024];
  ASSERT_EQ(os_make_temp_name(name, sizeof name), 0);
  // 11 is the length of "/quorvanta.".
  EXPECT_EQ(std::string(name).substr(0, temp_dir_setting().size() + 11), temp_dir_setting() + "/quorvanta.");
  EXPECT_EQ(entries_in(path("t\xC3\xA9mp")), 1);
}

TEST(OsServices, RandomBytes) {
  // Zeroed first, so a nonzero byte must come from the call. 64 random bytes that are all zero are
  // too unlikely to matter.
  unsigned char bytes[64] = {};
  ASSERT_EQ(os_get_random_bytes(bytes, sizeof bytes), 1);
  int nonzero = 0;
  for (unsigned char b : bytes) nonzero += b != 0;
  EXPECT_GT(nonzero, 0);
  // Asking for no bytes is a success.
  EXPECT_EQ(os_get_random_bytes(bytes, 0), 1);
}

TEST(OsServices, StandardButtonSets) {
  const struct {
    const char *text;
    int kind;  // -1: not a standard set
  } cases[] = {
      {"OK", 3},   {"ok", 3}, {"OK|Cancel", 0}, {"yes|no", 1}, {"Yes|No|Cancel", 2}, {"Yes|No|Maybe", -1},
      {"OK|", -1}, {"", -1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    // Passed by address: a recognised set clears the caller's pointer, and any other text leaves
    // it in place. Case is ignored but the whole text must match, so "OK|" is not a standard set.
    const char *holder = c.text;
    // 42 is none of the kinds, so it shows that an unrecognised text leaves the result unwritten.
    int kind = 42;
    EXPECT_EQ(os_standard_button_kind(&holder, &kind), c.kind >= 0 ? 1 : 0);
    EXPECT_EQ(holder, c.kind >= 0 ? nullptr : c.text);
    EXPECT_EQ(kind, c.kind >= 0 ? c.kind : 42);
  }
}

using OsConsoleTest = OsFsTest;

TEST_F(OsConsoleTest, Latin1OutputIsConvertedToUtf8) {
  use_runtime_charset(RT_ENCODING_LATIN1);
  testing::internal::CaptureStdout();
  // The E9 byte arrives through an argument, so the conversion must cover the formatted text and
  // not just the format string.
  os_console_printf("caf%c %d\n", 0xE9, 7);
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "caf\xC3\xA9 7\n");
  use_runtime_charset(RT_ENCODING_UTF8);
  testing::internal::CaptureStdout();
  // In UTF-8 mode the bytes must pass unchanged; converting them again would turn C3 A9 into four
  // bytes.
  os_console_printf("%s\n", "caf\xC3\xA9");
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "caf\xC3\xA9\n");
}

// Hands back the caller's extra pointer as the catalog, so the test can recognise it and see that
// both arguments were forwarded.
void *fake_open(qvVmState *, const char *name, void *extra) {
  return std::strcmp(name, "game.catalog") == 0 ? extra : nullptr;
}
const char *fake_string(void *catalog, int id, const char *fallback) {
  return catalog != nullptr && id == 3 ? "drei" : fallback;
}
int g_closed = 0;
void fake_close(void *) { g_closed++; }

TEST(OsServices, CatalogServiceForwardsToTheReader) {
  os_services_reset();
  g_closed = 0;
  // With the default services no catalog opens, each lookup gives the fallback, and closing null
  // is accepted.
  EXPECT_EQ(os_open_catalog(nullptr, "game.catalog", nullptr), nullptr);
  EXPECT_STREQ(os_get_catalog_string(nullptr, 3, "three"), "three");
  os_close_catalog(nullptr);

  qvPlatformServices hooks = *os_services();
  hooks.open_catalog = fake_open;
  hooks.catalog_string = fake_string;
  hooks.close_catalog = fake_close;
  os_install_services(&hooks);
  int token = 0;
  void *catalog = os_open_catalog(nullptr, "game.catalog", &token);
  EXPECT_EQ(catalog, &token);
  EXPECT_STREQ(os_get_catalog_string(catalog, 3, "three"), "drei");
  // The reader has no text for 4, so the fallback passed through it comes back.
  EXPECT_STREQ(os_get_catalog_string(catalog, 4, "four"), "four");
  os_close_catalog(catalog);
  EXPECT_EQ(g_closed, 1);
  os_services_reset();
}

int always_abort() { return 1; }
int latin1_mode() { return OS_TEXT_LATIN1; }

TEST(OsServices, InstallingACopyKeepsTheOtherSlotsAndResetRestoresAll) {
  os_services_reset();
  qvPlatformServices services = *os_services();
  services.abort_requested = always_abort;
  os_install_services(&services);
  // Copied afresh from the installed table, so the second install carries the abort hook along
  // with the new slots.
  services = *os_services();
  services.text_mode = latin1_mode;
  services.temp_dir = nullptr;  // a NULL slot takes its default
  os_install_services(&services);
  EXPECT_EQ(os_services()->abort_requested, always_abort);
  EXPECT_TRUE(os_latin1_mode());
  ASSERT_NE(os_services()->temp_dir, nullptr);
  EXPECT_STREQ(os_services()->temp_dir(), "/tmp");

  os_services_reset();
  EXPECT_EQ(os_services()->abort_requested(), 0);
  EXPECT_FALSE(os_latin1_mode());
}

// These have fixed results here. The last three return nothing to check: they must merely come
// back, two of them when given null.
TEST(OsServices, HooksThatDoNothingHere) {
  EXPECT_EQ(os_init_hook(), 0);
  EXPECT_EQ(os_monitor_directory("/tmp", nullptr), nullptr);
  EXPECT_EQ(os_call_foreign_plugin_fn(reinterpret_cast<void *>(&os_init_hook), 2, 1, 2), 0);
  os_noop_hook("text");
  os_reset_key_state(nullptr);
  os_stop_monitor(nullptr);
}

}  // namespace
