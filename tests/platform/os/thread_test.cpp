// Worker threads: plain creation with priority, the start-up handshake, quit
// and stop, and the signal mask workers start with.
#include "platform/os/os_thread.h"
#include "platform/os/os_time.h"

#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <atomic>

namespace {

struct ThreadProbe {
  int policy = -1;
  int priority = -1;
  int rt_blocked = -1;
  int sound_blocked = -1;
};

void *probe_entry(void *argument) {
  auto *probe = static_cast<ThreadProbe *>(argument);
  sched_param param{};
  pthread_getschedparam(pthread_self(), &probe->policy, &param);
  probe->priority = param.sched_priority;
  sigset_t mask;
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  probe->rt_blocked = sigismember(&mask, SIGRTMIN);
  probe->sound_blocked = sigismember(&mask, SIGRTMIN + 1);
  return nullptr;
}

TEST(OsCreateThread, WorkersStartWithTimerAndSoundSignalsBlocked) {
  sigset_t before, after;
  pthread_sigmask(SIG_BLOCK, nullptr, &before);
  ThreadProbe probe;
  qvThreadHandle handle = os_create_thread(probe_entry, &probe, 0);
  ASSERT_NE(handle, qvThreadHandle{});
  ASSERT_EQ(os_join_thread(handle), 1);
  EXPECT_EQ(probe.rt_blocked, 1);
  EXPECT_EQ(probe.sound_blocked, 1);
  EXPECT_EQ(probe.policy, SCHED_OTHER);
  // The creator's own mask is as it was.
  pthread_sigmask(SIG_BLOCK, nullptr, &after);
  EXPECT_EQ(sigismember(&after, SIGRTMIN), sigismember(&before, SIGRTMIN));
  EXPECT_EQ(sigismember(&after, SIGRTMIN + 1), sigismember(&before, SIGRTMIN + 1));
}

// Whether the system refuses this process a round-robin thread.
bool real_time_refused() {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setinheritsched(&attr, PTHREAD_EXPLICIT_SCHED);
  pthread_attr_setschedpolicy(&attr, SCHED_RR);
  sched_param param{};
  param.sched_priority = 1;
  pthread_attr_setschedparam(&attr, &param);
  pthread_t handle;
  int rc = pthread_create(
      &handle, &attr, [](void *) -> void * { return nullptr; }, nullptr);
  pthread_attr_destroy(&attr);
  if (rc == 0) pthread_join(handle, nullptr);
  return rc == EPERM;
}

// Takes away the right to real-time scheduling (CAP_SYS_NICE and the
// RLIMIT_RTPRIO allowance) from this process.
void drop_real_time_rights() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  if (syscall(SYS_capget, &header, data) == 0) {
    data[0].effective &= ~(1u << CAP_SYS_NICE);
    data[0].permitted &= ~(1u << CAP_SYS_NICE);
    syscall(SYS_capset, &header, data);
  }
  rlimit none{0, 0};
  setrlimit(RLIMIT_RTPRIO, &none);
}

// Priority 100 is clamped to the round-robin maximum; 25 is taken as it is.
// Where the system refuses real-time scheduling the thread still runs, at the
// default policy (the fallback itself is tested below with the rights taken
// away).
TEST(OsCreateThread, RoundRobinPriorityIsExplicitAndClamped) {
  const bool refused = real_time_refused();
  const int maximum = sched_get_priority_max(SCHED_RR);
  for (int priority : {100, 25}) {
    SCOPED_TRACE(priority);
    ThreadProbe probe;
    qvThreadHandle handle = os_create_thread(probe_entry, &probe, priority);
    ASSERT_NE(handle, qvThreadHandle{});
    ASSERT_EQ(os_join_thread(handle), 1);
    if (refused) {
      EXPECT_EQ(probe.policy, SCHED_OTHER);
    } else {
      EXPECT_EQ(probe.policy, SCHED_RR);
      EXPECT_EQ(probe.priority, priority < maximum ? priority : maximum);
    }
    EXPECT_EQ(probe.rt_blocked, 1);
  }
}

// Where real-time scheduling is refused (EPERM), the thread is created with
// default attributes instead of failing.
TEST(OsCreateThreadDeathTest, RefusedRoundRobinFallsBackToDefaultAttributes) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        drop_real_time_rights();
        if (!real_time_refused()) {
          std::fprintf(stderr, "could not make the system refuse SCHED_RR\n");
          std::_Exit(2);
        }
        ThreadProbe probe;
        qvThreadHandle handle = os_create_thread(probe_entry, &probe, 100);
        if (handle == qvThreadHandle{}) {
          std::fprintf(stderr, "thread not created\n");
          std::_Exit(3);
        }
        os_join_thread(handle);
        if (probe.policy != SCHED_OTHER || probe.rt_blocked != 1) std::_Exit(4);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// A worker that keeps to the contract: set-up, ready, work until asked to quit,
// wait until it may exit.
struct Worker {
  int setup_result = 0;           // nonzero: fail the set-up with this result
  std::atomic<int> seen_user{0};  // the user data read back by the worker
  std::atomic<int> loops{0};
  std::atomic<bool> returned{false};
};

void *worker_entry(void *argument) {
  qvThread *thread = os_thread_from_arg(argument);
  os_thread_attach(thread);
  auto *worker = static_cast<Worker *>(os_thread_user_data(thread));
  worker->seen_user.store(1);
  if (worker->setup_result != 0) {
    os_thread_report_exit(thread, worker->setup_result);
    os_sleep_ms(100);  // the creator must still wait for this return
    worker->returned.store(true);
    return nullptr;
  }
  os_thread_report_ready(thread);
  while (!os_thread_quit_requested(thread)) {
    worker->loops.fetch_add(1);
    os_sleep_ms(1);
  }
  os_thread_wait_stop(thread);
  worker->returned.store(true);
  return nullptr;
}

TEST(OsStartThread, HandshakeSuccessThenQuitAndStop) {
  for (int round = 0; round < 20; ++round) {
    Worker worker;
    qvThread *thread = os_start_thread("Quorvanta test worker", worker_entry, &worker, nullptr, 16384, 0);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(worker.seen_user.load(), 1);
    EXPECT_EQ(os_thread_user_data(thread), &worker);
    EXPECT_EQ(thread->started, 1);
    EXPECT_EQ(thread->result, 0);
    os_request_thread_quit(thread);
    // Asked to quit but not yet allowed to exit: the worker stays.
    if (round == 0) {
      os_sleep_ms(20);
      EXPECT_FALSE(worker.returned.load());
    }
    os_stop_thread(thread);
    EXPECT_TRUE(worker.returned.load());
  }
}

TEST(OsStartThread, FailedSetupReturnsNullAfterJoiningTheWorker) {
  Worker worker;
  worker.setup_result = 5;
  qvThread *thread = os_start_thread("Quorvanta test worker", worker_entry, &worker, nullptr, 200000, 0);
  EXPECT_EQ(thread, nullptr);
  EXPECT_EQ(worker.seen_user.load(), 1);
  EXPECT_TRUE(worker.returned.load()) << "os_start_thread returned before the worker ended";
}

TEST(OsStartThread, HighPriorityWorkerCompletesTheHandshake) {
  Worker worker;
  qvThread *thread = os_start_thread("Quorvanta audio server", worker_entry, &worker, nullptr, 0, 100);
  ASSERT_NE(thread, nullptr);
  os_request_thread_quit(thread);
  os_stop_thread(thread);
  EXPECT_TRUE(worker.returned.load());
}

}  // namespace
