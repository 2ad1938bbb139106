// Timers: the stopwatch, the timer commands, WaitTimer, Wait and the delay
// routine. Times carry a tolerance of about 30 ms (CI machines are small).
#include <chrono>
#include <thread>

#include "system_fixture.h"

#include "library_services_scope.h"

namespace {

using Clock = std::chrono::steady_clock;

// The sleep lasts at least the time asked for, but can last longer. Lower bounds in the tests can
// therefore be tight, while upper bounds need room.
void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The cast cuts off fractions, so 59.9 ms reads as 59.
int64_t ms_since(Clock::time_point t0) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
}

class TimersTest : public SystemLibTest {};

using TimersTestTimed = TimersTest;

TEST_F(TimersTestTimed, StopwatchPausesResumesAndResets) {
  qvStopwatch w{};
  os_stopwatch_restart(&w);
  sleep_ms(40);
  // With false the pause keeps the time reached; with true, further down, it sets the time to 0
  // and the watch stays paused.
  os_stopwatch_pause(&w, false);
  int64_t frozen = os_stopwatch_elapsed_ms(&w);
  EXPECT_GE(frozen, 40);
  sleep_ms(40);
  EXPECT_EQ(os_stopwatch_elapsed_ms(&w), frozen);
  os_stopwatch_pause(&w, false);  // pausing again changes nothing
  EXPECT_EQ(os_stopwatch_elapsed_ms(&w), frozen);
  os_stopwatch_resume(&w);
  sleep_ms(20);
  // The 40 ms spent paused must not count. The watch goes on from the frozen value, so a 20 ms
  // sleep gives at least frozen + 20, and the upper bound leaves 40 ms of room.
  EXPECT_GE(os_stopwatch_elapsed_ms(&w), frozen + 20);
  EXPECT_LT(os_stopwatch_elapsed_ms(&w), frozen + 60);
  os_stopwatch_pause(&w, true);
  EXPECT_EQ(os_stopwatch_elapsed_ms(&w), 0);
  EXPECT_TRUE(w.paused);
}

TEST_F(TimersTest, CommandsCreateFindAndStopTimers) {
  ASSERT_EQ(cc->call("StartTimer", 1, 2000).code, 0);
  // With nil instead of a number the command returns a handle, and the other timer commands take
  // that pointer in place of the number.
  qvCallResult handle = cc->call("StartTimer", nil);
  ASSERT_EQ(handle.code, 0);
  void* h = handle.pointer(0);
  EXPECT_EQ(cc->call("GetTimer", h).code, 0);
  EXPECT_EQ(cc->call("GetTimer", 1, "ignored").code, 0);

  // Restarting an existing timer keeps its elapse time.
  ASSERT_EQ(cc->call("StartTimer", 1, 500).code, 0);
  int32_t elapse = 0;
  ASSERT_EQ(sys_timer_get_elapse({1, nullptr}, &elapse), 0);
  // The second StartTimer asked for 500, but the timer already existed with 2000.
  EXPECT_EQ(elapse, 2000);

  EXPECT_EQ(cc->call("StartTimer", 2, -1).code, ERR_WRONGUSAGE);
  qvCallResult missing = cc->call("GetTimer", 7);
  EXPECT_EQ(missing.code, ERR_FINDTIMER);
  // The error keeps the number that was not found, for use in the message. An unknown pointer,
  // below, has an error code of its own.
  EXPECT_EQ(rt_error_args().arg, 7);
  int other = 0;
  EXPECT_EQ(cc->call("GetTimer", &other).code, ERR_FINDARRAY);

  ASSERT_EQ(cc->call("StopTimer", 1).code, 0);
  EXPECT_EQ(cc->call("GetTimer", 1).code, ERR_FINDTIMER);
  ASSERT_EQ(cc->call("StopTimer", h).code, 0);
  // Both the numbered timer and the one with a handle must have left the list.
  EXPECT_EQ(sys_first_timer(), nullptr);
}

