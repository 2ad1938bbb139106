// X connections: pixel formats, sharing by name, the scale factor, the
// pointer-poll thread, protocol errors and a connection that breaks.
#include "support/x11_fixture.h"

#include <X11/Xatom.h>
#include <X11/extensions/XTest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/dynlib/first_use.h"
#include "platform/x11/x11_library.h"
#include "platform/x11/x11_modes.h"
#include "platform/x11/x11_window.h"
#include "support/stub_window_manager.h"

namespace {

using X11Connection = X11Test;

TEST(X11PixelFormat, MasksOfTheFourUsableVisuals) {
  struct Row {
    unsigned long red, green, blue;
    int format;
  };
  const Row rows[] = {
      {0xFF0000, 0xFF00, 0xFF, X11_FORMAT_ARGB32},
      {0xFF00, 0xFF0000, 0xFF000000, X11_FORMAT_BGRA32},
      {0xFF000000, 0xFF0000, 0xFF00, X11_FORMAT_RGBA32},
      {0xF800, 0x7E0, 0x1F, X11_FORMAT_RGB565},
      {0x7C00, 0x3E0, 0x1F, X11_FORMAT_NONE},  // RGB555
      {0xFF, 0xFF00, 0xFF0000, X11_FORMAT_NONE},
  };
  for (const Row &row : rows) {
    EXPECT_EQ(x11_pixel_format_of_masks(row.red, row.green, row.blue), row.format) << std::hex << row.red;
  }
}

TEST(X11Scale, XftDpiOfTheResourceString) {
  EXPECT_DOUBLE_EQ(x11_scale_from_resources(nullptr), 1.0);
  EXPECT_DOUBLE_EQ(x11_scale_from_resources("Xft.dpi:\t144\n"), 1.5);
  EXPECT_DOUBLE_EQ(x11_scale_from_resources("Xft.antialias:\t1\nXft.dpi: 192\n"), 2.0);
  EXPECT_DOUBLE_EQ(x11_scale_from_resources("Xft.antialias:\t1\n"), 1.0);
  EXPECT_DOUBLE_EQ(x11_scale_from_resources("Xft.dpi: lots\n"), 1.0);
  EXPECT_DOUBLE_EQ(x11_scale_from_resources("Xft.dpi: 0\n"), 1.0);  // would divide sizes by zero later
}

TEST(X11Startup, NoServerAtStartIsNoErrorUntilTheFirstDisplay) {
  const char *saved = std::getenv("DISPLAY");
  std::string display = saved != nullptr ? saved : "";
  unsetenv("DISPLAY");
  x11_reset_driver();
  os_services_reset();
  EXPECT_EQ(x11_startup(), 0);
  EXPECT_EQ(x11_driver.startup, nullptr);  // no server named: no start-up thread
  EXPECT_DOUBLE_EQ(x11_get_system_scale(), 1.0);
  int format = X11_FORMAT_NONE;
  EXPECT_FALSE(x11_startup_pixel_format(&format));
  qvX11Connection *connection = nullptr;
  EXPECT_EQ(x11_get_connection("", &connection), 1431);
  x11_shutdown();
  os_close_wakeup_pipe();
  x11_reset_driver();
  if (saved != nullptr) setenv("DISPLAY", display.c_str(), 1);
}

TEST_F(X11Connection, EachServerDepthGivesItsPixelFormat) {
  qvX11Connection *connection = nullptr;
  ASSERT_EQ(x11_get_connection(server_.c_str(), &connection), 0);
  EXPECT_EQ(connection->pixel_format, X11_FORMAT_ARGB32);
  EXPECT_EQ(connection->depth, 24);

  const char *sixteen = std::getenv("QV_TEST_DISPLAY16");
  if (sixteen != nullptr && *sixteen != '\0') {
    ASSERT_EQ(x11_get_connection(sixteen, &connection), 0);
    EXPECT_EQ(connection->pixel_format, X11_FORMAT_RGB565);
    EXPECT_EQ(connection->depth, 16);
  }
  const char *eight = std::getenv("QV_TEST_DISPLAY8");
  if (eight != nullptr && *eight != '\0') {
    EXPECT_EQ(x11_get_connection(eight, &connection), 1171);
    // The half-made record stays unusable: the same error again.
    EXPECT_EQ(x11_get_connection(eight, &connection), 1171);
  }
}

TEST_F(X11Connection, ASecondServerWithAnotherFormatIsRefused) {
  const char *sixteen = std::getenv("QV_TEST_DISPLAY16");
  if (sixteen == nullptr || *sixteen == '\0') GTEST_SKIP() << "no QV_TEST_DISPLAY16";
  qvX11Connection *connection = nullptr;
  ASSERT_EQ(x11_get_connection(server_.c_str(), &connection), 0);
  x11_driver.display_pixel_format = connection->pixel_format;
  EXPECT_EQ(x11_get_connection(sixteen, &connection), 1171);
}

TEST_F(X11Connection, UnknownServerGives1431AndLeavesNoRecord) {
  qvX11Connection *connection = nullptr;
  EXPECT_EQ(x11_get_connection(":4093", &connection), 1431);
  EXPECT_EQ(x11_driver.connections, nullptr);
}

// Xlib is bound at the first use of X: a machine without libX11 gets the
// error of a display that cannot be opened, from the start-up thread's
// connection and from a named server alike, and the run goes on.
TEST_F(X11Connection, MissingXlibGives1431AtEveryDoor) {
  x11_shutdown();
  os_first_use_library_file(QV_DYNLIB_X11, "libqv_nowhere.so.9");
  testing::internal::CaptureStderr();
  EXPECT_EQ(x11_startup(), 0);
  qvX11Connection *connection = nullptr;
  EXPECT_EQ(x11_get_connection("", &connection), 1431);
  EXPECT_EQ(x11_get_connection(server_.c_str(), &connection), 1431);
  EXPECT_EQ(x11_driver.connections, nullptr);
  EXPECT_DOUBLE_EQ(x11_scale_from_resources("Xft.dpi: 144\n"), 1.0);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(said.find("Cannot open library libX11.so.6: "), 0u) << said;
  EXPECT_EQ(said.find("Cannot open library", 1), std::string::npos) << said;  // once

  os_first_use_library_file(QV_DYNLIB_X11, nullptr);
  ASSERT_EQ(x11_get_connection(server_.c_str(), &connection), 0);
  EXPECT_TRUE(x11_xlib_bound());
}

using X11ConnectionTimed = X11Connection;

TEST_F(X11ConnectionTimed, DisplaysNamingTheSameServerShareOneRecord) {
  qvX11Connection *first = nullptr, *second = nullptr, *unnamed = nullptr, *null_name = nullptr;
  qvTimeVal start;
  os_get_monotonic_time(&start);
  ASSERT_EQ(x11_get_connection(server_.c_str(), &first), 0);
  // No window manager runs on the test servers: no frame-extents probe
  // waits for an answer that cannot come, and the extents are zero.
  EXPECT_LT(ms_since(start), 1000.0);
  EXPECT_FALSE(first->frame_probe_sent);
  EXPECT_EQ(first->frame_probe_microseconds, 0);
  EXPECT_EQ(first->frame_left + first->frame_top + first->frame_horizontal + first->frame_vertical, 0);
  ASSERT_EQ(x11_get_connection(server_.c_str(), &second), 0);
  EXPECT_EQ(first, second);
  // The default display by its empty name is a second connection.
  ASSERT_EQ(x11_get_connection("", &unnamed), 0);
  EXPECT_NE(unnamed, first);
  ASSERT_EQ(x11_get_connection(nullptr, &null_name), 0);
  EXPECT_EQ(null_name, unnamed);
  EXPECT_EQ(x11_driver.connections, first);
  EXPECT_EQ(first->next, unnamed);
  EXPECT_EQ(unnamed->next, nullptr);
}

// The start-up thread's connection (which read the scale factor) becomes
// the default display's: one connection, set up and probed, its monitor
// list serving the first look-up only.
TEST_F(X11Connection, DefaultDisplayTakesTheStartupConnection) {
  ASSERT_NE(x11_driver.startup, nullptr);
  qvX11Connection *connection = nullptr;
  ASSERT_EQ(x11_get_connection("", &connection), 0);
  EXPECT_EQ(x11_driver.connections_opened, 1);
  EXPECT_EQ(x11_driver.connections, connection);
  EXPECT_STREQ(DisplayString(connection->display), server_.c_str());
  EXPECT_EQ(connection->pixel_format, X11_FORMAT_ARGB32);
  EXPECT_EQ(connection->root, DefaultRootWindow(connection->display));
  EXPECT_FALSE(connection->frame_probe_sent);  // no window manager to answer it
  EXPECT_EQ(connection->frame_probe_microseconds, 0);
  EXPECT_TRUE(connection->poll_running);  // linked on the main thread at the join
  qvX11Connection *again = nullptr;
  ASSERT_EQ(x11_get_connection(nullptr, &again), 0);
  EXPECT_EQ(again, connection);
  EXPECT_EQ(x11_driver.connections_opened, 1);

  qvMonitorInfo *list = nullptr;
  ASSERT_TRUE(x11_take_startup_monitors(connection, &list));
  ASSERT_NE(list, nullptr);
  EXPECT_GT(list->width, 0);
  x11_free_monitors(list);
  EXPECT_FALSE(x11_take_startup_monitors(connection, &list));
  // Later look-ups ask the server.
  qvMonitorInfo *asked = x11_get_monitors(nullptr);
  ASSERT_NE(asked, nullptr);
  EXPECT_EQ(asked->width, DisplayWidth(connection->display, connection->screen));
  x11_free_monitors(asked);
  EXPECT_EQ(x11_driver.error_count, 0);
}

// The first look-up of the monitors is served by the start-up's list.
TEST_F(X11Connection, FirstMonitorLookUpTakesTheStartupList) {
  qvMonitorInfo *first = x11_get_monitors(nullptr);
  ASSERT_NE(first, nullptr);
  qvX11Connection *connection = x11_driver.connections;
  ASSERT_NE(connection, nullptr);
  qvMonitorInfo *list = nullptr;
  EXPECT_FALSE(x11_take_startup_monitors(connection, &list));
  EXPECT_EQ(x11_driver.connections_opened, 1);
  x11_free_monitors(first);
}

TEST_F(X11Connection, StartupConnectionIsNotTakenAfterDisplayChanged) {
  const char *sixteen = std::getenv("QV_TEST_DISPLAY16");
  if (sixteen == nullptr || *sixteen == '\0') GTEST_SKIP() << "no QV_TEST_DISPLAY16";
  const std::string saved = std::getenv("DISPLAY");
  ASSERT_NE(x11_driver.startup, nullptr);
  setenv("DISPLAY", sixteen, 1);
  int format = X11_FORMAT_NONE;
  const bool early = x11_startup_pixel_format(&format);
  qvX11Connection *connection = nullptr;
  const int rc = x11_get_connection("", &connection);
  setenv("DISPLAY", saved.c_str(), 1);
  EXPECT_FALSE(early);  // the pixel format question goes to the new server too
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(connection->pixel_format, X11_FORMAT_RGB565);
  EXPECT_STREQ(DisplayString(connection->display), sixteen);
  EXPECT_EQ(x11_driver.connections_opened, 2);
  qvMonitorInfo *list = nullptr;
  EXPECT_FALSE(x11_take_startup_monitors(connection, &list));
}

// A run of hidden displays asks only the pixel format: it does not wait
// for the probe, and its end cuts the probe's wait short (no window
// manager on the test servers: the probe would wait 100 ms).
TEST_F(X11ConnectionTimed, PixelFormatAndShutdownDoNotWaitForTheProbe) {
  const auto start = std::chrono::steady_clock::now();
  int format = X11_FORMAT_NONE;
  ASSERT_TRUE(x11_startup_pixel_format(&format));
  EXPECT_EQ(format, X11_FORMAT_ARGB32);
  // Well inside the probe's wait by now.
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const auto stopping = std::chrono::steady_clock::now();
  x11_drop_default_connection();
  const auto stopped = std::chrono::steady_clock::now();
  const double stopping_ms = std::chrono::duration<double, std::milli>(stopped - stopping).count();
  EXPECT_LT(stopping_ms, 50.0);
  EXPECT_EQ(x11_driver.startup, nullptr);
  EXPECT_EQ(x11_driver.connections, nullptr);
  const double whole_ms = std::chrono::duration<double, std::milli>(stopped - start).count();
  EXPECT_LT(whole_ms, 1000.0);
  // The default display now connects itself.
  qvX11Connection *connection = nullptr;
  ASSERT_EQ(x11_get_connection("", &connection), 0);
  EXPECT_EQ(x11_driver.connections_opened, 2);
}

// The pixel format a display asks for follows the checks of a connection:
// a format other than the run's counts as a refused connection (ARGB32).
TEST_F(X11Connection, StartupPixelFormatFollowsTheRunsFormat) {
  x11_driver.display_pixel_format = X11_FORMAT_RGB565;
  int format = X11_FORMAT_NONE;
  ASSERT_TRUE(x11_startup_pixel_format(&format));
  EXPECT_EQ(format, X11_FORMAT_ARGB32);
  qvX11Connection *connection = nullptr;
  EXPECT_EQ(x11_get_connection("", &connection), 1171);
  EXPECT_FALSE(x11_startup_pixel_format(&format));  // joined: ask the connection
}

// The driver's pointers cost cursor-theme look-ups: none is made with the
// connection, each on first use, and then it is kept.
TEST_F(X11Connection, DriverPointersAreMadeOnFirstUse) {
  qvX11Connection *connection = nullptr;
  ASSERT_EQ(x11_get_connection(server_.c_str(), &connection), 0);
  EXPECT_EQ(connection->busy_pointer, None);
  EXPECT_EQ(connection->move_pointer, None);
  EXPECT_EQ(connection->invisible_pointer, None);
  for (Cursor edge : connection->edge_pointers) EXPECT_EQ(edge, None);

  std::vector<Cursor> made;
  for (int which = X11_CURSOR_BUSY; which < X11_CURSOR_EDGE + X11_EDGE_POINTERS; ++which) {
    const Cursor cursor = x11_connection_cursor(connection, which);
    EXPECT_NE(cursor, None) << which;
    EXPECT_EQ(x11_connection_cursor(connection, which), cursor) << which;
    made.push_back(cursor);
  }
  std::sort(made.begin(), made.end());
  EXPECT_EQ(std::unique(made.begin(), made.end()), made.end());
  EXPECT_EQ(connection->busy_pointer, x11_connection_cursor(connection, X11_CURSOR_BUSY));
  EXPECT_EQ(connection->edge_pointers[7], x11_connection_cursor(connection, X11_CURSOR_EDGE + 7));
  XSync(connection->display, False);
  EXPECT_EQ(x11_driver.error_count, 0);
}

// On a private server: every client that starts on a server with resources
// parses them, and a test process beside this one would take its scale.
TEST_F(X11Connection, XftDpiOf144GivesScale1Point5) {
  if (!qv_have_program("Xvfb")) GTEST_SKIP() << "Xvfb missing";
  std::unique_ptr<qvPeerProcess> server;
  const std::string name = qv_start_private_xvfb(server);
  ASSERT_FALSE(name.empty()) << "the private Xvfb gave no display number";
  Display *own = XOpenDisplay(name.c_str());
  ASSERT_NE(own, nullptr);
  const char resources[] = "Xft.dpi:\t144\n";
  XChangeProperty(own, DefaultRootWindow(own), XInternAtom(own, "RESOURCE_MANAGER", False), XA_STRING, 8,
                  PropModeReplace, reinterpret_cast<const unsigned char *>(resources), sizeof resources - 1);
  XSync(own, False);
  const std::string shared = server_;
  setenv("DISPLAY", name.c_str(), 1);
  int result = x11_startup();
  // The start-up thread reads it: the scale waits for that.
  const double scale = x11_get_system_scale();
  x11_drop_default_connection();
  setenv("DISPLAY", shared.c_str(), 1);
  XCloseDisplay(own);
  ASSERT_EQ(result, 0);
  EXPECT_DOUBLE_EQ(scale, 1.5);
}

// The wake-up messages of one kind that arrive within `limit_ms`.
int pointer_messages_within(int limit_ms, uint64_t *value) {
  qvTimeVal start;
  os_get_monotonic_time(&start);
  int count = 0;
  while (ms_since(start) < limit_ms) {
    qvWakeMessage message;
    while (os_read_wakeup_message(&message)) {
      if (message.type != OS_WAKE_POINTER_MOVED) continue;
      ++count;
      *value = message.value;
    }
    usleep(5000);
  }
  return count;
}

// The server's connection with its poll thread released, and the report
// its first look may make of the start position read and reset.
void released_poll_connection(const std::string &server, qvX11Connection **connection) {
  ASSERT_EQ(x11_get_connection(server.c_str(), connection), 0);
  ASSERT_TRUE((*connection)->poll_running);
  x11_release_pointer_poll(*connection);
  uint64_t value = 0;
  pointer_messages_within(60, &value);
  (*connection)->motion_pending.store(0);
}

TEST_F(X11Connection, PollThreadReportsPointerMotionOnce) {
  lock_server_input();
  qvX11Connection *connection = nullptr;
  ASSERT_EQ(x11_get_connection(server_.c_str(), &connection), 0);
  ASSERT_TRUE(connection->poll_running);
  uint64_t value = 0;
  // The first look may report the start position, late on a loaded machine:
  // read and reset until a whole quiet spell follows a reset.
  pointer_messages_within(80, &value);
  for (int tries = 0; tries < 20; ++tries) {
    connection->motion_pending.store(0);
    if (pointer_messages_within(80, &value) == 0) break;
  }
  for (int step = 0; step < 5; ++step) {
    XWarpPointer(inspector_, None, DefaultRootWindow(inspector_), 0, 0, 0, 0, 100 + step * 7, 120 + step * 3);
    XSync(inspector_, False);
    usleep(30000);
  }
  // Unread, the moves are coalesced into one waiting message.
  EXPECT_EQ(pointer_messages_within(150, &value), 1);
  EXPECT_EQ(value, reinterpret_cast<uintptr_t>(connection));
  // Once read, the next move writes again.
  connection->motion_pending.store(0);
  XWarpPointer(inspector_, None, DefaultRootWindow(inspector_), 0, 0, 0, 0, 300, 310);
  XSync(inspector_, False);
  EXPECT_EQ(pointer_messages_within(150, &value), 1);
}

// The poll thread opens its connection once the first window's picture is
// shown (the windows' finishing releases it), and polls from then on.
TEST_F(X11Connection, PollThreadPollsOnceReleased) {
  lock_server_input();
  qvX11Connection *connection = nullptr;
  ASSERT_NO_FATAL_FAILURE(released_poll_connection(server_, &connection));
  uint64_t value = 0;
  XWarpPointer(inspector_, None, DefaultRootWindow(inspector_), 0, 0, 0, 0, 77, 66);
  XSync(inspector_, False);
  EXPECT_EQ(pointer_messages_within(150, &value), 1);
  EXPECT_EQ(connection->pointer_x.load(), 77);
  EXPECT_EQ(connection->pointer_y.load(), 66);
}

// Device motion (here through XTest) is reported whatever window lies under
// the pointer.
TEST_F(X11Connection, PollThreadReportsDeviceMotion) {
  lock_server_input();
  qvX11Connection *connection = nullptr;
  ASSERT_NO_FATAL_FAILURE(released_poll_connection(server_, &connection));
  uint64_t value = 0;
  XTestFakeMotionEvent(inspector_, DefaultScreen(inspector_), 123, 45, CurrentTime);
  XSync(inspector_, False);
  EXPECT_EQ(pointer_messages_within(150, &value), 1);
  EXPECT_EQ(connection->pointer_x.load(), 123);
  EXPECT_EQ(connection->pointer_y.load(), 45);
}

// While the pointer stays still the poll thread waits for motion instead
// of looking every 20 ms, and the close wakes it from that wait at once.
TEST_F(X11ConnectionTimed, PollThreadRestsWhileThePointerIsStill) {
  lock_server_input();
  qvX11Connection *connection = nullptr;
  ASSERT_NO_FATAL_FAILURE(released_poll_connection(server_, &connection));
  rusage before{}, after{};
  getrusage(RUSAGE_SELF, &before);
  usleep(600000);
  getrusage(RUSAGE_SELF, &after);
  // Each look sleeps and waits for the server's answer: two switches or
  // more. Looks 20 ms apart would make some 60 in this spell, looks 80 ms
  // apart some 22.
  EXPECT_LT(after.ru_nvcsw - before.ru_nvcsw, 40);
  qvTimeVal start;
  os_get_monotonic_time(&start);
  x11_shutdown();
  EXPECT_LT(ms_since(start), 80);
}

// The voluntary switches of one thread of this process, found by the name
// given to it here; -1 when no such thread is found.
long thread_switches(pthread_t thread) {
  static constexpr char kName[] = "qv-poll-looked";
  pthread_setname_np(thread, kName);
  for (const auto &task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    if (!std::getline(comm, name) || name != kName) continue;
    std::ifstream status(task.path() / "status");
    static constexpr char kField[] = "voluntary_ctxt_switches:";
    for (std::string line; std::getline(status, line);)
      if (line.rfind(kField, 0) == 0) return std::stol(line.substr(sizeof kField - 1));
  }
  return -1;
}

// After a long still spell the poll thread looks a few times a second at
// most, yet device motion ends its wait at once, and a client's warp,
// which comes without device motion, is still seen at its next look.
TEST_F(X11ConnectionTimed, PollThreadLooksLessOftenTheLongerThePointerRests) {
  lock_server_input();
  qvX11Connection *connection = nullptr;
  ASSERT_NO_FATAL_FAILURE(released_poll_connection(server_, &connection));
  usleep(1200000);  // a still spell long enough to reach the slowest pace
  // The poll thread's own switches: the process's also count the other
  // threads' wakes (a sanitizer's own thread among them).
  const long before = thread_switches(connection->poll_thread);
  ASSERT_GE(before, 0);
  usleep(1000000);
  const long after = thread_switches(connection->poll_thread);
  // Looks 80 ms apart made some 25 switches in this spell, looks 500 ms
  // apart make some 4.
  EXPECT_LT(after - before, 12);
  uint64_t value = 0;
  XTestFakeMotionEvent(inspector_, DefaultScreen(inspector_), 31, 41, CurrentTime);
  XSync(inspector_, False);
  qvTimeVal start;
  os_get_monotonic_time(&start);
  while (connection->motion_pending.load() == 0 && ms_since(start) < 1000) usleep(2000);
  EXPECT_LT(ms_since(start), 150);  // not the next timed look, up to 500 ms away
  EXPECT_EQ(pointer_messages_within(60, &value), 1);
  EXPECT_EQ(connection->pointer_x.load(), 31);
  connection->motion_pending.store(0);
  usleep(1200000);
  XWarpPointer(inspector_, None, DefaultRootWindow(inspector_), 0, 0, 0, 0, 222, 111);
  XSync(inspector_, False);
  EXPECT_EQ(pointer_messages_within(700, &value), 1);
  EXPECT_EQ(connection->pointer_x.load(), 222);
  EXPECT_EQ(connection->pointer_y.load(), 111);
}

TEST_F(X11Connection, NoMouseHookRunsNoPollThread) {
  lock_server_input();
  x11_driver.nomousehook = 1;
  qvX11Connection *connection = nullptr;
  ASSERT_EQ(x11_get_connection(server_.c_str(), &connection), 0);
  EXPECT_FALSE(connection->poll_running);
  XWarpPointer(inspector_, None, DefaultRootWindow(inspector_), 0, 0, 0, 0, 211, 99);
  XSync(inspector_, False);
  uint64_t value = 0;
  EXPECT_EQ(pointer_messages_within(120, &value), 0);
}

TEST_F(X11Connection, ProtocolErrorIsRecordedAndTheRunGoesOn) {
  qvX11Connection *connection = nullptr;
  ASSERT_EQ(x11_get_connection(server_.c_str(), &connection), 0);
  testing::internal::CaptureStderr();
  XMapWindow(connection->display, 0x7FFFF1);  // no such window
  XSync(connection->display, False);
  std::string report = testing::internal::GetCapturedStderr();
  EXPECT_EQ(x11_driver.error_count, 1);
  EXPECT_EQ(x11_driver.last_error_code, BadWindow);
  EXPECT_EQ(x11_driver.last_resource, 0x7FFFF1u);
  EXPECT_NE(report.find("X11 protocol error"), std::string::npos);
  // The connection still works.
  EXPECT_NE(XInternAtom(connection->display, "WM_DELETE_WINDOW", False), static_cast<Atom>(None));
}

// Xlib's error handler serves every thread: a thread that collects its own
// errors (the start-up thread) leaves the driver's counters alone.
TEST_F(X11Connection, ProtocolErrorsOfACollectingThreadStayApart) {
  qvX11ErrorRecord sink{};
  std::thread([&] {
    x11_collect_protocol_errors(&sink);
    Display *display = XOpenDisplay(server_.c_str());
    ASSERT_NE(display, nullptr);
    testing::internal::CaptureStderr();
    XMapWindow(display, 0x7FFFF3);  // no such window
    XSync(display, False);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("X11 protocol error"), std::string::npos);
    XCloseDisplay(display);
    x11_collect_protocol_errors(nullptr);
  }).join();
  EXPECT_EQ(sink.count, 1);
  EXPECT_EQ(sink.last_error_code, BadWindow);
  EXPECT_EQ(sink.last_resource, 0x7FFFF3u);
  EXPECT_EQ(x11_driver.error_count, 0);
}

