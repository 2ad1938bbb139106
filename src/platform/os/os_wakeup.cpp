// The wake-up pipe's descriptors and its one-record reads and writes.
#include "platform/os/os_wakeup.h"

#include "platform/platform_services.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace {

// Read by signal handlers and worker threads, so kept in lock-free atomics.
std::atomic<int> g_read_end{-1};
std::atomic<int> g_write_end{-1};
static_assert(std::atomic<int>::is_always_lock_free, "signal handlers read the pipe ends");

// Writes counted and not yet read. A writer counts before it writes and takes
// its count back when the write fails, so the count is never below the
// number of messages in the pipe.
std::atomic<int64_t> g_unread{0};
static_assert(std::atomic<int64_t>::is_always_lock_free, "signal handlers count their writes");

// A wake-only message waits unread: a second one would wake nobody more.
std::atomic<bool> g_wake_pending{false};

// Timers whose message waits unread (or was kept aside when the pipe was
// full), by serial; 0 is a free slot. A timer firing again while its message
// waits adds nothing, so one fast interval cannot fill the pipe and push the
// messages of other timers out.
constexpr int kTimerSlots = 256;
std::atomic<uint64_t> g_timer_pending[kTimerSlots];
// Set when a timer message stayed in g_timer_pending for want of pipe space.
std::atomic<bool> g_timer_overflow{false};

std::atomic<qvWakeHandler> g_sound_handler{nullptr};

bool timer_pending(uint64_t serial) {
  for (auto &slot : g_timer_pending) {
    if (slot.load() == serial) return true;
  }
  return false;
}

bool claim_timer_slot(uint64_t serial) {
  for (auto &slot : g_timer_pending) {
    uint64_t expected = 0;
    if (slot.compare_exchange_strong(expected, serial)) return true;
  }
  return false;
}

// Before the reader acts on a timer message, so that a firing the writer
// skipped meanwhile is covered by the mark that follows.
void release_timer_slots(uint64_t serial) {
  for (auto &slot : g_timer_pending) {
    uint64_t expected = serial;
    slot.compare_exchange_strong(expected, 0);
  }
}

bool write_message(int fd, const qvWakeMessage &message) {
  g_unread.fetch_add(1);
  ssize_t put;
  do {
    put = write(fd, &message, sizeof message);
  } while (put < 0 && errno == EINTR);
  if (put == static_cast<ssize_t>(sizeof message)) return true;
  g_unread.fetch_sub(1);
  return false;
}

// One timer message that did not fit into the pipe, or false. The flag is
// cleared before the sweep: a writer that fails after it sets it again.
bool take_overflowed_timer(qvWakeMessage *out) {
  if (!g_timer_overflow.exchange(false)) return false;
  for (auto &slot : g_timer_pending) {
    uint64_t serial = slot.exchange(0);
    if (serial != 0) {
      g_timer_overflow.store(true);  // others may remain
      *out = qvWakeMessage{OS_WAKE_TIMER_FIRED, 0, serial};
      return true;
    }
  }
  return false;
}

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
  g_unread.store(0);
  g_wake_pending.store(false);
  g_timer_overflow.store(false);
  for (auto &slot : g_timer_pending) slot.store(0);
}

int os_post_wakeup_message(uint32_t type, uint64_t value) {
  int fd = g_write_end.load();
  if (fd < 0) return 0;
  qvWakeMessage message{type, 0, value};
  int saved_errno = errno;  // may run inside a signal handler
  int result = 1;
  if (type == OS_WAKE_ONLY) {
    if (!g_wake_pending.exchange(true)) {
      if (!write_message(fd, message)) {
        g_wake_pending.store(false);
        result = 0;
      }
    }
  } else if (type == OS_WAKE_TIMER_FIRED && value != 0) {
    if (!timer_pending(value)) {
      bool held = claim_timer_slot(value);
      if (!write_message(fd, message)) {
        // Kept aside in its slot for the reader; without a slot it is lost.
        if (held) {
          g_timer_overflow.store(true);
        } else {
          result = 0;
        }
      }
    }
  } else {
    result = write_message(fd, message) ? 1 : 0;
  }
  // Whatever was posted (or kept aside) is work for the event pump: let the
  // VM call its line hook again.
  os_line_gate().store(1);
  errno = saved_errno;
  return result;
}

std::atomic<int32_t> &os_line_gate(void) {
  static std::atomic<int32_t> gate{1};
  return gate;
}

int os_read_wakeup_message(qvWakeMessage *out) {
  for (;;) {
    int fd = g_read_end.load();
    if (fd < 0) return 0;
    ssize_t got;
    do {
      got = read(fd, out, sizeof *out);
    } while (got < 0 && errno == EINTR);
    // Writers put whole records in one write, so the pipe holds whole records.
    if (got != static_cast<ssize_t>(sizeof *out)) return take_overflowed_timer(out) ? 1 : 0;
    g_unread.fetch_sub(1);
    if (out->type == OS_WAKE_ONLY) {
      g_wake_pending.store(false);
    } else if (out->type == OS_WAKE_TIMER_FIRED) {
      release_timer_slots(out->value);
    } else if (out->type == OS_WAKE_SOUND_LOOP) {
      qvWakeHandler handler = g_sound_handler.load();
      if (handler != nullptr) {
        handler(out);
        continue;
      }
    }
    return 1;
  }
}

bool os_wakeup_pending(void) {
  return g_unread.load(std::memory_order_relaxed) > 0 || g_timer_overflow.load(std::memory_order_relaxed);
}

bool os_wakeup_overflow_pending(void) { return g_timer_overflow.load(); }

void os_set_sound_message_handler(qvWakeHandler handler) { g_sound_handler.store(handler); }

int os_wake_event_loop(void) {
  const qvPlatformServices *services = os_services();
  if (services->adapter_active()) return services->adapter_wake();
  os_post_wakeup_message(OS_WAKE_ONLY, 0);
  return 0;
}
