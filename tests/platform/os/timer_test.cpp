// The timer list: add, remove and restart; firing through the pipe; the walk
// that collects fired timers; the timer thread and the polling interval.
#include "timer_fixture.h"

#include <atomic>
#include <string>

namespace {

// The handle is an integer dressed as a pointer, so a test can name distinct references such as
// 0x1000 and 0x2000; the tests compare it and never dereference it.
qvTimerRef ref_of(int id, uintptr_t handle = 0) { return qvTimerRef{id, reinterpret_cast<void *>(handle)}; }

// A snapshot of one node by value, with the handle as an integer. The defaulted equality lets
// EXPECT_EQ compare whole vectors, so order and duplicates count as well as contents.
struct Listed {
  int kind;
  int id;
  uintptr_t handle;
  bool operator==(const Listed &) const = default;
};

// Copies the nodes' fields from head to tail, so the result stays usable after the nodes
// themselves are freed.
std::vector<Listed> list_contents() {
  std::vector<Listed> out;
  for (qvTimerNode *node = os_timer_list_head(); node != nullptr; node = node->next)
    out.push_back({node->kind, node->ref.id, reinterpret_cast<uintptr_t>(node->ref.handle)});
  return out;
}

constexpr int kLong = 600000;  // ten minutes: never fires during a test
constexpr int I = OS_TIMER_KIND_INTERVAL;
constexpr int T = OS_TIMER_KIND_TIMEOUT;

// An expected_result of -1 is a marker and not an answer to expect: the loop in the test turns it
// into a refused arming.
struct Op {
  int operation;
  int id;
  uintptr_t handle;
  int expected_result;
};

// The ops run in order against one list; `expected` is what the list holds after the last of them,
// from the head on.
struct ListCase {
  const char *name;
  std::vector<Op> ops;
  std::vector<Listed> expected;
};

// Order matters in the table. In the "first match only" case the list grows to I1, T3, I1 and the
// remove leaves T3, I1; had the later interval been taken, I1, T3 would remain and the comparison
// would fail.
TEST_F(TimerTest, AddRemoveRestartCases) {
  const ListCase cases[] = {
      {"add interval and timeout, in creation order",
       {{OS_TIMER_ADD_INTERVAL, 1, 0, 0}, {OS_TIMER_ADD_TIMEOUT, 2, 0, 0}},
       {{I, 1, 0}, {T, 2, 0}}},
      {"a second interval for the same reference is a second node",
       {{OS_TIMER_ADD_INTERVAL, 1, 0, 0}, {OS_TIMER_ADD_INTERVAL, 1, 0, 0}},
       {{I, 1, 0}, {I, 1, 0}}},
      {"remove takes the first match only",
       {{OS_TIMER_ADD_INTERVAL, 1, 0, 0},
        {OS_TIMER_ADD_TIMEOUT, 3, 0, 0},
        {OS_TIMER_ADD_INTERVAL, 1, 0, 0},
        {OS_TIMER_REMOVE_INTERVAL, 1, 0, 0}},
       {{T, 3, 0}, {I, 1, 0}}},
      {"remove interval leaves a timeout of the same reference",
       {{OS_TIMER_ADD_TIMEOUT, 4, 0, 0}, {OS_TIMER_REMOVE_INTERVAL, 4, 0, 0}},
       {{T, 4, 0}}},
      {"remove timeout", {{OS_TIMER_ADD_TIMEOUT, 4, 0, 0}, {OS_TIMER_REMOVE_TIMEOUT, 4, 0, 0}}, {}},
      {"remove needs both words of the reference",
       {{OS_TIMER_ADD_INTERVAL, 5, 0x1000, 0},
        {OS_TIMER_REMOVE_INTERVAL, 5, 0x2000, 0},
        {OS_TIMER_REMOVE_INTERVAL, 6, 0x1000, 0}},
       {{I, 5, 0x1000}}},
      {"removing what is not there answers 0", {{OS_TIMER_REMOVE_TIMEOUT, 9, 0, 0}}, {}},
      {"restart of a missing interval answers 0 and creates nothing",
       {{OS_TIMER_ADD_TIMEOUT, 7, 0, 0}, {OS_TIMER_RESTART_INTERVAL, 7, 0, 0}},
       {{T, 7, 0}}},
      {"restart keeps the node", {{OS_TIMER_ADD_INTERVAL, 8, 0, 0}, {OS_TIMER_RESTART_INTERVAL, 8, 0, 0}}, {{I, 8, 0}}},
      {"unknown operations do nothing", {{OS_TIMER_ADD_INTERVAL, 1, 0, 0}, {5, 1, 0, 0}, {-1, 1, 0, 0}}, {{I, 1, 0}}},
      {"a timer that cannot be armed is not listed", {{OS_TIMER_ADD_TIMEOUT, 1, 0, -1}}, {}},
  };
  for (const ListCase &c : cases) {
    SCOPED_TRACE(c.name);
    for (const Op &op : c.ops) {
      // expected_result -1: arm with a negative time, which the system refuses.
      int ms = op.expected_result == -1 ? -5 : kLong;
      // The row {ADD_TIMEOUT, 1, 0, -1} thus calls with -5 ms and expects 1297, while a row ending
      // in 0 calls with kLong and expects 0.
      int expected = op.expected_result == -1 ? 1297 : op.expected_result;
      EXPECT_EQ(os_set_timer(op.operation, ref_of(op.id, op.handle), ms), expected);
    }
    EXPECT_EQ(list_contents(), c.expected);
    // The cases run in one test body and share one timer list; without this, nodes left by one
    // case would appear in the next one's result.
    os_free_all_timers();
    EXPECT_TRUE(list_contents().empty());
  }
}

// The interval starts at ten minutes, so a message within three seconds can only come from the
// restart at 20 ms. An unchanged node address and serial show that the restart works in place and
// does not remove and add.
TEST_F(TimerTest, RestartReplacesThePosixTimerAndKeepsTheSerial) {
  ASSERT_EQ(os_set_timer(OS_TIMER_ADD_INTERVAL, ref_of(1), kLong), 0);
  qvTimerNode *node = os_timer_list_head();
  uint64_t serial = node->serial;
  ASSERT_EQ(os_set_timer(OS_TIMER_RESTART_INTERVAL, ref_of(1), 20), 0);
  EXPECT_EQ(os_timer_list_head(), node);
  qvWakeMessage message;
  ASSERT_TRUE(next_message(&message, 3000)) << "the restarted 20 ms interval did not fire";
  EXPECT_EQ(message.type, static_cast<uint32_t>(OS_WAKE_TIMER_FIRED));
  EXPECT_EQ(message.value, serial);

  // A failed restart keeps the old timer running.
  EXPECT_EQ(os_set_timer(OS_TIMER_RESTART_INTERVAL, ref_of(1), -5), 1297);
  ASSERT_EQ(list_contents().size(), 1u);
  os_free_all_timers();
  // The interval kept firing until it was freed, so messages may still be in the pipe; they are
  // read and dropped here.
  messages_within(30);
}

TEST_F(TimerTest, WithoutTheTimerSystemNothingIsArmed) {
  os_free_timer_system();
  EXPECT_EQ(os_set_timer(OS_TIMER_ADD_TIMEOUT, ref_of(1), 10), 1297);
  // The failed add left no node, and removing what is not there answers 0 even with the system
  // down.
  EXPECT_EQ(os_set_timer(OS_TIMER_REMOVE_TIMEOUT, ref_of(1), 0), 0);
  // Starting from -1, a value the walk does not report, proves that os_collect_timer itself wrote
  // OS_TIMER_KIND_NONE.
  int kind = -1;
  qvTimerRef ref{};
  EXPECT_EQ(os_collect_timer(nullptr, &kind, &ref), nullptr);
  EXPECT_EQ(kind, OS_TIMER_KIND_NONE);
  // Shows that the system can be installed again after a free, and leaves TearDown the state it
  // finds after the other tests.
  ASSERT_EQ(os_install_timer_signal(), 0);
}

using TimerTestTimed = TimerTest;

// Follows a timeout through its whole path: firing writes a message carrying the node's serial,
// handling the message marks the node, and the walk reports the marked node and takes it off the
// list. Each stage is checked before the next one runs.
TEST_F(TimerTestTimed, TimeoutGivesOneMessageAndIsCollectedOnce) {
  const qvTimerRef ref = ref_of(42, 0xABC0);
  qvTimeVal start;
  os_get_monotonic_time(&start);
  ASSERT_EQ(os_set_timer(OS_TIMER_ADD_TIMEOUT, ref, 50), 0);

  qvWakeMessage message;
  ASSERT_TRUE(next_message(&message, 5000)) << "no message within 5 s";
  // The clock was read before arming, so the measured time covers the full 50 ms; the bound leaves
  // 5 ms of tolerance.
  EXPECT_GE(elapsed_ms_since(start), 45.0);
  EXPECT_EQ(message.type, static_cast<uint32_t>(OS_WAKE_TIMER_FIRED));
  EXPECT_EQ(message.reserved, 0u);
  // The node is still listed after firing; only collection removes a timeout.
  EXPECT_EQ(message.value, os_timer_list_head()->serial);
  EXPECT_TRUE(messages_within(150).empty()) << "a timeout fires once";

  // Not collected before the pump has handled the message.
  EXPECT_TRUE(collect_all().empty());
  os_handle_timer_message(&message);
  auto first = collect_all();
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].kind, T);
  EXPECT_EQ(first[0].ref.id, 42);
  EXPECT_EQ(first[0].ref.handle, ref.handle);
  EXPECT_TRUE(list_contents().empty());
  EXPECT_TRUE(collect_all().empty());
}

