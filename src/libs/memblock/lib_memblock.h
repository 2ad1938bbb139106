// The memblock library: its command and constant tables, registration at
// start-up and freeing at shutdown.
#pragma once

#include <cstdint>

#include "vm/vm.h"

// Called by start-up with the globals table pushed: enters the commands as
// globals and the byte-order constants, registers the block list with the
// object registry. 0 or ERR_MEM.
int32_t memblock_register(qvVmState *L);
// Shutdown: frees every block with its data (unless borrowed) and user data.
void memblock_free_all(qvVmState *L);

extern const qvCommandEntry lib_memblock_commands[];
// BIGENDIAN, LITTLEENDIAN, NATIVEENDIAN.
extern const qvConstantEntry lib_memblock_constants[];
// Answers GetAttribute for memory blocks.
void memblock_install_attributes(void);
