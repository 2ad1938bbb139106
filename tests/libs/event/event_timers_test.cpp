// Intervals and timeouts: replacement by number, handles, coalescing of
// missed periods, timeouts that fire while their event waits, references,
// the internal poll interval and the timer adapter.
#include "event_fixture.h"

#include <ctime>
#include <iterator>

#include "display/events/event_timers.h"
#include "display/events/event_user.h"
#include "platform/os/os_timer_internal.h"
#include "platform/os/os_wakeup.h"
#include "plugins/plugin_abi.h"
#include "runtime/applet/preload.h"

namespace {

// Takes real timers through their whole path: elapsed time leaves wake-up messages,
// let_timers_fire hands them to the timer list, evt_pump turns fired timers into queued events,
// and running the queue calls the handler. A case that skips one of these steps sees no event or
// no call.
class qvEventTimerTest : public qvEventTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(os_install_timer_signal(), 0);
    qv_keep_wakeup_pipe();
    qvEventTest::SetUp();
    handler_calls = 0;
  }
  void TearDown() override {
    qvEventTest::TearDown();
    // Checked after the base class has cleaned up, so each case also shows that no interval or
    // timeout survives it. The timer system goes last, once the timers built on it are gone.
    EXPECT_EQ(evt_first_interval(), nullptr);
    EXPECT_EQ(evt_first_timeout(), nullptr);
    os_free_timer_system();
  }

  // Waits `ms`, then hands the timer messages to the timer list as the
  // window system's pump does.
  static void let_timers_fire(int ms) {
    // The timer signal cuts sleeps short.
    timespec left{ms / 1000, (ms % 1000) * 1000000L};
    // An interrupted nanosleep writes the time still missing back into left, so the loop sleeps
    // the remainder and the full wait is kept.
    while (nanosleep(&left, &left) != 0) {
    }
    qvWakeMessage message;
    while (os_read_wakeup_message(&message)) os_handle_timer_message(&message);
  }

  static int count(qvInterval *first) { return static_cast<int>(std::ranges::distance(rt_objects(first))); }
};

TEST_F(qvEventTimerTest, ANumberNamesOneIntervalAndAHandleIsClearedOnce) {
  ASSERT_EQ(cc.call("SetInterval", 1, count_call, 100).code, 0);
  // The same number replaces the first interval instead of adding one, so the count stays 1.
  ASSERT_EQ(cc.call("SetInterval", 1, count_call, 100).code, 0);
  EXPECT_EQ(count(evt_first_interval()), 1);
  // With null in place of a number the command returns a handle, and the new interval stands
  // beside number 1.
  qvCallResult made = cc.call("SetInterval", nullptr, count_call, 100);
  ASSERT_EQ(made.code, 0);
  ASSERT_EQ(made.size(), 1u);
  void *handle = made[0].pointer();
  EXPECT_EQ(count(evt_first_interval()), 2);
  EXPECT_EQ(cc.call("ClearInterval", handle).code, 0);
  // A handle that was already cleared gives ERR_FINDARRAY, while an unknown number gives
  // ERR_FINDINTERVAL or ERR_FINDTIMEOUT.
  EXPECT_EQ(cc.call("ClearInterval", handle).code, ERR_FINDARRAY);
  EXPECT_EQ(cc.call("ClearInterval", 7).code, ERR_FINDINTERVAL);
  EXPECT_EQ(cc.call("ClearTimeout", 7).code, ERR_FINDTIMEOUT);
  EXPECT_EQ(cc.call("ClearInterval", 1).code, 0);
}

TEST_F(qvEventTimerTest, PeriodsAndDelaysBelowOneAreRefused) {
  EXPECT_EQ(cc.call("SetInterval", 1, count_call, 0).code, ERR_WRONGUSAGE);
  EXPECT_EQ(cc.call("SetTimeout", 1, count_call, -5).code, ERR_WRONGUSAGE);
  EXPECT_EQ(evt_first_interval(), nullptr);
  ASSERT_EQ(cc.call("SetInterval", 1, count_call, 100).code, 0);
  // ChangeInterval refuses them as well, where 0 would stop the timer and
  // keep a dead interval.
  EXPECT_EQ(cc.call("ChangeInterval", 1, 0).code, ERR_WRONGUSAGE);
  EXPECT_EQ(cc.call("ChangeInterval", 1, -1).code, ERR_WRONGUSAGE);
  EXPECT_EQ(cc.call("ChangeInterval", 2, 50).code, ERR_FINDINTERVAL);
  EXPECT_EQ(cc.call("ChangeInterval", 1, 10).code, 0);
  // 60 ms are too short for the old period of 100 ms but enough for the new one of 10, so the
  // event proves that the change took effect.
  let_timers_fire(60);
  ASSERT_EQ(evt_pump(cc.state(), 0), 0);
  EXPECT_EQ(queued_actions(), std::vector<std::string>{"Interval"});
  EXPECT_EQ(evt_first_interval()->ms, 100);  // the creation value stays
}

