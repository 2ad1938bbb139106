// GetAttribute of timers.
#include "libs/system/lib_system.h"
#include "libs/system/system_timers.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "runtime/registry/object_attributes.h"
#include "vm/vm.h"

namespace {

// Pushes a timer's elapse time when a script asks for that attribute, and installs the handler;
// the timer is looked up first, so its error wins over ERR_UNKNOWNATTR.
int32_t timer_attribute(qvVmState *L, const qvAttributeQuery &q) {
  int32_t elapsed = 0;
  if (int32_t rc = sys_timer_get_elapse(rt_arg_object_ref(L, q.ref_index), &elapsed)) return rc;
  if (q.attribute != ATTR_ELAPSE) return ERR_UNKNOWNATTR;
  vm_push_number(L, elapsed);
  return 1;
}

}  // namespace

void sys_install_attributes(void) { rt_set_attribute_handler(ATTR_TYPE_TIMER, timer_attribute); }
