#include "vm/vm_string.h"

#include <algorithm>
#include <bit>

#include "vm/vm_api.h"
#include "vm/vm_api_index.h"
#include "vm/vm_gc.h"
#include "vm/vm_memory.h"
#include "vm/vm_state.h"
#include "vm/vm_throw.h"

// Doubling stops here so that the bucket count stays a 32-bit power of two.
static constexpr uint32_t max_strtab_size = 1073741822u;

namespace {

// A fixed string of these bytes, or NULL.
[[gnu::noinline]] qvVmString* find_fixed(const qvVmFixedStrings& f, uint32_t h, const char* bytes, size_t len) {
  const uint32_t mask = f.size - 1;
  for (uint32_t i = h & mask;; i = (i + 1) & mask) {
    const qvVmFixedSlot slot = f.slots[i];
    if (slot.index == 0) return nullptr;
    if (slot.hash != h) continue;
    qvVmString* s = f.strings[slot.index - 1];
    if (s->len == len && std::memcmp(bytes, vm_string_bytes(s), len) == 0) return s;
  }
}

// The slot's tag bits for a hash.
inline uint64_t slot_tag(uint32_t h) { return static_cast<uint64_t>(h >> 16) << 48; }

inline qvVmString* slot_string(uint64_t slot) { return reinterpret_cast<qvVmString*>(slot & VM_STRT_ADDRESS); }

// Inlined into its callers: called once per new string, it is part of the
// hot path of every concatenation.
[[gnu::always_inline]] inline qvVmString* find_string(const qvVmGlobal* g, uint32_t h, const char* bytes, size_t len) {
  const uint64_t* slots = g->strt.slots;
  const uint32_t mask = g->strt.size - 1;
  const uint64_t tag = slot_tag(h);
  for (uint32_t i = h & mask;; i = (i + 1) & mask) {
    const uint64_t slot = slots[i];
    if (slot == VM_STRT_EMPTY) break;
    if ((slot & ~VM_STRT_ADDRESS) != tag || slot == VM_STRT_DEAD) continue;
    qvVmString* s = slot_string(slot);
    if (s->hash == h && s->len == len && std::memcmp(bytes, vm_string_bytes(s), len) == 0) return s;
  }
  return g->fixed.count != 0 ? find_fixed(g->fixed, h, bytes, len) : nullptr;
}

// Puts s in the first free slot of its probe run (the table has one).
void place(uint64_t* slots, uint32_t size, qvVmString* s) {
  const uint32_t mask = size - 1;
  uint32_t i = s->hash & mask;
  while (slots[i] > VM_STRT_DEAD) i = (i + 1) & mask;
  slots[i] = slot_tag(s->hash) | reinterpret_cast<uintptr_t>(s);
}

// Moves every string into a new slot array and frees the old one.
void rehash_into(qvVmState* L, uint64_t* slots, uint32_t new_size) {
  qvVmStringTable& tb = L->g->strt;
  for (uint32_t i = 0; i < new_size; i++) slots[i] = VM_STRT_EMPTY;
  for (uint32_t i = 0; i < tb.size; i++) {
    if (tb.slots[i] > VM_STRT_DEAD) place(slots, new_size, slot_string(tb.slots[i]));
  }
  vm_free(L, tb.slots, tb.size * sizeof(uint64_t));
  tb.slots = slots;
  tb.size = new_size;
  tb.ndead = 0;
}

// The size that holds n strings with room to grow: three quarters full at
// most, from the minimum size up.
uint32_t size_for(uint32_t n, uint32_t at_least) {
  uint32_t size = at_least;
  while (size < max_strtab_size / 2 && n + 1 > size - size / 4) size *= 2;
  return size;
}

// Room in the table for one more string: taken slots (strings and the
// slots dead ones left) stay within three quarters, growing the table when
// the strings take half of it, else clearing the dead slots. Raises on
// failure (false after a raise that returned, unless a slot is still free).
bool make_room(qvVmState* L) {
  qvVmStringTable& tb = L->g->strt;
  if (tb.nuse + tb.ndead + 1 <= tb.size - tb.size / 4) return true;
  if (tb.nuse + 1 > tb.size / 2 && tb.size >= max_strtab_size / 2) {
    // The largest table: dead slots are cleared, no more growth.
    if (tb.nuse + 2 > tb.size) {
      vm_raise_error(L, ERR_MEM);
      return false;
    }
  }
  const uint32_t new_size = tb.nuse + 1 > tb.size / 2 && tb.size < max_strtab_size / 2 ? tb.size * 2 : tb.size;
  vm_string_table_resize(L, new_size);
  return tb.nuse + tb.ndead + 2 <= tb.size;
}

// Room for `more` fixed strings: the index and the slots grow together
// (slots at most half full). Raises on failure, leaving both as they were.
bool reserve_fixed(qvVmState* L, uint32_t more) {
  qvVmFixedStrings& f = L->g->fixed;
  if (more <= f.capacity - f.count) return true;
  if (more > max_strtab_size / 2 - f.count) {
    vm_raise_error(L, ERR_MEM);
    return false;
  }
  const uint32_t capacity = std::max(f.count + more, std::max(2 * f.capacity, 32u));
  const uint32_t size = std::bit_ceil(2 * capacity);
  void* strings = vm_realloc(L, f.strings, f.capacity * sizeof(qvVmString*), capacity * sizeof(qvVmString*));
  if (strings == nullptr) return false;
  f.strings = static_cast<qvVmString**>(strings);
  f.capacity = capacity;
  if (size == f.size) return true;
  void* block = vm_realloc(L, nullptr, 0, size * sizeof(qvVmFixedSlot));
  if (block == nullptr) return false;
  vm_free(L, f.slots, f.size * sizeof(qvVmFixedSlot));
  f.slots = static_cast<qvVmFixedSlot*>(block);
  f.size = size;
  for (uint32_t i = 0; i < size; i++) f.slots[i] = {0, 0};
  for (uint32_t n = 0; n < f.count; n++) {
    const uint32_t h = f.strings[n]->hash;
    uint32_t i = h & (size - 1);
    while (f.slots[i].index != 0) i = (i + 1) & (size - 1);
    f.slots[i] = {h, n + 1};
  }
  return true;
}

// Adds s (in no table) to the fixed strings, which have room for it.
void add_fixed(qvVmGlobal* g, qvVmString* s) {
  qvVmFixedStrings& f = g->fixed;
  s->mark = VM_MARK_FIXED;
  s->next = nullptr;
  f.strings[f.count++] = s;
  uint32_t i = s->hash & (f.size - 1);
  while (f.slots[i].index != 0) i = (i + 1) & (f.size - 1);
  f.slots[i] = {s->hash, f.count};
}

// Makes the block, whose len bytes are already in place, a string.
qvVmString* make_string(void* block, uint32_t h, size_t len) {
  qvVmString* s = static_cast<qvVmString*>(block);
  s->kind = VM_TSTRING;
  s->mark = 0;
  s->in_block = 0;
  s->hash = h;
  s->len = static_cast<uint32_t>(len);
  vm_string_bytes(s)[len] = '\0';
  return s;
}

// Makes the block a string and links it into the table, which has room
// for it (make_room). A block above the addresses a slot holds is refused
// as the allocator's failure.
qvVmString* link_string(qvVmState* L, void* block, uint32_t h, size_t len) {
  qvVmGlobal* g = L->g;
  if ((reinterpret_cast<uintptr_t>(block) & ~VM_STRT_ADDRESS) != 0) {
    vm_free(L, block, vm_string_alloc_size(len));
    vm_raise_error(L, ERR_MEM);
    return nullptr;
  }
  qvVmString* s = make_string(block, h, len);
  s->next = nullptr;
  const uint32_t mask = g->strt.size - 1;
  uint32_t i = h & mask;
  while (g->strt.slots[i] > VM_STRT_DEAD) i = (i + 1) & mask;
  if (g->strt.slots[i] == VM_STRT_DEAD) g->strt.ndead--;
  g->strt.slots[i] = slot_tag(h) | reinterpret_cast<uintptr_t>(s);
  g->strt.nuse++;
  return s;
}

// The string block a body lives in.
void* body_block(const qvVmStringBuffer* buffer) { return buffer->bytes - sizeof(qvVmString); }

}  // namespace

