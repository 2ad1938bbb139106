#include "vm/vm_block_cache.h"

#include <cstdint>
#include <cstdlib>

// A free block stays poisoned for the address sanitizer while it waits in
// the cache, so that a use after free is still caught; all but its link,
// which the leak checker must follow from the thread's cache (a root it is
// told of) to see that a waiting block is held, not lost.
#include "vm/vm_asan.h"
#ifdef QV_ASAN
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>
#define POISON(p, n) ASAN_POISON_MEMORY_REGION(reinterpret_cast<char*>(p) + sizeof(void*), (n) - sizeof(void*))
#define UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define POISON(p, n) ((void)(p), (void)(n))
#define UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace {

constexpr size_t STEP = 16;
constexpr size_t CLASSES = VM_BLOCK_CACHE_MAX / STEP;
static_assert(CLASSES * STEP == VM_BLOCK_CACHE_MAX);

struct qvFreeBlock {
  qvFreeBlock* next;
};

// One per thread: the VM of each thread allocates and frees on its own, and
// a block freed by another thread than the one that made it is still a
// plain malloc block, which any list can take.
struct qvBlockCache {
  qvFreeBlock* head[CLASSES] = {};
  uint32_t count[CLASSES] = {};
  uint32_t limit[CLASSES] = {};  // freed by the last sweep (below the default, the default holds)
  uint32_t swept[CLASSES] = {};  // freed by the sweep under way
  bool sweeping = false;
  size_t sweep_room = 0;  // bytes the sweep may still keep past the limits
#ifdef QV_ASAN
  bool rooted = false;
  void root() {
    if (rooted) return;
    __lsan_register_root_region(this, sizeof *this);
    rooted = true;
  }
  ~qvBlockCache() {
    drain();
    if (rooted) __lsan_unregister_root_region(this, sizeof *this);
  }
#else
  void root() {}
  ~qvBlockCache() { drain(); }
#endif
  void drain() {
    for (size_t c = 0; c < CLASSES; c++) {
      while (head[c] != nullptr) {
        qvFreeBlock* b = head[c];
        UNPOISON(b, (c + 1) * STEP);
        head[c] = b->next;
        std::free(b);
      }
      count[c] = 0;
      limit[c] = 0;
    }
  }
  // Hands blocks of class c back to malloc until it holds `keep`.
  void trim(size_t c, uint32_t keep) {
    while (count[c] > keep) {
      qvFreeBlock* b = head[c];
      UNPOISON(b, (c + 1) * STEP);
      head[c] = b->next;
      count[c]--;
      std::free(b);
    }
  }
};

thread_local qvBlockCache cache;

// The class of a size from 1 to VM_BLOCK_CACHE_MAX; its blocks hold
// (class + 1) * STEP bytes.
size_t class_of(size_t size) { return (size - 1) / STEP; }

// Blocks each class keeps at most, looked up: the division it stands for
// would sit on every free.
constexpr struct qvClassLimits {
  uint32_t of[CLASSES];
  constexpr qvClassLimits() : of() {
    for (size_t c = 0; c < CLASSES; c++) of[c] = static_cast<uint32_t>(VM_BLOCK_CACHE_CLASS_BYTES / ((c + 1) * STEP));
  }
} class_limits;

uint32_t class_limit(size_t c) { return cache.limit[c] > class_limits.of[c] ? cache.limit[c] : class_limits.of[c]; }

// Whether a freed block of class c waits in the cache.
bool keeps(size_t c) {
  if (!cache.sweeping) return cache.count[c] < class_limit(c);
  cache.swept[c]++;
  if (cache.count[c] < class_limit(c)) return true;
  if (cache.sweep_room < (c + 1) * STEP) return false;
  cache.sweep_room -= (c + 1) * STEP;
  return true;
}

bool is_small(size_t size) { return size - 1 < VM_BLOCK_CACHE_MAX; }  // 0 wraps

}  // namespace

void* vm_block_cache_alloc(void* block, size_t old_size, size_t new_size) {
  if (new_size == 0) {
    if (block == nullptr) return nullptr;
    if (is_small(old_size)) {
      const size_t c = class_of(old_size);
      if (keeps(c)) {
        qvFreeBlock* b = static_cast<qvFreeBlock*>(block);
        cache.root();
        b->next = cache.head[c];
        cache.head[c] = b;
        cache.count[c]++;
        POISON(b, (c + 1) * STEP);
        return nullptr;
      }
    }
    std::free(block);
    return nullptr;
  }
  if (!is_small(new_size)) return block == nullptr ? std::malloc(new_size) : std::realloc(block, new_size);
  const size_t c = class_of(new_size);
  if (block != nullptr) {
    // A small block already holds its whole class.
    if (is_small(old_size) && class_of(old_size) == c) return block;
    return std::realloc(block, (c + 1) * STEP);
  }
  qvFreeBlock* b = cache.head[c];
  if (b == nullptr) return std::malloc((c + 1) * STEP);
  UNPOISON(b, (c + 1) * STEP);
  cache.head[c] = b->next;
  cache.count[c]--;
  return b;
}

void vm_block_cache_sweep_begin(size_t budget) {
  cache.sweeping = true;
  cache.sweep_room = budget;
  for (size_t c = 0; c < CLASSES; c++) cache.swept[c] = 0;
}

void vm_block_cache_sweep_end() {
  cache.sweeping = false;
  for (size_t c = 0; c < CLASSES; c++) {
    cache.limit[c] = cache.swept[c];
    cache.trim(c, class_limit(c));
  }
}

void vm_block_cache_drain() { cache.drain(); }

size_t vm_block_cache_count(size_t size) { return is_small(size) ? cache.count[class_of(size)] : 0; }
