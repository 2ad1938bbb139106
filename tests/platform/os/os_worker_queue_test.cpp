// The worker event queue: values and counts, order, payload ownership, waking
// the main thread, and posting from several threads at once.
#include "platform/os/os_worker_queue.h"
#include "platform/os/os_thread.h"
#include "platform/os/os_wakeup.h"
#include "platform/platform_services.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// Each test gets the default services and an empty queue. Teardown closes the wake-up pipe even
// though only one test creates it, and a test that frees the queue itself creates it again before
// it ends.
class OsEventQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    os_services_reset();
    ASSERT_EQ(os_init_worker_queue(), 0);
  }
  void TearDown() override {
    os_free_worker_queue();
    os_close_wakeup_pipe();
  }

  // Payloads come from os_alloc because whoever ends up owning one, the caller or the queue,
  // releases it as such memory.
  static void *payload(const char *text) {
    size_t n = std::strlen(text) + 1;
    void *p = os_alloc(n, 0);
    std::memcpy(p, text, n);
    return p;
  }
};

TEST_F(OsEventQueueTest, ValueAndCountFollowThePostingRule) {
  struct Case {
    int type;
    int32_t a, b, c;
    int32_t value, count;
  };
  // The value is a * (b - 1), with c added for type 5 only, and the count is b. The first row
  // gives 1000 * 2 + 250 = 2250, the second 1000 * 2 = 2000. For INT32_MIN and 3 the product is
  // below the range and stays at INT32_MIN.
  const Case cases[] = {
      {5, 1000, 3, 250, 2250, 3},  // sample end adds the start offset
      {6, 1000, 3, 250, 2000, 3},  // sample loop does not
      {7, 4, 1, 99, 0, 1},
      {5, INT32_MAX, INT32_MAX, 0, INT32_MAX, INT32_MAX},  // saturates instead of wrapping
      {6, INT32_MIN, 3, 0, INT32_MIN, 3},
      {10, 0, 0, 0, 0, 0},
  };
  // Everything is posted before anything is taken, so the loop below also checks first in, first
  // out. The reference id repeats a to tie each event to its row.
  for (const Case &c : cases) os_post_event(c.type, qvOsObjectRef{c.a, nullptr}, c.a, c.b, c.c, 0);
  for (const Case &c : cases) {
    int32_t type = 0, value = 0, count = 0;
    qvOsObjectRef ref{};
    ASSERT_EQ(os_get_event(&type, &ref, &value, &count), 1);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(ref.id, c.a);
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(count, c.count);
  }
  int32_t type;
  // An empty queue gives 0, and results the caller does not want may be null.
  EXPECT_EQ(os_get_event(&type, nullptr, nullptr, nullptr), 0);
}

