// The VM's only allocator, with exact byte accounting, and the small
// allocation helpers built on it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vm/vm_api.h"

struct qvVmState;

// Requests of this size or more are refused with ERR_MEM (the three largest
// 32-bit sizes; string lengths and the concatenation limit stay 32-bit).
inline constexpr size_t VM_MAX_ALLOC = VM_MAX_BYTES;

// Reallocates a block of old_size bytes to new_size bytes; new_size 0 frees
// it and returns NULL. With a state, a failure throws ERR_MEM and the bytes
// in use follow every change exactly; without one, a failure returns NULL.
// After a throw that returned (plugin error hook) the result is NULL and the
// old block is unchanged.
void* vm_realloc(qvVmState* L, void* block, size_t old_size, size_t new_size);

inline void vm_free(qvVmState* L, void* block, size_t size) { vm_realloc(L, block, size, 0); }

// Grows a vector of *size elements of elem_size bytes: twice the old size,
// at least 4, at most limit; raises code when it is already at the limit.
// *size is updated; on a returned raise the block is unchanged.
void* vm_grow_vector(qvVmState* L, void* block, int32_t* size, size_t elem_size, int32_t limit, int32_t code);

// The work buffer of the global state, grown to at least n bytes.
// NULL only after a raise that returned.
char* vm_work_buffer(qvVmState* L, size_t n);

// Reallocation that never throws, for the collector's shrinking, which must
// not be interrupted: NULL on failure with the block left as it was. The
// bytes in use of the VM follow every change exactly. new_size is not 0.
void* vm_realloc_quiet(qvVmState* L, void* block, size_t old_size, size_t new_size);
