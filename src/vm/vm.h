// Public interface of the script virtual machine: what the runtime and the
// command libraries include. The VM's internal records live in the other
// vm_*.h headers of this folder.
#pragma once

#include <cstdint>

#include "vm/vm_errors.h"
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

// Runs body(L, data) under a protected run; returns 0 or the thrown code.
using qvVmProtectedBody = void (*)(qvVmState* L, void* data);
int32_t vm_run_protected(qvVmState* L, qvVmProtectedBody body, void* data);
