// The event pump: keys, buttons, window events, quit conditions, the waits
// on the wake-up pipe and the X connections, and the pass budget.
#include "support/x11_fixture.h"

#include "platform/os/os_worker_queue.h"

#include <X11/keysym.h>
#include <poll.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <thread>

namespace {

using X11Pump = X11Test;

// Root window coordinates. Faked pointer motion is given in these too, so the point 10,20 of a
// window placed here is 910,720 for the server.
constexpr int kInputX = 900;
constexpr int kInputY = 700;

bool contains(const std::vector<Posted> &events, const Posted &wanted) {
  return std::find(events.begin(), events.end(), wanted) != events.end();
}

// Only the key records (raw, key, text), in order.
std::vector<Posted> key_records(const std::vector<Posted> &events) {
  std::vector<Posted> keys;
  for (const Posted &event : events) {
    if (event.type == X11_EVENT_KEY || event.type == X11_EVENT_RAW_KEY || event.type == X11_EVENT_VANILLA_KEY) {
      keys.push_back(event);
    }
  }
  return keys;
}

// Gives each test one open display that has the keyboard focus. Keys faked through XTest travel
// through the server like real ones and go to whichever window has the focus, so a test must not
// type before the pump has seen the focus arrive.
class X11Input : public qvInputLocked<X11Test> {
 protected:
  void SetUp() override {
    qvInputLocked::SetUp();
    // A skip or a fatal failure in the base SetUp returns to this method and does not end it;
    // without this check a window would be opened all the same.
    if (IsSkipped() || HasFatalFailure()) return;
    // Away from where the other tests put their windows: a click goes to
    // whatever window is on top at the pointer.
    display_ = add_display(kInputX, kInputY, 160, 120);
    ASSERT_EQ(open_window(display_, 1), 0);
    XSync(inspector_, False);
    // Focus and map events of the opening are not what the tests look at.
    pump_until([this](const std::vector<Posted> &) { return display_->fields.has_focus != 0; }, 2000);
    take_events();
  }

  // Pumps until `count` key records came.
  std::vector<Posted> keys_after(int count) {
    // The list is rebuilt from the events at each look and not appended to, so no record counts
    // twice. If too few records come, the caller gets what there is and its comparison shows the
    // difference.
    std::vector<Posted> keys;
    pump_until([&](const std::vector<Posted> &got) {
      keys = key_records(got);
      return static_cast<int>(keys.size()) >= count;
    });
    return keys;
  }

