// Dispatch: the reports of CheckEvent and WaitEvent, message tables,
// running the queue, purges, and label events.
#include <vector>

#include "event_fixture.h"
#include "support/asm/qvasm.h"

namespace {

using qvEventDispatchTest = qvEventTest;

// The returned count tells the VM how many pushed values are results, and they keep their order:
// "first" becomes results[0].
int32_t two_results(qvVmState *L) {
  vm_push_string(L, "first");
  vm_push_number(L, 2);
  return 2;
}

TEST_F(qvEventDispatchTest, CheckEventWithNothingPendingReportsAnEmptyEvent) {
  const qvCallTable report = check_event();
  EXPECT_EQ(report["action"].str(), "");
  EXPECT_EQ(report["id"].num(), 0);
  EXPECT_EQ(report["nresults"].num(), 0);
  EXPECT_EQ(report["triggered"].num(), 0);
  // Without results the field is missing altogether; it is not an empty table.
  EXPECT_TRUE(report["results"].is_nil());
}

TEST_F(qvEventDispatchTest, CheckEventReportsTheMessageTableAndTheHandlersResults) {
  install({{"onkeydown", two_results}});
  post(3, 1, 0, 'a');
  const qvCallTable report = check_event();
  EXPECT_EQ(report["action"].str(), "OnKeyDown");
  EXPECT_EQ(report["key"].str(), "a");
  // The id of a key event is that of its display, here display 1.
  EXPECT_EQ(report["id"].num(), 1);
  EXPECT_EQ(report["triggered"].num(), 1);
  EXPECT_EQ(report["nresults"].num(), 2);
  const qvCallTable &results = report["results"].tab();
  EXPECT_EQ(results[0].str(), "first");
  EXPECT_EQ(results[1].num(), 2);
  EXPECT_EQ(evt_count_queued(), 0);
}

TEST_F(qvEventDispatchTest, UserMessageIsSplitIntoCommandArgumentsAndCount) {
  install({{"onusermessage", count_call}});
  // The length is given because the text holds a zero byte: 6 for the sender, 1 for the zero and
  // 13 for the message make 20. The command is taken from the part after the zero.
  post_message(OS_EVENT_USER_MESSAGE, std::string("sender\0cmd a \"b c\" d", 20));
  const qvCallTable report = check_event();
  EXPECT_EQ(report["action"].str(), "OnUserMessage");
  EXPECT_EQ(report["command"].str(), "cmd");
  EXPECT_EQ(report["rawargs"].str(), "a \"b c\" d");
  EXPECT_EQ(report["argc"].num(), 3);
  // The quotes keep "b c" together as one argument, and zero bytes separate the three: 1 + 1 + 3 +
  // 1 + 1 = 7 bytes.
  EXPECT_EQ(report["args"].str(), std::string("a\0b c\0d", 7));
}

TEST_F(qvEventDispatchTest, UserMessageWithoutABlankHasNoArguments) {
  install({{"onusermessage", count_call}});
  post_message(OS_EVENT_USER_MESSAGE, std::string("sender\0quit", 11));
  const qvCallTable report = check_event();
  EXPECT_EQ(report["command"].str(), "quit");
  EXPECT_EQ(report["args"].str(), "");
  EXPECT_EQ(report["rawargs"].str(), "");
  EXPECT_EQ(report["argc"].num(), 0);
}

TEST_F(qvEventDispatchTest, UserDataAndTimestampReachTheHandler) {
  install({{"onkeyup", count_call}}, "mine");
  post(3, 0, 0, 'x');
  const qvCallTable report = check_event();
  EXPECT_EQ(report["action"].str(), "OnKeyUp");
  EXPECT_EQ(report["userdata"].str(), "mine");
  EXPECT_GE(report["timestamp"].num(), 0);
  // The bounds are wide on purpose, since the exact value depends on how fast the run is.
  EXPECT_LT(report["timestamp"].num(), 60);
}

int32_t nested_result = 0;
int32_t wait_again(qvVmState *L) {
  // The inner code is kept aside because the handler itself returns 0, which leaves the outer
  // WaitEvent to succeed.
  nested_result = evt_wait_event(L);
  return 0;
}

TEST_F(qvEventDispatchTest, WaitEventInsideAHandlerThatWaitEventRunsFails) {
  install({{"onkeydown", wait_again}});
  post(3, 1, 0, 'a');
  nested_result = 0;
  EXPECT_EQ(cc.call("WaitEvent").code, 0);
  EXPECT_EQ(nested_result, ERR_WRONGUSAGE);
  // The mark must be cleared once the outer wait ends, or every later WaitEvent would be refused
  // as nested.
  EXPECT_EQ(evt_globals().in_wait, 0);
}

int32_t fail_handler(qvVmState *) { return ERR_WRONGUSAGE; }

TEST_F(qvEventDispatchTest, AHandlersErrorIsTheResultAndItsEventIsGone) {
  install({{"onkeydown", fail_handler}});
  post(3, 1, 0, 'a');
  // A second event is needed to show that the error stops the pass after the first one.
  post(3, 1, 0, 'b');
  EXPECT_EQ(cc.call("CheckEvents").code, ERR_WRONGUSAGE);
  // The first event ran and went; the second waits for the next call.
  EXPECT_EQ(queued_actions(), std::vector<std::string>{"OnKeyDown"});
}

TEST_F(qvEventDispatchTest, CheckEventsRunsEveryPendingEventAndReportsNothing) {
  install({{"onkeydown", count_call}});
  handler_calls = 0;
  for (char c : {'a', 'b', 'c'}) post(3, 1, 0, c);
  qvCallResult r = cc.call("CheckEvents");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.size(), 0u);
  EXPECT_EQ(handler_calls, 3);
}

