// The argument-count check and the registry values of the run.
#include <cstdio>

#include "runtime/applet/applet.h"
#include "runtime/errors/error_messages.h"
#include "runtime/registry/registry.h"
#include "vm/vm.h"

namespace {
// Checks the argument count of a native command and the applet version it needs, and reads two
// records kept as pointers in the VM registry. The record getters fall back to the state stored
// here when they are given a null one, which is how the version check, having no state of its own,
// reaches the applet.
qvVmState *g_main_state = nullptr;
}

void rt_set_main_state(qvVmState *L) { g_main_state = L; }
qvVmState *rt_main_state(void) { return g_main_state; }

qvVmState *rt_check_args(qvVmState *L, int min, int max, int major, int minor) {
  int n = vm_get_top(L);
  // A max of 0 means no upper limit once min is positive, so the pair 0, 0 needs its own test: 1,
  // 0 accepts five arguments, while 0, 0 rejects one.
  if (min == 0 && max == 0 && n > 0) vm_raise_error(L, ERR_TOOMANYARGS);
  if (n < min) vm_raise_error(L, ERR_MISSINGPARAMTR);
  if (max > 0 && n > max) vm_raise_error(L, ERR_TOOMANYARGS);
  if (major != 0 && !rt_applet_version_at_least(major, minor)) vm_raise_error(L, ERR_OLDAPPLET);
  return L;
}

bool rt_applet_version_at_least(int major, int minor) {
  const qvApplet *applet = rt_get_applet_record(nullptr);
  if (applet == nullptr || !applet->applet_loaded) return true;
  if (applet->version_major > major || (applet->version_major == major && applet->version_minor >= minor)) return true;
  char version[32];
  std::snprintf(version, sizeof version, "%d.%d", major, minor);
  rt_set_error_name(version);
  return false;
}

qvConfig *rt_get_config(qvVmState *L) {
  if (L == nullptr) L = g_main_state;
  if (L == nullptr) return nullptr;
  return static_cast<qvConfig *>(vm_registry_get_pointer(L, "clargs"));
}

qvApplet *rt_get_applet_record(qvVmState *L) {
  if (L == nullptr) L = g_main_state;
  if (L == nullptr) return nullptr;
  return static_cast<qvApplet *>(vm_registry_get_pointer(L, "applet"));
}