// Firing sets a mark and does not count: three handled messages leave one marked node, so the walk
// yields one entry and not three.
TEST_F(TimerTest, IntervalFiredThreeTimesBetweenCollectionsReportsOnce) {
  ASSERT_EQ(os_set_timer(OS_TIMER_ADD_TIMEOUT, ref_of(1), kLong), 0);  // not fired: not reported
  ASSERT_EQ(os_set_timer(OS_TIMER_ADD_INTERVAL, ref_of(2), 15), 0);
  for (int fired = 0; fired < 3; ++fired) {
    qvWakeMessage message;
    ASSERT_TRUE(next_message(&message, 5000)) << "firing " << fired;
    ASSERT_EQ(message.type, static_cast<uint32_t>(OS_WAKE_TIMER_FIRED));
    os_handle_timer_message(&message);
  }
  auto got = collect_all();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].kind, I);
  EXPECT_EQ(got[0].ref.id, 2);
  // The interval stays, its mark cleared; the unfired timeout is untouched.
  EXPECT_EQ(list_contents(), (std::vector<Listed>{{T, 1, 0}, {I, 2, 0}}));
  EXPECT_TRUE(collect_all().empty());

  // Fired again after the collection: reported again.
  qvWakeMessage message;
  ASSERT_TRUE(next_message(&message, 5000));
  os_handle_timer_message(&message);
  EXPECT_EQ(collect_all().size(), 1u);
}

