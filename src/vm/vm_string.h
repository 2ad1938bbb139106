// Interned strings: equal bytes give the same object, so string equality is
// identity and string keys compare by pointer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "vm/vm_object.h"

// The hash of len bytes; long strings sample about 32 bytes from the end.
uint32_t vm_string_hash(const char* bytes, size_t len);

// Returns the interned string of the bytes (embedded NULs are kept). NULL
// only after a raise that returned (plugin error hook).
qvVmString* vm_new_string(qvVmState* L, const char* bytes, size_t len);

inline qvVmString* vm_new_cstring(qvVmState* L, const char* text) { return vm_new_string(L, text, std::strlen(text)); }

// The string a filled body becomes (vm_push_string_buffer without the
// push): the body itself, or an equal string that already exists. NULL
// only after a raise that returned; a raise before the string is made
// leaves the buffer as it was.
qvVmString* vm_new_string_from_buffer(qvVmState* L, qvVmStringBuffer* buffer, size_t len);

// Rehashes the string table into new_size buckets (a power of two). On a
// returned raise the table is left as it was.
void vm_string_table_resize(qvVmState* L, uint32_t new_size);

// The same for the collector, which must not throw: when the allocator
// refuses, the table simply keeps its size.
void vm_string_table_shrink(qvVmState* L, uint32_t new_size);

// Frees every string and the bucket array (closing the VM).
void vm_string_table_free(qvVmState* L);

// Copies n bytes into a string body. The bodies scripts make most are a
// few bytes long (the pieces of a concatenation, numbers as text), for which
// a call of memcpy costs more than the copy: up to 16 bytes go as two loads
// and two stores that overlap in the middle (never reading outside the
// source).
inline void vm_copy_bytes(char* to, const char* from, size_t n) {
  if (n >= 8 && n <= 16) {
    uint64_t head, tail;
    std::memcpy(&head, from, 8);
    std::memcpy(&tail, from + n - 8, 8);
    std::memcpy(to, &head, 8);
    std::memcpy(to + n - 8, &tail, 8);
  } else if (n >= 4 && n < 8) {
    uint32_t head, tail;
    std::memcpy(&head, from, 4);
    std::memcpy(&tail, from + n - 4, 4);
    std::memcpy(to, &head, 4);
    std::memcpy(to + n - 4, &tail, 4);
  } else if (n < 4) {
    for (size_t i = 0; i < n; i++) to[i] = from[i];
  } else {
    std::memcpy(to, from, n);
  }
}

// Bytes of one string object, as allocated.
inline size_t vm_string_alloc_size(size_t len) { return sizeof(qvVmString) + len + 1; }