qvVmString* vm_new_string(qvVmState* L, const char* bytes, size_t len) {
  uint32_t h = vm_string_hash(bytes, len);
  if (qvVmString* s = find_string(L->g, h, bytes, len)) return s;
  if (!make_room(L)) return nullptr;
  // vm_realloc refuses sizes past 32 bits, so len fits the length field.
  void* block = vm_realloc(L, nullptr, 0, vm_string_alloc_size(len));
  if (block == nullptr) return nullptr;
  vm_copy_bytes(vm_string_bytes(static_cast<qvVmString*>(block)), bytes, len);
  return link_string(L, block, h, len);
}

namespace {

// An arena's block starts with this record; the strings follow, each at a
// multiple of 8 bytes.
struct qvVmStringBlock {
  qvVmStringBlock* next;
  size_t size;
};

constexpr size_t kStringAlign = alignof(qvVmString);

size_t arena_size(size_t len) { return (vm_string_alloc_size(len) + kStringAlign - 1) & ~(kStringAlign - 1); }

}  // namespace

bool vm_string_arena_open(qvVmState* L, qvVmStringArena* arena, uint32_t count, size_t text_bytes) {
  if (!reserve_fixed(L, count)) return false;
  const size_t size = sizeof(qvVmStringBlock) + count * (sizeof(qvVmString) + kStringAlign - 1) + text_bytes;
  void* block = vm_realloc(L, nullptr, 0, size);
  if (block == nullptr) return false;
  qvVmStringBlock* head = static_cast<qvVmStringBlock*>(block);
  head->next = static_cast<qvVmStringBlock*>(L->g->string_blocks);
  head->size = size;
  L->g->string_blocks = head;
  arena->next = reinterpret_cast<char*>(head + 1);
  arena->end = static_cast<char*>(block) + size;
  return true;
}

