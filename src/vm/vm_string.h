// Interned strings: equal bytes give the same object, so string equality is
// identity and string keys compare by pointer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "vm/vm_name_keys.h"  // vm_string_hash
#include "vm/vm_object.h"

// Returns the interned string of the bytes (embedded NULs are kept). NULL
// only after a raise that returned (plugin error hook).
qvVmString* vm_new_string(qvVmState* L, const char* bytes, size_t len);

inline qvVmString* vm_new_cstring(qvVmState* L, const char* text) { return vm_new_string(L, text, std::strlen(text)); }

// The string a filled body becomes (vm_push_string_buffer without the
// push): the body itself, or an equal string that already exists. NULL
// only after a raise that returned; a raise before the string is made
// leaves the buffer as it was.
qvVmString* vm_new_string_from_buffer(qvVmState* L, qvVmStringBuffer* buffer, size_t len);

// Strings that live as long as the VM, made in bulk from one block: the
// names the libraries register at start-up (about 2,700), which would
// otherwise be one allocation each. They are fixed (never collected) and
// go with their block when the VM closes.
struct qvVmStringArena {
  char* next;
  char* end;
};

// Opens an arena with room for `count` strings of `text_bytes` bytes in all
// (each one's NUL counted). Raises on failure (false after a raise that
// returned).
bool vm_string_arena_open(qvVmState* L, qvVmStringArena* arena, uint32_t count, size_t text_bytes);

// vm_new_string for bytes whose hash is known: an equal string that exists
// is returned, a new one is made in the arena.
qvVmString* vm_new_string_in(qvVmState* L, qvVmStringArena* arena, const char* bytes, size_t len, uint32_t hash);

// Makes s fixed: the collector never frees it and no longer visits it.
// Raises on failure (false after a raise that returned; s stays as it was).
bool vm_string_fix(qvVmState* L, qvVmString* s);

// Rehashes the string table into new_size slots (a power of two; more
// when the strings need them). On a returned raise the table is left as it
// was.
void vm_string_table_resize(qvVmState* L, uint32_t new_size);

// The same for the collector, which must not throw: when the allocator
// refuses, the table simply keeps its size.
void vm_string_table_shrink(qvVmState* L, uint32_t new_size);

// The collector's sweep of the table: unreached strings are freed (all of
// them with `all`), the marks of the others cleared.
void vm_string_table_sweep(qvVmState* L, bool all);

// Frees every string, the slot array and the arenas' blocks (closing the
// VM).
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
