// Worker threads: plain creation with optional round-robin priority, the
// worker block with its start-up handshake, and moving the calling thread
// between processors.
#include "platform/os/os_thread.h"
#include "platform/os/os_time.h"

#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <new>

namespace {

void worker_signal_set(sigset_t *set) {
  sigemptyset(set);
  sigaddset(set, SIGRTMIN);      // interval, timeout and wait timers
  sigaddset(set, SIGRTMIN + 1);  // sound sample timers
}

// Attributes for round-robin at min(priority, maximum). Scheduling must be
// explicit, or the new thread silently inherits the creator's policy.
bool build_rr_attributes(pthread_attr_t *attr, int priority) {
  if (pthread_attr_init(attr) != 0) return false;
  sched_param param;
  bool ok = pthread_attr_setinheritsched(attr, PTHREAD_EXPLICIT_SCHED) == 0 &&
            pthread_attr_setschedpolicy(attr, SCHED_RR) == 0 && pthread_attr_getschedparam(attr, &param) == 0;
  if (ok) {
    param.sched_priority = std::min(priority, sched_get_priority_max(SCHED_RR));
    ok = pthread_attr_setschedparam(attr, &param) == 0;
  }
  if (!ok) pthread_attr_destroy(attr);
  return ok;
}

void free_block(qvThread *thread) {
  pthread_cond_destroy(&thread->handshake_cond);
  os_destroy_mutex(&thread->handshake_mutex);
  thread->~qvThread();
  os_free(thread);
}

}  // namespace

int os_block_worker_signals(void) {
  sigset_t set;
  worker_signal_set(&set);
  return pthread_sigmask(SIG_BLOCK, &set, nullptr) == 0;
}

qvThreadHandle os_create_thread(qvThreadEntry entry, void *argument, int priority) {
  // The new thread inherits the creator's mask: block the timer and sound
  // signals around the creation so that they keep going to the main thread.
  sigset_t block, previous;
  worker_signal_set(&block);
  pthread_sigmask(SIG_BLOCK, &block, &previous);

  pthread_t handle{};
  int rc = -1;
  pthread_attr_t attr;
  if (priority != 0 && build_rr_attributes(&attr, priority)) {
    rc = pthread_create(&handle, &attr, entry, argument);
    pthread_attr_destroy(&attr);
    // Without the right to real-time scheduling the thread still runs, at
    // the default policy.
    if (rc == EPERM) rc = -1;
  }
  if (rc == -1) rc = pthread_create(&handle, nullptr, entry, argument);

  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return rc == 0 ? handle : qvThreadHandle{};
}

int os_join_thread(qvThreadHandle handle) { return pthread_join(handle, nullptr) == 0; }

qvThread *os_start_thread(const char *name, qvThreadEntry entry, void *user_data, void *reserved, size_t stack_size,
                          int priority) {
  (void)name;
  (void)reserved;
  (void)stack_size;
  void *memory = os_alloc(sizeof(qvThread), 1);
  if (memory == nullptr) return nullptr;
  auto *thread = new (memory) qvThread();
  thread->user_data = user_data;
  if (!os_init_mutex(&thread->handshake_mutex)) {
    thread->~qvThread();
    os_free(memory);
    return nullptr;
  }
  if (pthread_cond_init(&thread->handshake_cond, nullptr) != 0) {
    os_destroy_mutex(&thread->handshake_mutex);
    thread->~qvThread();
    os_free(memory);
    return nullptr;
  }

  qvThreadHandle handle = os_create_thread(entry, thread, priority);
  if (handle == qvThreadHandle{}) {
    free_block(thread);
    return nullptr;
  }
  thread->handle = handle;

  os_lock_mutex(&thread->handshake_mutex);
  while (thread->started == 0) pthread_cond_wait(&thread->handshake_cond, &thread->handshake_mutex.mutex);
  int32_t result = thread->result;
  os_unlock_mutex(&thread->handshake_mutex);

  if (result != 0) {
    // The worker gave up during set-up and returns at once: collect it.
    pthread_join(handle, nullptr);
    free_block(thread);
    return nullptr;
  }
  return thread;
}

void os_request_thread_quit(qvThread *thread) { thread->quit_requested.store(1); }

void os_stop_thread(qvThread *thread) {
  if (thread == nullptr) return;
  thread->may_exit.store(1);
  pthread_join(thread->handle, nullptr);
  free_block(thread);
}

qvThread *os_thread_from_arg(void *argument) { return static_cast<qvThread *>(argument); }

void os_thread_attach(qvThread *thread) { (void)thread; }

void *os_thread_user_data(qvThread *thread) { return thread->user_data; }

void os_thread_report_ready(qvThread *thread) {
  os_lock_mutex(&thread->handshake_mutex);
  thread->started = 1;
  pthread_cond_broadcast(&thread->handshake_cond);
  os_unlock_mutex(&thread->handshake_mutex);
}

void os_thread_report_exit(qvThread *thread, int result) {
  os_lock_mutex(&thread->handshake_mutex);
  thread->result = result;
  if (result != 0) {
    thread->started = 1;
    pthread_cond_broadcast(&thread->handshake_cond);
  }
  os_unlock_mutex(&thread->handshake_mutex);
}

int os_thread_quit_requested(qvThread *thread) { return thread->quit_requested.load(); }

void os_thread_wait_stop(qvThread *thread) {
  while (thread->may_exit.load() == 0) os_sleep_ms(1);
}

int os_current_cpu(void) { return sched_getcpu(); }

int os_thread_move_to_cpu(int cpu, qvCpuSet *previous) {
  if (cpu < 0 || cpu >= CPU_SETSIZE) return 0;
  if (sched_getaffinity(0, sizeof previous->cpus, &previous->cpus) != 0 || !CPU_ISSET(cpu, &previous->cpus)) return 0;
  cpu_set_t only;
  CPU_ZERO(&only);
  CPU_SET(cpu, &only);
  // The kernel moves a thread off a processor its new set excludes before
  // the call returns.
  return sched_setaffinity(0, sizeof only, &only) == 0;
}

int os_thread_restore_cpus(const qvCpuSet *cpus) { return sched_setaffinity(0, sizeof cpus->cpus, &cpus->cpus) == 0; }
