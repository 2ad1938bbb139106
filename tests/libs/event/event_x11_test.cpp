// Input of a real window reaching script handlers; the line hook, the
// socket watcher that opens its gate, and the waits ending on a close
// request. The fixture's open_window_of_display opens display 1's window.
#include "display/window/display_backfill.h"
#include "event_x11_fixture.h"

#include "display/events/event_user.h"
#include "libs/event/event_input.h"

namespace {

using Seen = std::tuple<std::string, std::string, int, int, int>;  // action, key, x, y, id

TEST_F(qvEventX11Test, KeyMotionAndClickInTheWindowReachTheirHandlers) {
  lock_server_input();
  ASSERT_EQ(cc.call("InstallEventHandler", qvCallTable{{"onkeydown", count_x11_call},
                                                       {"onmousemove", count_x11_call},
                                                       {"onmousedown", count_x11_call}})
                .code,
            0);
  ASSERT_EQ(open_window_of_display(d, 1), 0);
  int root_x = 0, root_y = 0;
  Window child;
  XTranslateCoordinates(inspector_, window(), DefaultRootWindow(inspector_), 15, 15, &root_x, &root_y, &child);
  // Windows of tests running beside this one may be mapped over it: it is
  // raised before every try. Without a window manager the focus may follow
  // the pointer, so the key is pressed once the pointer is inside.
  auto click = [&] {
    XRaiseWindow(inspector_, window());
    XTestFakeMotionEvent(inspector_, -1, root_x, root_y, CurrentTime);
    XSync(inspector_, False);
    tap_key(XK_a);
    XTestFakeButtonEvent(inspector_, 1, True, CurrentTime);
    XTestFakeButtonEvent(inspector_, 1, False, CurrentTime);
    XSync(inspector_, False);
  };
  click();

  const std::set<Seen> want = {
      {"OnKeyDown", "a", 0, 0, 1}, {"OnMouseMove", "", 15, 15, 1}, {"OnMouseDown", "", 0, 0, 1}};
  std::set<Seen> seen;
  int clicks = 1;
  qvTimeVal start;
  os_get_monotonic_time(&start);
  while (ms_since(start) < 2000 && !std::includes(seen.begin(), seen.end(), want.begin(), want.end())) {
    ASSERT_EQ(line_hook_pass(), 0);
    qvCallResult r = cc.call("CheckEvent");
    ASSERT_EQ(r.code, 0);
    const qvCallTable &t = r[0].tab();
    const std::string action = t["action"].str();
    if (action.empty()) {
      if (ms_since(start) > 500 * clicks && clicks < 3) {
        ++clicks;
        click();
      }
      usleep(1000);
      continue;
    }
    auto number = [&](const char *key) { return t[key].is_nil() ? 0 : static_cast<int>(t[key].num()); };
    seen.insert({action, t["key"].is_nil() ? "" : t["key"].str(), number("x"), number("y"), number("id")});
  }
  for (const Seen &s : seen) {
    EXPECT_TRUE(std::get<0>(s) == "OnMouseMove" || want.count(s) == 1) << std::get<0>(s);
  }
  EXPECT_TRUE(std::includes(seen.begin(), seen.end(), want.begin(), want.end())) << [&] {
    std::string text;
    for (const Seen &s : seen)
      text += "{" + std::get<0>(s) + ", \"" + std::get<1>(s) + "\", " + std::to_string(std::get<2>(s)) + ", " +
              std::to_string(std::get<3>(s)) + ", " + std::to_string(std::get<4>(s)) + "} ";
    return text;
  }();
}

// An endless loop without commands, under the runtime's gated line hook:
// only the socket watcher can open the gate when X input arrives.
class qvEventLoopTest : public qvEventX11Test {
 protected:
  // Runs "loop: JMP loop" while `send` runs on a thread 100 ms later;
  // returns the loop's result and the milliseconds from the start of the
  // send to its end.
  template <class Send>
  std::pair<int32_t, double> run_loop_until(Send send) {
    const std::vector<uint8_t> chunk = qvasm_bytes("loop: JMP loop\nRETURN r0 1\n");
    qvVmState *L = cc.state();
    rt_install_line_hook(L);
    std::atomic<bool> ended_loop{false};
    qvTimeVal sent_at{};
    std::thread sender([&] {
      usleep(100000);
      os_get_monotonic_time(&sent_at);
      send();
      // A loop that the input does not end is stopped (late) after 2 s.
      for (int i = 0; i < 2000 && !ended_loop.load(); ++i) usleep(1000);
      if (!ended_loop.load()) vm_words.abort.store(1);
    });
    EXPECT_EQ(vm_load_buffer(L, chunk.data(), chunk.size(), "loop"), 0);
    const int32_t rc = vm_protected_call(L, 0, 0, 0);
    ended_loop.store(true);
    qvTimeVal ended;
    os_get_monotonic_time(&ended);
    sender.join();
    vm_set_hook(L, nullptr, 0, 0);
    os_sub_time(&ended, &sent_at);
    return {rc, ended.seconds * 1000.0 + ended.microseconds / 1000.0};
  }
};

using qvEventLoopTimed = qvEventLoopTest;

TEST_F(qvEventLoopTimed, ACloseRequestEndsALoopWithoutCommandsWithin100Ms) {
  ASSERT_EQ(open_window_of_display(d, 0), 0);
  ASSERT_TRUE(x11_socket_watch_running());
  const auto [rc, ms] = run_loop_until([this] { send_close_request(); });
  EXPECT_EQ(rc, ERR_USERABORT);
  EXPECT_LT(ms, 100);
}

TEST_F(qvEventLoopTimed, CtrlCInTheActiveWindowEndsALoopWithoutCommandsWithin100Ms) {
  lock_server_input();
  ASSERT_EQ(open_window_of_display(d, 1), 0);
  Display *keys = XOpenDisplay(server_.c_str());
  ASSERT_NE(keys, nullptr);
  const auto [rc, ms] = run_loop_until([keys] { send_ctrl_c(keys); });
  XCloseDisplay(keys);
  EXPECT_EQ(rc, ERR_USERABORT);
  EXPECT_LT(ms, 100);
}

// A callback posted from another thread ends the loop itself.
std::atomic<int> posted_callback_ran{0};
int32_t end_loop_from_callback(void *) {
  posted_callback_ran = 1;
  vm_words.abort.store(1);
  return 0;
}

TEST_F(qvEventLoopTimed, ACallbackPostedFromAnotherThreadRunsInALoopWithoutCommandsWithin100Ms) {
  ASSERT_EQ(open_window_of_display(d, 0), 0);
  posted_callback_ran = 0;
  const auto [rc, ms] = run_loop_until([] {
    const qvPostRecord record{{reinterpret_cast<intptr_t>(end_loop_from_callback), 0, 0, 0, 0}};
    evt_host_post_any(1, &record);
  });
  EXPECT_EQ(rc, ERR_USERABORT);
  EXPECT_EQ(posted_callback_ran.load(), 1);
  // Well under 10 ms on an idle machine; the bound leaves room for a loaded
  // one, as the other loop cases do.
  EXPECT_LT(ms, 100);
}

// The script's poll of a key: the loop ends once "a" reads as held.
std::atomic<int> key_seen{0};
qvTimeVal key_seen_at{};  // main thread
int32_t key_seen_command(qvVmState *) {
  if (!evt_key_held(disp_globals().current, 'a', false, true)) return 0;
  if (key_seen.exchange(1) == 0) os_get_monotonic_time(&key_seen_at);
  vm_words.abort.store(1);
  return 0;
}

// Runs a loop polling "a" while a thread presses it 100 ms later; the
// milliseconds from the key's sending to the script's first poll that reads
// it held (the loop's unwinding after that is not the input's delay), or a
// negative number when the loop never saw it.
double key_a_delay_ms(qvCommandCall &cc, const char *server) {
  key_seen = 0;
  qvVmState *L = cc.state();
  vm_push_string(L, "keyseen");
  vm_push_c_function(L, key_seen_command);
  vm_set_table(L, VM_GLOBALS_INDEX);
  const std::vector<uint8_t> chunk =
      qvasm_bytes("loop: GETGLOBAL r0 k\"keyseen\"\nCALL r0 1 1\nJMP loop\nRETURN r0 1\n");
  rt_install_line_hook(L);
  qvTimeVal sent_at{};
  std::atomic<bool> ended{false};
  std::thread sender([&] {
    usleep(100000);
    Display *other = XOpenDisplay(server);
    const KeyCode a = XKeysymToKeycode(other, XK_a);
    os_get_monotonic_time(&sent_at);
    XTestFakeKeyEvent(other, a, True, CurrentTime);
    XSync(other, False);
    for (int i = 0; i < 2000 && !ended.load(); ++i) usleep(1000);
    if (!ended.load()) vm_words.abort.store(1);
    XTestFakeKeyEvent(other, a, False, CurrentTime);
    XSync(other, False);
    XCloseDisplay(other);
  });
  EXPECT_EQ(vm_load_buffer(L, chunk.data(), chunk.size(), "keys"), 0);
  vm_protected_call(L, 0, 0, 0);
  ended.store(true);
  sender.join();
  vm_set_hook(L, nullptr, 0, 0);
  if (key_seen.load() != 1) return -1;
  qvTimeVal delay = key_seen_at;
  os_sub_time(&delay, &sent_at);
  return delay.seconds * 1000.0 + delay.microseconds / 1000.0;
}

TEST_F(qvEventLoopTimed, AKeyPressedDuringALoopPollingIsKeyDownIsSeenWithin100Ms) {
  lock_server_input();
  ASSERT_EQ(open_window_of_display(d, 1), 0);
  const double ms = key_a_delay_ms(cc, server_.c_str());
  ASSERT_GE(ms, 0);
  EXPECT_LT(ms, 100);
}

// The first key of a window whose script never waits: the input method
// (reading the locale's compose table) must not open in the pass that reads
// it. The window is past the time at which the pump finishes it, so the
// pass that reads the key finishes it too.
TEST_F(qvEventLoopTimed, TheFirstKeyOfALongOpenWindowReachesALoopWithin100Ms) {
  lock_server_input();
  ASSERT_EQ(open_window_of_display(d, 1), 0);
  usleep(80000);
  const double ms = key_a_delay_ms(cc, server_.c_str());
  ASSERT_GE(ms, 0);
  EXPECT_FALSE(d->x11.window->connection->input_method_tried);
  EXPECT_LT(ms, 100);
}

using qvEventX11TestTimed = qvEventX11Test;

TEST_F(qvEventX11TestTimed, WaitEndsOnACloseRequestWithin100Ms) {
  ASSERT_EQ(open_window_of_display(d, 0), 0);
  qvTimeVal sent_at{};
  std::thread sender([&] {
    usleep(100000);
    os_get_monotonic_time(&sent_at);
    send_close_request();
  });
  const int32_t rc = cc.call("Wait", 5000).code;
  qvTimeVal ended;
  os_get_monotonic_time(&ended);
  sender.join();
  EXPECT_EQ(rc, ERR_USERABORT);
  os_sub_time(&ended, &sent_at);
  EXPECT_LT(ended.seconds * 1000.0 + ended.microseconds / 1000.0, 100);
}

TEST_F(qvEventX11Test, AHandledCloseRequestBecomesACloseWindowEventInsteadOfAnEnd) {
  ASSERT_EQ(cc.call("InstallEventHandler", qvCallTable{{"closewindow", count_x11_call}}).code, 0);
  ASSERT_EQ(open_window_of_display(d, 0), 0);
  send_close_request();
  std::string action;
  qvTimeVal start;
  os_get_monotonic_time(&start);
  while (action.empty() && ms_since(start) < 2000) {
    ASSERT_EQ(line_hook_pass(), 0);
    action = cc.call("CheckEvent")[0].tab()["action"].str();
    if (action.empty()) usleep(1000);
  }
  EXPECT_EQ(action, "CloseWindow");
  EXPECT_EQ(vm_words.abort.load(), 0);
}

TEST_F(qvEventX11Test, AfterDisableLineHookTheHookReportsNothing) {
  ASSERT_EQ(open_window_of_display(d, 0), 0);
  ASSERT_EQ(cc.call("DisableLineHook").code, 0);
  send_close_request();
  for (int i = 0; i < 50; ++i) {
    int32_t error = -1;
    evt_line_hook(cc.state(), nullptr, &error);
    EXPECT_EQ(error, 0);
    usleep(1000);
  }
  EXPECT_EQ(vm_words.abort.load(), 0);
  ASSERT_EQ(cc.call("EnableLineHook").code, 0);
  qvTimeVal start;
  os_get_monotonic_time(&start);
  while (vm_words.abort.load() == 0 && ms_since(start) < 2000) {
    int32_t error = 0;
    evt_line_hook(cc.state(), nullptr, &error);
    usleep(1000);
  }
  EXPECT_EQ(vm_words.abort.load(), 1);
}

}  // namespace