TEST_F(TimersTest, PausedTimerStaysFrozenAndResetStartsFromTheValue) {
  ASSERT_EQ(cc->call("StartTimer", 1).code, 0);
  sleep_ms(30);
  ASSERT_EQ(cc->call("PauseTimer", 1).code, 0);
  double frozen = cc->call("GetTimer", 1).num(0);
  sleep_ms(50);
  // Exact equality is right here: a paused timer returns the stored time and does not read the
  // clock.
  EXPECT_EQ(cc->call("GetTimer", 1).num(0), frozen);
  ASSERT_EQ(cc->call("ResumeTimer", 1).code, 0);
  sleep_ms(20);
  EXPECT_GE(cc->call("GetTimer", 1).num(0), frozen + 20);

  ASSERT_EQ(cc->call("ResetTimer", 1, 1500).code, 0);
  double v = cc->call("GetTimer", 1).num(0);
  EXPECT_GE(v, 1500);
  EXPECT_LT(v, 1530);
  // Timer 99 does not exist, so the usage error shows that the value is checked first.
  EXPECT_EQ(cc->call("ResetTimer", 99, -1).code, ERR_WRONGUSAGE);  // before the lookup
}

TEST_F(TimersTestTimed, TimerElapsedBecomesTrueOnceAndRestarts) {
  ASSERT_EQ(cc->call("StartTimer", 1).code, 0);
  EXPECT_FALSE(cc->call("TimerElapsed", 1)[0].boolean_value());  // no elapse time
  ASSERT_EQ(cc->call("SetTimerElapse", 1, 100).code, 0);
  // The refused value leaves the 100 ms in place, which the loop below then measures.
  EXPECT_EQ(cc->call("SetTimerElapse", 1, -5).code, ERR_WRONGUSAGE);
  EXPECT_FALSE(cc->call("TimerElapsed", 1)[0].boolean_value());
  auto t0 = Clock::now();
  while (!cc->call("TimerElapsed", 1)[0].boolean_value()) ASSERT_LT(ms_since(t0), 1000);
  int64_t took = ms_since(t0);
  // The timer was started a little before t0, so slightly less than 100 ms can pass here.
  EXPECT_GE(took, 95);
  EXPECT_LT(took, 130);
  EXPECT_FALSE(cc->call("TimerElapsed", 1)[0].boolean_value());  // restarted

  ASSERT_EQ(cc->call("PauseTimer", 1).code, 0);
  sleep_ms(120);
  // After 120 ms a running timer would have passed its 100 ms; the paused one has not moved.
  EXPECT_FALSE(cc->call("TimerElapsed", 1)[0].boolean_value());  // paused
}

TEST_F(TimersTestTimed, WaitTimerWaitsForTheRemainingTime) {
  ASSERT_EQ(cc->call("StartTimer", 1, 80).code, 0);
  auto t0 = Clock::now();
  ASSERT_EQ(cc->call("WaitTimer", 1).code, 0);
  EXPECT_GE(ms_since(t0), 75);
  EXPECT_LT(ms_since(t0), 110);
  EXPECT_LT(cc->call("GetTimer", 1).num(0), 30);  // restarted

  ASSERT_EQ(cc->call("PauseTimer", 1).code, 0);
  // A paused timer never reaches its elapse time, so waiting for it is refused instead of blocking
  // forever.
  EXPECT_EQ(cc->call("WaitTimer", 1).code, ERR_WRONGUSAGE);
}

TEST_F(TimersTestTimed, WaitTimerOnSeveralReturnsOnlyTheExpired) {
  ASSERT_EQ(cc->call("StartTimer", 1, 60).code, 0);
  ASSERT_EQ(cc->call("StartTimer", 2, 400).code, 0);
  ASSERT_EQ(cc->call("StartTimer", 3, 10).code, 0);
  ASSERT_EQ(cc->call("PauseTimer", 3).code, 0);  // paused: never marked
  auto t0 = Clock::now();
  // A table of timer numbers waits until the first of them expires: timer 1 after 60 ms, long
  // before timer 2 at 400 ms, so the result lists timer 1 alone.
  qvCallTable both{{0, 1}, {1, 2}};
  qvCallResult r = cc->call("WaitTimer", both);
  ASSERT_EQ(r.code, 0);
  EXPECT_GE(ms_since(t0), 55);
  EXPECT_LT(ms_since(t0), 100);
  ASSERT_EQ(r[0].tab().size(), 1u);
  EXPECT_EQ(r[0].tab()[0].num(), 1);

  // No arguments: every running timer with an elapse time.
  qvCallResult all = cc->call("WaitTimer");
  ASSERT_EQ(all.code, 0);
  EXPECT_EQ(all[0].tab().size(), 1u);

  EXPECT_EQ(cc->call("WaitTimer", qvCallTable{{0, 9}}).code, ERR_FINDTIMER);
}

