// The blocks of the VM's small objects of a fixed size (closures and
// upvalues): vm_realloc's allocation and free of such a block, with the
// default allocator's lists reached directly. A script can make a closure
// and an upvalue on every turn of a loop, and the sweep frees as many: the
// allocator slot and the cache's dispatch on sizes were most of what one
// cost. Another allocator in the slot sees every request as before, and
// the bytes in use follow every change exactly.
#pragma once

#include <cstddef>

#include "vm/vm_block_cache.h"
#include "vm/vm_memory.h"
#include "vm/vm_services.h"
#include "vm/vm_state.h"

inline bool vm_small_block_direct(size_t size) {
  return size <= VM_BLOCK_CACHE_MAX && vm_services.alloc == vm_block_cache_alloc;
}

// A block of size bytes (size > 0), as vm_realloc(L, NULL, 0, size) gives
// it: NULL only after a raise that returned.
inline void* vm_small_block_new(qvVmState* L, size_t size) {
  if (__builtin_expect(vm_small_block_direct(size), 1)) {
    void* block = vm_block_cache_take(size);
    if (__builtin_expect(block != nullptr, 1)) {
      L->g->nblocks += size;
      return block;
    }
  }
  return vm_realloc(L, nullptr, 0, size);
}

// Frees a block that vm_small_block_new or vm_realloc gave with this size.
inline void vm_small_block_free(qvVmState* L, void* block, size_t size) {
  if (__builtin_expect(vm_small_block_direct(size) && L->g != nullptr, 1)) {
    vm_block_cache_give(block, size);
    L->g->nblocks -= size;
    return;
  }
  vm_free(L, block, size);
}
