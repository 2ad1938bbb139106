#include "vm/vm_memory.h"

#include "vm/vm_services.h"
#include "vm/vm_state.h"
#include "vm/vm_throw.h"

#include <sys/mman.h>

#include <cstdint>

namespace {

// The pages a block has grown by, made in one call where the kernel can
// (a large block is written whole right away: a table's nodes are cleared,
// a string arena filled); a first touch of each page would fault once a
// page, and start-up makes a few hundred kilobytes of them. Pages already
// there are left as they are; a kernel without the call faults them one by
// one as before.
constexpr size_t kPage = 4096;
constexpr size_t kPrefaultBytes = 4 * kPage;
constexpr int kPopulateWrite = 23;  // MADV_POPULATE_WRITE (Linux 5.14)

void prefault(void* block, size_t old_size, size_t new_size) {
  if (new_size < kPrefaultBytes || new_size <= old_size) return;
  const uintptr_t at = reinterpret_cast<uintptr_t>(block);
  const uintptr_t from = (at + old_size + kPage - 1) & ~uintptr_t{kPage - 1};
  const uintptr_t to = (at + new_size) & ~uintptr_t{kPage - 1};
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, kPopulateWrite);
}

}  // namespace

void* vm_realloc(qvVmState* L, void* block, size_t old_size, size_t new_size) {
  if (new_size == 0) {
    if (block == nullptr) return nullptr;
    vm_services.alloc(block, old_size, 0);
  } else {
    if (new_size >= VM_MAX_ALLOC) {
      if (L != nullptr) vm_raise_error(L, ERR_MEM);
      return nullptr;
    }
    void* grown = vm_services.alloc(block, old_size, new_size);
    if (grown == nullptr) {
      // No error position on this path: recording one may allocate.
      if (L != nullptr) vm_throw(L, ERR_MEM);
      return nullptr;
    }
    block = grown;
    prefault(block, old_size, new_size);
  }
  if (L != nullptr && L->g != nullptr) {
    L->g->nblocks -= old_size;
    L->g->nblocks += new_size;
  }
  return new_size == 0 ? nullptr : block;
}

void* vm_grow_vector(qvVmState* L, void* block, int32_t* size, size_t elem_size, int32_t limit, int32_t code) {
  int64_t new_size = static_cast<int64_t>(*size) * 2;
  if (new_size < 4) {
    new_size = 4;
  } else if (*size >= limit / 2) {
    if (*size >= limit - 4) {
      vm_raise_error(L, code);
      return block;
    }
    new_size = limit;
  }
  void* grown = vm_realloc(L, block, static_cast<size_t>(*size) * elem_size, static_cast<size_t>(new_size) * elem_size);
  if (grown == nullptr) return block;
  *size = static_cast<int32_t>(new_size);
  return grown;
}

char* vm_work_buffer(qvVmState* L, size_t n) {
  qvVmGlobal* g = L->g;
  if (n > g->buffsize) {
    if (n < 32) n = 32;
    char* grown = static_cast<char*>(vm_realloc(L, g->buff, g->buffsize, n));
    if (grown == nullptr) return nullptr;
    g->buff = grown;
    g->buffsize = n;
  }
  return g->buff;
}

void* vm_realloc_quiet(qvVmState* L, void* block, size_t old_size, size_t new_size) {
  void* moved = vm_realloc(nullptr, block, old_size, new_size);
  if (moved == nullptr) return nullptr;
  L->g->nblocks -= old_size;
  L->g->nblocks += new_size;
  return moved;
}