TEST_F(X11Connection, BrokenConnectionIsReportedAndEndsTheRun) {
#if defined(__SANITIZE_THREAD__)
  // When the exit handler returns, this libX11 unlocks the display's lock
  // a second time on the way out of the failed call; ThreadSanitizer
  // reports that inside libX11.
  GTEST_SKIP() << "libX11 unlocks the display twice after an I/O error";
#endif
  qvX11Connection *connection = nullptr;
  ASSERT_EQ(x11_get_connection(server_.c_str(), &connection), 0);
  testing::internal::CaptureStderr();
  shutdown(connection->fd, SHUT_RDWR);
  int code = -1;
  int stop = 0;
  for (int pass = 0; pass < 50 && !stop; ++pass) {
    connection->last_socket_check = qvTimeVal{0, 0};
    stop = x11_handle_events(nullptr, &code);
  }
  std::string report = testing::internal::GetCapturedStderr();
  EXPECT_EQ(stop, 1);
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(x11_connection_lost(connection));
  EXPECT_NE(report.find("lost"), std::string::npos) << report;
  // Every later pass reports the end too; the shutdown in TearDown closes it.
  EXPECT_EQ(x11_handle_events(nullptr, &code), 1);
}

// Long 32-bit properties go in pieces: read back whole on a working
// connection, and on a broken one the call returns instead of looping
// inside Xlib (a window opened while the server went away hung the run).
TEST_F(X11Connection, LongPropertyIsWholeAndNeverHangsOnABrokenConnection) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "libX11 unlocks the display twice after an I/O error";
#endif
  qvX11Connection *connection = nullptr;
  ASSERT_EQ(x11_get_connection(server_.c_str(), &connection), 0);
  Display *display = connection->display;
  Window window = XCreateSimpleWindow(display, connection->root, 0, 0, 16, 16, 0, 0, 0);
  Atom property = XInternAtom(display, "QV_TEST_LONG", False);
  std::vector<long> values(20000);
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<long>(i * 2654435761u & 0x7FFFFFFFu);
  x11_change_property32(connection, window, property, XA_CARDINAL, values.data(), static_cast<int>(values.size()));
  XSync(display, False);

  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char *data = nullptr;
  ASSERT_EQ(XGetWindowProperty(inspector_, window, property, 0, 1 << 20, False, XA_CARDINAL, &type, &format, &count,
                               &after, &data),
            Success);
  ASSERT_EQ(count, values.size());
  const long *read = reinterpret_cast<const long *>(data);
  const auto first_difference = std::mismatch(values.begin(), values.end(), read).first - values.begin();
  EXPECT_EQ(first_difference, static_cast<long>(values.size()));
  XFree(data);
  x11_change_property32(connection, window, property, XA_CARDINAL, values.data(), 0);
  XSync(display, False);
  ASSERT_EQ(XGetWindowProperty(inspector_, window, property, 0, 16, False, XA_CARDINAL, &type, &format, &count, &after,
                               &data),
            Success);
  EXPECT_EQ(count, 0u);
  if (data != nullptr) XFree(data);

  // The writes stay on this thread (an I/O error met on another one leaves
  // libX11's display lock behind); a watchdog ends a run that hangs.
  std::promise<void> returned;
  std::thread watchdog([finished = returned.get_future()] {
    if (finished.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      std::printf("writing a long property to a broken connection did not return\n");
      std::fflush(stdout);
      std::_Exit(1);
    }
  });
  testing::internal::CaptureStderr();
  shutdown(connection->fd, SHUT_RDWR);
  for (int round = 0; round < 3; ++round)
    x11_change_property32(connection, window, property, XA_CARDINAL, values.data(), static_cast<int>(values.size()));
  returned.set_value();
  watchdog.join();
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(x11_connection_lost(connection));
}

}  // namespace

