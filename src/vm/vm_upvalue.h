// Open upvalues: the captured locals of running frames. Each state keeps
// them in one list ordered by stack slot, highest first, so that two
// closures capturing the same local share one upvalue, and a frame that
// ends closes exactly the upvalues at or above its base.
#pragma once

#include "vm/vm_func.h"

// The open upvalue of a stack slot, created in order when absent. NULL
// only after a raise that returned.
qvVmUpvalue* vm_find_upvalue(qvVmState* L, qvValue* level);

// Closes every open upvalue at or above level: the value moves into the
// upvalue and the upvalue joins the object list.
void vm_close_upvalues(qvVmState* L, const qvValue* level);

// vm_close_upvalues when there is anything to close. A frame that
// captured nothing usually ends above the open upvalues of its callers (a
// recursive local function keeps its own slot open all the run): the
// test of the list's head settles that without a call.
inline void vm_close_upvalues_from(qvVmState* L, const qvValue* level) {
  const qvVmUpvalue* head = L->open_upval;
  if (__builtin_expect(head != nullptr && head->v >= level, 0)) vm_close_upvalues(L, level);
}