// A handler that runs during the wait cannot free the timer being waited on.
TEST_F(TimersTest, TimerInUseByAWaitCannotBeStopped) {
  ASSERT_EQ(cc->call("StartTimer", 1, 30).code, 0);
  // The delay service is a plain function pointer, so its lambda cannot capture locals; statics
  // carry the command caller in and the result out.
  static qvCommandCall* helper;
  static int32_t stop_code;
  helper = cc.get();
  stop_code = -1;
  qvLibraryServicesScope scope;
  // Stands in for the sleep and calls StopTimer from inside the wait. Had it not run, stop_code
  // would still be -1, which is why it is set again before the second form, the wait on a table.
  scope.services.delay = [](qvVmState*, uint32_t) -> int32_t {
    stop_code = helper->call("StopTimer", 1).code;
    return 0;
  };
  scope.install();
  EXPECT_EQ(cc->call("WaitTimer", 1).code, 0);
  EXPECT_EQ(stop_code, ERR_WRONGUSAGE);
  stop_code = -1;
  EXPECT_EQ(cc->call("WaitTimer", qvCallTable{{0, 1}}).code, 0);
  EXPECT_EQ(stop_code, ERR_WRONGUSAGE);
  EXPECT_EQ(cc->call("StopTimer", 1).code, 0);  // after the wait it can go
}

TEST_F(TimersTestTimed, WaitConvertsUnitsAndEndsOnAbort) {
  static uint32_t asked;
  qvLibraryServicesScope scope;
  scope.services.delay = [](qvVmState*, uint32_t ms) -> int32_t {
    asked = ms;
    return 0;
  };
  scope.install();
  struct Case {
    double duration;
    int unit;
    uint32_t ms;
  };
  // Unit 2 is ticks of 20 ms, so 50 give 1000; unit 0 is seconds and unit 1 milliseconds. The
  // unknown unit 9 is taken as milliseconds.
  const Case cases[] = {{50, 2, 1000}, {2, 0, 2000}, {70, 1, 70}, {5, 9, 5}};
  for (const Case& c : cases) {
    asked = 0;
    ASSERT_EQ(cc->call("Wait", c.duration, c.unit).code, 0);
    EXPECT_EQ(asked, c.ms);
  }
  asked = 0;
  EXPECT_EQ(cc->call("Wait", 50).code, 0);
  EXPECT_EQ(asked, 1000u);  // TICKS by default
  // A value that no wait here would ask for: if it is still there afterwards, the delay was not
  // called.
  asked = 123;
  EXPECT_EQ(cc->call("Wait", 0).code, 0);
  EXPECT_EQ(cc->call("Wait", -4).code, 0);
  EXPECT_EQ(asked, 123u);  // no wait at all

  // The default delay sleeps the time and stops when the run ends.
  lib_services_reset();
  auto t0 = Clock::now();
  EXPECT_EQ(sys_delay(L(), 60), 0);
  EXPECT_GE(ms_since(t0), 60);
  // Sets the abort word from a second thread while the main one sleeps, so the 5000 ms delay must
  // notice it after about 30 ms. The thread has to be joined before it goes out of scope, or the
  // program would be terminated.
  std::thread ender([] {
    sleep_ms(30);
    vm_words.abort.store(1);
  });
  t0 = Clock::now();
  EXPECT_EQ(sys_delay(L(), 5000), ERR_USERABORT);
  ender.join();
  EXPECT_LT(ms_since(t0), 200);
}

}  // namespace
