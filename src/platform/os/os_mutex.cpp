// Recursive mutexes and the auto-reset signal.
#include "platform/os/os_thread.h"
#include "platform/os/os_time.h"

#include <cerrno>
#include <ctime>
#include <new>

// Wraps pthread mutexes and condition variables, the latter with a flag that remembers a signal
// until one waiter takes it. The init functions set up storage the caller owns, while the new and
// free pairs also allocate and release it. A waiter holds the mutex, tests the flag, sleeps while
// it is 0 and clears it on the way out, so a signal sent before the wait is not lost. The timed
// waits share one absolute deadline on the monotonic clock.
int os_init_mutex(qvMutex *mutex) {
  pthread_mutexattr_t attr;
  if (pthread_mutexattr_init(&attr) != 0) return 0;
  int ok =
      pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE) == 0 && pthread_mutex_init(&mutex->mutex, &attr) == 0;
  pthread_mutexattr_destroy(&attr);
  return ok;
}

void os_destroy_mutex(qvMutex *mutex) { pthread_mutex_destroy(&mutex->mutex); }

qvMutex *os_new_mutex(void) {
  auto *mutex = static_cast<qvMutex *>(os_alloc(sizeof(qvMutex), 1));
  if (mutex == nullptr) return nullptr;
  if (!os_init_mutex(mutex)) {
    os_free(mutex);
    return nullptr;
  }
  return mutex;
}

void os_free_mutex(qvMutex *mutex) {
  if (mutex == nullptr) return;
  os_destroy_mutex(mutex);
  os_free(mutex);
}

void os_lock_mutex(qvMutex *mutex) { pthread_mutex_lock(&mutex->mutex); }

void os_unlock_mutex(qvMutex *mutex) { pthread_mutex_unlock(&mutex->mutex); }

// 1 when the mutex was taken, also when the calling thread already holds it, since the mutex is
// recursive.
int os_trylock_mutex(qvMutex *mutex) { return pthread_mutex_trylock(&mutex->mutex) == 0; }

// The condition variable runs on CLOCK_MONOTONIC: deadlines are taken from the
// monotonic clock, and a default (wall-clock) condition variable would read a
// few-hours-since-boot deadline as decades in the past.
int os_init_condition(qvCondition *cond) {
  pthread_condattr_t attr;
  if (pthread_condattr_init(&attr) != 0) return 0;
  int ok = pthread_condattr_setclock(&attr, CLOCK_MONOTONIC) == 0 && pthread_cond_init(&cond->cond, &attr) == 0;
  pthread_condattr_destroy(&attr);
  cond->flag = 0;
  return ok;
}

void os_destroy_condition(qvCondition *cond) { pthread_cond_destroy(&cond->cond); }

qvCondition *os_new_condition(void) {
  auto *cond = static_cast<qvCondition *>(os_alloc(sizeof(qvCondition), 1));
  if (cond == nullptr) return nullptr;
  if (!os_init_condition(cond)) {
    os_free(cond);
    return nullptr;
  }
  return cond;
}

void os_free_condition(qvCondition *cond) {
  if (cond == nullptr) return;
  os_destroy_condition(cond);
  os_free(cond);
}

// Takes no lock itself: the caller holds the waiters' mutex, or the signal could fall between a
// waiter's test of the flag and its sleep. Several signals before a wait count as one.
void os_signal_condition(qvCondition *cond) {
  cond->flag = 1;
  pthread_cond_signal(&cond->cond);
}

int os_wait_condition(qvCondition *cond, qvMutex *mutex) {
  // pthread_cond_wait may wake without a signal, so only the flag ends the wait. Hold the mutex
  // just once here: the wait gives up a single level of a recursive lock.
  while (cond->flag == 0) {
    if (pthread_cond_wait(&cond->cond, &mutex->mutex) != 0) return -1;
  }
  cond->flag = 0;
  return 0;
}

int os_wait_condition_until(qvCondition *cond, qvMutex *mutex, const qvTimeVal *deadline) {
  timespec until;
  until.tv_sec = static_cast<time_t>(deadline->seconds);
  // Microseconds must stay below 1000000, or the nanoseconds leave their valid range and the wait
  // returns -1.
  until.tv_nsec = static_cast<long>(deadline->microseconds) * 1000;
  while (cond->flag == 0) {
    int rc = pthread_cond_timedwait(&cond->cond, &mutex->mutex, &until);
    if (rc == ETIMEDOUT) {
      if (cond->flag != 0) break;  // signalled just as the time ran out
      return 1;
    }
    if (rc != 0) return -1;
  }
  cond->flag = 0;
  return 0;
}

int os_wait_condition_ms(qvCondition *cond, qvMutex *mutex, uint32_t milliseconds) {
  qvTimeVal deadline, step;
  // The span becomes a fixed deadline once, so early wake-ups do not lengthen the wait: 2500 ms
  // adds 2 s and 500000 microseconds.
  os_get_monotonic_time(&deadline);
  step.seconds = milliseconds / 1000;
  step.microseconds = (milliseconds % 1000) * 1000;
  os_add_time(&deadline, &step);
  return os_wait_condition_until(cond, mutex, &deadline);
}
