// Public interface of the script virtual machine: the one header that the
// runtime, the command libraries and the plugin host include. It brings the
// command interface (vm_api.h), the auxiliary library (vm_aux.h), the debug
// interface (vm_debug_api.h), coroutines, the error codes, the run-wide
// words and the services table. The VM's internal records live in the
// other vm_*.h headers of this folder.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vm/vm_errors.h"
#include "vm/vm_number.h"
#include "vm/vm_services.h"
#include "vm/vm_words.h"

struct qvVmState;

// A script command: takes the state and returns 0-999 results, an error code
// (1000 and up, or -4 and below), -1/-2 for a label jump or -3 for a yield.
using qvVmCFunction = int32_t (*)(qvVmState* L);

// Value type tags (the tag of qvValue); -1 means "no value".
enum : int32_t {
  VM_TNONE = -1,
  VM_TNIL = 0,
  VM_TBOOLEAN = 1,
  VM_TLIGHTUSERDATA = 2,
  VM_TNUMBER = 3,
  VM_TSTRING = 4,
  VM_TTABLE = 5,
  VM_TFUNCTION = 6,
  VM_TUSERDATA = 7,
  VM_TTHREAD = 8,
};

// The C++ exception that carries an error code from a raise to the innermost
// protected run. It must never cross the frames of a C library or a plugin.
struct qvVmError {
  int32_t code;
};

// Opens a VM: returns its main state, or NULL when memory runs out.
qvVmState* vm_open();

// Closes the whole VM that the given state (main or coroutine) belongs to.
void vm_close(qvVmState* L);

// Raises a numbered error: records the error position through the services
// table, then throws. Returns only while a plugin command hook with an error
// callback runs; the value is then the callback's result.
int32_t vm_raise_error(qvVmState* L, int32_t code);

// Throws an error code to the innermost protected run (see vm_throw.h).
int32_t vm_throw(qvVmState* L, int32_t code);

// Chunk reader: called with no state (NULL), its user data and an out-size;
// returns the next block of the chunk and sets its size. NULL or a size of 0
// ends the data. A block must stay valid until the next call.
using qvVmReaderFn = const char* (*)(qvVmState* L, void* data, size_t* size);

// Chunk writer: called with the state, a block of bytes, its size and the
// user data; returns non-zero when the block was written.
using qvVmWriterFn = int (*)(qvVmState* L, const void* block, size_t size, void* data);

// Loads and verifies a bytecode chunk and pushes a script closure of its main
// function; returns 0, or a loader code (1198-1205), ERR_MEM or ERR_STACK
// (no free slot in the frame) and pushes nothing. name NULL becomes "?".
int32_t vm_load_chunk(qvVmState* L, qvVmReaderFn reader, void* data, const char* name);
// The same for a chunk that lies whole in memory.
int32_t vm_load_buffer(qvVmState* L, const void* bytes, size_t size, const char* name);

// Writes the script function at a stack index as a chunk (little-endian,
// 4-byte lengths); returns 0, ERR_NOQVFUNC when the value is not a script
// function, or ERR_WRITE at the first write the writer refused.
int32_t vm_dump(qvVmState* L, int idx, qvVmWriterFn writer, void* data);

// Runs body(L, data) under a protected run; returns 0 or the thrown code.
using qvVmProtectedBody = void (*)(qvVmState* L, void* data);
int32_t vm_run_protected(qvVmState* L, qvVmProtectedBody body, void* data);

#include "vm/vm_api.h"
#include "vm/vm_aux.h"
#include "vm/vm_coroutine.h"
#include "vm/vm_debug_api.h"
