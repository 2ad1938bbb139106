// Command hooks: a plugin takes over script commands by listing them in a
// hook. The VM offers every command call to plugin_call_interceptor, and,
// while a hook runs, every raised error to plugin_call_error_hook.
#include <algorithm>
#include <new>
#include <vector>

#include "plugins/plugins.h"
#include "vm/vm_services.h"

struct qvCommandHook {
  qvCommandHook *next;
  qvHookRunFn run;
  qvHookErrorFn error;
  void *user_data;
  std::vector<qvVmCFunction> commands;
};

namespace {

struct qvHookState {
  qvCommandHook *first = nullptr;
  qvCommandHook *current = nullptr;  // the hook whose run callback is running
};

qvHookState hooks;

qvCommandHook *hook_for(qvVmCFunction command) {
  for (qvCommandHook *h = hooks.first; h != nullptr; h = h->next) {
    if (std::find(h->commands.begin(), h->commands.end(), command) != h->commands.end()) return h;
  }
  return nullptr;
}

// Restores the previous current hook however the run callback ends (a raise
// without error callback unwinds through it).
struct qvCurrentHookScope {
  qvCommandHook *saved;
  explicit qvCurrentHookScope(qvCommandHook *hook) : saved(hooks.current) { hooks.current = hook; }
  ~qvCurrentHookScope() { hooks.current = saved; }
  qvCurrentHookScope(const qvCurrentHookScope &) = delete;
  qvCurrentHookScope &operator=(const qvCurrentHookScope &) = delete;
};

}  // namespace

qvCommandHook *plugin_add_command_hook(intptr_t, intptr_t, qvHookRunFn run, qvHookErrorFn error, void *user_data) {
  if (run == nullptr) return nullptr;
  auto *hook = new (std::nothrow) qvCommandHook{nullptr, run, error, user_data, {}};
  if (hook == nullptr) return nullptr;
  qvCommandHook **link = &hooks.first;
  while (*link != nullptr) link = &(*link)->next;
  *link = hook;
  return hook;
}

void plugin_remove_command_hook(qvCommandHook *hook) {
  for (qvCommandHook **link = &hooks.first; *link != nullptr; link = &(*link)->next) {
    if (*link != hook) continue;
    *link = hook->next;
    if (hooks.current == hook) hooks.current = nullptr;
    delete hook;
    return;
  }
}

int plugin_hook_command(qvCommandHook *hook, qvVmCFunction command) {
  if (hook == nullptr || command == nullptr) return 0;
  if (std::find(hook->commands.begin(), hook->commands.end(), command) != hook->commands.end()) return 1;
  try {
    hook->commands.push_back(command);
  } catch (const std::bad_alloc &) {
    return 0;
  }
  return 1;
}

int plugin_call_interceptor(qvVmState *L, qvVmCFunction command, int32_t *result) {
  if (hooks.first == nullptr) return 0;
  qvCommandHook *hook = hook_for(command);
  if (hook == nullptr) return 0;
  qvCurrentHookScope scope(hook);
  *result = hook->run(hook, L, command, hook->user_data);
  return 1;
}

int plugin_call_error_hook(qvVmState *L, int32_t code, int32_t *result) {
  qvCommandHook *hook = hooks.current;
  if (hook == nullptr || hook->error == nullptr) return 0;
  *result = hook->error(hook, L, code, hook->user_data);
  return 1;
}

void plugin_install_command_hooks(void) {
  vm_services.plugin_intercept = plugin_call_interceptor;
  vm_services.plugin_error = plugin_call_error_hook;
}

void plugin_free_command_hooks(void) {
  while (hooks.first != nullptr) plugin_remove_command_hook(hooks.first);
  hooks.current = nullptr;
}
