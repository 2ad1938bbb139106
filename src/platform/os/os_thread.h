// Memory, recursive mutexes, auto-reset signals, worker threads and the
// processors they run on: the bottom of the system. Every allocation, lock
// and worker thread of the runtime goes through here.
#pragma once

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

struct qvTimeVal;

// ---------------------------------------------------------------- memory

// A new block of `size` bytes, zero-filled when `zero` is nonzero; NULL for a
// size of 0 (nothing is allocated) or when memory runs out.
void *os_alloc(size_t size, int zero);
// Releases a block from os_alloc; NULL is accepted.
void os_free(void *block);

// ---------------------------------------------------------------- mutexes

// Every mutex of the system is recursive: the holder may lock it again and
// must unlock it as often.
struct qvMutex {
  pthread_mutex_t mutex;
};

// Initialises a mutex in place inside another record; 1 on success, 0 on failure.
int os_init_mutex(qvMutex *mutex);
// Destroys a mutex that os_init_mutex made in place (does not free it).
void os_destroy_mutex(qvMutex *mutex);
// A new heap mutex, or NULL (callers report 1298, ERR_SEMAPHORE).
qvMutex *os_new_mutex(void);
// Destroys and frees a mutex from os_new_mutex; NULL is accepted.
void os_free_mutex(qvMutex *mutex);
void os_lock_mutex(qvMutex *mutex);
void os_unlock_mutex(qvMutex *mutex);
// 1 when the lock was taken (also when the caller already holds it), 0 when
// another thread holds it.
int os_trylock_mutex(qvMutex *mutex);

// ---------------------------------------------------------------- signals

// The auto-reset signal. It is always used together with a qvMutex that the
// caller holds. A signal sent while nobody waits stays in the flag; several
// signals before one wait count as one. The condition variable runs on the
// monotonic clock, so timed waits are immune to wall-clock changes.
struct qvCondition {
  int32_t flag;  // 0 clear, 1 signalled; read and written under the caller's mutex
  pthread_cond_t cond;
};

// In-place set-up for a qvCondition inside another record; 1 or 0.
int os_init_condition(qvCondition *cond);
void os_destroy_condition(qvCondition *cond);
// A new signal with the flag clear, or NULL (callers report 1298).
qvCondition *os_new_condition(void);
// Destroys and frees it; NULL is accepted.
void os_free_condition(qvCondition *cond);
// Sets the flag and wakes one waiter. The caller holds the waiter's mutex.
void os_signal_condition(qvCondition *cond);
// With `mutex` held: waits until the flag is 1, clears it and returns 0;
// -1 on failure.
int os_wait_condition(qvCondition *cond, qvMutex *mutex);
// As os_wait_condition, but gives up at `deadline` (monotonic clock, as
// os_get_monotonic_time reads it): 0 when signalled (flag cleared), 1 when the
// deadline passed first, -1 on failure.
int os_wait_condition_until(qvCondition *cond, qvMutex *mutex, const qvTimeVal *deadline);
// os_wait_condition_until with a deadline of now + `milliseconds`.
int os_wait_condition_ms(qvCondition *cond, qvMutex *mutex, uint32_t milliseconds);

// ---------------------------------------------------------------- signal blocking

// The timer signal (SIGRTMIN) and the sound signal (SIGRTMIN+1) are meant for
// the main thread. Threads made by os_create_thread / os_start_thread start
// with both blocked; a thread made elsewhere (by a library) can call this on
// itself. 1 on success, 0 on failure.
int os_block_worker_signals(void);

// ---------------------------------------------------------------- threads

using qvThreadEntry = void *(*)(void *argument);
using qvThreadHandle = pthread_t;

// The worker-thread block with its start-up handshake. Owned by the thread
// that created it; the worker reads it and sets `started` and `result`.
struct qvThread {
  qvThreadHandle handle;
  pthread_cond_t handshake_cond;
  qvMutex handshake_mutex;
  void *user_data;
  int32_t result;                       // nonzero: the worker failed its set-up (under handshake_mutex)
  int32_t started;                      // set by the worker (under handshake_mutex)
  std::atomic<int32_t> quit_requested;  // owner: 0 -> 1 once; worker polls
  std::atomic<int32_t> may_exit;        // owner: 0 -> 1 just before the join
};

// Creates a plain thread (timer and sound signals blocked). Priority 0 uses
// default attributes; any other value asks for round-robin scheduling at
// min(priority, the system maximum), falling back to default attributes when
// the system refuses. The handle, or 0 on failure.
qvThreadHandle os_create_thread(qvThreadEntry entry, void *argument, int priority);
// Joins a thread made by os_create_thread; 1 on success, 0 on failure.
int os_join_thread(qvThreadHandle handle);

// Starts a worker with the start-up handshake; the entry receives the
// qvThread. NULL when memory, thread creation or the worker's own set-up
// fails (callers report 1287, ERR_THREAD); a worker that failed has been
// joined. `name`, `reserved` and `stack_size` are accepted and not used.
qvThread *os_start_thread(const char *name, qvThreadEntry entry, void *user_data, void *reserved, size_t stack_size,
                          int priority);
// Owner side: ask the worker to quit, then stop (allow exit, join, free).
void os_request_thread_quit(qvThread *thread);
void os_stop_thread(qvThread *thread);

// Worker side.
qvThread *os_thread_from_arg(void *argument);
void os_thread_attach(qvThread *thread);
void *os_thread_user_data(qvThread *thread);
void os_thread_report_ready(qvThread *thread);
void os_thread_report_exit(qvThread *thread, int result);
int os_thread_quit_requested(qvThread *thread);
void os_thread_wait_stop(qvThread *thread);

// ---------------------------------------------------------------- processors

// The processors a thread may run on.
struct qvCpuSet {
  cpu_set_t cpus;
};

// The processor the calling thread runs on at this moment, or -1 when the
// system cannot tell. Cheap enough for every call of a hot path.
int os_current_cpu(void);
// Moves the calling thread onto processor `cpu` alone and keeps the set it
// had in `previous`, for os_thread_restore_cpus. 1 when the thread now runs
// there; 0, with nothing changed, for a processor that is unknown (below 0),
// outside the thread's own set, or refused by the system.
int os_thread_move_to_cpu(int cpu, qvCpuSet *previous);
// Gives the calling thread the processors of `cpus` again: 1, or 0 when the
// system refuses.
int os_thread_restore_cpus(const qvCpuSet *cpus);
