// The timer thread (serves the wake-up pipe while a display adapter runs the
// event loop) and the internal 20 ms polling interval.
#include "platform/os/os_errors.h"
#include "platform/os/os_timer_internal.h"
#include "platform/os/os_wakeup.h"
#include "platform/platform_services.h"

#include <poll.h>

#include <atomic>
#include <cerrno>

namespace {

struct qvTimerThreadState {
  qvThreadHandle handle;
  bool running;               // main thread only
  std::atomic<int32_t> stop;  // backs up message {3, 0} should the pipe be full
};

qvTimerThreadState g_timer_thread{};

void *timer_thread_main(void *) {
  int read_end = -1;
  os_get_wakeup_pipe(&read_end, nullptr);
  const qvPlatformServices *services = os_services();
  for (;;) {
    pollfd watch{read_end, POLLIN, 0};
    if (poll(&watch, 1, -1) < 0) {
      if (errno != EINTR) os_sleep_ms(1);
      continue;
    }
    bool quit = false;
    qvWakeMessage message;
    while (os_read_wakeup_message(&message)) {
      switch (message.type) {
        case OS_WAKE_TIMER_FIRED:
          os_mark_timer_fired(message.value);
          services->adapter_wake();
          break;
        case OS_WAKE_ONLY:
          // Straight to the adapter: os_wake_event_loop could write {0, 0}
          // back into this very pipe.
          services->adapter_wake();
          break;
        case OS_WAKE_TIMER_QUIT:
          quit = true;
          break;
        default:
          break;
      }
    }
    if (quit || g_timer_thread.stop.load()) break;
  }
  return nullptr;
}

struct qvPollIntervalState {
  int32_t keep_alive[2];  // slot 0 sound, slot 1 installed event handlers
  qvTimerRef ref;         // names the interval; the event library sets its handle
};

qvPollIntervalState g_poll{};

constexpr int kPollIntervalMs = 20;

}  // namespace

int os_start_timer_thread(void) {
  if (!os_services()->adapter_active() || g_timer_thread.running) return 0;
  // The pipe is made here, before any timer can report and before the stop
  // message can be posted, so that neither is lost.
  if (!os_create_wakeup_pipe(nullptr, nullptr)) return ERR_PIPE;
  g_timer_thread.stop.store(0);
  qvThreadHandle handle = os_create_thread(timer_thread_main, nullptr, 100);
  if (handle == qvThreadHandle{}) return ERR_THREAD;
  g_timer_thread.handle = handle;
  g_timer_thread.running = true;
  return 0;
}

void os_stop_timer_thread(void) {
  if (!g_timer_thread.running) return;
  g_timer_thread.stop.store(1);
  os_post_wakeup_message(OS_WAKE_TIMER_QUIT, 0);
  os_join_thread(g_timer_thread.handle);
  g_timer_thread.running = false;
}

int os_request_poll_interval(qvVmState *state, int slot) {
  if (slot < 0 || slot > 1) return 0;
  if (!g_poll.keep_alive[0] && !g_poll.keep_alive[1]) {
    g_poll.ref = qvTimerRef{0, reinterpret_cast<void *>(uintptr_t{1})};
    int error = os_services()->add_interval(state, &g_poll.ref, kPollIntervalMs);
    if (error != 0) return error;
  }
  g_poll.keep_alive[slot] = 1;
  return 0;
}

void os_release_poll_interval(qvVmState *state, int slot) {
  // A slot released twice must not remove the interval a second time: its
  // reference may by then name nothing, or something else.
  if (slot < 0 || slot > 1 || !g_poll.keep_alive[slot]) return;
  g_poll.keep_alive[slot] = 0;
  if (!g_poll.keep_alive[0] && !g_poll.keep_alive[1]) os_services()->clear_interval(state, &g_poll.ref);
}

void os_reset_poll_interval(void) { g_poll = qvPollIntervalState{}; }
