// The allocator, the recursive mutex and the auto-reset signal.
#include "platform/os/os_thread.h"
#include "platform/os/os_time.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

TEST(OsAlloc, SizeZeroGivesNothingAndZeroFlagFills) {
  EXPECT_EQ(os_alloc(0, 1), nullptr);
  EXPECT_EQ(os_alloc(0, 0), nullptr);

  auto *block = static_cast<unsigned char *>(os_alloc(4096, 1));
  ASSERT_NE(block, nullptr);
  for (int i = 0; i < 4096; ++i) ASSERT_EQ(block[i], 0) << "byte " << i;
  os_free(block);
  os_free(nullptr);
}

TEST(OsMutex, RecursiveLockAndTrylockByTheHolder) {
  qvMutex *mutex = os_new_mutex();
  ASSERT_NE(mutex, nullptr);
  os_lock_mutex(mutex);
  os_lock_mutex(mutex);
  EXPECT_EQ(os_trylock_mutex(mutex), 1);  // the holder takes it again

  // Held three levels deep: another thread is refused until all are undone.
  auto try_from_other_thread = [mutex] {
    int taken = -1;
    std::thread other([&] {
      taken = os_trylock_mutex(mutex);
      if (taken) os_unlock_mutex(mutex);
    });
    other.join();
    return taken;
  };
  EXPECT_EQ(try_from_other_thread(), 0);
  os_unlock_mutex(mutex);
  os_unlock_mutex(mutex);
  EXPECT_EQ(try_from_other_thread(), 0);
  os_unlock_mutex(mutex);
  EXPECT_EQ(try_from_other_thread(), 1);
  os_free_mutex(mutex);
  os_free_mutex(nullptr);
}

TEST(OsMutex, InPlaceMutexIsRecursiveToo) {
  struct Holder {
    int before;
    qvMutex mutex;
    int after;
  } holder{};
  ASSERT_EQ(os_init_mutex(&holder.mutex), 1);
  os_lock_mutex(&holder.mutex);
  EXPECT_EQ(os_trylock_mutex(&holder.mutex), 1);
  os_unlock_mutex(&holder.mutex);
  os_unlock_mutex(&holder.mutex);
  os_destroy_mutex(&holder.mutex);
}

// A fixture pairing a signal with its mutex, as every user of qvCondition does.
class OsCondition : public ::testing::Test {
 protected:
  void SetUp() override {
    mutex_ = os_new_mutex();
    cond_ = os_new_condition();
    ASSERT_NE(mutex_, nullptr);
    ASSERT_NE(cond_, nullptr);
    EXPECT_EQ(cond_->flag, 0);
  }
  void TearDown() override {
    os_free_condition(cond_);
    os_free_mutex(mutex_);
  }
  qvMutex *mutex_ = nullptr;
  qvCondition *cond_ = nullptr;
};

TEST_F(OsCondition, SignalBeforeTheWaitIsNotLost) {
  os_lock_mutex(mutex_);
  os_signal_condition(cond_);
  os_unlock_mutex(mutex_);

  os_lock_mutex(mutex_);
  EXPECT_EQ(os_wait_condition(cond_, mutex_), 0);  // returns at once
  EXPECT_EQ(cond_->flag, 0);
  os_unlock_mutex(mutex_);
}

TEST_F(OsCondition, TwoSignalsWakeOneWaitAndLeaveTheFlagClear) {
  os_lock_mutex(mutex_);
  os_signal_condition(cond_);
  os_signal_condition(cond_);
  EXPECT_EQ(os_wait_condition(cond_, mutex_), 0);
  EXPECT_EQ(cond_->flag, 0);
  // The second signal was absorbed: a further wait times out.
  EXPECT_EQ(os_wait_condition_ms(cond_, mutex_, 30), 1);
  os_unlock_mutex(mutex_);
}

TEST_F(OsCondition, SignalFromAnotherThreadWakesTheWaiter) {
  std::atomic<bool> waiting{false};
  std::thread signaller([&] {
    while (!waiting.load()) std::this_thread::yield();
    os_lock_mutex(mutex_);  // only succeeds once the waiter sleeps in the wait
    os_signal_condition(cond_);
    os_unlock_mutex(mutex_);
  });
  os_lock_mutex(mutex_);
  waiting.store(true);
  EXPECT_EQ(os_wait_condition_ms(cond_, mutex_, 10000), 0);
  EXPECT_EQ(cond_->flag, 0);
  os_unlock_mutex(mutex_);
  signaller.join();
}

using OsConditionTimed = OsCondition;

// A monotonic deadline only means "now + 60 ms" to a condition variable that
// runs on the monotonic clock; a wall-clock one would see it decades ago.
TEST_F(OsConditionTimed, TimedWaitHonoursAMonotonicDeadline) {
  qvTimeVal start, end;
  os_lock_mutex(mutex_);
  os_get_monotonic_time(&start);
  EXPECT_EQ(os_wait_condition_ms(cond_, mutex_, 60), 1);
  os_get_monotonic_time(&end);
  os_unlock_mutex(mutex_);
  os_sub_time(&end, &start);
  double elapsed_ms = end.seconds * 1000.0 + end.microseconds / 1000.0;
  EXPECT_GE(elapsed_ms, 59.0);
  EXPECT_LT(elapsed_ms, 5000.0);

  // A deadline already past returns at once with "timed out".
  os_lock_mutex(mutex_);
  EXPECT_EQ(os_wait_condition_until(cond_, mutex_, &start), 1);
  os_signal_condition(cond_);
  EXPECT_EQ(os_wait_condition_until(cond_, mutex_, &start), 0);  // the flag wins
  os_unlock_mutex(mutex_);
}

}  // namespace