TEST_F(qvEventDispatchTest, FreeDisplayRemovesItsQueuedEventsFirst) {
  ASSERT_EQ(cc.call("CreateDisplay", 2).code, 0);
  qvEvent event;
  // The events of display 2 stand at both ends of the queue with one of display 1 between them, so
  // the removal has to unlink the head and the tail and keep the middle.
  for (qvDisplay *on : {display(2), d, display(2)}) {
    evt_clear(&event);
    event.type = EVT_WINDOW;
    event.display = on;
    std::strcpy(event.action, on == d ? "ShowWindow" : "HideWindow");
    event.payload = os_alloc(16, 0);  // freed once, by the purge
    // The local event is refilled on each turn, so the queue must hold its own copy. The payload
    // pointer in it belongs to the queue from here on.
    ASSERT_EQ(evt_queue_append(&event, 1), 0);
  }
  ASSERT_EQ(cc.call("FreeDisplay", 2).code, 0);
  EXPECT_EQ(queued_actions(), std::vector<std::string>{"ShowWindow"});
}

int32_t free_display_two(qvVmState *L) {
  qvCommandCall inner(L);
  // Runs the command on the VM state of the handler and passes its code on, so a failing
  // FreeDisplay would show up as the handler's error.
  return inner.call("FreeDisplay", 2).code;
}

TEST_F(qvEventDispatchTest, AHandlerMayFreeTheDisplayItsEventNames) {
  ASSERT_EQ(cc.call("CreateDisplay", 2).code, 0);
  // Handlers go to the current display, so display 2 is made current for the installation and
  // display 1 restored after it.
  make_current(2);
  install({{"onkeydown", free_display_two}, {"onkeyup", free_display_two}});
  make_current(1);
  qvDisplay *two = display(2);
  post(3, 1, 0, 'a', nullptr, two);
  post(3, 0, 0, 'a', nullptr, two);
  const qvCallTable report = check_event();
  EXPECT_EQ(report["action"].str(), "OnKeyDown");
  // The display is already gone when the report is returned, yet its id must still be right.
  EXPECT_EQ(report["id"].num(), 2);
  EXPECT_EQ(display(2), nullptr);
  // The key release of the freed display went with it.
  EXPECT_EQ(check_event()["action"].str(), "");
}

int32_t set_abort(qvVmState *) {
  // Only raises the flag and returns normally; the wait must notice it after the handler. The
  // fixture's TearDown clears it for the next case.
  vm_words.abort.store(1);
  return 0;
}

