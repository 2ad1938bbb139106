#include "vm/vm_block_cache.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

// A free block stays poisoned for the address sanitizer while it waits in
// the cache, so that a use after free is still caught; all but its link,
// which the leak checker must follow from the thread's cache (a root it is
// told of) to see that a waiting block is held, not lost. Under the
// sanitizer each block of a slab is followed by a poisoned gap, so that a
// write past a block's class is caught as it would be between two malloc
// blocks.
#include "vm/vm_asan.h"
#ifdef QV_ASAN
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>
// The sanitizer's allocator answers a block's size (declared here: not
// every compiler ships the header that declares it).
extern "C" size_t __sanitizer_get_allocated_size(const volatile void* p);
#define POISON(p, n) ASAN_POISON_MEMORY_REGION(reinterpret_cast<char*>(p) + sizeof(void*), (n) - sizeof(void*))
#define POISON_ALL(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define POISON(p, n) ((void)(p), (void)(n))
#define POISON_ALL(p, n) ((void)(p), (void)(n))
#define UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace {

constexpr size_t STEP = 16;
constexpr size_t CLASSES = VM_BLOCK_CACHE_MAX / STEP;
static_assert(CLASSES * STEP == VM_BLOCK_CACHE_MAX);

#ifdef QV_ASAN
constexpr size_t GAP = 16;
#else
constexpr size_t GAP = 0;
#endif

// A slab's first bytes: its class. The rest is cut into blocks of that
// class, front to back, as they are first asked for.
struct alignas(16) qvSlab {
  uint32_t cls;
};
static_assert(sizeof(qvSlab) == 16);

size_t block_bytes(size_t c) { return (c + 1) * STEP; }
size_t stride(size_t c) { return block_bytes(c) + GAP; }
uint32_t slab_blocks(size_t c) { return static_cast<uint32_t>((VM_BLOCK_CACHE_SLAB - sizeof(qvSlab)) / stride(c)); }
qvSlab* slab_of(const void* block) {
  return reinterpret_cast<qvSlab*>(reinterpret_cast<uintptr_t>(block) & ~(uintptr_t{VM_BLOCK_CACHE_SLAB} - 1));
}

struct qvFreeBlock {
  qvFreeBlock* next;
};

// One per thread: the VM of each thread allocates and frees on its own. A
// block freed by another thread than the one that cut it waits in the
// freeing thread's list like any other; a slab goes back to malloc only
// from a list that holds every one of its blocks, which then no other
// thread holds or can still cut.
struct qvBlockCache {
  qvFreeBlock* head[CLASSES] = {};
  uint32_t count[CLASSES] = {};
  uint32_t limit[CLASSES] = {};   // freed by the last sweep (below the default, the default holds)
  uint32_t swept[CLASSES] = {};   // freed by the sweep under way
  uint32_t over[CLASSES] = {};    // freed by the sweep under way past its share and budget
  uint32_t floor[CLASSES] = {};   // left by the last trim that could not go lower
  qvSlab* cutting[CLASSES] = {};  // the slab being cut, NULL none
  char* cut[CLASSES] = {};        // its next block
  char* cut_end[CLASSES] = {};
  bool sweeping = false;
  bool batch = false;     // frees of a closing VM: no trim until the end
  size_t sweep_room = 0;  // bytes the sweep may still keep past the limits
#ifdef QV_ASAN
  bool rooted = false;
  void root() {
    if (rooted) return;
    __lsan_register_root_region(this, sizeof *this);
    rooted = true;
  }
  ~qvBlockCache() {
    if (process_ends()) return;  // still a root: the blocks are held, not lost
    drain();
    if (rooted) __lsan_unregister_root_region(this, sizeof *this);
  }
#else
  void root() {}
  ~qvBlockCache() {
    if (!process_ends()) drain();
  }
#endif
  // The main thread's cache goes when the process exits: walking its lists
  // then would only hand the system what it takes back anyway.
  static bool process_ends() { return gettid() == getpid(); }
  void drain() {
    for (size_t c = 0; c < CLASSES; c++) {
      trim(c, 0);
      limit[c] = 0;
    }
  }
  // Hands whole slabs of class c back to malloc, those all of whose blocks
  // wait here, until the class holds `keep` blocks or no such slab is left.
  void trim(size_t c, uint32_t keep);
};

