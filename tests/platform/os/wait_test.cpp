// The platform's Sleep: the event-servicing wait and its ways to end.
#include "timer_fixture.h"

#include <cstdlib>

namespace {

using OsWait = TimerTest;

using OsWaitTimed = OsWait;

// One run of os_wait_ms(250); a loaded machine may delay a single run, so a
// run outside the window is tried once more.
TEST_F(OsWaitTimed, QuarterSecondReturnsZeroIn250To300Ms) {
  double elapsed = 0;
  int code = -1;
  for (int attempt = 0; attempt < 2; ++attempt) {
    qvTimeVal start;
    os_get_monotonic_time(&start);
    code = os_wait_ms(nullptr, 250);
    elapsed = elapsed_ms_since(start);
    if (code == 0 && elapsed >= 250.0 && elapsed <= 300.0) break;
  }
  EXPECT_EQ(code, 0);
  EXPECT_GE(elapsed, 250.0);
  EXPECT_LE(elapsed, 300.0);
  // The bare timer wrote a plain wake message, no timer message.
  qvWakeMessage message;
  ASSERT_TRUE(next_message(&message, 100));
  EXPECT_EQ(message.type, static_cast<uint32_t>(OS_WAKE_ONLY));
  EXPECT_EQ(message.value, 0u);
}

TEST_F(OsWaitTimed, ZeroReturnsAtOnce) {
  qvTimeVal start;
  os_get_monotonic_time(&start);
  EXPECT_EQ(os_wait_ms(nullptr, 0), 0);
  EXPECT_LT(elapsed_ms_since(start), 50.0);
}

qvTimeVal g_abort_at;
int abort_after_deadline(void) {
  qvTimeVal now;
  os_get_monotonic_time(&now);
  return os_compare_time(&now, &g_abort_at) >= 0;
}

TEST_F(OsWaitTimed, UserAbortDuringTheWaitReturns1003) {
  qvTimeVal start;
  os_get_monotonic_time(&start);
  g_abort_at = start;
  qvTimeVal step{0, 50000};
  os_add_time(&g_abort_at, &step);
  qvPlatformServices hooks = *os_services();
  hooks.abort_requested = abort_after_deadline;
  os_install_services(&hooks);

  EXPECT_EQ(os_wait_ms(nullptr, 5000), 1003);
  double elapsed = elapsed_ms_since(start);
  EXPECT_GE(elapsed, 49.0);
  EXPECT_LT(elapsed, 2500.0);
}

int g_polls = 0;
int g_poll_stop_after = 0;
int g_poll_code = 0;
int stopping_poll(qvVmState *, int flags, int *out_code) {
  EXPECT_EQ(flags, 2);
  *out_code = g_poll_code;
  return ++g_polls >= g_poll_stop_after;
}
int failing_wait(qvVmState *, int) { return 1234; }

TEST_F(OsWaitTimed, EventLayerCodesEndTheWait) {
  struct Case {
    const char *name;
    bool wait_fails;
    int poll_code;
    int expected;
  };
  const Case cases[] = {
      {"event wait code", true, 0, 1234},
      {"poll stop without a code is a user abort", false, 0, 1003},
      {"poll stop with its own code", false, 1500, 1500},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    os_services_reset();
    qvPlatformServices hooks = *os_services();
    hooks.event_poll = stopping_poll;
    if (c.wait_fails) hooks.event_wait = failing_wait;
    os_install_services(&hooks);
    g_polls = 0;
    g_poll_stop_after = 3;
    g_poll_code = c.poll_code;
    qvTimeVal start;
    os_get_monotonic_time(&start);
    EXPECT_EQ(os_wait_ms(nullptr, 5000), c.expected);
    EXPECT_LT(elapsed_ms_since(start), 2500.0);
    if (!c.wait_fails) {
      EXPECT_EQ(g_polls, 3);
    }
  }
}

// A wait is not ended by the bare timer of an earlier wait.
TEST_F(OsWaitTimed, ConsecutiveWaitsEachLastTheirTime) {
  for (uint32_t ms : {30u, 60u}) {
    qvTimeVal start;
    os_get_monotonic_time(&start);
    EXPECT_EQ(os_wait_ms(nullptr, ms), 0);
    EXPECT_GE(elapsed_ms_since(start), ms - 1.0);
  }
}

}  // namespace

// Before the timer signal is installed no timer may be armed (the signal's
// default action would end the process); the wait still takes its time.
TEST(OsWaitDeathTest, BeforeTheTimerSignalIsInstalledTheWaitStillSleeps) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        qvTimeVal start;
        os_get_monotonic_time(&start);
        int code = os_wait_ms(nullptr, 40);
        std::_Exit(code == 0 && elapsed_ms_since(start) >= 39.0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}
