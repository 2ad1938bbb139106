// The dos command library: registration and shutdown, and the head of the
// asynchronous operations that other libraries' transfers share with it
// (dos_async.h).
#pragma once

#include <cstdint>

#include "transfer/async_operation.h"
#include "vm/vm.h"

// Called by start-up with the globals table pushed: creates the "FILE*" and
// "DIR*" metatables, enters the commands as globals and the constants,
// registers the file list, the directory list and the operation list with
// the object registry, installs the file layer's lookup of virtual string
// files and the event pump's hooks for tracked programs.
// 0 or ERR_MEM.
int32_t dos_register(qvVmState *L);
// Shutdown: frees every asynchronous operation, closes every open file,
// deletes the temporary files from disk, closes every directory and
// monitor, frees every virtual string file, stops and frees every tracked
// program, and puts the I/O settings back to their defaults.
void dos_free_all(qvVmState *L);

// The 84 commands in the library's table order, ended by a NULL name.
extern const qvCommandEntry lib_dos_commands[];
// The 53 constants of the library, in table order.
extern const qvConstantEntry lib_dos_constants[];
// Answers GetAttribute for open files.
void dos_install_attributes(void);
