// Typed hooks: how plugins (and a few libraries) take part in the event
// poll, waits, encoding switches and handler changes of adapter displays.
// Hooks of the foreign calling kind are kept but never called here.
#include <new>

#include "runtime/registry/registry_internal.h"

namespace {

qvHook *append(int32_t type, void *user, int32_t call_kind) {
  if (type < 0 || type >= RT_HOOK_TYPES) return nullptr;
  auto *hook = new (std::nothrow) qvHook{};
  if (hook == nullptr) return nullptr;
  hook->type = type;
  hook->call_kind = call_kind;
  hook->user = user;
  qvHook **tail = &rt_state.hooks;
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = hook;
  return hook;
}

bool has_callback(const qvHook *h) {
  switch (h->type) {
    case RT_HOOK_WAIT:
      return h->wait_fn != nullptr;
    case RT_HOOK_POLL:
      return h->poll_fn != nullptr;
    case RT_HOOK_NOTIFY:
      return h->notify_fn != nullptr;
    case RT_HOOK_ENCODING:
      return h->encoding_fn != nullptr;
    case RT_HOOK_DISPLAY:
      return h->display_fn != nullptr;
    default:
      return false;
  }
}

// A hook without a callback is skipped like a disabled one: a wait hook
// without one could never answer.
bool eligible(const qvHook *h, int32_t type) {
  return h->type == type && h->disabled == 0 && h->busy == 0 && h->call_kind != RT_CALL_FOREIGN && has_callback(h);
}

}  // namespace

qvHook *rt_add_hook(int32_t type, void (*callback)(void), void *user, int32_t call_kind) {
  qvHook *hook = append(type, user, call_kind);
  if (hook == nullptr) return nullptr;
  // The slot of the hook's type receives the callback in its own signature.
  switch (type) {
    case RT_HOOK_WAIT:
      hook->wait_fn = reinterpret_cast<qvHookWaitFn>(callback);
      break;
    case RT_HOOK_POLL:
      hook->poll_fn = reinterpret_cast<qvHookPollFn>(callback);
      break;
    case RT_HOOK_NOTIFY:
      hook->notify_fn = reinterpret_cast<qvHookNotifyFn>(callback);
      break;
    case RT_HOOK_ENCODING:
      hook->encoding_fn = reinterpret_cast<qvHookNotifyFn>(callback);
      break;
    case RT_HOOK_DISPLAY:
      hook->display_fn = reinterpret_cast<qvHookDisplayFn>(callback);
      break;
    default:
      break;
  }
  return hook;
}

qvHook *rt_add_wait_hook(qvHookWaitFn fn, void *user) {
  return rt_add_hook(RT_HOOK_WAIT, reinterpret_cast<void (*)(void)>(fn), user, RT_CALL_NATIVE);
}
qvHook *rt_add_poll_hook(qvHookPollFn fn, void *user) {
  return rt_add_hook(RT_HOOK_POLL, reinterpret_cast<void (*)(void)>(fn), user, RT_CALL_NATIVE);
}
qvHook *rt_add_notify_hook(int32_t type, qvHookNotifyFn fn, void *user) {
  if (type != RT_HOOK_NOTIFY && type != RT_HOOK_ENCODING) return nullptr;
  return rt_add_hook(type, reinterpret_cast<void (*)(void)>(fn), user, RT_CALL_NATIVE);
}
qvHook *rt_add_display_hook(qvHookDisplayFn fn, void *user) {
  return rt_add_hook(RT_HOOK_DISPLAY, reinterpret_cast<void (*)(void)>(fn), user, RT_CALL_NATIVE);
}

void rt_disable_hook(qvHook *hook, int32_t disabled) {
  if (hook != nullptr) hook->disabled = disabled;
}

void rt_remove_hook(qvHook *hook) {
  for (qvHook **link = &rt_state.hooks; *link != nullptr; link = &(*link)->next) {
    if (*link != hook) continue;
    *link = hook->next;
    delete hook;
    return;
  }
}

void rt_mark_hooks_busy(int32_t busy) {
  for (qvHook *h = rt_state.hooks; h != nullptr; h = h->next) h->busy = busy;
}

int32_t rt_run_hooks(qvVmState *L, int32_t type, intptr_t a, intptr_t b) {
  qvHook *h = rt_state.hooks;
  while (h != nullptr) {
    // A callback may remove its own hook.
    qvHook *next = h->next;
    if (eligible(h, type)) {
      switch (type) {
        case RT_HOOK_WAIT: {
          // Only the first eligible hook runs, until it has its answer.
          int32_t r = 0;
          while (r == 0 || r == -1) r = h->wait_fn(h->user, 1);
          return r;
        }
        case RT_HOOK_POLL: {
          const int32_t r = h->poll_fn(L, h->user);
          if (r != 0) return r;
          break;
        }
        case RT_HOOK_NOTIFY:
          h->notify_fn(b, h->user);
          break;
        case RT_HOOK_ENCODING:
          h->encoding_fn(b, h->user);
          break;
        case RT_HOOK_DISPLAY:
          h->display_fn(a, b, h->user);
          break;
        default:
          break;
      }
    }
    h = next;
  }
  return 0;
}

void rt_free_typed_hooks(void) {
  while (rt_state.hooks != nullptr) {
    qvHook *next = rt_state.hooks->next;
    delete rt_state.hooks;
    rt_state.hooks = next;
  }
}
