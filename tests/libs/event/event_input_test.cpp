// Input state commands: key names and the qualifier rule, the waits that
// need a release first, joysticks fed through FIFOs, the event time limit.
#include "event_fixture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "display/window/display_open.h"
#include "libs/event/event_input.h"
#include "platform/os/joystick.h"
#include "platform/os/os_wakeup.h"
#include "platform/x11/x11_pump.h"
#include "support/temp_dir.h"

namespace {

// Each case writes the display's input state straight into d->x11 or the qualifier word, calls a
// script command through cc and checks its result or error code. Plain and raw states of a key sit
// in one array, the raw half starting at X11_RAW_KEY_BASE, so the same code can be held in one
// half and released in the other.
class qvEventInputTest : public qvEventTest {
 protected:
  void SetUp() override {
    qv_keep_wakeup_pipe();
    qvEventTest::SetUp();
  }
  void TearDown() override {
    qvEventTest::TearDown();
    // A case may have installed fake_clock. Taking it out here keeps the hand-driven time from the
    // next case, even when an assertion ended this one early.
    rt_set_input_queue_clock(nullptr);
  }
  void set_key(int code, bool raw, bool held) { d->x11.key_state[(raw ? X11_RAW_KEY_BASE : 0) + code] = held ? 1 : 0; }
  // Gives -1 when the call did not return exactly one value, so a refused name also fails the
  // comparison with 0 or 1.
  double is_key_down(const char *name, bool raw = false) {
    qvCallResult r = raw ? cc.call("IsKeyDown", name, true) : cc.call("IsKeyDown", name);
    EXPECT_EQ(r.code, 0) << name;
    return r.size() == 1 ? r[0].num() : -1;
  }
};

TEST_F(qvEventInputTest, KeyNamesAreCaseExactForCharactersAndCaseFreeForNames) {
  set_key('a', false, true);
  EXPECT_EQ(is_key_down("a"), 1);
  EXPECT_EQ(is_key_down("A"), 0);
  // 261 is F1. Its name matches in either case, whereas 'a' above is a character code and says
  // nothing about 'A'.
  set_key(261, false, true);
  EXPECT_EQ(is_key_down("F1"), 1);
  EXPECT_EQ(is_key_down("f1"), 1);
  EXPECT_EQ(is_key_down("any"), 1);
  // Both held keys were set in the plain half, so asking the raw half for any key still gives 0.
  EXPECT_EQ(is_key_down("ANY", true), 0);
  for (const char *bad : {"ab", " ", "", "\xe9"}) {
    EXPECT_EQ(cc.call("IsKeyDown", bad).code, ERR_WRONGUSAGE) << bad;
  }
  EXPECT_EQ(evt_key_code("rcontrol", 8), 313);
  EXPECT_EQ(evt_key_code("~", 1), '~');
}

TEST_F(qvEventInputTest, ModifiersFollowTheQualifierWordUnlessRaw) {
  // The raw half says held while the qualifier word has no shift bit: the plain question follows
  // the word and gives 0, the raw one follows the array and gives 1. Further down both sources are
  // swapped, and the answers swap with them.
  set_key(306, true, true);
  d->qualifiers = X11_QUALIFIER_ALWAYS;
  EXPECT_EQ(is_key_down("LSHIFT"), 0);
  EXPECT_EQ(is_key_down("LSHIFT", true), 1);
  d->qualifiers = X11_QUALIFIER_ALWAYS | X11_QUALIFIER_LSHIFT;
  set_key(306, true, false);
  EXPECT_EQ(is_key_down("lshift"), 1);
  EXPECT_EQ(is_key_down("LSHIFT", true), 0);
  EXPECT_EQ(is_key_down("RSHIFT"), 0);
}

TEST_F(qvEventInputTest, ResetKeyStatesReleasesKeysAndButtons) {
  set_key('x', false, true);
  d->x11.left_button = 1;
  ASSERT_EQ(cc.call("IsLeftMouse")[0].num(), 1);
  ASSERT_EQ(cc.call("ResetKeyStates").code, 0);
  EXPECT_EQ(is_key_down("x"), 0);
  EXPECT_EQ(cc.call("IsLeftMouse")[0].num(), 0);
}

// Requesters and Run with "resetkeys" reach the reset through the
// runtime's display-input hook, which the display library installs.
TEST_F(qvEventInputTest, TheRuntimesInputResetReleasesTheCurrentDisplaysKeysAndButtons) {
  set_key('x', false, true);
  d->x11.left_button = 1;
  rt_display_input_hooks()->reset_input_state();
  EXPECT_EQ(is_key_down("x"), 0);
  EXPECT_EQ(cc.call("IsLeftMouse")[0].num(), 0);
}

TEST_F(qvEventInputTest, WaitKeyDownStartedWhileHeldNeedsReleasePressAndRelease) {
  set_key(276, false, true);
  std::atomic<int> step{0};
  std::atomic<bool> returned{false};
  // Plays release, press, release: i = 1 and i = 3 write 0, i = 2 writes 1. The key is held when
  // the wait starts, so the first release cannot end it, and it should return on the third change.
  std::thread input([&] {
    for (int i = 1; i <= 3; ++i) {
      // Each change waits until the wait has read the wake-up of the last
      // one, so that none is missed on a loaded machine.
      for (int t = 0; t < 2000 && os_wakeup_pending(); ++t) usleep(1000);
      // An emptied pipe does not yet mean that the key state was looked at; the pause leaves time
      // for that before the next change overwrites it.
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      // Stored before the key changes, so a wait ended by change i finds at least i in step.
      step = i;
      set_key(276, false, i == 2);
      os_wake_event_loop();
    }
    // A wait that missed its end is stopped, late, instead of hanging.
    for (int t = 0; t < 2000 && !returned.load(); ++t) usleep(1000);
    if (!returned.load()) {
      vm_words.abort.store(1);
      os_wake_event_loop();
    }
  });
  const qvCallResult r = cc.call("WaitKeyDown", "SPACE");
  returned = true;
  // Read before the join, because the input thread runs on to 3 whatever the wait did.
  const int seen = step.load();
  input.join();
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(seen, 3);
}

TEST_F(qvEventInputTest, WaitsSwitchedOffByAPluginRefuse) {
  // The switch is global, so it is set back below for the cases that follow.
  evt_globals().waits_disabled = 1;
  for (const char *command : {"WaitLeftMouse", "WhileMouseDown", "WhileKeyDown", "WhileMouseOn"}) {
    EXPECT_EQ(cc.call(command).code, ERR_FORBIDMODAL) << command;
  }
  EXPECT_EQ(cc.call("WaitKeyDown", "a").code, ERR_FORBIDMODAL);
  evt_globals().waits_disabled = 0;
  EXPECT_EQ(cc.call("ShowKeyboard").code, ERR_UNSUPPORTEDFEAT);
}

TEST_F(qvEventInputTest, JoyFireChecksItsButtonNumberAndReportsBits) {
  qvTempDir tmp;
  const std::string dev = tmp.path + "/js0";
  ASSERT_EQ(mkfifo(dev.c_str(), 0600), 0);
  os_close_joysticks();
  int count = 0;
  ASSERT_EQ(joystick_scan((tmp.path + "/js%d").c_str(), (tmp.path + "/none%d").c_str(), &count), 0);
  ASSERT_EQ(count, 1);
  // A non-blocking open of a FIFO for writing fails while nobody has it open for reading, so the
  // scan must have opened the device first.
  const int fd = open(dev.c_str(), O_WRONLY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  // Presses buttons 0 and 2 and moves axis 0 to 20000. The button mask is then 1 + 4 = 5.
  const qvJoystickEvent events[] = {{0, 1, 0x01, 0}, {0, 1, 0x01, 2}, {0, 20000, 0x02, 0}};
  ASSERT_EQ(write(fd, events, sizeof events), static_cast<ssize_t>(sizeof events));
  EXPECT_EQ(cc.call("CountJoysticks")[0].num(), 1);
  // Button number 0 asks for the whole mask, and leaving it out means button 1. Numbers 1 to 32
  // pick one bit, n - 1: 3 reads bit 2 and gives 1, 2 reads bit 1 and gives 0.
  EXPECT_EQ(cc.call("JoyFire", 0, 0)[0].num(), 5);
  EXPECT_EQ(cc.call("JoyFire", 0)[0].num(), 1);
  EXPECT_EQ(cc.call("JoyFire", 0, 2)[0].num(), 0);
  EXPECT_EQ(cc.call("JoyFire", 0, 3)[0].num(), 1);
  EXPECT_EQ(cc.call("JoyFire", 0, 32)[0].num(), 0);
  EXPECT_EQ(cc.call("JoyFire", 0, 33).code, ERR_WRONGUSAGE);
  EXPECT_EQ(cc.call("JoyFire", 0, -1).code, ERR_WRONGUSAGE);
  EXPECT_EQ(cc.call("JoyDir", 0)[0].num(), JOY_RIGHT);
  EXPECT_EQ(cc.call("JoyDir", 1).code, ERR_NOJOYATPORT);
  close(fd);
  os_close_joysticks();
}

qvTimeVal fake_now{100, 0};
void fake_clock(qvTimeVal *out) { *out = fake_now; }

TEST_F(qvEventInputTest, TheEventTimeLimitDropsOldInputUnlessMinusOne) {
  rt_set_input_queue_clock(fake_clock);
  install({{"onkeydown", count_call}});
  post(3, 1, 0, 'a');
  // The input was stamped at second 100 and is now 61 seconds old, past the 60000 ms limit that
  // the last line of this test puts back.
  fake_now.seconds += 61;
  ASSERT_EQ(evt_pump(cc.state(), 0), 0);
  EXPECT_EQ(evt_count_queued(), 0);
  ASSERT_EQ(cc.call("SetEventTimeout", -1).code, 0);
  post(3, 1, 0, 'a');
  fake_now.seconds += 3600;
  ASSERT_EQ(evt_pump(cc.state(), 0), 0);
  EXPECT_EQ(evt_count_queued(), 1);
  // The limit outlives the case, so -1 must not stay behind.
  rt_set_event_time_limit(60000);
}

}  // namespace
