// The arexx library: the commands of scripts that talk to another
// platform's inter-process scripting ports. No such port exists here, so
// every command refuses at once; the library keeps those scripts loadable.
#pragma once

#include <cstdint>

#include "vm/vm.h"

// Called by start-up with the globals table pushed: enters the commands as
// global functions. 0.
int32_t arexx_register(qvVmState* L);
// Shutdown: the library holds nothing of its own (its ports belong to the
// event library), so there is nothing to free.
void arexx_free_all(qvVmState* L);

// The three commands in the library's fixed order, ended by a NULL name.
extern const qvCommandEntry lib_arexx_commands[];