namespace {

// Events an Xlib call reads into Xlib's queue leave the socket quiet; the
// queue itself opens the gate.
TEST_F(qvEventX11Test, EventsARoundTripReadIntoXlibsQueueOpenTheGate) {
  ASSERT_EQ(open_window_of_display(d, 0), 0);
  x11_stop_socket_watch();  // so that only the queue can open it
  Display *display = d->x11.window->display;
  os_line_gate().store(0);
  send_close_request();
  XSync(display, False);
  EXPECT_GT(QLength(display), 0);
  EXPECT_EQ(os_line_gate().load(), 1);
}

}  // namespace

namespace {

// Alt+Return in a windowed display goes to a real full screen with a black
// backfill display covering the screen, and back.
TEST_F(qvEventX11Test, AltReturnTogglesARealFullScreenWithABackfill) {
  lock_server_input();
  ASSERT_EQ(open_window_of_display(d, 1), 0);
  const int screen_w = DisplayWidth(inspector_, DefaultScreen(inspector_));
  const int screen_h = DisplayHeight(inspector_, DefaultScreen(inspector_));
  const int32_t x = d->x11.x, y = d->x11.y;
  const auto alt_return = [this] {
    fake_key(XK_Alt_L, true);
    tap_key(XK_Return);
    fake_key(XK_Alt_L, false);
  };
  const auto pump_until = [this](auto done) {
    for (int i = 0; i < 300 && !done(); ++i) {
      int code = 0;
      x11_handle_events(cc.state(), &code);
      usleep(5000);
    }
    return done();
  };
  alt_return();
  ASSERT_TRUE(pump_until([this] { return d->x11.fullscreen != 0; }));
  EXPECT_NE(d->x11.flags & X11_DISP_BORDERLESS, 0u);
  qvDisplay *behind = disp_backfill_of(d);
  ASSERT_NE(behind, nullptr);
  EXPECT_EQ(behind->state, DISPSTATE_OPEN);
  const Window back = behind->x11.window->window;
  XWindowAttributes a{};
  XGetWindowAttributes(inspector_, back, &a);
  EXPECT_EQ(a.width, screen_w);
  EXPECT_EQ(a.height, screen_h);
  drain(50);

  ASSERT_EQ(cc.call("ActivateDisplay", 1).code, 0);
  drain(50);
  alt_return();
  ASSERT_TRUE(pump_until([this] { return d->x11.fullscreen == 0; }));
  EXPECT_EQ(disp_backfill_of(d), nullptr);
  EXPECT_EQ(d->x11.flags & X11_DISP_BORDERLESS, 0u);
  EXPECT_EQ(d->x11.x, x);
  EXPECT_EQ(d->x11.y, y);
}

}  // namespace