TEST_F(qvEventTimerTest, MissedPeriodsCoalesceIntoOneIntervalEvent) {
  ASSERT_EQ(cc.call("SetInterval", 3, count_call, 10).code, 0);
  // About 25 periods of 10 ms pass before the pump looks, and they must give one event and one
  // call.
  let_timers_fire(250);
  ASSERT_EQ(evt_pump(cc.state(), 0), 0);
  EXPECT_EQ(queued_actions(), std::vector<std::string>{"Interval"});
  qvCallTable report = check_event();
  EXPECT_EQ(report["action"].str(), "Interval");
  EXPECT_EQ(report["id"].num(), 3);
  EXPECT_EQ(handler_calls, 1);
  // An interval keeps its references: it runs again.
  let_timers_fire(30);
  ASSERT_EQ(evt_pump(cc.state(), 0), 0);
  ASSERT_EQ(evt_run_queued(cc.state(), nullptr), 0);
  EXPECT_EQ(handler_calls, 2);
}

TEST_F(qvEventTimerTest, ATimeoutRunsOnceReportsItsIdAndIsGone) {
  ASSERT_EQ(cc.call("SetTimeout", 4, count_call, 10, "data").code, 0);
  let_timers_fire(40);
  ASSERT_EQ(evt_pump(cc.state(), 0), 0);
  qvCallTable report = check_event();
  EXPECT_EQ(report["action"].str(), "Timeout");
  EXPECT_EQ(report["id"].num(), 4);
  EXPECT_EQ(handler_calls, 1);
  EXPECT_EQ(evt_first_timeout(), nullptr);
  // Long enough for two further periods of 10 ms, so a timeout that was still armed would show up
  // here.
  let_timers_fire(30);
  ASSERT_EQ(evt_pump(cc.state(), 0), 0);
  EXPECT_EQ(evt_count_queued(), 0);
  EXPECT_EQ(cc.call("ClearTimeout", 4).code, ERR_FINDTIMEOUT);
}

TEST_F(qvEventTimerTest, ClearingAFiredTimeoutBeforeItRunsMeansItNeverRuns) {
  ASSERT_EQ(cc.call("SetTimeout", 5, count_call, 10).code, 0);
  let_timers_fire(40);
  ASSERT_EQ(evt_pump(cc.state(), 0), 0);
  ASSERT_EQ(evt_count_queued(), 1);
  // The timeout has fired but its handler has not run, so it can still be found by its number.
  // Clearing it also removes the waiting event.
  EXPECT_EQ(cc.call("ClearTimeout", 5).code, 0);
  EXPECT_EQ(evt_count_queued(), 0);
  ASSERT_EQ(evt_run_queued(cc.state(), nullptr), 0);
  EXPECT_EQ(handler_calls, 0);
}

TEST_F(qvEventTimerTest, TheInternalPollIntervalWakesButQueuesNothing) {
  ASSERT_EQ(os_request_poll_interval(cc.state(), 0), 0);
  ASSERT_NE(evt_first_interval(), nullptr);
  // A reference of -1 means that there is no script function to call, so the pump has nothing to
  // queue although the timer fires.
  EXPECT_EQ(evt_first_interval()->handler_ref, -1);
  let_timers_fire(50);
  ASSERT_EQ(evt_pump(cc.state(), 0), 0);
  EXPECT_EQ(evt_count_queued(), 0);
  os_release_poll_interval(cc.state(), 0);
  EXPECT_EQ(evt_first_interval(), nullptr);
  EXPECT_EQ(os_timer_list_head(), nullptr);
}

// A timer adapter whose timers the test fires by hand.
struct FakeTimers {
  static inline std::vector<void *> live;
  // Made-up addresses that are compared and not followed. They keep counting up, so a replacement
  // timer cannot be taken for the one it replaced.
  static inline uintptr_t next = 0x100;
  static void *register_timer(qvVmState *, intptr_t, intptr_t) {
    void *timer = reinterpret_cast<void *>(next++);
    live.push_back(timer);
    return timer;
  }
  static void free_timer(void *timer) { std::erase(live, timer); }
};

// Repeats the timer set-up with an adapter in place of the system's timers. Time plays no part
// here: a test fires a timer by passing its address to evt_timer_adapter_fired.
class qvEventTimerAdapterTest : public qvEventTimerTest {
 protected:
  void SetUp() override {
    qvEventTimerTest::SetUp();
    FakeTimers::live.clear();
    record_.w[QVPW_CAPABILITIES] = PLUGINCAPS_TIMERADAPTER;
    record_.w[QVPW_RegisterTimer] = reinterpret_cast<uintptr_t>(&FakeTimers::register_timer);
    record_.w[QVPW_FreeTimer] = reinterpret_cast<uintptr_t>(&FakeTimers::free_timer);
    // The adapter is set while plugin startup is held open; the startup phase is closed again
    // before the test body runs.
    rt_set_plugin_startup_open(true);
    ASSERT_EQ(evt_set_timer_adapter(&record_, 0), 0);
    rt_set_plugin_startup_open(false);
  }
  void TearDown() override {
    qvEventTimerTest::TearDown();
    // Clean-up has to give each timer still registered back to the adapter that made it.
    EXPECT_TRUE(FakeTimers::live.empty());
  }
  // A member and not a local of SetUp, so that the record is still valid when TearDown frees the
  // remaining timers through it.
  qvPluginBase record_{};
};

