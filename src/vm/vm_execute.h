// The interpreter: runs the bytecode of script functions.
#pragma once

#include "vm/vm_arith.h"
#include "vm/vm_compare.h"
#include "vm/vm_concat.h"
#include "vm/vm_index.h"
#include "vm/vm_state.h"

// Runs the script function of the current call record (prepared by
// vm_precall) and every script function it calls in turn. Returns the slot
// of the first result (results up to the top) when that function returns,
// or NULL when execution stopped: the abort flag was set (the frames this
// run entered are dropped, so the current record is the one it started
// with), or the running coroutine yielded (the records stay for a resume).
qvValue* vm_execute(qvVmState* L);