  TestDisplay *display_ = nullptr;
};

TEST_F(X11Input, KeyAGivesRawKeyAndText) {
  // In the records 29 is the raw key, 3 the key and 28 the text; the next number is 1 for a press
  // and 0 for a release. A press gives three records and a release two, as text comes with the
  // press alone: five for one tap.
  tap_key(XK_a);
  EXPECT_EQ(keys_after(5),
            (std::vector<Posted>{{29, 1, 0, 65}, {3, 1, 0, 97}, {28, 0, 0, 'a'}, {29, 0, 0, 65}, {3, 0, 0, 97}}));
  // Shift changes the key from 97 to 65 and the text to 'A', but the raw key stays 65. Shift
  // itself gives just a raw record each way, which makes 2 + 5 = 7.
  fake_key(XK_Shift_L, true);
  tap_key(XK_a);
  fake_key(XK_Shift_L, false);
  EXPECT_EQ(keys_after(7), (std::vector<Posted>{{29, 1, 0, 306},
                                                {29, 1, 0, 65},
                                                {3, 1, 0, 65},
                                                {28, 0, 0, 'A'},
                                                {29, 0, 0, 65},
                                                {3, 0, 0, 65},
                                                {29, 0, 0, 306}}));
  EXPECT_EQ(x11_get_qualifiers(as_display(display_)), X11_QUALIFIER_ALWAYS);
}

// A key that has reached the socket is handled by the next pass, also when
// that pass has a drawing to send and the socket was looked at just before
// (the flush that sends the drawing reads it).
TEST_F(X11Input, ThePassAfterAKeyReachedTheSocketHandlesIt) {
  for (bool drawing_waits : {true, false}) {
    SCOPED_TRACE(drawing_waits ? "drawing waits" : "nothing to send");
    qvX11Window *window = display_->fields.window;
    qvX11Connection *connection = window->connection;
    fake_key(XK_a, true);
    // The poll waits until the key event has arrived but reads nothing, so the bytes are still in
    // the socket and the pass below has to fetch them itself.
    pollfd arrived{connection->fd, POLLIN, 0};
    ASSERT_EQ(poll(&arrived, 1, 2000), 1);
    if (drawing_waits) {
      XDrawPoint(window->display, window->window, window->gc, 1, 1);
      os_get_monotonic_time(&connection->last_socket_check);
    } else {
      // A zero time lies so far back that the next look at the socket is due, which is the way in
      // when no drawing brings about a flush.
      connection->last_socket_check = qvTimeVal{0, 0};
    }
    int code = 0;
    // A single direct pass and not pump_until, which would go on pumping and so hide an event that
    // was handled one pass late.
    x11_handle_events(nullptr, &code);
    EXPECT_TRUE(contains(take_events(), Posted{X11_EVENT_RAW_KEY, 1, 0, 65}));
    fake_key(XK_a, false);
    keys_after(3);  // the press's text and the release
  }
}

// Keys that type ASCII take their text without the input method, which
// stays closed however long the window is open; the first key that could begin a composition opens it (its text
// in the next pass), and the composition works from that key on. The dead
// key is put on a key the server leaves unmapped.
TEST_F(X11Input, AsciiKeysLeaveTheInputMethodClosedUntilADeadKeyOpensIt) {
  if (MB_CUR_MAX < 2) GTEST_SKIP() << "the locale has no text for a composed letter";
  qvX11Window *window = display_->fields.window;
  pump_for(80);  // past the time at which the pump finishes a window
  tap_key(XK_a);
  fake_key(XK_Shift_L, true);
  tap_key(XK_1);
  fake_key(XK_Shift_L, false);
  fake_key(XK_Control_L, true);
  tap_key(XK_b);
  fake_key(XK_Control_L, false);
  std::vector<Posted> texts;
  // Waits for the raw releases of Shift (306) and B (66) as well as for two texts. Once B is up,
  // its press has been dealt with, so a text typed by Ctrl+B would be in the list by then.
  pump_until([&](const std::vector<Posted> &got) {
    texts.clear();
    for (const Posted &event : got) {
      if (event.type == X11_EVENT_VANILLA_KEY) texts.push_back(event);
    }
    return texts.size() >= 2 && std::count(got.begin(), got.end(), Posted{29, 0, 0, 306}) == 1 &&
           std::count(got.begin(), got.end(), Posted{29, 0, 0, 66}) == 1;
  });
  EXPECT_EQ(texts, (std::vector<Posted>{{28, 0, 0, 'a'}, {28, 0, 0, '!'}}));  // Ctrl+B types nothing
  EXPECT_FALSE(window->connection->input_method_tried);
  EXPECT_EQ(window->input_context, nullptr);

  int low = 0, high = 0, per_code = 0;
  XDisplayKeycodes(inspector_, &low, &high);
  KeySym *map = XGetKeyboardMapping(inspector_, static_cast<KeyCode>(low), high - low + 1, &per_code);
  // 0 can stand for "none found", since X keycodes start at 8.
  int spare = 0;
  for (int code = high; code >= low && spare == 0; --code) {
    bool unmapped = true;
    // The map holds per_code keysyms for each keycode, starting at low. With low 8 and per_code 7,
    // keycode 10 has entries 14 to 20; the key is spare if all of them are NoSymbol.
    for (int j = 0; j < per_code; ++j) unmapped = unmapped && map[(code - low) * per_code + j] == NoSymbol;
    if (unmapped) spare = code;
  }
  XFree(map);
  ASSERT_NE(spare, 0) << "no unmapped key for the dead key";
  KeySym dead = XK_dead_acute;
  // The keyboard mapping belongs to the whole server and outlasts this test, so the key is emptied
  // again below, before the results are checked.
  XChangeKeyboardMapping(inspector_, spare, 1, &dead, 1);
  XSync(inspector_, False);
  // The pump has to take in the mapping notice before the key is pressed, or the keycode would
  // still be looked up in the old mapping, where it has no symbol.
  pump_for(60);  // the mapping notice
  XTestFakeKeyEvent(inspector_, static_cast<unsigned>(spare), True, CurrentTime);
  XTestFakeKeyEvent(inspector_, static_cast<unsigned>(spare), False, CurrentTime);
  XSync(inspector_, False);
  // The dead key gives no text of its own: acute and e together make 0xE9, and the a after it
  // shows that plain letters still come through the open input method. Hence two texts from three
  // keys.
  tap_key(XK_e);
  tap_key(XK_a);
  pump_until([&](const std::vector<Posted> &got) {
    texts.clear();
    for (const Posted &event : got) {
      if (event.type == X11_EVENT_VANILLA_KEY) texts.push_back(event);
    }
    return texts.size() >= 2;
  });
  KeySym none = NoSymbol;
  XChangeKeyboardMapping(inspector_, spare, 1, &none, 1);
  XSync(inspector_, False);
  EXPECT_TRUE(window->connection->input_method_tried);
  EXPECT_NE(window->input_context, nullptr);
  EXPECT_EQ(texts, (std::vector<Posted>{{28, 0, 0, 0xE9}, {28, 0, 0, 'a'}}));
}

TEST_F(X11Input, KeypadOneWithNumLock) {
  tap_key(XK_Num_Lock);
  tap_key(XK_KP_1);
  // The five records are those of the keypad key alone, as Num Lock itself is expected to leave
  // none. They are collected before the lock is tapped off again.
  std::vector<Posted> keys = keys_after(5);
  tap_key(XK_Num_Lock);  // back off for the tests that follow
  XSync(inspector_, False);
  EXPECT_EQ(keys,
            (std::vector<Posted>{{29, 1, 0, 292}, {3, 1, 0, 49}, {28, 0, 0, '1'}, {29, 0, 0, 292}, {3, 0, 0, 49}}));
}

// F1 gives the same code, 261, as raw key and as key, and no text: four records. Space also has a
// code of its own, 276, but does type a character, so it gives five; together nine.
TEST_F(X11Input, SpecialKeysHaveNoText) {
  tap_key(XK_F1);
  tap_key(XK_space);
  EXPECT_EQ(keys_after(9), (std::vector<Posted>{{29, 1, 0, 261},
                                                {3, 1, 0, 261},
                                                {29, 0, 0, 261},
                                                {3, 0, 0, 261},
                                                {29, 1, 0, 276},
                                                {3, 1, 0, 276},
                                                {28, 0, 0, ' '},
                                                {29, 0, 0, 276},
                                                {3, 0, 0, 276}}));
}

TEST_F(X11Input, ClickAt10And20GivesDownAndUpThere) {
  XTestFakeMotionEvent(inspector_, DefaultScreen(inspector_), kInputX + 10, kInputY + 20, CurrentTime);
  XTestFakeButtonEvent(inspector_, 1, True, CurrentTime);
  XTestFakeButtonEvent(inspector_, 1, False, CurrentTime);
  // Button 3 arrives as type 2. Button 4, by X convention a step of the wheel, gives one record of
  // type 11 for its press and none for its release, so five records come from three clicks.
  XTestFakeButtonEvent(inspector_, 3, True, CurrentTime);
  XTestFakeButtonEvent(inspector_, 3, False, CurrentTime);
  XTestFakeButtonEvent(inspector_, 4, True, CurrentTime);
  XTestFakeButtonEvent(inspector_, 4, False, CurrentTime);
  XSync(inspector_, False);
  std::vector<Posted> buttons;
  // Picks out the button types, so that records of other kinds that arrive in between do not upset
  // the comparison.
  pump_until([&](const std::vector<Posted> &got) {
    buttons.clear();
    for (const Posted &event : got) {
      if (event.type == 1 || event.type == 2 || event.type == 11 || event.type == 12) buttons.push_back(event);
    }
    return buttons.size() >= 5;
  });
  EXPECT_EQ(buttons,
            (std::vector<Posted>{{1, 10, 20, 1}, {1, 10, 20, 0}, {2, 10, 20, 1}, {2, 10, 20, 0}, {11, 10, 20, 0}}));
  EXPECT_EQ(display_->fields.left_button, 0);
  EXPECT_EQ(display_->fields.mouse_moved, 1);
}

TEST_F(X11Input, FocusLossClearsTheKeyState) {
  fake_key(XK_a, true);
  fake_key(XK_Control_L, true);
  // The A's raw key, key and text, then the control key's raw key.
  keys_after(4);
  // One table holds both kinds of code: the key at its own number, 97, and the raw key at its
  // number plus X11_RAW_KEY_BASE.
  EXPECT_EQ(display_->fields.key_state[97], 1);
  EXPECT_EQ(display_->fields.key_state[65 + X11_RAW_KEY_BASE], 1);
  EXPECT_NE(x11_get_qualifiers(as_display(display_)) & X11_QUALIFIER_LCONTROL, 0u);

  // The focus goes away while both keys are down. Their releases will not reach this window, so
  // without clearing the state they would count as held for good.
  XSetInputFocus(inspector_, DefaultRootWindow(inspector_), RevertToNone, CurrentTime);
  XSync(inspector_, False);
  std::vector<Posted> got = pump_until([](const std::vector<Posted> &events) {
    return contains(events, Posted{X11_EVENT_INACTIVE_WINDOW, 0, 0, 0});
  });
  // Let go before the checks, as the ASSERT in the loop below can end the test early and the
  // server would then keep the keys pressed for whatever runs next.
  fake_key(XK_Control_L, false);
  fake_key(XK_a, false);
  EXPECT_TRUE(contains(got, Posted{X11_EVENT_INACTIVE_WINDOW, 0, 0, 0}));
  EXPECT_EQ(display_->fields.has_focus, 0);
  for (int i = 0; i < X11_KEY_STATE_SIZE; ++i) ASSERT_EQ(display_->fields.key_state[i], 0) << "byte " << i;
  EXPECT_EQ(x11_get_qualifiers(as_display(display_)), X11_QUALIFIER_ALWAYS);
}

TEST_F(X11Input, CtrlCAndEscapeEndTheRunAsTheSwitchesSay) {
  struct Row {
    int ctrl_c_quit;
    int escape_quit;
    KeySym key;
    bool control;
    int expected;
  };
  const Row rows[] = {
      {0, 0, XK_c, true, 0},        // CtrlCQuit switched off
      {1, 0, XK_Escape, false, 0},  // EscapeQuit off by default
      {1, 1, XK_Escape, false, 1},
      {1, 0, XK_c, true, 1},
  };
  for (const Row &row : rows) {
    // The quit state lasts once it is set, so without this reset a row that ends the run would
    // make the rows after it report a stop too.
    x11_driver.quit = 0;
    x11_set_quit_flag(0, 4, row.ctrl_c_quit);
    x11_set_quit_flag(0, 6, row.escape_quit);
    if (row.control) fake_key(XK_Control_L, true);
    fake_key(row.key, true);
    int stop = 0;
    // The predicate runs a pass of its own because the result of the pump's passes is not visible
    // here. The results are or-ed together: one pass that reports the end is enough.
    pump_until([&](const std::vector<Posted> &got) {
      int code = 0;
      stop |= x11_handle_events(nullptr, &code);
      return contains(got, Posted{X11_EVENT_KEY, 1, 0, row.key == XK_c ? int{'c'} : int{X11_KEY_ESC}});
    });
    int code = 0;
    // One pass more, in case the end is reported after the key record was seen. The keys are
    // released only then, so that they are down throughout the passes that count.
    stop |= x11_handle_events(nullptr, &code);
    fake_key(row.key, false);
    if (row.control) fake_key(XK_Control_L, false);
    pump_for(30);
    EXPECT_EQ(stop, row.expected) << "key " << row.key << " ctrlc " << row.ctrl_c_quit << " esc " << row.escape_quit;
  }
}

struct OpenCalls {
  int count = 0;
  int mode = 0;
  int requested_mode = 0;
};
OpenCalls g_open_calls;

// Notes what the pump asks for and reports success without opening anything, so the window stays
// as it is. The requested mode is read during the call, which shows that it was set before the
// service was called.
int record_open(qvVmState *, qvDisplay *display, int mode) {
  g_open_calls.count++;
  g_open_calls.mode = mode;
  g_open_calls.requested_mode = test_fields(display)->requested_mode;
  return 0;
}

TEST_F(X11Input, AltReturnAsksForFullScreenUnlessNoModeSwitch) {
  g_open_calls = OpenCalls{};
  // A copy of the services in force with one entry changed, so that everything else the pump calls
  // works as before.
  qvX11Services x11 = qv_x11_services_in_force();
  x11.display.open_display = record_open;
  qvX11ServicesScope installed(x11);

  // Alt stays down across both Returns and is released after the second, so the flag set in
  // between is what makes the difference.
  fake_key(XK_Alt_L, true);
  tap_key(XK_Return);
  std::vector<Posted> got = pump_until([](const std::vector<Posted> &events) {
    return contains(events, Posted{X11_EVENT_MODE_SWITCH, 0, 0, 0});
  });
  EXPECT_TRUE(contains(got, Posted{X11_EVENT_KEY, 1, 0, X11_KEY_RETURN}));
  EXPECT_EQ(g_open_calls.count, 1);
  EXPECT_EQ(g_open_calls.mode, 2);
  EXPECT_EQ(g_open_calls.requested_mode, 2);
  EXPECT_EQ(display_->fields.requested_width, 160);

  // With the flag set, the same keys must arrive as a plain Return press. The count still being 1
  // at the end shows that the display was not asked to open again.
  display_->fields.flags |= X11_DISP_NOMODESWITCH;
  tap_key(XK_Return);
  got = pump_until([](const std::vector<Posted> &events) {
    return contains(events, Posted{X11_EVENT_KEY, 0, 0, X11_KEY_RETURN});
  });
  fake_key(XK_Alt_L, false);
  pump_for(30);
  EXPECT_TRUE(contains(got, Posted{X11_EVENT_KEY, 1, 0, X11_KEY_RETURN}));
  EXPECT_FALSE(contains(got, Posted{X11_EVENT_MODE_SWITCH, 0, 0, 0}));
  EXPECT_EQ(g_open_calls.count, 1);
}

// Sends what a window manager sends when the close button is pressed. With an empty event mask the
// server delivers the message to the client that created the window, whatever events that client
// selected. Format 32 means that the data is read from the long array.
void send_delete_window(Display *display, Window window) {
  XEvent message{};
  message.xclient.type = ClientMessage;
  message.xclient.window = window;
  message.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  message.xclient.format = 32;
  message.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  XSendEvent(display, window, False, NoEventMask, &message);
  XSync(display, False);
}

TEST_F(X11Pump, CloseButtonPostsCloseAndEndsTheRunUnlessHandled) {
  XInternAtom(inspector_, "WM_DELETE_WINDOW", False);
  XSync(inspector_, False);
  // The handled round has to come first: the unhandled one ends the run, and that state would then
  // show up as a stop in a round after it.
  for (int handled = 1; handled >= 0; --handled) {
    TestDisplay *display = add_display(0, 0, 50, 50);
    display->fields.close_handled = handled;
    ASSERT_EQ(open_window(display, 0), 0);
    pump_for(30);
    send_delete_window(inspector_, window_of(display));
    int stop = 0;
    std::vector<Posted> got = pump_until([&](const std::vector<Posted> &events) {
      int code = 0;
      stop |= x11_handle_events(nullptr, &code);
      return contains(events, Posted{X11_EVENT_CLOSE_WINDOW, 0, 0, 0});
    });
    EXPECT_TRUE(contains(got, Posted{X11_EVENT_CLOSE_WINDOW, 0, 0, 0})) << "handled " << handled;
    EXPECT_EQ(stop, handled ? 0 : 1);
    x11_close_display(as_display(display));
  }
  // Once the run must stop, every pass says so.
  int code = 0;
  EXPECT_EQ(x11_handle_events(nullptr, &code), 1);
}

// An event that has reached the connection's socket is handled by the very
// next pass: one with a drawing waiting to go out reads it through the
// flush that sends the drawing, even right after an earlier look at the
// socket; one with nothing to send reads it once the socket's look is due.
// The close button's message and an exposure, each way; the drawing goes
// out with the pass.
TEST_F(X11Pump, ThePassAfterAnEventReachedTheSocketHandlesIt) {
  // Static, so that the lambda below can count without capturing anything.
  static int refreshes = 0;
  qvX11Services x11 = qv_x11_services_in_force();
  x11.graphics.refresh_display = [](qvVmState *, qvDisplay *, int) { ++refreshes; };
  qvX11ServicesScope installed(x11);
  XInternAtom(inspector_, "WM_DELETE_WINDOW", False);
  XSync(inspector_, False);
  struct Case {
    bool close;  // else an exposure
    bool drawing_waits;
  };
  for (const Case &c : {Case{true, true}, Case{true, false}, Case{false, true}, Case{false, false}}) {
    SCOPED_TRACE(testing::Message() << (c.close ? "close" : "exposure") << (c.drawing_waits ? ", drawing" : ""));
    TestDisplay *display = add_display(0, 0, 50, 50);
    display->fields.close_handled = 1;
    ASSERT_EQ(open_window(display, 0), 0);
    // The order matters: what opening the window still owes is sent and pumped away first, then
    // the events are dropped and the counter cleared. Otherwise the exposure from the map could
    // count as the one under test.
    x11_finish_windows(true);
    settle();
    take_events();
    refreshes = 0;
    qvX11Window *window = display->fields.window;
    qvX11Connection *connection = window->connection;
    if (c.close) {
      send_delete_window(inspector_, window_of(display));
    } else {
      // Zero width and height mean the whole window, and True asks the server to send an Expose
      // for the cleared area.
      XClearArea(inspector_, window_of(display), 0, 0, 0, 0, True);
      XSync(inspector_, False);
    }
    pollfd arrived{connection->fd, POLLIN, 0};
    ASSERT_EQ(poll(&arrived, 1, 2000), 1);
    if (c.drawing_waits) {
      XDrawPoint(window->display, window->window, window->gc, 1, 1);
      // Looked at just now: only the flush reads the socket.
      os_get_monotonic_time(&connection->last_socket_check);
    } else {
      connection->last_socket_check = qvTimeVal{0, 0};
    }
    int code = 0;
    EXPECT_EQ(x11_handle_events(nullptr, &code), 0);
    std::vector<Posted> got = take_events();
    if (c.close) {
      EXPECT_TRUE(contains(got, Posted{X11_EVENT_CLOSE_WINDOW, 0, 0, 0}));
    } else {
      EXPECT_EQ(refreshes, 1);
    }
    // NextRequest is the serial number that the next request will get. When it equals the number
    // noted at the last flush, nothing has been issued since, so the waiting drawing has gone out.
    EXPECT_EQ(connection->flushed_request, NextRequest(window->display));
    x11_close_display(as_display(display));
  }
}

// A new window's first picture, put over all of it once it is mapped,
// paints what the map exposed: that Expose asks for no refresh. A partial
// picture does not, and neither does a later exposure.
TEST_F(X11Pump, AnExposureBeforeAWholePictureNeedsNoRefresh) {
  static int refreshes = 0;
  refreshes = 0;
  qvX11Services x11 = qv_x11_services_in_force();
  x11.graphics.refresh_display = [](qvVmState *, qvDisplay *, int) { ++refreshes; };
  qvX11ServicesScope installed(x11);
  struct Case {
    int put_width;
    int refreshes_after_map;
  };
  // A put of 64 columns covers the display and leaves no refresh to ask for; 32 columns cover half
  // of it, so the Expose from the map still asks for one.
  for (const Case &c : {Case{64, 0}, Case{32, 1}}) {
    refreshes = 0;
    TestDisplay *display = add_display(30, 30, 64, 48);
    ASSERT_EQ(open_window(display, 0), 0);
    qvX11Buffer *pixels = x11_alloc_buffer(64, 48);
    ASSERT_NE(pixels, nullptr);
    // Drawn before settle lets the pump handle the Expose from the map; after it, the refresh
    // would already have been asked for in both cases.
    x11_blt_bitmap(pixels, 0, 0, as_display(display), 0, 0, c.put_width, 48, 0, 0, nullptr, nullptr, 0);
    settle();
    EXPECT_EQ(refreshes, c.refreshes_after_map) << c.put_width;
    // The picture makes up for the first exposure and no more: this later one adds a refresh in
    // both cases, from 0 to 1 and from 1 to 2.
    XClearArea(inspector_, window_of(display), 0, 0, 0, 0, True);
    settle();
    EXPECT_EQ(refreshes, c.refreshes_after_map + 1) << c.put_width;
    x11_free_buffer(pixels);
    x11_close_display(as_display(display));
  }
}

TEST_F(X11Pump, MapUnmapMoveAndResize) {
  static int resizes = 0;
  static int resized_to[4];
  resizes = 0;
  qvX11Services x11 = qv_x11_services_in_force();
  // Replaces the default resize, which stores the size in the display, so it has to store it
  // itself or the display would keep 80x60.
  x11.display.resize_display = [](qvVmState *, qvDisplay *display, int x, int, int width, int height, int, int, int,
                                  int flags) {
    resizes++;
    resized_to[0] = x;
    resized_to[1] = width;
    resized_to[2] = height;
    resized_to[3] = flags;
    test_fields(display)->width = width;
    test_fields(display)->height = height;
    return 0;
  };
  qvX11ServicesScope installed(x11);
  TestDisplay *display = add_display(10, 10, 80, 60);
  ASSERT_EQ(open_window(display, 0), 0);
  pump_for(40);

  // Unmapped from a second connection, so the pump learns of it through the server's notice and
  // not through a call of its own.
  XUnmapWindow(inspector_, window_of(display));
  XSync(inspector_, False);
  std::vector<Posted> got = pump_until([](const std::vector<Posted> &events) {
    return contains(events, Posted{X11_EVENT_HIDE_WINDOW, 0, 0, 0});
  });
  EXPECT_EQ(display->fields.window_state, X11_WINDOW_HIDDEN);
  XMapWindow(inspector_, window_of(display));
  XSync(inspector_, False);
  got = pump_until([](const std::vector<Posted> &events) {
    return contains(events, Posted{X11_EVENT_SHOW_WINDOW, 0, 0, 0});
  });
  EXPECT_EQ(display->fields.window_state, X11_WINDOW_SHOWN);

  // The move takes its target from the display's fields. They are checked again after the notice
  // has come back, which must not have replaced them with another position.
  display->fields.x = 33;
  display->fields.y = 44;
  x11_move_display(as_display(display));
  got = pump_until([](const std::vector<Posted> &events) {
    return contains(events, Posted{X11_EVENT_MOVE_WINDOW, 0, 0, 0});
  });
  EXPECT_EQ(display->fields.x, 33);
  EXPECT_EQ(display->fields.y, 44);

  XResizeWindow(inspector_, window_of(display), 120, 90);
  XSync(inspector_, False);
  got = pump_until([](const std::vector<Posted> &events) {
    return contains(events, Posted{X11_EVENT_SIZE_WINDOW, 0, 0, 0});
  });
  EXPECT_TRUE(contains(got, Posted{X11_EVENT_SIZE_WINDOW, 0, 0, 0}));
  EXPECT_EQ(resizes, 1);
  EXPECT_EQ(resized_to[0], 100000);
  EXPECT_EQ(resized_to[1], 120);
  EXPECT_EQ(resized_to[2], 90);
  EXPECT_EQ(resized_to[3], 0x40);
}

TEST_F(X11Pump, PointerMessageMarksTheFocusedDisplayMoved) {
  TestDisplay *display = add_display(0, 0, 30, 30);
  ASSERT_EQ(open_window(display, 0), 0);
  pump_for(30);
  // Set by hand, so that the test does not depend on who has the focus on the server.
  display->fields.has_focus = 1;
  display->fields.mouse_moved = 0;
  qvX11Connection *connection = display->fields.window->connection;
  // The message carries the connection's address as a bare number. The pump has to find it among
  // its connections before using it, as 0x1234 below would crash if followed. Handling the real
  // one sets the pending mark back to 0.
  connection->motion_pending.store(1);
  os_post_wakeup_message(OS_WAKE_POINTER_MOVED, reinterpret_cast<uintptr_t>(connection));
  os_post_wakeup_message(OS_WAKE_POINTER_MOVED, 0x1234);  // names no connection: ignored
  int code = 0;
  x11_handle_events(nullptr, &code);
  EXPECT_EQ(display->fields.mouse_moved, 1);
  EXPECT_EQ(connection->motion_pending.load(), 0);
}

bool has_button_event(const std::vector<Posted> &events) {
  for (const Posted &event : events) {
    if (event.type == X11_EVENT_LEFT_BUTTON) return true;
  }
  return false;
}

// Asks the server and not the display's own fields, so the tests see where the window really is.
// The position is relative to the parent window, which matches root coordinates as long as no
// window manager has put a frame around it.
XWindowAttributes attributes_of(Display *display, Window window) {
  XWindowAttributes attributes{};
  XGetWindowAttributes(display, window, &attributes);
  return attributes;
}

TEST_F(X11Pump, BorderlessWindowIsMovedAndSizedByItsRegions) {
  // Faked pointer input acts on the whole server, so this test takes the input lock itself.
  lock_server_input();
  TestDisplay *display = add_display(kInputX, kInputY, 160, 120, X11_DISP_BORDERLESS | X11_DISP_SIZEABLE);
  // After the first number come x, y, width and height: the drag region is the top 20 rows, the
  // size region the 10x10 corner that ends at 160,120.
  display->fields.drag_regions[0] = qvX11Region{0, 0, 0, 160, 20};
  display->fields.drag_region_count = 1;
  display->fields.size_regions[0] = qvX11Region{0, 150, 110, 10, 10};
  display->fields.size_region_count = 1;
  ASSERT_EQ(open_window(display, 1), 0);
  pump_for(40);
  Window window = window_of(display);
  int screen = DefaultScreen(inspector_);

  // Drag by the title region: the window follows, nothing is posted.
  XTestFakeMotionEvent(inspector_, screen, kInputX + 10, kInputY + 10, CurrentTime);
  XTestFakeButtonEvent(inspector_, 1, True, CurrentTime);
  XSync(inspector_, False);
  // The pump must have taken the press as the start of a drag before the pointer moves on, as the
  // window keeps its distance to the point where it was gripped.
  pump_until([&](const std::vector<Posted> &) { return display->fields.window->moving != 0; });
  EXPECT_EQ(display->fields.window->moving, 1);
  // The pointer goes from 10,10 to 40,50 within the old position, so the window has to move by 30
  // and 40.
  XTestFakeMotionEvent(inspector_, screen, kInputX + 40, kInputY + 50, CurrentTime);
  XSync(inspector_, False);
  pump_until([&](const std::vector<Posted> &) { return attributes_of(inspector_, window).x == kInputX + 30; });
  XTestFakeButtonEvent(inspector_, 1, False, CurrentTime);
  XSync(inspector_, False);
  std::vector<Posted> got =
      pump_until([&](const std::vector<Posted> &) { return display->fields.window->moving == 0; });
  XWindowAttributes moved = attributes_of(inspector_, window);
  EXPECT_EQ(moved.x, kInputX + 30);
  EXPECT_EQ(moved.y, kInputY + 40);
  EXPECT_FALSE(has_button_event(got));

  // Size by the bottom-right region: one "SizeWindow" once the button is up.
  int left = moved.x, top = moved.y;
  // 155,115 lies inside the size region. Moving on to 175,125 adds 20 and 10, which takes 160x120
  // to 180x130.
  XTestFakeMotionEvent(inspector_, screen, left + 155, top + 115, CurrentTime);
  XTestFakeButtonEvent(inspector_, 1, True, CurrentTime);
  XSync(inspector_, False);
  pump_until([&](const std::vector<Posted> &) { return display->fields.window->sizing != 0; });
  EXPECT_EQ(display->fields.window->sizing_edge, 3);
  XTestFakeMotionEvent(inspector_, screen, left + 175, top + 125, CurrentTime);
  XSync(inspector_, False);
  pump_until([&](const std::vector<Posted> &) { return attributes_of(inspector_, window).width == 180; });
  XTestFakeButtonEvent(inspector_, 1, False, CurrentTime);
  XSync(inspector_, False);
  got = pump_until([](const std::vector<Posted> &events) {
    return std::count(events.begin(), events.end(), Posted{X11_EVENT_SIZE_WINDOW, 0, 0, 0}) > 0;
  });
  // The window already has its new size while the button is down, yet the program hears of it
  // once, after the release.
  EXPECT_EQ(std::count(got.begin(), got.end(), Posted{X11_EVENT_SIZE_WINDOW, 0, 0, 0}), 1);
  EXPECT_FALSE(has_button_event(got));
  EXPECT_EQ(display->fields.width, 180);  // the default resize stores the size
  EXPECT_EQ(display->fields.height, 130);
}

// ---------------------------------------------------------------- waits

using X11PumpTimed = X11Pump;

TEST_F(X11PumpTimed, AThreadWakesTheWaitWithin50Ms) {
  TestDisplay *display = add_display(0, 0, 30, 30);
  ASSERT_EQ(open_window(display, 0), 0);
  x11_driver.nomousehook = 1;
  // The best of up to three tries counts, so that one delay on a busy machine does not fail the
  // test; the first try under 50 ms ends the loop.
  double best = 1e9;
  for (int attempt = 0; attempt < 3 && best >= 50.0; ++attempt) {
    pump_for(20);
    std::atomic<bool> posted{false};
    qvTimeVal posted_at{};
    // The 40 ms give the main thread time to get into its wait. The time is written before the
    // atomic flag is set and read after the join, so the two threads do not race for it.
    std::thread waker([&] {
      os_sleep_ms(40);
      os_get_monotonic_time(&posted_at);
      posted.store(true);
      os_wake_event_loop();
    });
    qvTimeVal start;
    os_get_monotonic_time(&start);
    // Other messages may end a wait earlier; wait again until the post came.
    do {
      x11_wait_events();
      int code = 0;
      x11_handle_events(nullptr, &code);
    } while (!posted.load() && ms_since(start) < 2000);
    waker.join();
    // Counted from the moment of the post, so the sleep of the waking thread is not part of the
    // result.
    best = std::min(best, ms_since(posted_at));
  }
  EXPECT_LT(best, 50.0);
}

TEST_F(X11PumpTimed, A30MsTimeoutWakesTheWaitOnce) {
  // No connection, no pointer thread: only the timer can end the wait.
  int wakes = 0;
  qvTimerRef ref{5, nullptr};
  ASSERT_EQ(os_set_timer(OS_TIMER_ADD_TIMEOUT, ref, 30), 0);
  qvTimeVal start;
  os_get_monotonic_time(&start);
  bool collected = false;
  while (!collected && ms_since(start) < 2000) {
    x11_wait_events();
    ++wakes;
    int code = 0;
    x11_handle_events(nullptr, &code);
    int kind = OS_TIMER_KIND_NONE;
    qvTimerRef fired{};
    qvTimerNode *node = nullptr;
    // The walk starts with null and hands back the node it got last, until null comes back. The
    // kind is looked at before that test, so the result of the last call counts as well.
    do {
      node = os_collect_timer(node, &kind, &fired);
      if (kind == OS_TIMER_KIND_TIMEOUT && fired.id == 5) collected = true;
    } while (node != nullptr);
  }
  double elapsed = ms_since(start);
  EXPECT_TRUE(collected);
  // One wake means that the wait slept right up to the timer. Returning early and being called
  // again would also reach 30 ms, but with a higher count.
  EXPECT_EQ(wakes, 1);
  // One millisecond below the timeout, to leave room for the rounding of clock and timer.
  EXPECT_GE(elapsed, 29.0);
  EXPECT_LT(elapsed, 500.0);
  // A wake-up left pending would make the next wait return at once with nothing to do.
  EXPECT_FALSE(os_wakeup_pending());
}

// A clock that moves 30 ms on at every reading.
qvTimeVal g_fake_now{100, 0};
// Makes time pass by the number of readings and not by the speed of the machine: from 100 s the
// readings are 100.03, 100.06, 100.09 and so on.
void stepping_clock(qvTimeVal *out) {
  qvTimeVal step{0, 30000};
  os_add_time(&g_fake_now, &step);
  *out = g_fake_now;
}

int g_selection_events = 0;
void count_selection_event(qvDisplay *, XEvent *) { g_selection_events++; }

TEST_F(X11PumpTimed, APassPastItsBudgetLeavesTheRestQueued) {
  TestDisplay *display = add_display(0, 0, 30, 30);
  ASSERT_EQ(open_window(display, 0), 0);
  // The window's icon goes out in pieces once it has been open a while
  // (the stepping clock below would send it within the pass): it is sent
  // now, and its property notices pumped away.
  x11_finish_windows(true);
  pump_for(40);
  g_selection_events = 0;
  qvX11Services x11 = qv_x11_services_in_force();
  // Client messages of a type that the pump does not know end up at this service, so its count
  // tells how many of the four were handled.
  x11.neighbours.selection_event = count_selection_event;
  qvX11ServicesScope installed(x11);

  Atom kind = XInternAtom(inspector_, "QUORVANTA_TEST", False);
  for (int i = 0; i < 4; ++i) {
    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.window = window_of(display);
    message.xclient.message_type = kind;
    message.xclient.format = 32;
    XSendEvent(inspector_, window_of(display), False, NoEventMask, &message);
  }
  XSync(inspector_, False);
  Display *own = display->fields.window->display;
  // All four are in Xlib's queue before the pass.
  while (XEventsQueued(own, QueuedAfterReading) < 4) usleep(1000);

  // Set after the opening and the sending, which thus run on real time. Two readings after a given
  // one the clock is 60 ms on, past the 50 ms budget, so the pass cannot get through all four
  // messages.
  x11_driver.clock = stepping_clock;
  int code = 0;
  x11_handle_events(nullptr, &code);
  // One event within the 50 ms, then the budget is spent.
  EXPECT_EQ(g_selection_events, 1);
  EXPECT_EQ(x11_driver.over_budget, 1);
  // QueuedAlready counts without reading the socket. These three have left the socket for Xlib's
  // queue, so a wait on the connection would not notice them; the over_budget mark is what makes
  // the next wait return at once.
  EXPECT_EQ(XEventsQueued(own, QueuedAlready), 3);
  qvTimeVal start;
  os_get_monotonic_time(&start);
  x11_wait_events();                   // returns at once
  EXPECT_LT(ms_since(start), 1000.0);  // generous: a loaded machine; a blocking wait never returns
  EXPECT_EQ(x11_driver.over_budget, 0);
  // The stepping clock is still in place, so this pass too handles one message and stops.
  x11_handle_events(nullptr, &code);
  EXPECT_EQ(g_selection_events, 2);
  // The driver is global, so the real clock has to be back before other code relies on it.
  x11_driver.clock = os_get_monotonic_time;
}

TEST_F(X11Pump, SoundLoopSignalPostsItsEventOnTheMainThread) {
  ASSERT_EQ(os_init_worker_queue(), 0);
  static int channel = 0;
  qvX11Services x11 = qv_x11_services_in_force();
  x11.neighbours.sound_loop_info = [](void *which, qvTimerRef *ref, int32_t *duration, int32_t *count) {
    // The address of the static variable is all that identifies the channel; for another pointer
    // the service answers 0, which means no information.
    if (which != &channel) return 0;
    *ref = qvTimerRef{12, nullptr};
    *duration = 100;
    *count = 3;
    return 1;
  };
  qvX11ServicesScope installed(x11);
  sigval value{};
  // The queued signal carries the channel's address with it, so the receiving side can hand it to
  // the service above.
  value.sival_ptr = &channel;
  ASSERT_EQ(sigqueue(getpid(), SIGRTMIN + 1, value), 0);
  qvTimeVal start;
  os_get_monotonic_time(&start);
  int32_t type = 0, event_value = 0, count = 0;
  qvOsObjectRef ref{};
  bool got = false;
  // The signal may be dealt with some time after it was sent, so passes and looks at the queue
  // alternate until the event is there or two seconds are over.
  while (!got && ms_since(start) < 2000) {
    int code = 0;
    x11_handle_events(nullptr, &code);
    got = os_get_event(&type, &ref, &event_value, &count) == 1;
    if (!got) usleep(1000);
  }
  // Freed before the assertion, which would otherwise leave the queue behind when it fails.
  os_free_worker_queue();
  ASSERT_TRUE(got);
  EXPECT_EQ(type, OS_EVENT_SAMPLE_LOOP);
  EXPECT_EQ(ref.id, 12);
  EXPECT_EQ(event_value, 200);  // duration x (count - 1)
  EXPECT_EQ(count, 3);
}

// ---------------------------------------------------------------- size regions

TEST(X11SizeRegion, EdgesAndGripOffsets) {
  // Edges 0 to 3 are the corners and 4 to 7 the sides. A left or top grip is measured from the
  // display's edge, 12 in the last row; a right or bottom grip from the region's last pixel, 80 +
  // 20 - 1 - 85 = 14 for the region in the middle. A side leaves the other offset at 0.
  struct Row {
    qvX11Region region;
    int x, y;
    int edge, grip_x, grip_y;
  };
  // A 200 x 100 display.
  const Row rows[] = {
      {{0, 0, 0, 10, 10}, 3, 4, 0, 3, 4},        // top-left corner
      {{0, 0, 90, 10, 10}, 2, 95, 1, 2, 4},      // bottom-left
      {{0, 190, 0, 10, 10}, 195, 1, 2, 4, 1},    // top-right
      {{0, 190, 90, 10, 10}, 199, 99, 3, 0, 0},  // bottom-right
      {{0, 0, 20, 5, 60}, 2, 50, 4, 2, 0},       // left side
      {{0, 195, 20, 5, 60}, 197, 30, 5, 2, 0},   // right side
      {{0, 20, 0, 160, 5}, 50, 2, 6, 0, 2},      // top side
      {{0, 20, 95, 160, 5}, 50, 97, 7, 0, 2},    // bottom side
      {{0, 80, 40, 20, 20}, 85, 45, 3, 14, 14},  // in the middle: bottom-right
      {{0, 10, 90, 10, 10}, 12, 95, 1, 12, 4},   // x of 10 still counts as left at the bottom
  };
  for (const Row &row : rows) {
    // Starting at -1 shows up an offset that was never written, since 0 is a valid result.
    int grip_x = -1, grip_y = -1;
    EXPECT_EQ(x11_size_region_edge(200, 100, row.x, row.y, &row.region, &grip_x, &grip_y), row.edge)
        << row.region.x << "," << row.region.y;
    EXPECT_EQ(grip_x, row.grip_x) << row.region.x << "," << row.region.y;
    EXPECT_EQ(grip_y, row.grip_y) << row.region.x << "," << row.region.y;
  }
}

TEST(X11KeyMap, TableRowsAndLookups) {
  int rows = 0;
  while (x11_key_map[rows].keysym != -1) ++rows;
  // Pins the table's size, not counting the end row with keysym -1: adding or removing a key means
  // changing this number too.
  EXPECT_EQ(rows, 49);
  EXPECT_EQ(x11_find_key(XK_Return)->key_code, X11_KEY_RETURN);
  EXPECT_EQ(x11_find_key(XK_KP_Enter)->key_code, X11_KEY_ENTER);
  // The function keys are not one run of codes: F1 is 261, but 261 + 15 = 276 is the space key, so
  // F16 has a number further on.
  EXPECT_EQ(x11_find_key(XK_F16)->key_code, 290);
  EXPECT_EQ(x11_find_key(XK_KP_9)->pad_code, 300);
  EXPECT_EQ(x11_find_key(XK_KP_Separator)->key_code, ',');
  EXPECT_EQ(x11_find_key(XK_KP_Separator)->pad_code, X11_KEY_NPDEC);
  EXPECT_EQ(x11_find_key(XK_KP_Divide)->special, 0);
  // Letters are not in the table, so the lookup gives null for them and its result has to be
  // checked before use.
  EXPECT_EQ(x11_find_key(XK_a), nullptr);
  EXPECT_EQ(x11_find_key(XK_Cyrillic_a), nullptr);
}

}  // namespace
