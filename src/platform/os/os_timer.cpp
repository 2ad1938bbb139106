// The interval and timeout timers: POSIX timers on SIGRTMIN whose handler
// reports through the wake-up pipe, and the timer list that the event loop
// collects fired timers from.
#include "platform/os/os_errors.h"
#include "platform/os/os_timer_internal.h"
#include "platform/os/os_wakeup.h"

#include <signal.h>
#include <time.h>

namespace {

// The timer list and its mutex; they live from os_install_timer_signal to
// os_free_timer_system.
struct qvTimerList {
  qvMutex *mutex;
  qvTimerNode *head;
  uint64_t last_serial;  // under the mutex
  // Set once the handler is in place (it stays for the rest of the run):
  // SIGRTMIN's default action ends the process, so no timer is armed before.
  bool handler_installed;
};

qvTimerList g_timers{};

// Runs on whatever thread the signal lands on: only lock-free atomics and
// one write to the pipe.
void timer_signal_handler(int, siginfo_t *info, void *) {
  uint64_t value = reinterpret_cast<uintptr_t>(info->si_value.sival_ptr);
  if (value == 0 || (value & OS_BARE_TIMER_BIT) != 0) {
    os_wait_elapsed.store(value);
    os_post_wakeup_message(OS_WAKE_ONLY, 0);
  } else {
    os_post_wakeup_message(OS_WAKE_TIMER_FIRED, value);
  }
}

bool same_ref(const qvTimerRef &a, const qvTimerRef &b) { return a.id == b.id && a.handle == b.handle; }

// Unlinks the first node of `kind` naming `ref`; NULL when there is none.
qvTimerNode *unlink_first(int32_t kind, const qvTimerRef &ref) {
  for (qvTimerNode **link = &g_timers.head; *link != nullptr; link = &(*link)->next) {
    qvTimerNode *node = *link;
    if (node->kind == kind && same_ref(node->ref, ref)) {
      *link = node->next;
      return node;
    }
  }
  return nullptr;
}

void free_node(qvTimerNode *node) {
  os_delete_posix_timer(node->timer);
  os_free(node);
}

int add_timer(int kind, const qvTimerRef &ref, int milliseconds) {
  auto *node = static_cast<qvTimerNode *>(os_alloc(sizeof(qvTimerNode), 1));
  if (node == nullptr) return ERR_MEM;
  node->kind = kind;
  node->ref = ref;
  node->serial = ++g_timers.last_serial;
  if (!os_create_posix_timer(kind == OS_TIMER_KIND_INTERVAL, milliseconds, node->serial, &node->timer)) {
    os_free(node);
    return ERR_TIMER;
  }
  // Still under the mutex: a marker waiting for this node finds it linked.
  qvTimerNode **tail = &g_timers.head;
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = node;
  return 0;
}

int restart_interval(const qvTimerRef &ref, int milliseconds) {
  for (qvTimerNode *node = g_timers.head; node != nullptr; node = node->next) {
    if (node->kind != OS_TIMER_KIND_INTERVAL || !same_ref(node->ref, ref)) continue;
    void *timer = nullptr;
    if (!os_create_posix_timer(1, milliseconds, node->serial, &timer)) return ERR_TIMER;
    os_delete_posix_timer(node->timer);
    node->timer = timer;
    return 0;
  }
  return 0;
}

}  // namespace

std::atomic<uint64_t> os_wait_elapsed{0};
static_assert(std::atomic<uint64_t>::is_always_lock_free, "the signal handler stores it");

qvTimerNode *os_timer_list_head(void) { return g_timers.head; }

int os_install_timer_signal(void) {
  struct sigaction action {};
  action.sa_sigaction = timer_signal_handler;
  action.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&action.sa_mask);
  if (sigaction(SIGRTMIN, &action, nullptr) != 0) return ERR_SIGNAL;
  g_timers.handler_installed = true;
  if (g_timers.mutex == nullptr) {
    g_timers.mutex = os_new_mutex();
    if (g_timers.mutex == nullptr) return ERR_SEMAPHORE;
  }
  return 0;
}