// Zero differs from a negative time: it is accepted and the node is listed, whereas -5 answers
// 1297 and lists nothing.
TEST_F(TimerTest, ZeroPeriodNeverFires) {
  ASSERT_EQ(os_set_timer(OS_TIMER_ADD_TIMEOUT, ref_of(1), 0), 0);
  ASSERT_EQ(os_set_timer(OS_TIMER_ADD_INTERVAL, ref_of(2), 0), 0);
  EXPECT_EQ(list_contents().size(), 2u);
  EXPECT_TRUE(messages_within(100).empty());
}

// A message can still be in the pipe when its timer is removed; it must not
// mark a timer added later, even one allocated at the same address.
TEST_F(TimerTest, LateMessageForARemovedTimerIsIgnored) {
  // Both timers use kLong so that neither fires by itself; the only messages handled are the ones
  // built by hand below.
  ASSERT_EQ(os_set_timer(OS_TIMER_ADD_TIMEOUT, ref_of(1), kLong), 0);
  uint64_t old_serial = os_timer_list_head()->serial;
  ASSERT_EQ(os_set_timer(OS_TIMER_REMOVE_TIMEOUT, ref_of(1), 0), 0);
  ASSERT_EQ(os_set_timer(OS_TIMER_ADD_TIMEOUT, ref_of(2), kLong), 0);
  EXPECT_NE(os_timer_list_head()->serial, old_serial);

  qvWakeMessage stale{OS_WAKE_TIMER_FIRED, 0, old_serial};
  os_handle_timer_message(&stale);
  // The same stale serial again, this time straight to the marking function without a message
  // around it.
  os_mark_timer_fired(old_serial);
  EXPECT_TRUE(collect_all().empty());

  // Messages of other types are not timer messages.
  qvWakeMessage pointer{OS_WAKE_POINTER_MOVED, 0, os_timer_list_head()->serial};
  // This message carries the serial of a live timer, so only the check of its type keeps that
  // timer unmarked.
  os_handle_timer_message(&pointer);
  EXPECT_TRUE(collect_all().empty());
}

