// Dates and time stamps: the date text reader and checks, the calendar
// arithmetic against python3's datetime for every day of years 1-2999, and
// the local/UTC conversions against python3's time module under two time
// zones.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sstream>

#include "run_process.h"
#include "system_fixture.h"

namespace {

// Runs python3 with a program and returns its standard output; false when
// it could not run or failed.
bool run_python(const std::string& program, std::string* out) {
  qvProcessResult r = qv_run_process({"python3", "-c", program});
  *out = std::move(r.out);
  // The output is handed over even when the status is not 0, so callers must check the result
  // before they use it.
  return r.status == 0;
}

// Switches the process's time zone for one test.
class ZoneSwitch {
 public:
  // The old value is copied into a string before setenv, because the pointer from getenv may not
  // survive the change. The C library takes up the new zone with tzset.
  explicit ZoneSwitch(const char* zone) {
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ZoneSwitch() {
    if (had_)
      setenv("TZ", old_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  // Tells a TZ that was unset from one that was set to an empty text; the two are restored
  // differently.
  bool had_ = false;
  std::string old_;
};

class DatesTest : public SystemLibTest {};

// A malformed or impossible date is an answer, not an error: ValidateDate returns code 0 and
// false. Only an argument of the wrong type fails.
TEST_F(DatesTest, ValidatesDateTexts) {
  struct Case {
    const char* text;
    bool valid;
  };
  // 1900 is divisible by 100 but not by 400, so it has no 29 February, while 2000 has one. Month
  // names ignore case, the day needs two digits, and year 3000 is already out of range.
  const Case cases[] = {
      {"29-Feb-2024 12:00:00", true},  {"29-Feb-2023 12:00:00", false},
      {"29-Feb-1900 12:00:00", false}, {"29-Feb-2000 12:00:00", true},
      {"01-jan-2024 00:00:00", true},  {"1-Jan-2024 00:00:00", false},
      {"31-Apr-2024 00:00:00", false}, {"31-Dec-1969 23:59:59", true},
      {"01-Jan-2024 24:00:00", false}, {"01-Jan-2024 00:60:00", false},
      {"01-Jan-2024 -1:00:00", false}, {"01-Foo-2024 00:00:00", false},
      {"00-Jan-2024 00:00:00", false}, {"01-Jan-3000 00:00:00", false},
      {"01-Jan-0001 00:00:00", true},  {"", false},
  };
  for (const Case& c : cases) {
    qvCallResult r = cc->call("ValidateDate", c.text);
    ASSERT_EQ(r.code, 0) << c.text;
    EXPECT_EQ(r[0].boolean_value(), c.valid) << c.text;
  }
  // The same text passed ValidateDate above, but it lies one second before 1970 and has no time
  // stamp.
  EXPECT_EQ(cc->call("DateToTimestamp", "31-Dec-1969 23:59:59").code, ERR_INVALIDDATE);
  EXPECT_EQ(cc->call("ValidateDate", qvCallTable{}).code, ERR_STREXPECTED);
}

TEST_F(DatesTest, ParseMakeAndCompare) {
  qvCallResult p = cc->call("ParseDate", "01-Jan-2024 10:20:30");
  ASSERT_EQ(p.code, 0);
  const qvCallTable& t = p[0].tab();
  // Weekdays count from Sunday as 0, so this Monday is 1. The day of the year counts from 0, but
  // the month from 1.
  EXPECT_EQ(t["wday"].num(), 1);
  EXPECT_EQ(t["yday"].num(), 0);
  EXPECT_EQ(t["mon"].num(), 1);
  EXPECT_EQ(t["sec"].num(), 30);
  EXPECT_EQ(cc->call("ParseDate", "13-Dec-2026 07:00:00")[0].tab()["wday"].num(), 0);
  // 31 days of January and 29 of February come before it in a leap year, which gives 60 when
  // counting from 0.
  EXPECT_EQ(cc->call("ParseDate", "01-Mar-2024 00:00:00")[0].tab()["yday"].num(), 60);
  EXPECT_EQ(cc->call("ParseDate", "01-Jan-24 00:00:00").code, ERR_INVALIDDATE);

  qvCallTable fields{{"mday", 9}, {"mon", 3}, {"year", 2021}, {"hour", 4}, {"min", 5}, {"sec", 6}};
  EXPECT_EQ(cc->call("MakeDate", fields).str(0), "09-Mar-2021 04:05:06");
  // A missing field is a usage error, while a complete table with an impossible day, such as 30
  // February below, is an invalid date.
  qvCallTable missing{{"mday", 9}, {"mon", 3}, {"year", 2021}, {"hour", 4}, {"min", 5}};
  EXPECT_EQ(cc->call("MakeDate", missing).code, ERR_WRONGUSAGE);
  qvCallTable bad{{"mday", 30}, {"mon", 2}, {"year", 2021}, {"hour", 4}, {"min", 5}, {"sec", 6}};
  EXPECT_EQ(cc->call("MakeDate", bad).code, ERR_INVALIDDATE);

  // The result is 1 when the first date is later, 2 when the second is later and 0 when they are
  // equal.
  EXPECT_EQ(cc->call("CompareDates", "02-Jan-2024 00:00:00", "01-Jan-2024 23:59:59").num(0), 1);
  EXPECT_EQ(cc->call("CompareDates", "01-Jan-2024 23:59:59", "02-Jan-2024 00:00:00").num(0), 2);
  EXPECT_EQ(cc->call("CompareDates", "01-Jan-2024 23:59:59", "01-JAN-2024 23:59:59").num(0), 0);
  // With true as third argument only the days are compared: the time may be left out, and the
  // 10:00:00 does not count. Without it a text lacking the time is refused.
  EXPECT_EQ(cc->call("CompareDates", "01-Jan-2024", "01-Jan-2024 10:00:00", true).num(0), 0);
  EXPECT_EQ(cc->call("CompareDates", "01-Jan-2024", "01-Jan-2024 10:00:00").code, ERR_INVALIDDATE);
}

// Every day of years 1-2999: python3 writes one line per year with each
// day's weekday (Monday 0 in python, so shifted here); the position in the
// line is the day of the year.
TEST_F(DatesTest, WeekdayAndYearDayAgreeWithPythonForEveryDay) {
  std::string out;
  ASSERT_TRUE(
      run_python("import datetime,sys\n"
                 "w=sys.stdout.write\n"
                 "for y in range(1,3000):\n"
                 "  d=datetime.date(y,1,1); s=[]\n"
                 "  while d.year==y:\n"
                 "    s.append(str((d.weekday()+1)%7)); d+=datetime.timedelta(1)\n"
                 "  w(''.join(s)+'\\n')\n",
                 &out));
  std::istringstream lines(out);
  std::string line;
  static const int month_days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int year = 1;
  for (; std::getline(lines, line); ++year) {
    bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    // The length is checked before the loops below index the line, so a short line stops the test
    // instead of being read past its end.
    ASSERT_EQ(line.size(), leap ? 366u : 365u) << year;
    size_t yday = 0;
    for (int m = 1; m <= 12; ++m) {
      int days = month_days[m - 1] + (m == 2 && leap ? 1 : 0);
      // yday runs on across the months and is not reset, so 1 March is 59 in a common year and 60
      // in a leap year.
      for (int d = 1; d <= days; ++d, ++yday) {
        ASSERT_EQ(sys_weekday(year, m, d), line[yday] - '0') << d << "." << m << "." << year;
        ASSERT_EQ(sys_year_day(year, m, d), static_cast<int>(yday)) << d << "." << m << "." << year;
      }
    }
  }
  // Lines for years 1 to 2999 leave the counter at 3000; output that ended early would otherwise
  // pass unnoticed.
  EXPECT_EQ(year, 3000);
  // The command itself on dates before 1900 and after 2099.
  EXPECT_EQ(cc->call("ParseDate", "01-Jan-0001 00:00:00")[0].tab()["wday"].num(), 1);
  EXPECT_EQ(cc->call("ParseDate", "29-Feb-1600 00:00:00")[0].tab()["wday"].num(), 2);
  EXPECT_EQ(cc->call("ParseDate", "31-Dec-2999 00:00:00")[0].tab()["yday"].num(), 364);
  EXPECT_EQ(cc->call("ParseDate", "31-Dec-2999 00:00:00")[0].tab()["wday"].num(), 2);
}

// The same texts through the commands and through python3's time module.
void check_zone(qvCommandCall& cc, const char* zone) {
  // The zone is not part of the python3 program, so it must be in the environment before the
  // process starts. The commands called below then convert in the same zone.
  ZoneSwitch tz(zone);
  // In New York 02:30 on 10 March 2024 was skipped by the clocks, and 01:30 on 3 November 2024
  // came twice. These texts check that both sides settle such times alike.
  const char* const texts[] = {
      "01-Jan-1970 00:00:00", "15-Jun-2001 12:34:56", "10-Mar-2024 02:30:00", "03-Nov-2024 01:30:00",
      "31-Dec-2099 23:59:59", "29-Feb-2000 06:00:00", "01-Jul-2500 00:00:00", "28-Oct-1990 01:15:00",
  };
  std::string program =
      "import time,calendar\n"
      "M=['Jan','Feb','Mar','Apr','May','Jun','Jul','Aug','Sep','Oct','Nov','Dec']\n"
      "def f(t): return '%02d-%s-%d %02d:%02d:%02d'%(t.tm_mday,M[t.tm_mon-1],t.tm_year,"
      "t.tm_hour,t.tm_min,t.tm_sec)\n"
      "for s in [";
  for (const char* t : texts) program += std::string("'") + t + "',";
  // The month name is replaced by its number before parsing, so "15-Jun-2001" is read as
  // "15-06-2001" in any locale. The final -1 in tt leaves it to mktime to decide about summer
  // time. Each text yields three lines: its stamp, its UTC form, and the local form of the text
  // read as UTC.
  program +=
      "]:\n"
      "  t=time.strptime(s.replace(s[3:6],str(M.index(s[3:6])+1).zfill(2)),'%d-%m-%Y %H:%M:%S')\n"
      "  tt=(t.tm_year,t.tm_mon,t.tm_mday,t.tm_hour,t.tm_min,t.tm_sec,0,0,-1)\n"
      "  m=int(time.mktime(tt))\n"
      "  print(m); print(f(time.gmtime(m))); print(f(time.localtime(calendar.timegm(tt))))\n";
  std::string out;
  // A fatal failure leaves only this helper; the calling test still goes on to its next zone.
  ASSERT_TRUE(run_python(program, &out)) << zone;
  std::istringstream lines(out);
  for (const char* t : texts) {
    std::string stamp, utc, local;
    ASSERT_TRUE(std::getline(lines, stamp) && std::getline(lines, utc) && std::getline(lines, local));
    qvCallResult s = cc.call("DateToTimestamp", t);
    ASSERT_EQ(s.code, 0) << zone << " " << t;
    // Exact comparison is fine because whole seconds of this size fit a double without rounding.
    EXPECT_EQ(s.num(0), std::atof(stamp.c_str())) << zone << " " << t;
    EXPECT_EQ(cc.call("DateToUTC", t).str(0), utc) << zone << " " << t;
    EXPECT_EQ(cc.call("UTCToDate", t).str(0), local) << zone << " " << t;
  }
}

TEST_F(DatesTest, LocalAndUtcConversionsAgreeWithPython) {
  check_zone(*cc, "UTC");
  check_zone(*cc, "America/New_York");
}

TEST_F(DatesTest, TimestampsAndTheirDates) {
  qvCallResult start = cc->call("GetTimestamp");
  ASSERT_EQ(start.code, 0);
  EXPECT_GE(start.num(0), 0);
  EXPECT_LT(start.num(0), 5);
  // An unknown kind gives 0 and no error; kind 1 below counts seconds since 1970.
  EXPECT_EQ(cc->call("GetTimestamp", 7).num(0), 0);
  double unix_now = cc->call("GetTimestamp", 1).num(0);
  EXPECT_NEAR(unix_now, static_cast<double>(time(nullptr)), 2);

  // 365 days after 1 January 1970 is 1 January 1971, and the 0.9 second is cut off, not rounded
  // up.
  EXPECT_EQ(cc->call("TimestampToDate", 86400 * 365.0 + 0.9, true).str(0), "01-Jan-1971 00:00:00");
  // A stamp too large to be a time is refused instead of being turned into a random date.
  EXPECT_EQ(cc->call("TimestampToDate", 1e300, true).code, ERR_INTERNAL);

  // A start stamp turns into the local date and time of that moment.
  ZoneSwitch tz("America/New_York");
  sys_reset_start_time();
  sys_record_start_time();
  double stamp = cc->call("GetTimestamp").num(0);
  // The stamp counts from the recorded start, so adding the start's wall time gives the moment;
  // the cast drops the fraction.
  time_t now = static_cast<time_t>(sys_start_wall() + stamp);
  struct tm local;
  localtime_r(&now, &local);
  char expected[SYS_DATE_TEXT_SIZE];
  sys_format_date(expected, sizeof expected, local.tm_mday, local.tm_mon + 1, local.tm_year + 1900, local.tm_hour,
                  local.tm_min, local.tm_sec);
  EXPECT_EQ(cc->call("TimestampToDate", stamp).str(0), expected);
}

TEST_F(DatesTest, CurrentDateAndTime) {
  ZoneSwitch tz("UTC");
  char now[SYS_DATE_TEXT_SIZE];
  sys_format_now(now);
  // "DD-Mon-YYYY HH:MM:SS" has 11 + 1 + 8 = 20 characters.
  EXPECT_EQ(std::strlen(now), 20u);
  qvCallResult local = cc->call("GetDate", 1);
  ASSERT_EQ(local.code, 0);
  EXPECT_TRUE(cc->call("ValidateDate", local.str(0))[0].boolean_value()) << local.str(0);
  EXPECT_EQ(cc->call("GetDate", 2).str(0).size(), 20u);
  EXPECT_EQ(cc->call("GetDate", 5).code, ERR_WRONGUSAGE);
  EXPECT_EQ(cc->call("GetTime").str(0).size(), 5u);
  EXPECT_EQ(cc->call("GetTime", true).str(0).size(), 8u);
  double year = cc->call("GetDateNum", 0).num(0);
  EXPECT_GE(year, 2020);
  double hms = cc->call("GetDateNum", 3).num(0);
  // Hours, minutes and seconds are packed into one number, so the last second of a day is 235959.
  EXPECT_LT(hms, 240000);
  EXPECT_EQ(cc->call("GetDateNum", 9).num(0), 0);
  qvCallResult zone = cc->call("GetTimeZone");
  ASSERT_EQ(zone.size(), 2u);
  EXPECT_EQ(zone.num(0), 0);
  EXPECT_EQ(zone.num(1), 0);
}

}  // namespace
