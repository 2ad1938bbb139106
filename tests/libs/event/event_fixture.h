// A VM with the display and event libraries registered, display 1 current,
// the runtime's input queue and the platform's cross-thread queue ready,
// and everything cleared after every case.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "display/events/event.h"
#include "libs/display/display_fixture.h"
#include "libs/event/lib_event.h"
#include "platform/os/os_thread.h"
#include "platform/os/os_wakeup.h"
#include "platform/os/os_worker_queue.h"
#include "runtime/events/input_queue.h"

class qvEventTest : public qvDisplayOneTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(rt_init_input_queue(), 0);
    ASSERT_EQ(os_init_worker_queue(), 0);
    qvDisplayOneTest::SetUp();
    ASSERT_EQ(libs.add(cc, {"event"}), 0);
  }
  void TearDown() override {
    qvDisplayOneTest::TearDown();
    rt_reset_input_queue();
    os_free_worker_queue();
    vm_words.abort.store(0);
  }

  // Installs handlers (a table of name = function or number) on the
  // current display and the global slots.
  void install(const qvCallTable &handlers) { ASSERT_EQ(cc.call("InstallEventHandler", handlers).code, 0); }
  void install(const qvCallTable &handlers, const qvCallValue &user_data) {
    ASSERT_EQ(cc.call("InstallEventHandler", handlers, user_data).code, 0);
  }

  // Posts an input event of display 1 as the window system does.
  void post(int kind, int p1 = 0, int p2 = 0, int p3 = 0, void *payload = nullptr, qvDisplay *on = nullptr) {
    ASSERT_EQ(rt_post_event(on != nullptr ? on : d, kind, p1, p2, p3, payload), 1);
  }

  // Posts a thread message whose payload is a copy of `bytes`.
  static void post_message(int kind, const std::string &bytes) {
    auto *payload = static_cast<char *>(os_alloc(bytes.size() + 1, 1));
    std::memcpy(payload, bytes.data(), bytes.size());
    os_post_event(kind, qvOsObjectRef{0, payload}, 0, 1, 0, 0);
  }

  // The action names of the queued script events, in order.
  static std::vector<std::string> queued_actions() {
    std::vector<std::string> names;
    for (const qvEvent *e = evt_globals().head; e != nullptr; e = e->next) names.emplace_back(e->action);
    return names;
  }

  // One CheckEvent's report.
  qvCallTable check_event() {
    qvCallResult r = cc.call("CheckEvent");
    EXPECT_EQ(r.code, 0);
    return r.size() == 1 ? r[0].tab() : qvCallTable{};
  }
};

// The wake-up pipe that waits sleep on, made once and kept: the X
// connections' pointer threads write to it for the rest of the run.
inline void qv_keep_wakeup_pipe() {
  int read_end = -1;
  os_get_wakeup_pipe(&read_end, nullptr);
  if (read_end < 0) {
    ASSERT_EQ(os_create_wakeup_pipe(nullptr, nullptr), 1);
  }
}

// A script that waits for an event and adds 1000 after it; its label
// (instruction 5) adds 1 and returns to after WaitEvent.
inline constexpr const char *kWaitWithLabel = R"(
        LOADK r1 k0
        GETGLOBAL r0 k"waitevent"
        CALL r0 1 1
        ADD r1 r1 k1000
        RETURN r1 2
 label: ADD r1 r1 k1
        RETURN.gosub
    )";

// A handler that counts its calls and returns nothing.
inline int handler_calls = 0;
inline int32_t count_call(qvVmState *) {
  ++handler_calls;
  return 0;
}
