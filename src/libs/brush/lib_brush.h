// The brush library: its command and constant tables, registration at
// start-up and clean-up at shutdown.
#pragma once

#include <cstdint>

#include "vm/vm.h"

// Called by start-up with the globals table pushed: enters the commands
// and constants, installs the brush seams of the display side and the
// system library's clipboard brush calls, and registers the brush list.
// 0 or ERR_MEM.
int32_t brush_register(qvVmState *L);
// Shutdown: every brush, the detached ones included; the seams and the
// clipboard brush calls removed.
void brush_free_all(qvVmState *L);

extern const qvCommandEntry lib_brush_commands[];
extern const qvConstantEntry lib_brush_constants[];
// Answers GetAttribute for brushes.
void brush_install_attributes(void);