qvVmString* vm_new_string_in(qvVmState* L, qvVmStringArena* arena, const char* bytes, size_t len, uint32_t hash) {
  if (qvVmString* s = find_string(L->g, hash, bytes, len)) return s;
  const size_t size = arena_size(len);
  if (static_cast<size_t>(arena->end - arena->next) < size) return vm_new_string(L, bytes, len);
  if (!reserve_fixed(L, 1)) return nullptr;
  qvVmString* block = reinterpret_cast<qvVmString*>(arena->next);
  arena->next += size;
  vm_copy_bytes(vm_string_bytes(block), bytes, len);
  qvVmString* s = make_string(block, hash, len);
  add_fixed(L->g, s);
  s->in_block = 1;
  return s;
}

bool vm_string_fix(qvVmState* L, qvVmString* s) {
  if (s->mark & VM_MARK_FIXED) return true;
  if (!reserve_fixed(L, 1)) return false;
  qvVmStringTable& tb = L->g->strt;
  const uint32_t mask = tb.size - 1;
  uint32_t i = s->hash & mask;
  while (slot_string(tb.slots[i]) != s) i = (i + 1) & mask;
  tb.slots[i] = tb.slots[(i + 1) & mask] == VM_STRT_EMPTY ? VM_STRT_EMPTY : VM_STRT_DEAD;
  tb.ndead += tb.slots[i] == VM_STRT_DEAD;
  tb.nuse--;
  add_fixed(L->g, s);
  return true;
}

char* vm_string_buffer_reserve(qvVmStringBuffer* buffer, size_t capacity) {
  if (capacity >= VM_MAX_ALLOC) return nullptr;
  const size_t old_size = buffer->bytes != nullptr ? vm_string_alloc_size(buffer->capacity) : 0;
  const size_t new_size = vm_string_alloc_size(capacity);
  // Stateless: the bytes count for the collector once the body is a string.
  void* block = vm_realloc(nullptr, buffer->bytes != nullptr ? body_block(buffer) : nullptr, old_size, new_size);
  if (block == nullptr) return nullptr;
  buffer->bytes = vm_string_bytes(static_cast<qvVmString*>(block));
  buffer->capacity = capacity;
  return buffer->bytes;
}

void vm_string_buffer_free(qvVmStringBuffer* buffer) {
  if (buffer->bytes != nullptr) vm_realloc(nullptr, body_block(buffer), vm_string_alloc_size(buffer->capacity), 0);
  buffer->bytes = nullptr;
  buffer->capacity = 0;
}

