// The monotonic clock, time arithmetic and the blocking sleep.
#include "timer_fixture.h"

#include <sys/time.h>

namespace {

// The tests cover time values held as seconds and microseconds, the clocks that produce them and
// the sleep measured with them. Arithmetic and comparison run on fixed tables. The clock and sleep
// cases read real time, so their upper limits are wide enough for a loaded machine.
TEST(OsTime, Arithmetic) {
  struct Case {
    qvTimeVal a, b, difference, sum;
  };
  // The rows include borrows and carries: 5.000100 - 2.000200 borrows a second and gives 2.999900,
  // and 1.999999 + 0.000001 carries to 2.000000.
  const Case cases[] = {
      {{5, 100}, {2, 200}, {2, 999900}, {7, 300}}, {{5, 300}, {2, 200}, {3, 100}, {7, 500}},
      {{1, 999999}, {0, 1}, {1, 999998}, {2, 0}},  {{3, 0}, {0, 999999}, {2, 1}, {3, 999999}},
      {{4, 500000}, {4, 500000}, {0, 0}, {9, 0}},
  };
  for (const Case &c : cases) {
    // Both operations change their first argument in place, so each works on a fresh copy.
    qvTimeVal d = c.a;
    os_sub_time(&d, &c.b);
    EXPECT_EQ(d.seconds, c.difference.seconds) << c.a.seconds << "." << c.a.microseconds;
    EXPECT_EQ(d.microseconds, c.difference.microseconds) << c.a.seconds << "." << c.a.microseconds;
    qvTimeVal s = c.a;
    os_add_time(&s, &c.b);
    EXPECT_EQ(s.seconds, c.sum.seconds) << c.a.seconds << "." << c.a.microseconds;
    EXPECT_EQ(s.microseconds, c.sum.microseconds) << c.a.seconds << "." << c.a.microseconds;
  }
}

TEST(OsTime, CompareIsUnsignedSecondsFirst) {
  struct Case {
    qvTimeVal a, b;
    int expected;
  };
  const Case cases[] = {
      {{1, 0}, {1, 0}, 0},       {{1, 1}, {1, 0}, 1},
      {{1, 999999}, {2, 0}, -1}, {{0x80000000u, 0}, {1, 0}, 1},  // unsigned: no wrap to negative
      {{2, 0}, {1, 999999}, 1},
  };
  for (const Case &c : cases) EXPECT_EQ(os_compare_time(&c.a, &c.b), c.expected);
}

TEST(OsTimeTimed, ClocksAgree) {
  qvTimeVal mono, raw;
  os_get_monotonic_time(&mono);
  os_read_monotonic_clock(&raw);
  EXPECT_LT(mono.microseconds, 1000000u);
  // raw was read after mono, so it may be equal but not earlier.
  EXPECT_GE(os_compare_time(&raw, &mono), 0);
  // Argument 0 selects the monotonic clock and 1 the wall clock.
  double seconds = os_get_seconds(0);
  EXPECT_NEAR(seconds, mono.seconds + mono.microseconds / 1e6, 1.0);

  timeval wall;
  gettimeofday(&wall, nullptr);
  EXPECT_NEAR(os_get_seconds(1), wall.tv_sec + wall.tv_usec / 1e6, 1.0);
}

using OsSleep = TimerTest;

using OsSleepTimed = OsSleep;

// A 1 ms interval interrupts the main thread about thirty times during the
// sleep; the sleep still lasts its full time.
TEST_F(OsSleepTimed, FullLengthDespiteTimerSignals) {
  ASSERT_EQ(os_set_timer(OS_TIMER_ADD_INTERVAL, qvTimerRef{1, nullptr}, 1), 0);
  qvTimeVal start;
  os_get_monotonic_time(&start);
  os_sleep_ms(30);
  double elapsed = elapsed_ms_since(start);
  EXPECT_GE(elapsed, 30.0);
  EXPECT_LT(elapsed, 5000.0);

  // The interval timer is still running, so this longer sleep is interrupted too.
  os_get_monotonic_time(&start);
  os_sleep_ms(1100);  // whole seconds plus a remainder
  elapsed = elapsed_ms_since(start);
  EXPECT_GE(elapsed, 1100.0);
  EXPECT_LT(elapsed, 6000.0);
}

}  // namespace
