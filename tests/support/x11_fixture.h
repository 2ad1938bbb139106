// The X server fixture of the driver's tests: a fresh driver with a small
// display list of its own and the queue the pump posts into, over the
// server side every X test shares (x_server.h: the inspection connection,
// XTest input and the server locks). Tests skip when no DISPLAY is set.
#pragma once

// gtest comes before the X headers, whose macros (None, Bool) it would trip on.
#include <gtest/gtest.h>

#include "platform/os/os_wakeup.h"
#include "platform/platform_services.h"
#include "platform/x11/x11_draw.h"
#include "platform/x11/x11_driver.h"
#include "platform/x11/x11_pump.h"
#include "platform/x11/x11_services.h"
#include "platform/x11/x11_window.h"
#include "runtime/events/input_queue.h"
#include "support/run_process.h"
#include "support/x11_services_scope.h"
#include "support/x_server.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// A fresh driver whose pump posts into the runtime's queue, as at start-up,
// and sees the display list `display_layer` gives (the driver's defaults in
// every other slot).
inline void qv_x11_driver_reset(const qvX11DisplayLayer &display_layer = qvX11DisplayLayer{}) {
  x11_reset_driver();
  os_services_reset();
  qvPlatformServices services = *os_services();
  services.post_event = rt_post_event;
  qvX11Services x11 = *services.x11;
  x11.display = display_layer;
  services.x11 = &x11;
  os_install_services(&services);
}

// The event queue, the driver and its wake-up pipe: 0 or the first error.
inline int qv_x11_driver_start(void) {
  if (int rc = rt_init_input_queue()) return rc;
  if (int rc = x11_startup()) return rc;
  return x11_init_wakeup();
}

inline void qv_x11_driver_stop(void) {
  x11_shutdown();
  rt_reset_input_queue();
  os_close_wakeup_pipe();
  x11_reset_driver();
  os_services_reset();
}

// A display record as the display layer will hold one: the driver's fields.
struct TestDisplay {
  qvX11DisplayFields fields;
};

inline std::vector<TestDisplay *> &test_display_list() {
  static std::vector<TestDisplay *> list;
  return list;
}

inline qvDisplay *as_display(TestDisplay *display) { return reinterpret_cast<qvDisplay *>(display); }

inline qvDisplay *test_first_display(void) {
  auto &list = test_display_list();
  return list.empty() ? nullptr : as_display(list.front());
}

inline qvDisplay *test_next_display(qvDisplay *display) {
  auto &list = test_display_list();
  for (size_t i = 0; i + 1 < list.size(); ++i) {
    if (as_display(list[i]) == display) return as_display(list[i + 1]);
  }
  return nullptr;
}

inline qvX11DisplayFields *test_fields(qvDisplay *display) { return &reinterpret_cast<TestDisplay *>(display)->fields; }

// One queued input event, as the pump posted it.
struct Posted {
  int type;
  int p1;
  int p2;
  int p3;
  bool operator==(const Posted &other) const {
    return type == other.type && p1 == other.p1 && p2 == other.p2 && p3 == other.p3;
  }
};

inline std::ostream &operator<<(std::ostream &out, const Posted &event) {
  return out << "{" << event.type << ", " << event.p1 << ", " << event.p2 << ", " << event.p3 << "}";
}

inline double ms_since(const qvTimeVal &start) {
  qvTimeVal now;
  os_get_monotonic_time(&now);
  os_sub_time(&now, &start);
  return now.seconds * 1000.0 + now.microseconds / 1000.0;
}

class X11Test : public qvXServerTest {
 protected:
  void SetUp() override {
    if (!find_server()) GTEST_SKIP() << "no DISPLAY: the X11 tests need an X server";
    qvX11DisplayLayer layer{};
    layer.first_display = test_first_display;
    layer.next_display = test_next_display;
    layer.fields = test_fields;
    qv_x11_driver_reset(layer);
    ASSERT_EQ(qv_x11_driver_start(), 0);
    ASSERT_TRUE(open_inspector());
    started_ = true;
  }

  void TearDown() override {
    if (!started_) return;
    for (auto &display : displays_) x11_free_window(as_display(display.get()));
    test_display_list().clear();
    displays_.clear();
    qv_x11_driver_stop();
    release_server();
  }

  // A display record in the list; the driver's window record is allocated.
  TestDisplay *add_display(int x, int y, int width, int height, uint32_t flags = 0, const char *server = "") {
    auto display = std::make_unique<TestDisplay>();
    qvX11DisplayFields &fields = display->fields;
    fields.x = x;
    fields.y = y;
    fields.width = width;
    fields.height = height;
    fields.flags = flags;
    fields.window_state = X11_WINDOW_HIDDEN;
    fields.drop_handler = -1;
    fields.clipboard_handler = -1;
    fields.requested_mode = 1;
    std::snprintf(fields.title, sizeof fields.title, "quorvanta test");
    std::snprintf(fields.server_name, sizeof fields.server_name, "%s", server);
    EXPECT_EQ(x11_alloc_window(nullptr, as_display(display.get())), 0);
    test_display_list().push_back(display.get());
    displays_.push_back(std::move(display));
    return displays_.back().get();
  }

  // Opens the display's window the way the display layer does: its
  // connection's pixel format becomes the display pixel format first. Only
  // tests that hold the input lock activate their window (it takes the
  // keyboard focus of the whole server).
  int open_window(TestDisplay *display, int activate = 0, void *mask = nullptr, void *alpha = nullptr) {
    qvX11Connection *connection = nullptr;
    int error = x11_get_connection(display->fields.server_name, &connection);
    if (error != 0) return error;
    if (x11_driver.display_pixel_format == X11_FORMAT_NONE) x11_driver.display_pixel_format = connection->pixel_format;
    error = x11_open_display(as_display(display), activate, mask, alpha);
    if (error == 0) display->fields.window_state = X11_WINDOW_SHOWN;
    return error;
  }

  Window window_of(TestDisplay *display) { return display->fields.window->window; }

  // Every queued event, taken out of the queue.
  std::vector<Posted> take_events() {
    std::vector<Posted> got;
    qvInputEvent event;
    for (int n = 0; rt_read_event(nullptr, n, &event, 0) != 0; ++n) {
      if (event.type != 0) got.push_back(Posted{event.type, event.param1, event.param2, event.param3});
    }
    rt_drop_events(nullptr, -1, 1);
    return got;
  }

  // Pumps until `done` holds for the events taken so far, at most `limit_ms`.
  template <typename Done>
  std::vector<Posted> pump_until(Done done, int limit_ms = 3000) {
    std::vector<Posted> got;
    qvTimeVal start;
    os_get_monotonic_time(&start);
    while (!done(got) && ms_since(start) < limit_ms) {
      int code = 0;
      x11_handle_events(nullptr, &code);
      for (const Posted &event : take_events()) got.push_back(event);
      if (!done(got)) usleep(2000);
    }
    return got;
  }

  // Pumps for a while and returns what came.
  std::vector<Posted> pump_for(int ms) {
    return pump_until([](const std::vector<Posted> &) { return false; }, ms);
  }

  // Lets the server settle and the pump take what it has.
  void settle() {
    XSync(inspector_, False);
    pump_for(60);
  }

  std::vector<std::unique_ptr<TestDisplay>> displays_;
  bool started_ = false;
};
