#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "runtime/events/input_queue.h"
#include "runtime/runtime_services.h"

namespace {

// A clock the tests move by hand.
std::atomic<uint32_t> fake_seconds{1000};
void fake_clock(qvTimeVal *out) {
  out->seconds = fake_seconds.load();
  out->microseconds = 250000;
}

std::vector<std::pair<int, void *>> freed;
void record_free(qvVmState *, int type, void *payload) { freed.emplace_back(type, payload); }

// The event library's place in the runtime's table, taken by the recorder.
void free_by_recorder() {
  qvRuntimeServices services = *rt_services();
  services.event_payload_free = record_free;
  rt_install_services(&services);
}

class EventQueue : public ::testing::Test {
 protected:
  void SetUp() override {
    rt_reset_input_queue();
    ASSERT_EQ(rt_init_input_queue(), 0);
    freed.clear();
  }
  void TearDown() override {
    rt_reset_input_queue();
    rt_services_reset();
  }

  static std::vector<int> types() {
    std::vector<int> out;
    qvInputEvent e{};
    for (int n = 0; rt_read_event(nullptr, n, &e, 0); n++) out.push_back(e.type);
    return out;
  }
  static qvDisplay *display(int n) { return reinterpret_cast<qvDisplay *>(static_cast<uintptr_t>(0x1000 * n)); }
};

TEST_F(EventQueue, LifeCycle) {
  rt_reset_input_queue();
  EXPECT_EQ(rt_post_event(nullptr, 1, 0, 0, 0, nullptr), 0);  // no queue yet
  qvInputEvent e{};
  EXPECT_EQ(rt_read_event(nullptr, 0, &e, 0), 0);
  rt_drop_events(nullptr, -1, 1);
  rt_expire_events(nullptr);
  EXPECT_EQ(rt_input_queue_mutex(), nullptr);
  EXPECT_EQ(rt_runtime_start_date(), 0);

  time_t before = time(nullptr);
  ASSERT_EQ(rt_init_input_queue(), 0);
  EXPECT_GE(rt_runtime_start_date(), before);
  EXPECT_NE(rt_input_queue_mutex(), nullptr);
  EXPECT_EQ(rt_post_event(nullptr, 1, 0, 0, 0, nullptr), 1);

  // Shutdown frees what is left and closes the queue to late posters.
  free_by_recorder();
  int payload;
  EXPECT_EQ(rt_post_event(nullptr, 3, 0, 0, 0, &payload), 1);
  rt_close_input_queue(nullptr);
  EXPECT_EQ(rt_count_events(), 0);
  ASSERT_EQ(freed.size(), 1u);
  EXPECT_EQ(freed[0], std::make_pair(3, static_cast<void *>(&payload)));
  EXPECT_EQ(rt_post_event(nullptr, 1, 0, 0, 0, &payload), 0);
  EXPECT_EQ(rt_init_input_queue(), 0);  // enables it again
  EXPECT_EQ(rt_post_event(nullptr, 1, 0, 0, 0, nullptr), 1);
}

TEST_F(EventQueue, ReadCopiesByKind) {
  qvDisplay *d = display(1);
  struct Case {
    int type;
    int x, y, pressed, key_code, key_word;  // expected; -7 = left untouched
  };
  const Case cases[] = {
      {1, 10, 20, 30, -7, -7},  {2, 10, 20, 30, -7, -7}, {16, 10, 20, 30, -7, -7}, {14, 10, 20, -7, -7, -7},
      {22, 10, 20, -7, -7, -7}, {3, -7, -7, 10, 30, 20}, {28, -7, -7, 10, 30, 20}, {29, -7, -7, 10, 30, 20},
      {26, -7, -7, 30, -7, -7}, {4, -7, -7, -7, -7, -7}, {5, -7, -7, -7, -7, -7},  {40, -7, -7, -7, -7, -7},
  };
  for (const Case &c : cases) {
    rt_drop_events(nullptr, -1, 1);
    ASSERT_EQ(rt_post_event(d, c.type, 10, 20, 30, nullptr), 1);
    qvInputEvent e;
    e.x = e.y = e.pressed = e.key_code = e.key_word = -7;
    ASSERT_EQ(rt_read_event(nullptr, 0, &e, 0), 1);
    SCOPED_TRACE(c.type);
    EXPECT_EQ(e.display, d);
    EXPECT_EQ(e.type, c.type);
    EXPECT_EQ(e.x, c.x);
    EXPECT_EQ(e.y, c.y);
    EXPECT_EQ(e.pressed, c.pressed);
    EXPECT_EQ(e.key_code, c.key_code);
    EXPECT_EQ(e.key_word, c.key_word);
    EXPECT_EQ(e.param1, 10);
    EXPECT_EQ(e.param2, 20);
    EXPECT_EQ(e.param3, 30);
  }
}

TEST_F(EventQueue, PositionsPayloadsAndDrops) {
  free_by_recorder();
  rt_set_input_queue_clock(fake_clock);
  fake_seconds = 77;
  int p[3];
  for (int i = 0; i < 3; i++) ASSERT_EQ(rt_post_event(nullptr, 10 + i, i, 0, 0, &p[i]), 1);
  qvInputEvent e{};
  EXPECT_EQ(rt_read_event(nullptr, 2, &e, 0), 3);
  EXPECT_EQ(e.type, 12);
  EXPECT_DOUBLE_EQ(e.timestamp, 77.25);
  EXPECT_EQ(rt_read_event(nullptr, 3, &e, 0), 0);  // index 3 of three events
  EXPECT_EQ(rt_read_event(nullptr, -1, &e, 0), 0);

  // Taking the payload leaves the node without one.
  EXPECT_EQ(rt_read_event(nullptr, 0, &e, 1), 1);
  EXPECT_EQ(e.payload, &p[0]);
  EXPECT_EQ(rt_read_event(nullptr, 0, &e, 0), 1);
  EXPECT_EQ(e.payload, nullptr);

  rt_drop_events(nullptr, 0, 1);  // first one: no payload left to free
  EXPECT_TRUE(freed.empty());
  EXPECT_EQ(types(), (std::vector<int>{11, 12}));
  rt_drop_events(nullptr, 5, 0);  // more than there are
  EXPECT_EQ(freed, (std::vector<std::pair<int, void *>>{{11, &p[1]}, {12, &p[2]}}));
  EXPECT_EQ(rt_count_events(), 0);
  EXPECT_EQ(rt_post_event(nullptr, 1, 0, 0, 0, nullptr), 1);  // the tail was reset
  EXPECT_EQ(types(), (std::vector<int>{1}));
}

TEST_F(EventQueue, SizeEventsCoalesce) {
  qvDisplay *a = display(1), *b = display(2);
  EXPECT_EQ(rt_post_event(a, 5, 100, 100, 0, nullptr), 1);
  EXPECT_EQ(rt_post_event(a, 1, 0, 0, 1, nullptr), 1);
  EXPECT_EQ(rt_post_event(a, 5, 200, 200, 0, nullptr), 1);
  EXPECT_EQ(rt_post_event(b, 5, 50, 50, 0, nullptr), 1);
  EXPECT_EQ(rt_post_event(a, 5, 300, 300, 0, nullptr), 1);
  // One live size event of display a (the last), the one of b untouched.
  EXPECT_EQ(types(), (std::vector<int>{0, 1, 0, 5, 5}));
  qvInputEvent e{};
  rt_read_event(nullptr, 4, &e, 0);
  EXPECT_EQ(e.param1, 300);
  rt_read_event(nullptr, 3, &e, 0);
  EXPECT_EQ(e.display, b);
}

qvDisplayScaleFlags scaled_flags;
const qvDisplayScaleFlags *scaled_display(const qvDisplay *d) {
  return d == reinterpret_cast<qvDisplay *>(0x1000) ? &scaled_flags : nullptr;
}

TEST_F(EventQueue, ScalingDisplaysSuppressSizeEvents) {
  {
    qvRuntimeServices services = *rt_services();
    services.scale_flags = scaled_display;
    rt_install_services(&services);
  }
  qvDisplay *scaled = display(1), *plain = display(2);
  struct Case {
    int autoscale, layerscale, scalefactor;
    bool suppressed;
  };
  const Case cases[] = {{0, 0, 0, false}, {1, 0, 0, true}, {0, 1, 0, true}, {1, 0, 1, false}, {0, 1, 1, false}};
  for (const Case &c : cases) {
    scaled_flags.autoscale = c.autoscale;
    scaled_flags.layerscale = c.layerscale;
    scaled_flags.scalefactor_on = c.scalefactor;
    EXPECT_EQ(rt_size_event_suppressed(&scaled_flags), c.suppressed);
  }
  scaled_flags.autoscale = 1;
  scaled_flags.layerscale = 0;
  scaled_flags.scalefactor_on = 0;
  EXPECT_EQ(rt_post_event(scaled, 5, 1, 1, 0, nullptr), 0);
  scaled_flags.autoscale = 0;
  EXPECT_EQ(rt_post_event(scaled, 5, 2, 2, 0, nullptr), 1);
  scaled_flags.autoscale = 1;
  // Suppressed: neither queued nor cancelling the one before.
  EXPECT_EQ(rt_post_event(scaled, 5, 3, 3, 0, nullptr), 0);
  EXPECT_EQ(rt_post_event(scaled, 1, 0, 0, 0, nullptr), 1);  // other kinds pass
  EXPECT_EQ(rt_post_event(plain, 5, 4, 4, 0, nullptr), 1);
  EXPECT_EQ(types(), (std::vector<int>{5, 1, 5}));
}

TEST_F(EventQueue, ExpiryByAge) {
  rt_set_input_queue_clock(fake_clock);
  free_by_recorder();
  int old_payload;
  fake_seconds = 1000;
  rt_post_event(nullptr, 1, 0, 0, 0, &old_payload);  // will be 61 s old
  fake_seconds = 1002;
  rt_post_event(nullptr, 2, 0, 0, 0, nullptr);  // 59 s old
  fake_seconds = 990;
  rt_post_event(nullptr, 3, 0, 0, 0, nullptr);  // older, but behind a young one
  fake_seconds = 1061;
  EXPECT_EQ(rt_event_time_limit(), 60000);
  rt_expire_events(nullptr);
  EXPECT_EQ(types(), (std::vector<int>{2, 3}));
  EXPECT_EQ(freed, (std::vector<std::pair<int, void *>>{{1, &old_payload}}));

  fake_seconds = 1062;  // exactly 60 s: not above the limit
  rt_expire_events(nullptr);
  EXPECT_EQ(types(), (std::vector<int>{2, 3}));

  rt_set_event_time_limit(-1);
  fake_seconds = 5000;
  rt_expire_events(nullptr);
  EXPECT_EQ(types(), (std::vector<int>{2, 3}));

  rt_set_event_time_limit(1000);
  rt_expire_events(nullptr);  // every one too old
  EXPECT_EQ(rt_count_events(), 0);

  // A clock reading behind an event counts as no age at all.
  rt_post_event(nullptr, 4, 0, 0, 0, nullptr);
  fake_seconds = 10;
  rt_expire_events(nullptr);
  EXPECT_EQ(types(), (std::vector<int>{4}));
}

TEST_F(EventQueue, ForgetDisplay) {
  qvDisplay *a = display(1), *b = display(2);
  rt_post_event(a, 1, 0, 0, 0, nullptr);
  rt_post_event(b, 1, 0, 0, 0, nullptr);
  rt_post_event(a, 3, 0, 0, 0, nullptr);
  rt_forget_display_events(a);
  qvDisplay *seen[3];
  qvInputEvent e{};
  for (int n = 0; n < 3; n++) {
    ASSERT_EQ(rt_read_event(nullptr, n, &e, 0), n + 1);
    seen[n] = e.display;
  }
  EXPECT_EQ(seen[0], nullptr);
  EXPECT_EQ(seen[1], b);
  EXPECT_EQ(seen[2], nullptr);
  EXPECT_EQ(rt_count_events(), 3);
}

// Cancelling one event in the middle leaves it in place, payload and all,
// until the drop frees the payload by the cancelled kind.
TEST_F(EventQueue, CancelOneInTheMiddle) {
  free_by_recorder();
  int p[3];
  for (int i = 0; i < 3; i++) ASSERT_EQ(rt_post_event(nullptr, 28, 0, 0, 'a' + i, &p[i]), 1);
  EXPECT_EQ(rt_cancel_event(1), 1);
  EXPECT_EQ(rt_cancel_event(3), 0);
  EXPECT_EQ(rt_cancel_event(-1), 0);
  EXPECT_EQ(types(), (std::vector<int>{28, RT_EVENT_CANCELLED, 28}));
  qvInputEvent e{};
  ASSERT_EQ(rt_read_event(nullptr, 2, &e, 0), 3);
  EXPECT_EQ(e.key_code, 'c');
  EXPECT_TRUE(freed.empty());
  rt_drop_events(nullptr, -1, 1);
  EXPECT_EQ(freed, (std::vector<std::pair<int, void *>>{{28, &p[0]}, {RT_EVENT_CANCELLED, &p[1]}, {28, &p[2]}}));
  rt_reset_input_queue();
  EXPECT_EQ(rt_cancel_event(0), 0);  // no queue
}

// Eight posting threads and the main thread draining at the same time: every
// event comes out once, in the order each thread posted it. Run under
// ThreadSanitizer too (build dir with -DQV_TSAN=ON).
TEST_F(EventQueue, ThreadsPostInOrder) {
  constexpr int THREADS = 8, POSTS = 10000;
  std::atomic<int> running{THREADS};
  std::vector<std::thread> posters;
  for (int t = 0; t < THREADS; t++) {
    posters.emplace_back([t, &running] {
      for (int i = 0; i < POSTS; i++) {
        while (rt_post_event(nullptr, 1, t, i, 0, nullptr) != 1) std::this_thread::yield();
      }
      running--;
    });
  }
  std::vector<int> next(THREADS, 0);
  int received = 0;
  bool in_order = true;
  auto drain = [&] {
    qvMutex *mutex = rt_input_queue_mutex();
    os_lock_mutex(mutex);  // as the event pump does: read and drop under the lock
    qvInputEvent e{};
    while (rt_read_event(nullptr, 0, &e, 1)) {
      if (e.param2 != next[e.param1]) in_order = false;
      next[e.param1] = e.param2 + 1;
      received++;
      rt_drop_events(nullptr, 0, 0);
    }
    os_unlock_mutex(mutex);
  };
  while (running.load() > 0) drain();
  for (auto &t : posters) t.join();
  drain();
  EXPECT_TRUE(in_order);
  EXPECT_EQ(received, THREADS * POSTS);
  for (int t = 0; t < THREADS; t++) EXPECT_EQ(next[t], POSTS);
}

}  // namespace