// Clears interval 9 from inside its own handler.
int32_t clear_own_interval(qvVmState *L) {
  ++handler_calls;
  const qvTimerRef ref{9, nullptr};
  EXPECT_EQ(evt_clear_interval(L, &ref), 0);
  return 0;
}

TEST_F(qvEventTimerAdapterTest, AdapterTimersRunAtOnceAndAHandlerMayClearItsOwnInterval) {
  ASSERT_EQ(cc.call("SetInterval", 9, clear_own_interval, 10).code, 0);
  ASSERT_EQ(cc.call("SetTimeout", 2, count_call, 10).code, 0);
  ASSERT_EQ(FakeTimers::live.size(), 2u);
  // The system's timer list stays empty because both timers came from the adapter.
  EXPECT_EQ(os_timer_list_head(), nullptr);
  // Both addresses are taken before firing, since clearing the interval erases its entry and moves
  // the timeout to index 0.
  void *interval = FakeTimers::live[0];
  void *timeout = FakeTimers::live[1];
  // The handler runs inside this call, with no pump or queue. It clears interval 9 while that
  // interval is being served, so the interval must not be used after the handler returns.
  EXPECT_EQ(evt_timer_adapter_fired(cc.state(), interval), 0);
  EXPECT_EQ(handler_calls, 1);
  EXPECT_EQ(evt_first_interval(), nullptr);
  EXPECT_EQ(evt_timer_adapter_fired(cc.state(), timeout), 0);
  EXPECT_EQ(handler_calls, 2);
  EXPECT_EQ(evt_first_timeout(), nullptr);
  // An address that belongs to no timer is ignored and gives 0.
  EXPECT_EQ(evt_timer_adapter_fired(cc.state(), reinterpret_cast<void *>(1)), 0);
  EXPECT_EQ(evt_count_queued(), 0);
}

TEST_F(qvEventTimerAdapterTest, ChangeIntervalSwapsTheAdapterTimerAndTheRoleLocks) {
  ASSERT_EQ(cc.call("SetInterval", 1, count_call, 10).code, 0);
  void *before = FakeTimers::live.at(0);
  ASSERT_EQ(cc.call("ChangeInterval", 1, 20).code, 0);
  // One timer before and one after, but with another address: the old one was freed and a new one
  // registered.
  ASSERT_EQ(FakeTimers::live.size(), 1u);
  EXPECT_NE(FakeTimers::live[0], before);
  EXPECT_EQ(cc.call("ChangeInterval", 1, 0).code, ERR_WRONGUSAGE);
  qvPluginBase other{};
  rt_set_plugin_startup_open(true);
  // Startup is open, so this refusal is about the record: it does not announce the timer adapter
  // capability.
  EXPECT_EQ(evt_set_timer_adapter(&other, 0), ERR_WRONGUSAGE);
  other.w[QVPW_CAPABILITIES] = PLUGINCAPS_TIMERADAPTER;
  // The flag is set on the record of the adapter in place and locks the role, so another plugin
  // with the right capability now gets ERR_SETADAPTER.
  record_.w[QVPW_TIMER_ADAPTER_FLAGS] = 1;
  EXPECT_EQ(evt_set_timer_adapter(&other, 0), ERR_SETADAPTER);
  rt_set_plugin_startup_open(false);
}

}  // namespace

namespace {

// The library's clean-up frees what a run leaves behind: intervals and
// timeouts with their references, label bindings, buttons, user events and
// queued events (the leak checker sees what it misses).
TEST_F(qvEventTimerTest, CleanUpFreesEverythingARunLeaves) {
  ASSERT_EQ(cc.call("SetInterval", 1, count_call, 10, "data").code, 0);
  ASSERT_EQ(cc.call("SetTimeout", nullptr, count_call, 10).code, 0);
  ASSERT_EQ(cc.call("CreateButton", 1, 0, 0, 9, 9).code, 0);
  ASSERT_EQ(cc.call("CreateKeyDown", 2, "ESC").code, 0);
  ASSERT_EQ(cc.call("MakeButton", 1, 0, 0, 0, 5, 5, qvCallTable{{"onmousedown", count_call}}, "data").code, 0);
  const qvUserEventCallbacks none{};
  ASSERT_NE(evt_register_user_event("OnThing", 0, &none, 0), 0);
  install({{"onthing", count_call}, {"onkeydown", count_call}});
  post(3, 1, 0, 'a', nullptr);
  let_timers_fire(30);
  ASSERT_EQ(evt_pump(cc.state(), 0), 0);
  // The events are left waiting on purpose, so that the clean-up in TearDown finds queued events
  // as well as timers, buttons and bindings to free.
  EXPECT_GE(evt_count_queued(), 2);
}

}  // namespace