qvVmString* vm_new_string_from_buffer(qvVmState* L, qvVmStringBuffer* buffer, size_t len) {
  if (buffer->bytes == nullptr) return vm_new_string(L, "", 0);
  if (len > buffer->capacity) len = buffer->capacity;
  const uint32_t h = vm_string_hash(buffer->bytes, len);
  qvVmString* s = find_string(L->g, h, buffer->bytes, len);
  if (s == nullptr) {
    if (!make_room(L)) return nullptr;
    // Shrinking keeps the bytes where they are (large blocks are remapped,
    // not copied). Should the allocator refuse even that, the bytes are
    // copied into a string of their own.
    const size_t size = vm_string_alloc_size(len);
    void* block = vm_realloc(nullptr, body_block(buffer), vm_string_alloc_size(buffer->capacity), size);
    if (block == nullptr) {
      s = vm_new_string(L, buffer->bytes, len);
      if (s == nullptr) return nullptr;
    } else {
      buffer->bytes = nullptr;
      buffer->capacity = 0;
      L->g->nblocks += size;
      return link_string(L, block, h, len);
    }
  }
  vm_string_buffer_free(buffer);
  return s;
}

void vm_push_string_buffer(qvVmState* L, qvVmStringBuffer* buffer, size_t len) {
  if (!vm_api_room(L)) return;
  vm_gc_check(L);
  if (qvVmString* s = vm_new_string_from_buffer(L, buffer, len)) vm_val_set_object(L->top++, s);
}

void vm_string_table_resize(qvVmState* L, uint32_t new_size) {
  new_size = size_for(L->g->strt.nuse, new_size);
  void* block = vm_realloc(L, nullptr, 0, new_size * sizeof(uint64_t));
  if (block != nullptr) rehash_into(L, static_cast<uint64_t*>(block), new_size);
}

void vm_reserve_strings(qvVmState* L, uint32_t count) {
  // Registration's strings are fixed: they go to the fixed strings.
  if (count > max_strtab_size / 2) count = max_strtab_size / 2;
  const qvVmFixedStrings& f = L->g->fixed;
  if (count > f.count) reserve_fixed(L, count - f.count);
}

void vm_string_table_shrink(qvVmState* L, uint32_t new_size) {
  new_size = size_for(L->g->strt.nuse, new_size);
  void* block = vm_realloc_quiet(L, nullptr, 0, new_size * sizeof(uint64_t));
  if (block != nullptr) rehash_into(L, static_cast<uint64_t*>(block), new_size);
}

void vm_string_table_sweep(qvVmState* L, bool all) {
  qvVmStringTable& tb = L->g->strt;
  const uint32_t mask = tb.size - 1;
  // Backwards, so that a slot's successor is final when it is looked at:
  // a dead or emptied slot before an empty one ends its probe runs there
  // and becomes empty too.
  for (uint32_t i = tb.size; i-- > 0;) {
    const uint64_t slot = tb.slots[i];
    if (slot == VM_STRT_EMPTY) continue;
    if (slot != VM_STRT_DEAD) {
      qvVmString* s = slot_string(slot);
      if (!all && (s->mark & VM_MARK_REACHED)) {
        s->mark &= static_cast<uint8_t>(~VM_MARK_REACHED);
        continue;
      }
      tb.nuse--;
      tb.ndead++;
      if (!s->in_block) vm_free(L, s, vm_string_alloc_size(s->len));
    }
    if (tb.slots[(i + 1) & mask] == VM_STRT_EMPTY) {
      tb.slots[i] = VM_STRT_EMPTY;
      tb.ndead--;
    } else {
      tb.slots[i] = VM_STRT_DEAD;
    }
  }
}

void vm_string_table_free(qvVmState* L) {
  qvVmStringTable& tb = L->g->strt;
  vm_string_table_sweep(L, true);
  vm_free(L, tb.slots, tb.size * sizeof(uint64_t));
  tb = qvVmStringTable{};
  // The fixed strings of an arena go with its block.
  qvVmFixedStrings& f = L->g->fixed;
  for (uint32_t n = 0; n < f.count; n++) {
    if (!f.strings[n]->in_block) vm_free(L, f.strings[n], vm_string_alloc_size(f.strings[n]->len));
  }
  vm_free(L, f.strings, f.capacity * sizeof(qvVmString*));
  vm_free(L, f.slots, f.size * sizeof(qvVmFixedSlot));
  f = qvVmFixedStrings{};
  for (qvVmStringBlock* b = static_cast<qvVmStringBlock*>(L->g->string_blocks); b != nullptr;) {
    qvVmStringBlock* next = b->next;
    vm_free(L, b, b->size);
    b = next;
  }
  L->g->string_blocks = nullptr;
}
