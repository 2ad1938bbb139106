// Building message texts inside the VM: the formatted push and the
// printable chunk name of the debug records.
#pragma once

#include <cstdarg>
#include <cstddef>

struct qvVmState;

// Pushes the string built from a format with the conversions "%s" (a
// NUL-terminated text), "%c" (one character), "%d" (an int), "%f" (a
// double; numbers are written in the "%.14g" form like every number the VM
// turns into text) and "%%"; any other conversion is copied as it stands.
// Returns the bytes of the pushed string. One free stack slot is needed
// (ERR_STACK otherwise). NULL only after a raise that returned.
const char* vm_format_push(qvVmState* L, const char* fmt, ...);
const char* vm_format_push_v(qvVmState* L, const char* fmt, va_list args);

// Buffer size of the short source name in the debug records.
inline constexpr size_t VM_CHUNK_ID_SIZE = 60;

// Writes the printable name of a chunk's source into out (size bytes,
// always NUL-terminated): "=name" gives name, "@file" gives the file name
// or "..." and its end, anything else [string "first line..."].
void vm_chunk_id(char* out, const char* source, size_t size);