// The event loop may run script code between two steps of its walk; a node
// removed meanwhile ends the walk rather than being read after its free.
TEST_F(TimerTest, WalkStepOnARemovedNodeEndsTheWalk) {
  ASSERT_EQ(os_set_timer(OS_TIMER_ADD_INTERVAL, ref_of(1), kLong), 0);
  ASSERT_EQ(os_set_timer(OS_TIMER_ADD_INTERVAL, ref_of(2), kLong), 0);
  ASSERT_EQ(os_set_timer(OS_TIMER_ADD_INTERVAL, ref_of(3), kLong), 0);
  // Marking by serial replaces waiting for real firings. With all three nodes marked, nothing but
  // the removal can cut the walk short.
  for (qvTimerNode *node = os_timer_list_head(); node; node = node->next) os_mark_timer_fired(node->serial);

  int kind = -1;
  qvTimerRef ref{};
  // Reports the first node and hands back the second as the place to go on from.
  qvTimerNode *next = os_collect_timer(nullptr, &kind, &ref);
  EXPECT_EQ(kind, I);
  EXPECT_EQ(ref.id, 1);
  ASSERT_NE(next, nullptr);
  ASSERT_EQ(os_set_timer(OS_TIMER_REMOVE_INTERVAL, ref_of(2), 0), 0);  // the node `next` names
  EXPECT_EQ(os_collect_timer(next, &kind, &ref), nullptr);
  EXPECT_EQ(kind, OS_TIMER_KIND_NONE);
  // The next walk finds the one left.
  auto got = collect_all();
  // Node 1 lost its mark when it was collected and node 2 is gone, so only node 3 is still marked.
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].ref.id, 3);
}

// ---------------------------------------------------------------- timer thread

std::atomic<int> g_adapter_wakes{0};
int adapter_on(void) { return 1; }
// Runs on the timer thread as well as on the test's own, while the test polls the counter; hence
// the atomic.
int count_adapter_wake(void) {
  g_adapter_wakes.fetch_add(1);
  return 1;
}

// The start answers 0 here and also when a thread does start, so the answer alone proves little.
// The message still waiting in the pipe shows that no thread has read it.
TEST_F(TimerTest, TimerThreadOnlyRunsUnderADisplayAdapter) {
  EXPECT_EQ(os_start_timer_thread(), 0);  // no adapter: nothing started
  os_stop_timer_thread();
  ASSERT_EQ(os_set_timer(OS_TIMER_ADD_TIMEOUT, ref_of(1), 10), 0);
  qvWakeMessage message;
  EXPECT_TRUE(next_message(&message, 5000)) << "without a timer thread the pipe keeps the message";
}

TEST_F(TimerTest, TimerThreadMarksTimersAndWakesTheAdapter) {
  os_close_wakeup_pipe();  // the timer thread's start makes its own pipe
  // Starting from a copy of the current table keeps the hooks that are not replaced here.
  qvPlatformServices hooks = *os_services();
  hooks.adapter_active = adapter_on;
  hooks.adapter_wake = count_adapter_wake;
  os_install_services(&hooks);
  g_adapter_wakes.store(0);
  ASSERT_EQ(os_start_timer_thread(), 0);
  int write_end = -1;
  // The descriptor stored by SetUp was closed above, so the fixture's read end is fetched anew.
  os_get_wakeup_pipe(&read_end_, &write_end);
  EXPECT_GE(write_end, 0);

  ASSERT_EQ(os_set_timer(OS_TIMER_ADD_TIMEOUT, ref_of(7), 20), 0);
  qvTimeVal start;
  os_get_monotonic_time(&start);
  while (g_adapter_wakes.load() == 0 && elapsed_ms_since(start) < 5000) os_sleep_ms(1);
  ASSERT_GE(g_adapter_wakes.load(), 1);
  // Collecting right after the first wake relies on the thread marking the timer before it calls
  // the adapter; in the other order this walk could come back empty.
  auto got = collect_all();  // marked by the thread: no message handling here
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].ref.id, 7);

  // A plain wake reaches the adapter without feeding back into the pipe.
  int before = g_adapter_wakes.load();
  EXPECT_EQ(os_wake_event_loop(), 1);
  // No waiting here: the hook has to have run by the time os_wake_event_loop returns.
  EXPECT_EQ(g_adapter_wakes.load(), before + 1);
  os_post_wakeup_message(OS_WAKE_ONLY, 0);
  os_get_monotonic_time(&start);
  while (g_adapter_wakes.load() < before + 2 && elapsed_ms_since(start) < 5000) os_sleep_ms(1);
  // With `before` at 1, the direct wake makes 2 and the posted message 3; a wake that wrote to the
  // pipe again would push the count higher.
  EXPECT_EQ(g_adapter_wakes.load(), before + 2);

  os_stop_timer_thread();  // joins
  // TearDown stops the thread once more, so a stop with nothing running has to return quietly.
  os_stop_timer_thread();  // a second stop does nothing
}

