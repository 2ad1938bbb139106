// Reading bytecode chunks into prototypes (vm_load_chunk, declared in vm.h,
// is the entry point that runs this under protection).
#pragma once

#include <cstdint>

#include "vm/vm_func.h"
#include "vm/vm_reader.h"

// Nested functions deeper than this are refused with ERR_BADBYTECODE: the
// loader, the dumper and the collector walk prototypes recursively.
inline constexpr int VM_MAX_PROTO_DEPTH = 200;

// Reads a chunk from z and returns its verified main prototype; raises a
// loader code (1198-1205) or ERR_MEM. Strings pass through buff. Must run
// under a protected run; the prototypes built before an error stay in the
// object list for the collector.
qvVmProto* vm_undump(qvVmState* L, qvVmReader* z, qvVmLoadBuffer* buff);
