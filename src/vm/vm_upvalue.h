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
