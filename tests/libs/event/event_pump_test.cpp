// The pump: which input becomes which script event, key texts, motion
// coalescing, thread messages, quit and callback inputs.
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "event_fixture.h"
#include "support/display_services_scope.h"

namespace {

using qvEventPumpTest = qvEventTest;

// The buffer starts zeroed, so a text shorter than EVT_KEY_MAX ends in a NUL when it is read back
// as a C string.
std::string key_text(int32_t code, bool raw) {
  uint8_t text[EVT_KEY_MAX] = {};
  evt_key_text(code, raw, text);
  return reinterpret_cast<const char *>(text);
}

TEST_F(qvEventPumpTest, APassWithNothingPendingQueuesNothing) {
  install({{"onkeydown", count_call}, {"onmousemove", count_call}, {"onusermessage", count_call}});
  EXPECT_EQ(evt_pump(cc.state(), 0), 0);
  EXPECT_EQ(evt_count_queued(), 0);
}

TEST_F(qvEventPumpTest, KeyTextsArePlainTextForKeysAndNamesForRawKeys) {
  struct Case {
    int32_t code;
    const char *plain;
    const char *raw;
  };
  // Plain text is what typing the key would insert: Tab gives eight spaces, Return and Enter both
  // a newline. Keys without a character, such as F1, give their name in both forms, and letters
  // keep their case.
  const Case cases[] = {
      {272, "        ", "TAB"},      {274, "\n", "RETURN"}, {273, "\n", "ENTER"},
      {276, " ", "SPACE"},           {275, "ESC", "ESC"},   {261, "F1", "F1"},
      {313, "RCONTROL", "RCONTROL"}, {'a', "a", "a"},       {'Z', "Z", "Z"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(key_text(c.code, false), c.plain);
    EXPECT_EQ(key_text(c.code, true), c.raw);
  }
}

TEST_F(qvEventPumpTest, KeyTableHoldsEverySpecialKeyOnceInItsStoredOrder) {
  // Sized 314 so that the highest code, 313, is a valid index.
  std::vector<bool> seen(314, false);
  for (const qvKeyName &key : evt_key_names) {
    // Both range checks are assertions that end the test, because the code is used as an index
    // right after them.
    ASSERT_GE(key.code, 256);
    ASSERT_LE(key.code, 313);
    EXPECT_FALSE(seen[key.code]) << key.name;
    seen[key.code] = true;
  }
  EXPECT_STREQ(evt_key_names[0].name, "TAB");
  EXPECT_STREQ(evt_key_names[4].name, "ESC");
  EXPECT_STREQ(evt_key_names[EVT_KEY_NAMES - 1].name, "RCONTROL");
}

TEST_F(qvEventPumpTest, TabAndReturnReachKeyAndRawKeyHandlers) {
  install({{"onkeydown", count_call}, {"onrawkeydown", count_call}});
  // Kind 3 is a plain key and kind 29 a raw one, with 1 for pressed. The four inputs must come out
  // as four events in the order of their posts.
  post(3, 1, 0, 272);
  post(29, 1, 0, 272);
  post(3, 1, 0, 274);
  post(29, 1, 0, 274);
  ASSERT_EQ(evt_pump(cc.state(), 0), 0);
  std::vector<std::pair<std::string, std::string>> got;
  for (const qvEvent *e = evt_globals().head; e != nullptr; e = e->next)
    got.emplace_back(e->action, reinterpret_cast<const char *>(e->key));
  const std::vector<std::pair<std::string, std::string>> want = {
      {"OnKeyDown", "        "}, {"OnRawKeyDown", "TAB"}, {"OnKeyDown", "\n"}, {"OnRawKeyDown", "RETURN"}};
  EXPECT_EQ(got, want);
  // The raw key's message table carries the modifiers too.
  evt_run_queued(cc.state(), nullptr);
  EXPECT_EQ(evt_count_queued(), 0);
}

TEST_F(qvEventPumpTest, TenMotionsBetweenTwoPassesGiveOneMouseMove) {
  install({{"onmousemove", count_call}});
  // Motions are noted on the display instead of being posted as ten inputs, so one pass finds a
  // single pending motion.
  for (int i = 0; i < 10; ++i) x11_note_motion(&d->x11);
  ASSERT_EQ(evt_pump(cc.state(), 0), 0);
  EXPECT_EQ(queued_actions(), std::vector<std::string>{"OnMouseMove"});
  // The first pass used up the noted motion. The count stays 1 because that event has not been
  // run, not because a new one was added.
  ASSERT_EQ(evt_pump(cc.state(), 0), 0);
  EXPECT_EQ(evt_count_queued(), 1);
}

TEST_F(qvEventPumpTest, APressWithOnlyAMouseUpHandlerQueuesOnlyTheRelease) {
  install({{"onmouseup", count_call}});
  // The press has no handler and leaves nothing behind, and its absence must not keep the release
  // from being queued.
  post(1, 10, 20, 1);
  post(1, 10, 20, 0);
  ASSERT_EQ(evt_pump(cc.state(), 0), 0);
  EXPECT_EQ(queued_actions(), std::vector<std::string>{"OnMouseUp"});
}

TEST_F(qvEventPumpTest, WindowInputsBecomeTheirEventsWhenTheirHandlerIsInstalled) {
  install({{"closewindow", count_call},
           {"sizewindow", count_call},
           {"onwheeldown", count_call},
           {"onrightmousedown", count_call},
           {"onmidmouseup", count_call},
           {"vanillakey", count_call}});
  // Ten inputs in total give six events, in the order of the posts; those without an installed
  // handler vanish in the pump.
  for (int kind : {7, 5, 12, 11, 2, 16, 10, 8}) post(kind, 0, 0, 1);
  post(16, 0, 0, 0);
  post(28, 0, 0, 'q');
  ASSERT_EQ(evt_pump(cc.state(), 0), 0);
  const std::vector<std::string> want = {"CloseWindow",      "SizeWindow",   "OnWheelDown",
                                         "OnRightMouseDown", "OnMidMouseUp", "VanillaKey"};
  EXPECT_EQ(queued_actions(), want);
  EXPECT_STREQ(reinterpret_cast<const char *>(evt_globals().tail->key), "q");
}

TEST_F(qvEventPumpTest, DroppedFilesKeepTheirListUntilTheHandlerRan) {
  install({{"ondropfile", count_call}});
  // Each name ends in a NUL and an empty name ends the list. The literal's own terminator supplies
  // that last NUL, so sizeof covers 10 + 1 + 12 + 1 + 1 = 25 bytes, and copying by strlen would
  // lose the second file.
  const char list[] = "/tmp/a.png\0/tmp/b c.txt\0";
  // Allocated with os_alloc because the posted input takes the list over; the test does not free
  // it.
  auto *payload = static_cast<char *>(os_alloc(sizeof list, 0));
  std::memcpy(payload, list, sizeof list);
  post(14, 7, 9, 0, payload);
  const qvCallTable report = check_event();
  EXPECT_EQ(report["action"].str(), "OnDropFile");
  EXPECT_EQ(report["numdropfiles"].num(), 2);
  // Files are numbered from 0, so entry 1 is the second one, with the space in its name kept.
  EXPECT_EQ(report["dropfiles"].tab()[1].str(), "/tmp/b c.txt");
  EXPECT_EQ(report["x"].num(), 7);
}

TEST_F(qvEventPumpTest, AQuitInputEndsThePassAlthoughMoreInputIsQueued) {
  install({{"onkeydown", count_call}});
  // Kind 23 is the quit input. The key posted after it stays in the input queue, which is why one
  // input is left although no script event was made.
  post(23);
  post(3, 1, 0, 'a');
  EXPECT_EQ(evt_pump(cc.state(), 0), ERR_USERABORT);
  EXPECT_EQ(evt_count_queued(), 0);
  EXPECT_EQ(rt_count_events(), 1);
}

TEST_F(qvEventPumpTest, InputOfAFreedDisplayIsDropped) {
  ASSERT_EQ(cc.call("CreateDisplay", 2).code, 0);
  make_current(2);
  // The handler belongs to display 2, the target of the input. Without it the input would be
  // dropped for lack of a handler, and the case would prove nothing about the freed display.
  install({{"onkeydown", count_call}});
  make_current(1);
  // The input carries a payload as well, which has to be released together with the dropped input.
  post(3, 1, 0, 'a', os_alloc(4, 0), display(2));
  ASSERT_EQ(cc.call("FreeDisplay", 2).code, 0);
  ASSERT_EQ(evt_pump(cc.state(), 0), 0);
  EXPECT_EQ(evt_count_queued(), 0);
  EXPECT_EQ(rt_count_events(), 0);
}

// A callback that waits for a thread which posts input: the pump must not
// hold the input queue's mutex while it runs, and the posted input still
// reaches the queue in the same pass.
std::atomic<int> pump_callback_runs{0};
// The join is the real check: if the pump held the queue's mutex here, the poster could not finish
// its post and this thread would wait for it without end. It also ensures that the 'z' is queued
// before the callback returns.
int32_t post_from_a_thread(void *argument) {
  auto *on = static_cast<qvDisplay *>(argument);
  std::thread poster([on] { rt_post_event(on, 3, 1, 0, 'z', nullptr); });
  poster.join();
  ++pump_callback_runs;
  return 0;
}

int32_t failing_callback(void *) { return ERR_WRONGUSAGE; }

TEST_F(qvEventPumpTest, CallbackInputRunsWithoutTheQueueLockAndInputPostedMeanwhileIsRead) {
  install({{"onkeydown", count_call}});
  pump_callback_runs = 0;
  auto *call = static_cast<qvInputCallback *>(os_alloc(sizeof(qvInputCallback), 0));
  *call = qvInputCallback{post_from_a_thread, d};
  // Kind 24 is a callback input, posted without a display. The pump runs its function with the
  // stored argument, here the display that the key is then posted to.
  ASSERT_EQ(rt_post_event(nullptr, 24, 0, 0, 0, call), 1);
  ASSERT_EQ(evt_pump(cc.state(), 0), 0);
  EXPECT_EQ(pump_callback_runs, 1);
  EXPECT_EQ(queued_actions(), std::vector<std::string>{"OnKeyDown"});
}

TEST_F(qvEventPumpTest, ACallbacksErrorEndsThePass) {
  auto *call = static_cast<qvInputCallback *>(os_alloc(sizeof(qvInputCallback), 0));
  *call = qvInputCallback{failing_callback, nullptr};
  ASSERT_EQ(rt_post_event(nullptr, 24, 0, 0, 0, call), 1);
  // The callback's own code comes back from the pump unchanged.
  EXPECT_EQ(evt_pump(cc.state(), 0), ERR_WRONGUSAGE);
}

TEST_F(qvEventPumpTest, ThreadMessagesReachGlobalHandlersOrAreDropped) {
  install({{"onsampleend", count_call}});
  os_post_event(OS_EVENT_SAMPLE_END, qvOsObjectRef{4, nullptr}, 100, 2, 0, 0);
  os_post_event(OS_EVENT_MUSIC_END, qvOsObjectRef{5, nullptr}, 0, 1, 0, 0);
  // Built with an explicit length so that the NUL inside the text stays part of the message.
  post_message(OS_EVENT_USER_MESSAGE, std::string("s\0m", 3));  // no handler: freed
  const qvCallTable report = check_event();
  EXPECT_EQ(report["action"].str(), "OnSampleEnd");
  EXPECT_EQ(report["id"].num(), 4);
  // CheckEvent has run the sample's event, so a 0 here means that the music end and the user
  // message left nothing in the queue.
  EXPECT_EQ(evt_count_queued(), 0);
}

}  // namespace

namespace {

int32_t failing_handler(qvVmState *) { return ERR_WRONGUSAGE; }

// Each path frees a payload exactly once (the sanitizers see a second free
// or a leak): a failing handler, expiry before the pump, a purge.
TEST_F(qvEventPumpTest, APayloadIsFreedOnceOnEveryPath) {
  install({{"ondropfile", failing_handler}});
  // Just the first byte is written; the NULs that end the name and the list must come from the
  // allocation.
  auto drop_list = [] {
    auto *list = static_cast<char *>(os_alloc(4, 1));
    list[0] = 'f';
    return list;
  };
  post(14, 1, 1, 0, drop_list());
  // The handler's error reaches the caller, but the event still leaves the queue and its payload
  // is freed.
  EXPECT_EQ(cc.call("CheckEvent").code, ERR_WRONGUSAGE);
  EXPECT_EQ(evt_count_queued(), 0);

  rt_set_event_time_limit(0);
  post(14, 1, 1, 0, drop_list());
  // With a limit of 0 ms, a wait of two milliseconds makes the input too old, so the pump drops it
  // and has to free the payload itself.
  usleep(2000);
  ASSERT_EQ(evt_pump(cc.state(), 0), 0);
  EXPECT_EQ(rt_count_events(), 0);
  EXPECT_EQ(evt_count_queued(), 0);

  rt_set_event_time_limit(-1);
  post(14, 1, 1, 0, drop_list());
  ASSERT_EQ(evt_pump(cc.state(), 0), 0);
  ASSERT_EQ(evt_count_queued(), 1);
  // Taking the handler out purges the events already queued for it, which is the third way a
  // payload goes.
  install({{"ondropfile", 0}});
  EXPECT_EQ(evt_count_queued(), 0);
}

}  // namespace

namespace {

// The sound and network libraries' sides of the pump, as they will install
// them.
struct FakeSources {
  // How many samples the fake music lacks; 0 means that it is not starving and no event is made.
  // Static, like the rest of the state, because the sources are plain function pointers without an
  // object.
  static inline int32_t missing = 0;
  static inline uint32_t wanted_seen = 0;
  static inline qvObjectHeader server{}, client{}, connection{};
  static int32_t starving(qvObjectRef *music, int32_t *count) {
    *music = qvObjectRef{7, nullptr};
    *count = 3;
    return missing;
  }
  static inline std::vector<int> music_notes;  // id of an end, or -1/-2 filling on/off
  static void end_pending(qvObjectRef music) { music_notes.push_back(music.id); }
  static void filling(int on) { music_notes.push_back(on ? -1 : -2); }
  // Offers one accepted connection and one piece of received data at each poll, whatever wanted
  // says, and notes the mask for the test. A non-zero code from the sink ends the poll and is
  // passed on.
  static int32_t poll(uint32_t wanted, qvNetEventSink sink) {
    wanted_seen = wanted;
    if (int32_t rc = sink(14, &server, &client)) return rc;
    return sink(16, &connection, nullptr);
  }
};

// Puts FakeSources in place of the sound and network libraries, so that the pump asks the fakes
// for starving music and network events and reports back to them.
class qvEventSourcesTest : public qvEventTest {
 protected:
  void SetUp() override {
    qvEventTest::SetUp();
    FakeSources::server.id = 1;
    FakeSources::client.id = 2;
    FakeSources::connection.id = 3;
    FakeSources::music_notes.clear();
    // Starts from a copy of the current services, so that everything except the event sources
    // keeps working as before.
    services.table = *disp_services();
    services.table.event_sources = {FakeSources::starving, FakeSources::poll, FakeSources::end_pending,
                                    FakeSources::filling};
    services.install();
  }
  // As a member it outlives the test body and TearDown, so the replaced table is still there for a
  // pump or purge made by the clean-up.
  qvDisplayServicesScope services;
};

TEST_F(qvEventSourcesTest, AStarvingMusicStreamQueuesFillMusicBufferWithOrWithoutAHandler) {
  FakeSources::missing = 0;
  ASSERT_EQ(evt_pump(cc.state(), 0), 0);
  EXPECT_EQ(evt_count_queued(), 0);
  FakeSources::missing = 4096;
  const qvCallTable report = check_event();
  EXPECT_EQ(report["action"].str(), "FillMusicBuffer");
  EXPECT_EQ(report["id"].num(), 7);
  EXPECT_EQ(report["samples"].num(), 4096);
  EXPECT_EQ(report["count"].num(), 3);
  EXPECT_EQ(report["triggered"].num(), 1);
  EXPECT_TRUE(FakeSources::music_notes.empty()) << "no handler: nothing to mark";
  install({{"fillmusicbuffer", count_call}});
  EXPECT_EQ(check_event()["action"].str(), "FillMusicBuffer");
  // Filling is switched on before the handler runs and off after it, noted as -1 and then -2.
  EXPECT_EQ(FakeSources::music_notes, (std::vector<int>{-1, -2}));
  FakeSources::missing = 0;
  // The sound library's call when it needs the data now.
  handler_calls = 0;
  // With false the handler runs inside this call instead of through the queue: one more call is
  // counted and nothing is left waiting.
  EXPECT_EQ(evt_post_fill_music_buffer(cc.state(), false, qvObjectRef{7, nullptr}, 100, 1), 0);
  EXPECT_EQ(handler_calls, 1);
  EXPECT_EQ(evt_count_queued(), 0);
}

TEST_F(qvEventSourcesTest, TheEndOfAFreedMusicIsNotReportedToTheSoundLibrary) {
  install({{"onmusicend", count_call}});
  os_post_event(OS_EVENT_MUSIC_END, qvOsObjectRef{5, nullptr}, 0, 1, 0, 0);
  os_post_event(OS_EVENT_MUSIC_END, qvOsObjectRef{6, nullptr}, 0, 1, 0, 0);
  ASSERT_EQ(evt_pump(cc.state(), 0), 0);
  // Has to come after the pump and before the handlers run: the end of music 5 is already queued,
  // and the mark keeps that event from being reported, while 6 still is.
  evt_mark_music_end(qvObjectRef{5, nullptr});
  ASSERT_EQ(cc.call("CheckEvents").code, 0);
  EXPECT_EQ(FakeSources::music_notes, std::vector<int>{6});
}

TEST_F(qvEventSourcesTest, NetworkIsPolledOnlyForInstalledHandlers) {
  FakeSources::wanted_seen = 0;
  ASSERT_EQ(evt_pump(cc.state(), 0), 0);
  EXPECT_EQ(FakeSources::wanted_seen, 0u);
  install({{"onconnect", count_call}, {"onreceivedata", count_call}});
  const qvCallTable accepted = check_event();
  // The mask has one bit per network event number: 14 for OnConnect and 16 for OnReceiveData, the
  // same numbers that the fake passes to the sink.
  EXPECT_EQ(FakeSources::wanted_seen, (1u << 14) | (1u << 16));
  EXPECT_EQ(accepted["action"].str(), "OnConnect");
  EXPECT_EQ(accepted["serverid"].num(), 1);
  EXPECT_EQ(accepted["clientid"].num(), 2);
  const qvCallTable data = check_event();
  EXPECT_EQ(data["action"].str(), "OnReceiveData");
  EXPECT_EQ(data["id"].num(), 3);
  // The fake offers both events again at each poll, so more may be queued than the two that were
  // read.
  evt_purge_queue(cc.state(), EVT_PURGE_ALL, nullptr);
}

}  // namespace
