// The `string` command library: registration, its command table and the
// run-wide case switch of IgnoreCase.
#pragma once

#include <cstdint>

#include "vm/vm.h"

// Enters the commands into the table on the top of the stack (the globals
// at start-up); 0, or an error code.
int32_t strlib_register(qvVmState* L);
extern const qvCommandEntry lib_string_commands[];

// The run-wide state of the library: the switch set by IgnoreCase.
struct qvStringLibState {
    int32_t ignore_case;
};
extern qvStringLibState strlib_state;
// Puts the state back as at start-up (tests call it between cases).
void strlib_reset_state();