int os_create_posix_timer(int periodic, int64_t milliseconds, uint64_t serial, void **out_timer) {
  if (milliseconds < 0 || !g_timers.handler_installed) return 0;
  sigevent event{};
  event.sigev_notify = SIGEV_SIGNAL;
  event.sigev_signo = SIGRTMIN;
  event.sigev_value.sival_ptr = reinterpret_cast<void *>(static_cast<uintptr_t>(serial));
  timer_t timer;
  if (timer_create(CLOCK_REALTIME, &event, &timer) != 0) return 0;

  // A value of zero leaves the timer disarmed: a period of 0 never fires.
  itimerspec spec{};
  spec.it_value.tv_sec = static_cast<time_t>(milliseconds / 1000);
  spec.it_value.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
  if (periodic) spec.it_interval = spec.it_value;
  if (timer_settime(timer, 0, &spec, nullptr) != 0) {
    timer_delete(timer);
    return 0;
  }
  *out_timer = timer;
  return 1;
}

void os_delete_posix_timer(void *timer) { timer_delete(static_cast<timer_t>(timer)); }

int os_set_timer(int operation, qvTimerRef ref, int milliseconds) {
  if (g_timers.mutex == nullptr) {
    // No timer system: nothing can be armed, and nothing is there to remove.
    bool adds = operation == OS_TIMER_ADD_INTERVAL || operation == OS_TIMER_ADD_TIMEOUT;
    return adds ? ERR_TIMER : 0;
  }
  int result = 0;
  os_lock_mutex(g_timers.mutex);
  switch (operation) {
    case OS_TIMER_ADD_INTERVAL:
    case OS_TIMER_ADD_TIMEOUT:
      result = add_timer(operation, ref, milliseconds);
      break;
    case OS_TIMER_REMOVE_INTERVAL:
    case OS_TIMER_REMOVE_TIMEOUT: {
      int32_t kind = operation == OS_TIMER_REMOVE_INTERVAL ? OS_TIMER_KIND_INTERVAL : OS_TIMER_KIND_TIMEOUT;
      if (qvTimerNode *node = unlink_first(kind, ref)) free_node(node);
      break;
    }
    case OS_TIMER_RESTART_INTERVAL:
      result = restart_interval(ref, milliseconds);
      break;
    default:
      break;
  }
  os_unlock_mutex(g_timers.mutex);
  return result;
}

void os_mark_timer_fired(uint64_t serial) {
  if (g_timers.mutex == nullptr) return;
  os_lock_mutex(g_timers.mutex);
  for (qvTimerNode *node = g_timers.head; node != nullptr; node = node->next) {
    if (node->serial == serial) {
      node->fired = 1;
      break;
    }
  }
  os_unlock_mutex(g_timers.mutex);
}

void os_handle_timer_message(const qvWakeMessage *message) {
  if (message->type == OS_WAKE_TIMER_FIRED) os_mark_timer_fired(message->value);
}

qvTimerNode *os_collect_timer(qvTimerNode *node, int *out_kind, qvTimerRef *out_ref) {
  *out_kind = OS_TIMER_KIND_NONE;
  if (g_timers.mutex == nullptr) return nullptr;
  os_lock_mutex(g_timers.mutex);
  // The caller may have run script code since the last step; a node removed
  // meanwhile ends this walk instead of being read after its free.
  qvTimerNode **link = &g_timers.head;
  while (*link != nullptr && node != nullptr && *link != node) link = &(*link)->next;
  qvTimerNode *current = *link;
  qvTimerNode *next = nullptr;
  if (current != nullptr) {
    next = current->next;
    if (current->fired) {
      *out_kind = current->kind;
      *out_ref = current->ref;
      if (current->kind == OS_TIMER_KIND_TIMEOUT) {
        *link = next;
        free_node(current);
      } else {
        current->fired = 0;
      }
    }
  }
  os_unlock_mutex(g_timers.mutex);
  return next;
}

void os_free_all_timers(void) {
  if (g_timers.mutex != nullptr) os_lock_mutex(g_timers.mutex);
  qvTimerNode *node = g_timers.head;
  g_timers.head = nullptr;
  while (node != nullptr) {
    qvTimerNode *next = node->next;
    free_node(node);
    node = next;
  }
  if (g_timers.mutex != nullptr) os_unlock_mutex(g_timers.mutex);
}

void os_free_timer_system(void) {
  os_free_all_timers();
  os_free_mutex(g_timers.mutex);
  g_timers.mutex = nullptr;
  os_reset_poll_interval();
}
