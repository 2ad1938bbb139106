// Handler installation, RunCallback, and message ports through a port
// adapter plugin.
#include <string>
#include <vector>

#include "event_fixture.h"
#include "plugins/plugins.h"
#include "runtime/applet/preload.h"
#include "runtime/errors/error_messages.h"

namespace {

using qvEventHandlersTest = qvEventTest;

// A second function, different from count_call, so that installing it really replaces the handler.
int32_t other_call(qvVmState *) { return 0; }

TEST_F(qvEventHandlersTest, RemovingAHandlerPurgesTheQueuedEventsThatWouldCallIt) {
  install({{"onmousedown", count_call}, {"onmouseup", count_call}});
  post(1, 0, 0, 1);
  post(1, 0, 0, 0);
  ASSERT_EQ(evt_pump(cc.state(), 0), 0);
  ASSERT_EQ(evt_count_queued(), 2);
  // The number 0 in place of a function removes the handler.
  install({{"onmousedown", 0}});
  // The press is still queued when its handler goes. Had it stayed, running it would find no
  // function to call, while the release keeps its own handler.
  EXPECT_EQ(queued_actions(), std::vector<std::string>{"OnMouseUp"});
  // Slot 10 belongs to onmousedown, and -1 marks an empty reference, for the function as well as
  // for its user data.
  EXPECT_EQ(d->handlers[10].handler, -1);
  EXPECT_EQ(d->handlers[10].user_data, -1);
}

TEST_F(qvEventHandlersTest, InstallingAgainWithoutUserDataKeepsTheEarlierUserData) {
  install({{"onkeydown", count_call}}, "first");
  // Replaces only the function: the slot keeps its user data when the call brings none.
  install({{"onkeydown", other_call}});
  post(3, 1, 0, 'a');
  EXPECT_EQ(check_event()["userdata"].str(), "first");
  // New user data replaces it; removing the handler drops it.
  install({{"onkeydown", count_call}}, "second");
  post(3, 1, 0, 'a');
  EXPECT_EQ(check_event()["userdata"].str(), "second");
  install({{"onkeydown", 0}});
  // Dropped with the handler, so a later installation can't pick up old data.
  EXPECT_EQ(d->handlers[0].user_data, -1);
}

TEST_F(qvEventHandlersTest, KeysThatAreNoHandlerNamesChangeNothing) {
  install({{"onkeydown", count_call}});
  const qvHandlerSlot before = d->handlers[0];
  // The first key only begins like a handler name, so a comparison by prefix would wrongly remove
  // onkeydown. Values under unknown keys are not checked either, so the string raises no error.
  install({{"OnKeyDownX", 0}, {"whatever", "not a function"}, {1, 2}});
  EXPECT_EQ(d->handlers[0].handler, before.handler);
  for (int i = 1; i < DISP_HANDLER_SLOTS; ++i) EXPECT_EQ(d->handlers[i].handler, -1) << i;
}

TEST_F(qvEventHandlersTest, GlobalSlotsAreFilledAndCloseRequestsLeftToTheScript) {
  install({{"onusermessage", count_call}, {"closewindow", count_call}});
  // This handler goes into a global slot, not into one of the display's own.
  EXPECT_NE(evt_globals().global_handlers[EVT_GSLOT_USERMESSAGE].handler, -1);
  // The driver leaves a close request to the script while it is handled.
  EXPECT_EQ(d->x11.close_handled, 1);
  install({{"closewindow", 0}});
  EXPECT_EQ(d->x11.close_handled, 0);
}

TEST_F(qvEventHandlersTest, AFieldThatIsNoFunctionIsATypeErrorAfterTheSlotsBeforeIt) {
  EXPECT_EQ(cc.call("InstallEventHandler", qvCallTable{{"onkeydown", count_call}, {"onkeyup", "text"}}).code,
            ERR_FUNCEXPECTED);
  EXPECT_NE(d->handlers[0].handler, -1);
  EXPECT_EQ(d->handlers[1].handler, -1);
  EXPECT_EQ(cc.call("InstallEventHandler", 5).code, ERR_TABEXPECTED);
}

TEST_F(qvEventHandlersTest, RunCallbackRunsItsFunctionOnceOnTheNextPassWithItsUserData) {
  handler_calls = 0;
  ASSERT_EQ(cc.call("RunCallback", count_call, 42).code, 0);
  // RunCallback itself only queues the call; the function runs in the check that follows.
  EXPECT_EQ(handler_calls, 0);
  const qvCallTable report = check_event();
  EXPECT_EQ(report["action"].str(), "RunCallback");
  EXPECT_EQ(report["userdata"].num(), 42);
  EXPECT_EQ(handler_calls, 1);
  EXPECT_EQ(cc.call("CheckEvents").code, 0);
  EXPECT_EQ(handler_calls, 1);
  EXPECT_EQ(cc.call("RunCallback", "no function").code, ERR_FUNCEXPECTED);
}

// A message-port adapter made in-process: it records what it is asked.
struct FakePort {
  // Static, because the adapter's functions are plain pointers without an object; SetUp resets it
  // for each case.
  static inline std::vector<std::string> calls;
  static inline intptr_t send_answer = 1;
  static void *create(const char *name, intptr_t flags) {
    calls.push_back(std::string("create ") + name + " " + std::to_string(flags));
    // The pointer is only a token that is never followed. As a decimal number it is 4660, which is
    // how free_port records it.
    return std::string(name) == "refused" ? nullptr : reinterpret_cast<void *>(0x1234);
  }
  static void free_port(void *port) { calls.push_back("free " + std::to_string(reinterpret_cast<intptr_t>(port))); }
  static intptr_t send(const char *port, const char *text, intptr_t size, intptr_t flags) {
    calls.push_back(std::string("send ") + port + " [" + text + "] " + std::to_string(size) + " " +
                    std::to_string(flags));
    return send_answer;
  }
};

class qvEventPortTest : public qvEventTest {
 protected:
  void SetUp() override {
    qvEventTest::SetUp();
    FakePort::calls.clear();
    FakePort::send_answer = 1;
    record_.w[QVPW_CAPABILITIES] = PLUGINCAPS_IPCADAPTER;
    // A plugin record is a table of words, so the function addresses are stored as integers at
    // their fixed positions.
    record_.w[QVPW_CreateIPCPort] = reinterpret_cast<uintptr_t>(&FakePort::create);
    record_.w[QVPW_FreeIPCPort] = reinterpret_cast<uintptr_t>(&FakePort::free_port);
    record_.w[QVPW_SendIPCMessage] = reinterpret_cast<uintptr_t>(&FakePort::send);
  }
  void TearDown() override {
    // A case may end with the start-up phase still open, as the one with the locked role does, so
    // it is closed here.
    rt_set_plugin_startup_open(false);
    qvEventTest::TearDown();
  }
  // The role is taken during plugin start-up, so the phase is opened just for this call.
  void set_adapter() {
    rt_set_plugin_startup_open(true);
    ASSERT_EQ(evt_set_port_adapter(&record_, 0), 0);
    rt_set_plugin_startup_open(false);
  }
  // The library keeps a pointer to this record, so it must live as long as the adapter is in use.
  qvPluginBase record_{};
};

TEST_F(qvEventPortTest, WithoutAnAdapterPortsCannotBeCreatedOrFound) {
  EXPECT_EQ(cc.call("CreatePort", "p").code, ERR_CREATEPORT);
  qvCallResult r = cc.call("SendMessage", "p", "cmd");
  EXPECT_EQ(r.code, ERR_FINDPORT);
  // The failed command also leaves the port's name for the error message.
  EXPECT_STREQ(rt_error_args().name, "p");
}

TEST_F(qvEventPortTest, SendMessageQuotesEveryArgument) {
  set_adapter();
  ASSERT_EQ(cc.call("SendMessage", "p", "cmd", "a", "b c").code, 0);
  // The command stays bare and each argument gets quotes. The text has 3 + 1 + 3 + 1 + 5 = 13
  // characters, and the size of 14 includes the closing zero.
  EXPECT_EQ(FakePort::calls, std::vector<std::string>{"send p [cmd \"a\" \"b c\"] 14 0"});
  // An answer of 0 from the adapter counts as a failed send.
  FakePort::send_answer = 0;
  EXPECT_EQ(cc.call("SendMessage", "p", "cmd").code, ERR_SENDMESSAGE);
  EXPECT_EQ(cc.call("SendMessage", "p", "").code, ERR_WRONGUSAGE);
  // A blank would end the command and turn its rest into an argument, so it is refused, as is an
  // empty command.
  EXPECT_EQ(cc.call("SendMessage", "p", "two words").code, ERR_WRONGUSAGE);
}

TEST_F(qvEventPortTest, CreatePortReplacesTheEarlierPortAndShutdownFreesIt) {
  set_adapter();
  ASSERT_EQ(cc.call("CreatePort", "one").code, 0);
  ASSERT_EQ(cc.call("CreatePort", "two").code, 0);
  EXPECT_EQ(cc.call("CreatePort", "refused").code, ERR_CREATEPORT);
  EXPECT_EQ(cc.call("CreatePort", std::string(128, 'n')).code, ERR_WRONGUSAGE);
  // The old port is freed before the new one is requested, so the refused creation still costs
  // port "two". The name of 128 characters is turned down before the adapter is asked and leaves
  // no entry.
  const std::vector<std::string> want = {"create one 0", "free 4660", "create two 0", "free 4660", "create refused 0"};
  EXPECT_EQ(FakePort::calls, want);
}

TEST_F(qvEventPortTest, OnlyAPortAdapterPluginTakesTheRoleAndALockedRoleStays) {
  qvPluginBase other{};
  rt_set_plugin_startup_open(true);
  EXPECT_EQ(evt_set_port_adapter(&other, 0), ERR_WRONGUSAGE);
  // The 1 locks the role. The record before it failed for lack of the adapter capability.
  EXPECT_EQ(evt_set_port_adapter(&record_, 1), 0);
  other.w[QVPW_CAPABILITIES] = PLUGINCAPS_IPCADAPTER;
  // This plugin has the capability by now, so only the lock can be the reason, and the first
  // adapter must remain.
  EXPECT_EQ(evt_set_port_adapter(&other, 0), ERR_SETADAPTER);
  EXPECT_EQ(evt_globals().port_adapter, &record_);
}

TEST_F(qvEventPortTest, AnInProcessPluginIsAPortAdapter) {
  qvPluginNode *node = nullptr;
  ASSERT_EQ(plugin_add_in_process("fakeport", &record_, &node), 0);
  set_adapter();
  ASSERT_EQ(cc.call("CreatePort", "mine").code, 0);
  EXPECT_EQ(FakePort::calls.back(), "create mine 0");
  // Unloads the plugin while record_, which its node was made from, still exists.
  plugin_unload_all();
}

}  // namespace
