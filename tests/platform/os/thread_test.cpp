// Worker threads: plain creation with priority, the start-up handshake, quit
// and stop, the signal mask workers start with, and moving a thread between
// processors.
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
#include <thread>
#include <vector>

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

// ---------------------------------------------------------------- processors

cpu_set_t own_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  sched_getaffinity(0, sizeof set, &set);
  return set;
}

std::vector<int> cpus_in(const cpu_set_t &set) {
  std::vector<int> cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; cpu++)
    if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
  return cpus;
}

// Each case runs on a thread of its own: a failed check must not leave the
// test runner pinned.
template <typename Body>
void on_a_new_thread(Body body) {
  std::thread thread(body);
  thread.join();
}

// Moved to each of two processors the thread runs there at once, on that
// processor alone, and the set it had comes back whole.
TEST(OsThreadCpus, MovesTheCallingThreadAndWidensItsSetBack) {
  const std::vector<int> allowed = cpus_in(own_cpus());
  if (allowed.size() < 2) GTEST_SKIP() << "this process may run on one processor only";
  on_a_new_thread([&] {
    const cpu_set_t before = own_cpus();
    for (int cpu : {allowed.back(), allowed.front()}) {
      SCOPED_TRACE(cpu);
      qvCpuSet previous;
      ASSERT_EQ(os_thread_move_to_cpu(cpu, &previous), 1);
      EXPECT_EQ(sched_getcpu(), cpu);
      EXPECT_EQ(os_current_cpu(), cpu);
      const cpu_set_t pinned = own_cpus();
      EXPECT_EQ(CPU_COUNT(&pinned), 1);
      EXPECT_TRUE(CPU_ISSET(cpu, &pinned));
      EXPECT_TRUE(CPU_EQUAL(&previous.cpus, &before));
      ASSERT_EQ(os_thread_restore_cpus(&previous), 1);
      const cpu_set_t after = own_cpus();
      EXPECT_TRUE(CPU_EQUAL(&after, &before));
    }
  });
}

// An unknown processor, one past the set's end, and one the process may use
// but the thread's own set leaves out: nothing moves and the set is kept.
TEST(OsThreadCpus, RefusesUnknownProcessorsAndOnesOutsideTheThreadsSet) {
  const std::vector<int> allowed = cpus_in(own_cpus());
  on_a_new_thread([&] {
    std::vector<int> refused = {-1, CPU_SETSIZE};
    if (allowed.size() >= 2) {
      cpu_set_t first;
      CPU_ZERO(&first);
      CPU_SET(allowed.front(), &first);
      ASSERT_EQ(sched_setaffinity(0, sizeof first, &first), 0);
      refused.push_back(allowed.back());
    }
    const cpu_set_t before = own_cpus();
    for (int cpu : refused) {
      SCOPED_TRACE(cpu);
      qvCpuSet previous;
      EXPECT_EQ(os_thread_move_to_cpu(cpu, &previous), 0);
      const cpu_set_t after = own_cpus();
      EXPECT_TRUE(CPU_EQUAL(&after, &before));
    }
  });
}

}  // namespace