TEST_F(qvEventDispatchTest, AHandlerThatEndsTheRunMakesTheWaitReturnUserAbort) {
  install({{"onkeydown", set_abort}});
  post(3, 1, 0, 'a');
  EXPECT_EQ(cc.call("WaitEvent").code, ERR_USERABORT);
}

// The two switches a plugin sets through the host: CheckEvent and
// CheckEvents do nothing while the no-wait switch is on, and a handler run
// while the break switch is 1 ends the run.
TEST_F(qvEventDispatchTest, PluginSwitchesSkipChecksAndBreakHandlers) {
  handler_calls = 0;
  install({{"onkeydown", count_call}});
  post(3, 1, 0, 'a');
  evt_globals().check_disabled = 1;
  const qvCallResult skipped = cc.call("CheckEvent");
  EXPECT_EQ(skipped.code, 0);
  // The skipped call returns nothing at all, where a check with nothing pending returns a report
  // with empty fields.
  EXPECT_EQ(skipped.size(), 0u);
  EXPECT_EQ(handler_calls, 0);
  evt_globals().check_disabled = 0;
  evt_globals().pump_break = 1;
  // The key posted at the start was left pending by the skipped check, so it is that event whose
  // handler runs now.
  EXPECT_EQ(cc.call("CheckEvent").code, ERR_USERABORT);
  // The handler still runs to its end; the break shows in the code of the call.
  EXPECT_EQ(handler_calls, 1);
  evt_globals().pump_break = 0;
  vm_words.abort.store(0);
}

TEST_F(qvEventDispatchTest, RunCallbackRunsItsFunctionOnceOnTheNextPass) {
  handler_calls = 0;
  ASSERT_EQ(cc.call("RunCallback", count_call, "data").code, 0);
  EXPECT_EQ(check_event()["action"].str(), "RunCallback");
  EXPECT_EQ(handler_calls, 1);
  // The event is used up by its one run, so the next check finds nothing.
  EXPECT_EQ(check_event()["action"].str(), "");
  EXPECT_EQ(handler_calls, 1);
}

TEST_F(qvEventDispatchTest, FreeEventCacheDropsPendingInputAndQueuedEvents) {
  install({{"onkeydown", count_call}});
  post(3, 1, 0, 'a');
  // Moves 'a' into the script's queue, while 'b', posted after the pump, stays in the runtime's
  // input queue. FreeEventCache has to empty both, and free the payload of 'b'.
  ASSERT_EQ(evt_pump(cc.state(), 0), 0);
  post(3, 1, 0, 'b', os_alloc(8, 0));
  ASSERT_EQ(cc.call("FreeEventCache").code, 0);
  EXPECT_EQ(evt_count_queued(), 0);
  EXPECT_EQ(rt_count_events(), 0);
}

// A label event makes WaitEvent jump to the label like a Gosub; the
// label's return continues after WaitEvent.
TEST_F(qvEventDispatchTest, LabelEventJumpsToItsLabelAndReturnsAfterWaitEvent) {
  const std::vector<uint8_t> chunk = qvasm_bytes(kWaitWithLabel);
  qvEvent event;
  evt_clear(&event);
  event.type = EVT_LABEL;
  event.value1 = 5;  // the label's instruction
  // Queued directly, without a key or button binding, so the case covers only the jump and the
  // return.
  ASSERT_EQ(evt_queue_append(&event, 1), 0);
  qvVmState *L = cc.state();
  ASSERT_EQ(vm_load_buffer(L, chunk.data(), chunk.size(), "label"), 0);
  ASSERT_EQ(vm_protected_call(L, 0, 1, 0), 0);
  // The script starts at 0, the label adds 1 and the code after the wait adds 1000. 1000 would
  // mean that the label was skipped, 1 that the return failed.
  EXPECT_EQ(vm_to_number(L, -1), 1001);
  // The call left its one result on the stack, which must be as before when the fixture is torn
  // down.
  vm_pop(L, 1);
  EXPECT_EQ(evt_count_queued(), 0);
}

}  // namespace
