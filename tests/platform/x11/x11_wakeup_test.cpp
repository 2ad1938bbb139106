// The wake-up pipe as the X11 pump reads it: coalesced wake, timer and
// pointer messages, timer messages that survive a full pipe, and the write
// count that lets an empty pipe go unread.
#include "platform/os/os_wakeup.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class X11Wakeup : public ::testing::Test {
 protected:
  void SetUp() override {
    os_close_wakeup_pipe();
    os_set_sound_message_handler(nullptr);
    ASSERT_EQ(os_create_wakeup_pipe(nullptr, nullptr), 1);
  }
  void TearDown() override {
    os_set_sound_message_handler(nullptr);
    os_close_wakeup_pipe();
  }

  std::vector<qvWakeMessage> read_all() {
    std::vector<qvWakeMessage> got;
    qvWakeMessage message;
    while (os_read_wakeup_message(&message)) got.push_back(message);
    return got;
  }
};

TEST_F(X11Wakeup, WriteCountTellsWhetherAReadCanFindAnything) {
  EXPECT_FALSE(os_wakeup_pending());
  EXPECT_EQ(os_post_wakeup_message(OS_WAKE_POINTER_MOVED, 7), 1);
  EXPECT_TRUE(os_wakeup_pending());
  EXPECT_EQ(read_all().size(), 1u);
  EXPECT_FALSE(os_wakeup_pending());
}

TEST_F(X11Wakeup, WakeAndTimerMessagesWaitOnceEach) {
  EXPECT_EQ(os_post_wakeup_message(OS_WAKE_ONLY, 0), 1);
  EXPECT_EQ(os_post_wakeup_message(OS_WAKE_ONLY, 0), 1);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(os_post_wakeup_message(OS_WAKE_TIMER_FIRED, 41), 1);
  EXPECT_EQ(os_post_wakeup_message(OS_WAKE_TIMER_FIRED, 42), 1);
  std::vector<qvWakeMessage> got = read_all();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].type, static_cast<uint32_t>(OS_WAKE_ONLY));
  EXPECT_EQ(got[1].value, 41u);
  EXPECT_EQ(got[2].value, 42u);
  // Once read, the same timer writes again.
  os_post_wakeup_message(OS_WAKE_TIMER_FIRED, 41);
  os_post_wakeup_message(OS_WAKE_ONLY, 0);
  EXPECT_EQ(read_all().size(), 2u);
}

TEST_F(X11Wakeup, FullPipeLosesMotionButNeverATimer) {
  // Fill the pipe with messages that are not coalesced.
  int written = 0;
  while (os_post_wakeup_message(OS_WAKE_POINTER_MOVED, 1) == 1) ++written;
  ASSERT_GT(written, 100);
  EXPECT_EQ(os_post_wakeup_message(OS_WAKE_POINTER_MOVED, 2), 0);  // lost
  // Timers that find the pipe full are kept aside.
  EXPECT_EQ(os_post_wakeup_message(OS_WAKE_TIMER_FIRED, 77), 1);
  EXPECT_EQ(os_post_wakeup_message(OS_WAKE_TIMER_FIRED, 78), 1);
  EXPECT_EQ(os_post_wakeup_message(OS_WAKE_TIMER_FIRED, 77), 1);
  EXPECT_TRUE(os_wakeup_overflow_pending());
  std::vector<qvWakeMessage> got = read_all();
  ASSERT_EQ(got.size(), static_cast<size_t>(written) + 2);
  std::vector<uint64_t> timers;
  for (const qvWakeMessage &message : got) {
    if (message.type == OS_WAKE_TIMER_FIRED) timers.push_back(message.value);
  }
  EXPECT_EQ(timers, (std::vector<uint64_t>{77, 78}));
  EXPECT_FALSE(os_wakeup_overflow_pending());
  EXPECT_FALSE(os_wakeup_pending());
  // Both timers write normally again.
  EXPECT_EQ(os_post_wakeup_message(OS_WAKE_TIMER_FIRED, 77), 1);
  EXPECT_EQ(read_all().size(), 1u);
}

int g_sound_messages = 0;
uint64_t g_sound_value = 0;
void count_sound(const qvWakeMessage *message) {
  g_sound_messages++;
  g_sound_value = message->value;
}

TEST_F(X11Wakeup, SoundLoopMessagesGoToTheirHandler) {
  g_sound_messages = 0;
  os_set_sound_message_handler(count_sound);
  os_post_wakeup_message(OS_WAKE_SOUND_LOOP, 0xABC);
  os_post_wakeup_message(OS_WAKE_ONLY, 0);
  std::vector<qvWakeMessage> got = read_all();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].type, static_cast<uint32_t>(OS_WAKE_ONLY));
  EXPECT_EQ(g_sound_messages, 1);
  EXPECT_EQ(g_sound_value, 0xABCu);
}

}  // namespace