TEST_F(TimerTest, WakeEventLoopWithoutAdapterWritesAWakeMessage) {
  EXPECT_EQ(os_wake_event_loop(), 0);
  qvWakeMessage message;
  ASSERT_TRUE(next_message(&message, 1000));
  EXPECT_EQ(message.type, static_cast<uint32_t>(OS_WAKE_ONLY));
  EXPECT_EQ(message.value, 0u);
}

// ---------------------------------------------------------------- polling interval

TEST_F(TimerTest, PollIntervalIsSharedByBothSlots) {
  EXPECT_EQ(os_request_poll_interval(nullptr, 0), 0);
  EXPECT_EQ(list_contents(), (std::vector<Listed>{{I, 0, 1}}));
  EXPECT_EQ(os_request_poll_interval(nullptr, 1), 0);
  // A slot is held or not held, with no count: after requests for 0, 1 and 0, one release of each
  // slot empties the list. Counting the requests would leave one outstanding.
  EXPECT_EQ(os_request_poll_interval(nullptr, 0), 0);
  EXPECT_EQ(list_contents().size(), 1u);
  os_release_poll_interval(nullptr, 0);
  EXPECT_EQ(list_contents().size(), 1u);  // slot 1 still holds it
  os_release_poll_interval(nullptr, 1);
  EXPECT_TRUE(list_contents().empty());

  // The interval really runs at 20 ms.
  ASSERT_EQ(os_request_poll_interval(nullptr, 1), 0);
  qvWakeMessage message;
  ASSERT_TRUE(next_message(&message, 5000));
  EXPECT_EQ(message.type, static_cast<uint32_t>(OS_WAKE_TIMER_FIRED));
  os_release_poll_interval(nullptr, 1);
}

int g_adds = 0, g_clears = 0, g_add_result = 0;
// Plays the event library's add: it checks the reference offered, then overwrites the handle.
// count_clear expects that new handle, so the caller must keep the changed reference and pass it
// back.
int count_add(qvVmState *, qvTimerRef *ref, int milliseconds) {
  ++g_adds;
  EXPECT_EQ(milliseconds, 20);
  EXPECT_EQ(ref->id, 0);
  // Holds on the second add as well, although the failed first one had already written 0x5000; the
  // reference must be set afresh before each try.
  EXPECT_EQ(ref->handle, reinterpret_cast<void *>(uintptr_t{1}));
  ref->handle = reinterpret_cast<void *>(uintptr_t{0x5000});  // the event library's own record
  return g_add_result;
}
void count_clear(qvVmState *, qvTimerRef *ref) {
  ++g_clears;
  EXPECT_EQ(ref->handle, reinterpret_cast<void *>(uintptr_t{0x5000}));
}

TEST_F(TimerTest, PollIntervalGoesThroughTheEventLibrary) {
  qvPlatformServices hooks = *os_services();
  hooks.add_interval = count_add;
  hooks.clear_interval = count_clear;
  os_install_services(&hooks);
  g_adds = g_clears = 0;

  g_add_result = 1297;
  // The library's error code reaches the caller unchanged, and the slot does not count as held.
  EXPECT_EQ(os_request_poll_interval(nullptr, 0), 1297);
  os_release_poll_interval(nullptr, 0);  // never held: nothing to remove
  EXPECT_EQ(g_clears, 0);

  g_add_result = 0;
  EXPECT_EQ(os_request_poll_interval(nullptr, 0), 0);
  EXPECT_EQ(os_request_poll_interval(nullptr, 1), 0);
  EXPECT_EQ(g_adds, 2);  // the failed try and this one
  os_release_poll_interval(nullptr, 1);
  os_release_poll_interval(nullptr, 0);
  os_release_poll_interval(nullptr, 0);  // released twice: removed once
  // Releasing slot 1 while slot 0 still holds the interval must not clear it; a clear on each
  // release would make this count higher.
  EXPECT_EQ(g_clears, 1);
}

}  // namespace