thread_local qvBlockCache cache;

// Slabs come from mmap, aligned by cutting the ends off a mapping twice as
// large: from malloc, each would leave an alignment gap the heap can rarely
// use. Under the sanitizer they come from aligned_alloc, so that the leak
// checker scans them for the pointers the blocks hold.
void* slab_alloc() {
#ifdef QV_ASAN
  return std::aligned_alloc(VM_BLOCK_CACHE_SLAB, VM_BLOCK_CACHE_SLAB);
#else
  void* map = mmap(nullptr, 2 * VM_BLOCK_CACHE_SLAB, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (map == MAP_FAILED) return nullptr;
  const uintptr_t at = reinterpret_cast<uintptr_t>(map);
  const uintptr_t aligned = (at + VM_BLOCK_CACHE_SLAB - 1) & ~(uintptr_t{VM_BLOCK_CACHE_SLAB} - 1);
  if (aligned > at) munmap(map, aligned - at);
  if (aligned + VM_BLOCK_CACHE_SLAB < at + 2 * VM_BLOCK_CACHE_SLAB)
    munmap(reinterpret_cast<void*>(aligned + VM_BLOCK_CACHE_SLAB), at + VM_BLOCK_CACHE_SLAB - aligned);
  return reinterpret_cast<void*>(aligned);
#endif
}

void slab_free(void* slab) {
#ifdef QV_ASAN
  std::free(slab);
#else
  munmap(slab, VM_BLOCK_CACHE_SLAB);
#endif
}

void qvBlockCache::trim(size_t c, uint32_t keep) {
  floor[c] = 0;
  if (count[c] <= keep) return;
  const uint32_t per_slab = slab_blocks(c);
  std::vector<qvSlab*> slabs;
  try {
    slabs.reserve(count[c]);
  } catch (...) {
    return;  // no room to count: the blocks wait
  }
  // The slab being cut is whole once the blocks cut so far all wait.
  const uint32_t cut_blocks =
      cutting[c] != nullptr ? static_cast<uint32_t>((cut[c] - reinterpret_cast<char*>(cutting[c] + 1)) / stride(c)) : 0;
  for (qvFreeBlock* b = head[c]; b != nullptr; b = b->next) slabs.push_back(slab_of(b));
  std::sort(slabs.begin(), slabs.end());
  // The slabs to free, in place at the front of the vector.
  size_t whole = 0;
  uint32_t left = count[c];
  for (size_t i = 0; i < slabs.size() && left > keep;) {
    size_t j = i;
    while (j < slabs.size() && slabs[j] == slabs[i]) j++;
    if (j - i == (slabs[i] == cutting[c] ? cut_blocks : per_slab)) {
      slabs[whole++] = slabs[i];
      left -= per_slab;
    }
    i = j;
  }
  if (whole == 0) {
    floor[c] = count[c];
    return;
  }
  slabs.resize(whole);
  qvFreeBlock** p = &head[c];
  while (*p != nullptr) {
    qvFreeBlock* b = *p;
    if (std::binary_search(slabs.begin(), slabs.end(), slab_of(b))) {
      *p = b->next;
      count[c]--;
    } else {
      p = &b->next;
    }
  }
  for (qvSlab* s : slabs) {
    if (s == cutting[c]) {
      cutting[c] = nullptr;
      cut[c] = cut_end[c] = nullptr;
    }
    UNPOISON(s, VM_BLOCK_CACHE_SLAB);
    slab_free(s);
  }
  if (count[c] > keep) floor[c] = count[c];
}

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

bool is_small(size_t size) { return size - 1 < VM_BLOCK_CACHE_MAX; }  // 0 wraps

// A block of class c: a waiting one, else the next one cut from the
// class's slab (a new slab when that one is used up). NULL when malloc
// refuses a slab.
void* take(size_t c) {
  if (qvFreeBlock* b = cache.head[c]) {
    UNPOISON(b, block_bytes(c));
    cache.head[c] = b->next;
    cache.count[c]--;
    return b;
  }
  if (cache.cut[c] == cache.cut_end[c]) {
    void* block = slab_alloc();
    if (block == nullptr) return nullptr;
    cache.root();
    qvSlab* s = static_cast<qvSlab*>(block);
    s->cls = static_cast<uint32_t>(c);
    POISON_ALL(s + 1, VM_BLOCK_CACHE_SLAB - sizeof(qvSlab));
    cache.cutting[c] = s;
    cache.cut[c] = reinterpret_cast<char*>(s + 1);
    cache.cut_end[c] = cache.cut[c] + slab_blocks(c) * stride(c);
  }
  char* b = cache.cut[c];
  cache.cut[c] += stride(c);
  UNPOISON(b, block_bytes(c));
  return b;
}

// Trims class c down to `keep` once it holds a slab's worth more. A trim
// walks the whole list: after one that could not go lower the next waits
// until the list is half as long again, so that frees in an order that
// leaves few slabs whole cost no more than a walk each.
void trim_past(size_t c, uint32_t keep) {
  const uint32_t floor = cache.floor[c];
  if (cache.count[c] > std::max(keep, floor + floor / 2) + slab_blocks(c)) cache.trim(c, keep);
}

// Puts a block of class c in its list; outside a sweep, a class that
// outgrows its share by a slab hands back what whole slabs it can.
void give(void* block, size_t c) {
  qvFreeBlock* b = static_cast<qvFreeBlock*>(block);
  b->next = cache.head[c];
  cache.head[c] = b;
  cache.count[c]++;
  POISON(b, block_bytes(c));
  if (cache.sweeping) {
    cache.swept[c]++;
    if (cache.count[c] > class_limit(c)) {
      if (cache.sweep_room >= block_bytes(c))
        cache.sweep_room -= block_bytes(c);
      else
        cache.over[c]++;
    }
    return;
  }
  if (!cache.batch) trim_past(c, class_limit(c));
}

// Where a block of a size comes from.
enum class qvBlockKind { small, heap, large };

qvBlockKind kind_of(size_t size) {
  if (is_small(size)) return qvBlockKind::small;
  return size >= VM_BLOCK_CACHE_LARGE ? qvBlockKind::large : qvBlockKind::heap;
}

// The bytes a large block's mapping spans: whole huge pages.
size_t mapped_bytes(size_t size) { return (size + VM_BLOCK_CACHE_HUGE_PAGE - 1) & ~(VM_BLOCK_CACHE_HUGE_PAGE - 1); }

// A large block's mapping, aligned like a slab but on a huge page, and
// marked for huge pages (a kernel that declines keeps small ones). Under
// the sanitizer it comes from aligned_alloc, as the slabs do, and its size
// is checked when it is resized or freed: no other check would see a
// caller that gives a wrong old size.
void* map_large(size_t bytes) {
#ifdef QV_ASAN
  return std::aligned_alloc(VM_BLOCK_CACHE_HUGE_PAGE, bytes);
#else
  const size_t span = bytes + VM_BLOCK_CACHE_HUGE_PAGE;
  void* map = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (map == MAP_FAILED) return nullptr;
  const uintptr_t at = reinterpret_cast<uintptr_t>(map);
  const uintptr_t aligned = (at + VM_BLOCK_CACHE_HUGE_PAGE - 1) & ~(uintptr_t{VM_BLOCK_CACHE_HUGE_PAGE} - 1);
  if (aligned > at) munmap(map, aligned - at);
  if (aligned + bytes < at + span) munmap(reinterpret_cast<void*>(aligned + bytes), at + span - aligned - bytes);
  madvise(reinterpret_cast<void*>(aligned), bytes, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(aligned);
#endif
}

void check_large(void* block, size_t bytes) {
#ifdef QV_ASAN
  if (__sanitizer_get_allocated_size(block) != bytes) std::abort();
#else
  (void)block;
  (void)bytes;
#endif
}

void unmap_large(void* block, size_t bytes) {
  check_large(block, bytes);
#ifdef QV_ASAN
  std::free(block);
#else
  munmap(block, bytes);
#endif
}

// A large block resized to another large size: in its own mapping while
// the huge pages it spans suffice or the mapping can grow where it lies,
// else moved to a new one. NULL when no mapping can be had (the block
// stays).
void* resize_large(void* block, size_t old_size, size_t new_size) {
  const size_t old_bytes = mapped_bytes(old_size), new_bytes = mapped_bytes(new_size);
  check_large(block, old_bytes);
  if (new_bytes == old_bytes) return block;
#ifndef QV_ASAN
  if (new_bytes < old_bytes) {
    munmap(static_cast<char*>(block) + new_bytes, old_bytes - new_bytes);
    return block;
  }
  if (mremap(block, old_bytes, new_bytes, 0) != MAP_FAILED) return block;
#endif
  void* moved = map_large(new_bytes);
  if (moved == nullptr) return nullptr;
  std::memcpy(moved, block, std::min(old_size, new_size));
  unmap_large(block, old_bytes);
  return moved;
}

// A block of the size from where its kind comes from; NULL on failure.
void* get(size_t size) {
  switch (kind_of(size)) {
    case qvBlockKind::small:
      return take(class_of(size));
    case qvBlockKind::heap:
      return std::malloc(size);
    case qvBlockKind::large:
      return map_large(mapped_bytes(size));
  }
  return nullptr;
}

// Gives a block back to where its kind came from.
void put(void* block, size_t size) {
  switch (kind_of(size)) {
    case qvBlockKind::small:
      give(block, class_of(size));
      break;
    case qvBlockKind::heap:
      std::free(block);
      break;
    case qvBlockKind::large:
      unmap_large(block, mapped_bytes(size));
      break;
  }
}

}  // namespace

void* vm_block_cache_alloc(void* block, size_t old_size, size_t new_size) {
  if (new_size == 0) {
    if (block != nullptr) put(block, old_size);
    return nullptr;
  }
  if (block == nullptr) return get(new_size);
  const qvBlockKind kind = kind_of(new_size);
  if (kind == kind_of(old_size)) {
    switch (kind) {
      case qvBlockKind::small:
        // A small block already holds its whole class.
        if (class_of(old_size) == class_of(new_size)) return block;
        break;
      case qvBlockKind::heap:
        return std::realloc(block, new_size);
      case qvBlockKind::large:
        return resize_large(block, old_size, new_size);
    }
  }
  void* moved = get(new_size);
  if (moved == nullptr) return nullptr;
  std::memcpy(moved, block, std::min(old_size, new_size));
  put(block, old_size);
  return moved;
}

void* vm_block_cache_take(size_t size) { return take(class_of(size)); }

void vm_block_cache_give(void* block, size_t size) { give(block, class_of(size)); }

void vm_block_cache_sweep_begin(size_t budget) {
  cache.sweeping = true;
  cache.sweep_room = budget;
  for (size_t c = 0; c < CLASSES; c++) cache.swept[c] = cache.over[c] = 0;
}

void vm_block_cache_sweep_end() {
  cache.sweeping = false;
  for (size_t c = 0; c < CLASSES; c++) {
    // What the budget did not cover is handed back with the excess.
    const uint32_t within = cache.count[c] - cache.over[c];
    cache.limit[c] = cache.swept[c];
    trim_past(c, std::min(class_limit(c), within));
  }
}

void vm_block_cache_drain() { cache.drain(); }

void vm_block_cache_batch_begin() { cache.batch = true; }

void vm_block_cache_batch_end() {
  // What the batch freed waits for the next VM, which makes much the same;
  // a later free trims a class that stays larger than its limit.
  cache.batch = false;
}

size_t vm_block_cache_count(size_t size) { return is_small(size) ? cache.count[class_of(size)] : 0; }

size_t vm_block_cache_slab_blocks(size_t size) { return slab_blocks(class_of(size)); }