TEST_F(OsEventQueueTest, PayloadsBelongToTheEventUntilTaken) {
  os_post_event(OS_EVENT_USER_MESSAGE, qvOsObjectRef{0, payload("sender\0message")}, 0, 0, 0, 0);
  os_post_event(OS_EVENT_RUN_OUTPUT, qvOsObjectRef{0, payload("out")}, 0, 0, 0, 0);
  // Taken: the caller owns it.
  os_post_event(OS_EVENT_DIR_CHANGED_INFO, qvOsObjectRef{0, payload("dir")}, 0, 0, 0, 0);
  int32_t type;
  qvOsObjectRef ref{};
  ASSERT_EQ(os_get_event(&type, &ref, nullptr, nullptr), 1);
  EXPECT_EQ(type, OS_EVENT_USER_MESSAGE);
  EXPECT_STREQ(static_cast<char *>(ref.handle), "sender");
  os_free(ref.handle);
  ASSERT_EQ(os_get_event(&type, nullptr, nullptr, nullptr), 1);  // nobody takes it: freed
  EXPECT_EQ(type, OS_EVENT_RUN_OUTPUT);
  ASSERT_EQ(os_get_event(&type, &ref, nullptr, nullptr), 1);
  EXPECT_EQ(type, OS_EVENT_DIR_CHANGED_INFO);
  EXPECT_STREQ(static_cast<char *>(ref.handle), "dir");
  os_free(ref.handle);
  // Left in the queue: freed with it (the leak checker sees any that are not).
  os_post_event(OS_EVENT_RUN_CALLBACK, qvOsObjectRef{0, payload("refs")}, 0, 0, 0, 0);
  os_post_event(OS_EVENT_USER_MESSAGE, qvOsObjectRef{0, payload("left")}, 0, 0, 0, 0);
  // Two events are still queued here, so freeing the queue must free their payloads as well.
  os_free_worker_queue();

  // Without a queue an event is dropped, its payload with it.
  os_post_event(OS_EVENT_RUN_OUTPUT, qvOsObjectRef{0, payload("lost")}, 0, 0, 0, 1);
  EXPECT_EQ(os_get_event(&type, &ref, nullptr, nullptr), 0);
  ASSERT_EQ(os_init_worker_queue(), 0);
  // The new queue starts empty: neither the events left in the old one nor the one posted without
  // a queue come back.
  EXPECT_EQ(os_get_event(&type, &ref, nullptr, nullptr), 0);
}

TEST_F(OsEventQueueTest, WakeFlagWakesTheEventWait) {
  int read_end = -1;
  ASSERT_EQ(os_create_wakeup_pipe(&read_end, nullptr), 1);
  qvWakeMessage message;
  // The last argument is the wake flag. With 0 the event is only queued, so the read below finds
  // no message and returns 0 instead of waiting.
  os_post_event(OS_EVENT_MUSIC_END, qvOsObjectRef{1, nullptr}, 0, 0, 0, 0);
  EXPECT_EQ(os_read_wakeup_message(&message), 0);
  os_post_event(OS_EVENT_MUSIC_END, qvOsObjectRef{2, nullptr}, 0, 0, 0, 1);
  ASSERT_EQ(os_read_wakeup_message(&message), 1);
  // The message says only that there is something to look at; the event itself travels through the
  // queue.
  EXPECT_EQ(message.type, static_cast<uint32_t>(OS_WAKE_ONLY));
  EXPECT_EQ(message.value, 0u);
}

TEST_F(OsEventQueueTest, PostersOnSeveralThreadsKeepTheirOrder) {
  constexpr int kThreads = 4;
  constexpr int kEach = 2000;
  std::vector<std::thread> posters;
  // Each event carries its thread in the reference id and its number, 1 to 2000, in the count, so
  // the reader can check every thread's sequence separately.
  for (int t = 0; t < kThreads; t++) {
    posters.emplace_back([t] {
      for (int i = 0; i < kEach; i++) os_post_event(OS_EVENT_VIDEO_END, qvOsObjectRef{t, nullptr}, 0, i + 1, 0, 0);
    });
  }
  // The count expected next from each thread. Order between threads is left open; a lost, repeated
  // or swapped event within one thread breaks the match.
  std::vector<int> next(kThreads, 1);
  int taken = 0;
  auto drain = [&] {
    int32_t type, value, count;
    qvOsObjectRef ref;
    while (os_get_event(&type, &ref, &value, &count)) {
      // The id indexes the vector below, so its range is checked first. A failed assertion leaves
      // only this lambda, not the test.
      ASSERT_GE(ref.id, 0);
      ASSERT_LT(ref.id, kThreads);
      EXPECT_EQ(count, next[ref.id]) << "thread " << ref.id;
      next[ref.id] = count + 1;
      taken++;
    }
  };
  while (taken < kThreads * kEach / 2) drain();  // read while they still post
  // Once all posters have ended nothing more can arrive, so one last drain must bring the total to
  // 4 * 2000 = 8000.
  for (std::thread &poster : posters) poster.join();
  drain();
  EXPECT_EQ(taken, kThreads * kEach);
}

}  // namespace
