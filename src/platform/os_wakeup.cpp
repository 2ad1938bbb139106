// The wake-up pipe's descriptors and its one-record reads and writes.
#include "platform/os_wakeup.h"

#include "platform/os_hooks.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace {

// Read by signal handlers and worker threads, so kept in lock-free atomics.
std::atomic<int> g_read_end{-1};
std::atomic<int> g_write_end{-1};
static_assert(std::atomic<int>::is_always_lock_free, "signal handlers read the pipe ends");

}  // namespace

// Called on the main thread only (the X11 start of the first display, or the
// start of the timer thread), so creation needs no lock.
int os_create_wakeup_pipe(int *read_end, int *write_end) {
  if (g_read_end.load() < 0) {
    int fds[2];
    if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) return 0;
    g_read_end.store(fds[0]);
    g_write_end.store(fds[1]);
  }
  os_get_wakeup_pipe(read_end, write_end);
  return 1;
}

void os_get_wakeup_pipe(int *read_end, int *write_end) {
  if (read_end != nullptr) *read_end = g_read_end.load();
  if (write_end != nullptr) *write_end = g_write_end.load();
}

void os_close_wakeup_pipe(void) {
  int write_end = g_write_end.exchange(-1);
  int read_end = g_read_end.exchange(-1);
  if (write_end >= 0) close(write_end);
  if (read_end >= 0) close(read_end);
}

void os_post_wakeup_message(uint32_t type, uint64_t value) {
  int fd = g_write_end.load();
  if (fd < 0) return;
  qvWakeMessage message{type, 0, value};
  int saved_errno = errno;  // may run inside a signal handler
  while (write(fd, &message, sizeof message) < 0 && errno == EINTR) {
  }
  errno = saved_errno;
}

int os_read_wakeup_message(qvWakeMessage *out) {
  int fd = g_read_end.load();
  if (fd < 0) return 0;
  ssize_t got;
  do {
    got = read(fd, out, sizeof *out);
  } while (got < 0 && errno == EINTR);
  // Writers put whole records in one write, so the pipe holds whole records.
  return got == static_cast<ssize_t>(sizeof *out);
}

int os_wake_event_loop(void) {
  const qvPlatformHooks *hooks = os_platform_hooks();
  if (hooks->adapter_active()) return hooks->adapter_wake();
  os_post_wakeup_message(OS_WAKE_ONLY, 0);
  return 0;
}
