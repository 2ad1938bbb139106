// The serial library: its command and constant tables, registration at
// start-up and freeing at shutdown.
#pragma once

#include <cstdint>

#include "vm/vm.h"

// Called by start-up with the globals table pushed: enters the commands as
// globals and the constants, registers the port list with the object
// registry. 0 or ERR_MEM.
int32_t serial_register(qvVmState *L);
// Shutdown: frees every port, so that each device gets its settings back.
void serial_free_all(qvVmState *L);

extern const qvCommandEntry lib_serial_commands[];
// BAUD_*, DATA_*, PARITY_*, STOP_*, FLOW_*, DTR_*, RTS_*.
extern const qvConstantEntry lib_serial_constants[];
