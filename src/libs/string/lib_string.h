// The string library: its command table, registration at start-up and
// freeing at shutdown, and the run-wide case switch of IgnoreCase.
#pragma once

#include <cstdint>

#include "vm/vm.h"

// Called by start-up with the globals table pushed: enters the commands as
// global functions. Returns 0. The library has no constants and no objects.
int32_t string_register(qvVmState* L);
// Puts the case switch back; the library holds nothing else to free.
void string_free_all(qvVmState* L);

// The 69 commands in the library's table order, ended by a NULL name.
extern const qvCommandEntry lib_string_commands[];

// The run-wide state of the library: the switch set by IgnoreCase.
struct qvStringLibState {
  int32_t ignore_case;
};
extern qvStringLibState strlib_state;
// Puts the state back as at start-up (tests call it between cases).
void strlib_reset_state();