// The probe goes out whenever a window manager runs (either sign of one is
// enough) and waits for its answer at most 100 ms; a property left behind
// by a manager that has gone is no manager, and asking about its window is
// no protocol error. The server is a private Xvfb: a manager on the shared
// test servers would make every other test process's connections wait.
TEST_F(X11ConnectionTimed, FrameProbeWaitsOnlyForARunningWindowManager) {
  if (!qv_have_program("Xvfb")) GTEST_SKIP() << "Xvfb missing";
  std::unique_ptr<qvPeerProcess> server;
  const std::string name = qv_start_private_xvfb(server);
  ASSERT_FALSE(name.empty()) << "the private Xvfb gave no display number";

  const long extents[4] = {3, 5, 20, 4};  // left, right, top, bottom
  struct Case {
    const char *what;
    qvStubWindowManager::Shape shape;
    bool probed;
    int32_t left, top, horizontal, vertical;
  };
  const Case cases[] = {
      {"selection and check, answers", {true, true, false, true}, true, 3, 20, 8, 24},
      {"selection only, answers", {true, false, false, true}, true, 3, 20, 8, 24},
      {"check only, answers", {false, true, false, true}, true, 3, 20, 8, 24},
      {"selection and check, never answers", {true, true, false, false}, true, 0, 0, 0, 0},
      {"stale check, no selection", {false, false, true, true}, false, 0, 0, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    qvStubWindowManager manager(name, c.shape, extents);
    ASSERT_TRUE(manager.running());
    qvX11Connection *connection = nullptr;
    ASSERT_EQ(x11_get_connection(name.c_str(), &connection), 0);
    EXPECT_EQ(connection->frame_probe_sent, c.probed);
    EXPECT_EQ(connection->frame_left, c.left);
    EXPECT_EQ(connection->frame_top, c.top);
    EXPECT_EQ(connection->frame_horizontal, c.horizontal);
    EXPECT_EQ(connection->frame_vertical, c.vertical);
    if (!c.probed) {
      EXPECT_EQ(connection->frame_probe_microseconds, 0);
    } else if (c.left == 0) {
      // The whole bound and no more (a loaded machine wakes late).
      EXPECT_GE(connection->frame_probe_microseconds, 100000);
      EXPECT_LT(connection->frame_probe_microseconds, 400000);
    } else {
      EXPECT_LT(connection->frame_probe_microseconds, 100000);
    }
    XSync(connection->display, False);
    EXPECT_EQ(x11_driver.error_count, 0);
    // The next case asks the server afresh.
    x11_driver.connections = connection->next;
    x11_close_connection(connection);
    for (int i = 0; i < 200 && manager.requests() < (c.probed ? 1 : 0); ++i) usleep(5000);
    EXPECT_EQ(manager.requests(), c.probed ? 1 : 0);
  }
}
