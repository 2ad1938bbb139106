// Posted input and user events: names that may be registered, the
// operations of evt_post_input, posts from a second thread, user events
// reaching their handlers and registrants.
#include "event_fixture.h"

#include <atomic>
#include <thread>

#include "display/events/event_user.h"
#include "display/window/menu.h"
#include "platform/os/os_wakeup.h"
#include "platform/x11/x11_driver.h"
#include "runtime/commands.h"

namespace {

// Input goes in through evt_post_input, the host's entry for other threads or rt_post_event;
// evt_pump then turns it into queued script events, and running the queue calls the handlers. The
// cases look at each of these stages, and some check display state that changes at the post
// itself.
class qvEventPostTest : public qvEventTest {
 protected:
  void SetUp() override {
    qv_keep_wakeup_pipe();
    qvEventTest::SetUp();
    handler_calls = 0;
  }
  void TearDown() override {
    qvEventTest::TearDown();
    // Asking whether a display may switch modes connects to the X server;
    // the connection and its pointer thread go with the case.
    x11_shutdown();
  }
  // Packs up to five words into the record that evt_post_input reads; their meaning depends on op.
  // For the window operations used here a w0 of 0 means the current display, and 0x7777 stands for
  // a window that no display owns.
  int32_t post_op(int32_t op, intptr_t w0 = 0, intptr_t w1 = 0, intptr_t w2 = 0, intptr_t w3 = 0, intptr_t w4 = 0) {
    const qvPostRecord record{{w0, w1, w2, w3, w4}};
    return evt_post_input(cc.state(), op, &record);
  }
  // Walks the input queue by index until a read gives 0. This works because the reads leave the
  // entries in place, so a case that posts again has to drop them first.
  std::vector<int> queued_kinds() {
    std::vector<int> kinds;
    qvInputEvent input{};
    for (int n = 0; rt_read_event(cc.state(), n, &input, 0) != 0; ++n) kinds.push_back(input.type);
    return kinds;
  }
};

TEST_F(qvEventPostTest, UserEventNamesAreNewAndNumbersNeverReused) {
  const qvUserEventCallbacks none{};
  // Names of built-in events are refused with 0, whatever their case, and so is a user event name
  // that is already registered.
  EXPECT_EQ(evt_register_user_event("onmousedown", 0, &none, 0), 0);
  EXPECT_EQ(evt_register_user_event("OnMouseDown", 0, &none, 0), 0);
  EXPECT_EQ(evt_register_user_event("RunFinished", 0, &none, 0), 0);
  const int32_t first = evt_register_user_event("OnGadget", 0, &none, 0);
  EXPECT_EQ(first, EVT_FIRST_USER_TYPE);
  EXPECT_EQ(evt_register_user_event("ongadget", 0, &none, 0), 0);
  evt_remove_user_event(first);
  const int32_t again = evt_register_user_event("OnGadget", 0, &none, 0);
  // A removed event's number stays used up, so input still under way with the old number cannot
  // reach the event registered later under the same name.
  EXPECT_GT(again, first);
  EXPECT_EQ(evt_get_user_event_handler("ongadget", nullptr), -1);
}

// The payload is the posted record itself; its first word becomes the gadget field of the message
// table.
void push_gadget_fields(qvVmState *L, int32_t, void *payload, qvUserEvent *) {
  rt_set_field_int(L, "gadget", static_cast<int32_t>(reinterpret_cast<qvPostRecord *>(payload)->w[0]));
}

// Adds the field's value instead of 1, so handler_calls shows both that the handler ran and that
// the value arrived: one run with gadget 5 gives 5.
int32_t gadget_handler(qvVmState *L) {
  vm_push_string(L, "gadget");
  vm_get_table(L, 1);
  handler_calls += static_cast<int>(vm_to_number(L, -1));
  return 0;
}

TEST_F(qvEventPostTest, AScriptUserEventReachesItsInstalledHandlerWithItsFields) {
  const qvUserEventCallbacks callbacks{push_gadget_fields, nullptr, nullptr, nullptr};
  const int32_t type = evt_register_user_event("OnGadget", 0, &callbacks, 0);
  ASSERT_NE(type, 0);
  install({{"ongadget", gadget_handler}});
  int32_t user_data = -2;
  // Tag 1 asks for the user data and {0, 0} ends the list. The variable starts at -2 so that the
  // -1 written for a handler without user data can be told from no write.
  const qvTagItem tags[] = {{1, reinterpret_cast<uintptr_t>(&user_data)}, {0, 0}};
  EXPECT_NE(evt_get_user_event_handler("OnGadget", tags), -1);
  EXPECT_EQ(user_data, -1);
  const qvPostRecord record{{5, 0, 0, 0, 0}};
  ASSERT_EQ(evt_post_input(cc.state(), type, &record), 0);
  ASSERT_EQ(evt_pump(cc.state(), 0), 0);
  qvCallTable report = check_event();
  EXPECT_EQ(report["action"].str(), "OnGadget");
  EXPECT_EQ(handler_calls, 5);
  // Runs the handler at once, without queue or pump, and the same record adds another 5 to reach
  // 10.
  EXPECT_EQ(evt_run_user_event_now(cc.state(), type, const_cast<qvPostRecord *>(&record)), 0);
  EXPECT_EQ(handler_calls, 10);
}

// Follows a plugin event through its stages: push supplies the function to call, after_call
// follows the call, and free_payload deletes the int that came with the post. The counters are
// static and are therefore cleared at the start of the case.
struct PluginCall {
  static inline int after = 0, freed = 0;
  static int32_t push(qvVmState *L, int32_t, void *, qvUserEvent *) {
    vm_push_c_function(L, count_call);
    return 0;
  }
  static void after_call(qvVmState *, int32_t, void *, qvUserEvent *) { ++after; }
  static void free_payload(qvVmState *, int32_t, void *payload) {
    ++freed;
    delete static_cast<int *>(payload);
  }
};

TEST_F(qvEventPostTest, APluginCallbackEventCallsWhatItPushesAndFreesItsPayload) {
  PluginCall::after = PluginCall::freed = 0;
  const qvUserEventCallbacks callbacks{nullptr, PluginCall::push, PluginCall::after_call, PluginCall::free_payload};
  // With 1 as the second argument the function comes from the push callback, so no handler is
  // installed for this name.
  const int32_t type = evt_register_user_event("OnPluginThing", 1, &callbacks, 0);
  // The posted input takes over the int; free_payload must delete it exactly once, whether the
  // event runs or is dropped.
  ASSERT_EQ(rt_post_event(nullptr, type, 0, 0, 0, new int(1)), 1);
  ASSERT_EQ(rt_post_event(nullptr, type, 0, 0, 0, new int(2)), 1);
  ASSERT_EQ(evt_pump(cc.state(), 0), 0);
  ASSERT_EQ(evt_count_queued(), 2);
  ASSERT_EQ(evt_run_queued(cc.state(), nullptr), 0);
  EXPECT_EQ(handler_calls, 2);
  EXPECT_EQ(PluginCall::after, 2);
  EXPECT_EQ(PluginCall::freed, 2);
  // Removed: its input is dropped, the payload still goes back.
  evt_remove_user_event(type);
  ASSERT_EQ(rt_post_event(nullptr, type, 0, 0, 0, new int(3)), 1);
  ASSERT_EQ(evt_pump(cc.state(), 0), 0);
  EXPECT_EQ(evt_count_queued(), 0);
  EXPECT_EQ(PluginCall::freed, 3);
}

TEST_F(qvEventPostTest, AltReturnReleaseOnAWindowedDisplayQueuesAModeSwitch) {
  // 274 is Return and the 0 after it marks a release. The key input is queued as usual (kind 3)
  // and the mode switch follows it as kind 13.
  ASSERT_EQ(post_op(4, 0, 274, 0, 0x80040000), 0);
  EXPECT_EQ(queued_kinds(), (std::vector<int>{3, 13}));
  rt_drop_events(cc.state(), -1, 1);
  // With mode switches forbidden the same release leaves just its key input. The press posted
  // after it comes last, which is why the key state ends at 1.
  d->x11.flags |= X11_DISP_NOMODESWITCH;
  ASSERT_EQ(post_op(4, 0, 274, 0, 0x80040000), 0);
  ASSERT_EQ(post_op(4, 0, 274, 1, 0x80040000), 0);
  EXPECT_EQ(queued_kinds(), (std::vector<int>{3, 3}));
  EXPECT_EQ(d->x11.key_state[274].load(), 1);
}

TEST_F(qvEventPostTest, MotionCoalescesWheelZeroIsDownAndUnknownWindowsFail) {
  install({{"onmousemove", count_call}, {"onwheeldown", count_call}, {"onwheelup", count_call}});
  // Two motions with no pump between them become one OnMouseMove. For the wheel, the third word
  // decides: 0 gives OnWheelDown and 3 gives OnWheelUp.
  ASSERT_EQ(post_op(3, 0, 10, 10, 0), 0);
  ASSERT_EQ(post_op(3, 0, 11, 12, 0), 0);
  ASSERT_EQ(post_op(13, 0, 0, 0), 0);
  ASSERT_EQ(post_op(13, 0, 0, 3), 0);
  ASSERT_EQ(evt_pump(cc.state(), 0), 0);
  EXPECT_EQ(queued_actions(), (std::vector<std::string>{"OnMouseMove", "OnWheelDown", "OnWheelUp"}));
  EXPECT_EQ(post_op(5, 0x7777), ERR_FINDDISPLAY);
  EXPECT_EQ(post_op(4, 0x7777, 'a', 1, 0), 0);  // keys of strangers are ignored
  // With 1 in the last two words the operation is a left press, and the button state changes at
  // the post, before a pump.
  ASSERT_EQ(post_op(3, 0, 10, 10, 1, 1), 0);
  EXPECT_EQ(d->x11.left_button.load(), 1);
}

TEST_F(qvEventPostTest, AnApplicationMessageWithoutATerminatorIsReadSafely) {
  install({{"onusermessage", count_call}});
  const char data[4] = {'p', 'i', 'n', 'g'};  // no NUL
  // The length 4 travels in the second word and has to bound the read. The queued command compares
  // equal as a C string, so it has a terminator that the source lacks.
  ASSERT_EQ(post_op(15, reinterpret_cast<intptr_t>(data), 4), 0);
  ASSERT_EQ(evt_pump(cc.state(), 0), 0);
  ASSERT_EQ(evt_count_queued(), 1);
  EXPECT_STREQ(evt_globals().head->command, "ping");
  qvCallTable report = check_event();
  EXPECT_EQ(report["command"].str(), "ping");
}

TEST_F(qvEventPostTest, AResizePostedFromAnotherThreadHappensWhenTheMainThreadPumps) {
  install({{"sizewindow", count_call}});
  const int32_t width = d->x11.width;
  std::thread poster([] {
    const qvPostRecord record{{0, 200, 150, 0, 0}};
    EXPECT_EQ(evt_host_post_any(6, &record), 0);
  });
  poster.join();
  // The poster has been joined, so its post is surely in, yet the width must still be the old one:
  // the resize is left to the main thread's pump.
  EXPECT_EQ(d->x11.width, width);
  ASSERT_EQ(evt_pump(cc.state(), 0), 0);
  EXPECT_EQ(d->x11.width, 200);
  EXPECT_EQ(queued_actions(), std::vector<std::string>{"SizeWindow"});
}

std::atomic<int> callback_runs{0};
// Adds its argument instead of counting, so a total of 3 shows one run that got the right
// argument.
int32_t note_callback(void *argument) {
  callback_runs += static_cast<int>(reinterpret_cast<intptr_t>(argument));
  return 0;
}

TEST_F(qvEventPostTest, ACallbackPostedFromAnotherThreadRunsAtTheNextLine) {
  callback_runs = 0;
  std::thread poster([] {
    // Operation 1 carries the function in the first word and its argument in the second.
    const qvPostRecord record{{reinterpret_cast<intptr_t>(note_callback), 3, 0, 0, 0}};
    EXPECT_EQ(evt_host_post_any(1, &record), 0);
  });
  poster.join();
  // An open gate marks work for the line hook, which then runs the callback without a pump. The
  // error starts at -1 so that the 0 is known to come from the hook.
  EXPECT_EQ(os_line_gate().load(), 1);
  int32_t error = -1;
  evt_line_hook(cc.state(), nullptr, &error);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(callback_runs.load(), 3);
  // The pump finds only the emptied node.
  ASSERT_EQ(evt_pump(cc.state(), 0), 0);
  EXPECT_EQ(callback_runs.load(), 3);
  EXPECT_EQ(rt_count_events(), 0);
}

TEST_F(qvEventPostTest, AMenuChoiceCarriesTheItemsIdentifierAndTheSelectedBit) {
  install({{"onmenuselect", count_call}});
  const qvCallTable item{{"flags", 1}, {"id", "Save"}, {0, "Save"}};
  // A menu tree nests by position: entry 0 of a title is its text, entry 1 the list of its items.
  const qvCallTable tree{{0, qvCallTable{{0, "File"}, {1, qvCallTable{{0, item}}}}}};
  ASSERT_EQ(cc.call("CreateMenu", 1, tree).code, 0);
  qvMenu *menu = nullptr;
  ASSERT_EQ(menu_find(qvObjectRef{1, nullptr}, &menu), 0);
  qvDisplayMenuItem *head = nullptr;
  // The identifier is found without regard to case: "save" finds "Save".
  qvDisplayMenuItem *save = menu_find_item(menu->tree, "save", &head);
  ASSERT_NE(save, nullptr);
  // The third word carries the flags. 2 has the selected bit set and gives selected 1; the title
  // posted next has 0.
  ASSERT_EQ(post_op(14, 0, reinterpret_cast<intptr_t>(save), 2), 0);
  ASSERT_EQ(post_op(14, 0, reinterpret_cast<intptr_t>(menu->tree), 0), 0);
  ASSERT_EQ(evt_pump(cc.state(), 0), 0);
  ASSERT_EQ(evt_count_queued(), 2);
  const qvEvent *event = evt_globals().head;
  EXPECT_STREQ(event->action, "OnMenuSelect");
  EXPECT_EQ(event->selected, 1);
  ASSERT_NE(event->payload, nullptr);
  EXPECT_STREQ(static_cast<const char *>(event->payload), "Save");
  // A title has no identifier: it reads as the empty text.
  ASSERT_NE(event->next, nullptr);
  EXPECT_STREQ(static_cast<const char *>(event->next->payload), "");
  EXPECT_EQ(event->next->selected, 0);
  EXPECT_EQ(post_op(14, 0x7777, reinterpret_cast<intptr_t>(save), 0), ERR_FINDDISPLAY);
}

TEST_F(qvEventPostTest, QuitPostsEndTheNextPass) {
  // The post itself succeeds. The abort shows in the next pump, which returns ERR_USERABORT and
  // sets the abort word.
  ASSERT_EQ(post_op(0), 0);
  EXPECT_EQ(evt_pump(cc.state(), 0), ERR_USERABORT);
  EXPECT_EQ(vm_words.abort.load(), 1);
}

}  // namespace
