// A fresh timer system and wake-up pipe per test, and helpers that read the
// pipe with a time limit.
#pragma once

#include "platform/os/os_time.h"
#include "platform/os/os_timer_internal.h"
#include "platform/os/os_wakeup.h"
#include "platform/platform_services.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <vector>

inline double elapsed_ms_since(const qvTimeVal &start) {
  qvTimeVal now;
  os_get_monotonic_time(&now);
  os_sub_time(&now, &start);
  return now.seconds * 1000.0 + now.microseconds / 1000.0;
}

class TimerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    os_services_reset();
    ASSERT_EQ(os_install_timer_signal(), 0);
    ASSERT_EQ(os_create_wakeup_pipe(&read_end_, nullptr), 1);
  }
  void TearDown() override {
    os_stop_timer_thread();
    os_free_timer_system();
    os_close_wakeup_pipe();
    os_services_reset();
  }

  // The next message within `limit_ms`, or false.
  bool next_message(qvWakeMessage *out, int limit_ms) {
    qvTimeVal start;
    os_get_monotonic_time(&start);
    for (;;) {
      if (os_read_wakeup_message(out)) return true;
      double left = limit_ms - elapsed_ms_since(start);
      if (left <= 0) return false;
      pollfd watch{read_end_, POLLIN, 0};
      poll(&watch, 1, static_cast<int>(left) + 1);
    }
  }

  // Every message that arrives within `limit_ms`.
  std::vector<qvWakeMessage> messages_within(int limit_ms) {
    std::vector<qvWakeMessage> got;
    qvTimeVal start;
    os_get_monotonic_time(&start);
    qvWakeMessage message;
    double left;
    while ((left = limit_ms - elapsed_ms_since(start)) > 0) {
      if (next_message(&message, static_cast<int>(left) + 1)) got.push_back(message);
    }
    return got;
  }

  struct Collected {
    int kind;
    qvTimerRef ref;
  };
  // One full walk of the event loop over the timer list.
  std::vector<Collected> collect_all() {
    std::vector<Collected> got;
    qvTimerNode *node = nullptr;
    do {
      int kind = -1;
      qvTimerRef ref{-1, nullptr};
      node = os_collect_timer(node, &kind, &ref);
      if (kind != OS_TIMER_KIND_NONE) got.push_back({kind, ref});
    } while (node != nullptr);
    return got;
  }

  int read_end_ = -1;
};
