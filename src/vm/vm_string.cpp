#include "vm/vm_string.h"

#include "vm/vm_memory.h"
#include "vm/vm_state.h"

// Doubling stops here so that the bucket count stays a 32-bit power of two.
static constexpr uint32_t max_strtab_size = 1073741822u;

uint32_t vm_string_hash(const char* bytes, size_t len) {
  uint32_t h = static_cast<uint32_t>(len);
  size_t step = (len >> 5) + 1;
  for (size_t i = len; i >= step; i -= step) h ^= (h << 5) + (h >> 2) + static_cast<unsigned char>(bytes[i - 1]);
  return h;
}

qvVmString* vm_new_string(qvVmState* L, const char* bytes, size_t len) {
  qvVmGlobal* g = L->g;
  uint32_t h = vm_string_hash(bytes, len);
  for (qvVmObject* o = g->strt.hash[h & (g->strt.size - 1)]; o != nullptr; o = o->next) {
    qvVmString* s = static_cast<qvVmString*>(o);
    if (s->len == len && std::memcmp(bytes, vm_string_bytes(s), len) == 0) return s;
  }
  // vm_realloc refuses sizes past 32 bits, so len fits the length field.
  void* block = vm_realloc(L, nullptr, 0, vm_string_alloc_size(len));
  if (block == nullptr) return nullptr;
  qvVmString* s = static_cast<qvVmString*>(block);
  s->kind = VM_TSTRING;
  s->mark = 0;
  s->reserved = 0;
  s->hash = h;
  s->len = static_cast<uint32_t>(len);
  if (len > 0) std::memcpy(vm_string_bytes(s), bytes, len);
  vm_string_bytes(s)[len] = '\0';
  qvVmString** bucket = &g->strt.hash[h & (g->strt.size - 1)];
  s->next = *bucket;
  *bucket = s;
  g->strt.nuse++;
  if (g->strt.nuse > g->strt.size && g->strt.size <= max_strtab_size) vm_string_table_resize(L, g->strt.size * 2);
  return s;
}

namespace {

// Moves every string into the new bucket array and frees the old one.
void rehash_into(qvVmState* L, qvVmString** buckets, uint32_t new_size) {
  qvVmStringTable& tb = L->g->strt;
  for (uint32_t i = 0; i < new_size; i++) buckets[i] = nullptr;
  for (uint32_t i = 0; i < tb.size; i++) {
    qvVmObject* o = tb.hash[i];
    while (o != nullptr) {
      qvVmObject* next = o->next;
      qvVmString* s = static_cast<qvVmString*>(o);
      uint32_t b = s->hash & (new_size - 1);
      s->next = buckets[b];
      buckets[b] = s;
      o = next;
    }
  }
  vm_free(L, tb.hash, tb.size * sizeof(qvVmString*));
  tb.hash = buckets;
  tb.size = new_size;
}

}  // namespace

void vm_string_table_resize(qvVmState* L, uint32_t new_size) {
  void* block = vm_realloc(L, nullptr, 0, new_size * sizeof(qvVmString*));
  if (block != nullptr) rehash_into(L, static_cast<qvVmString**>(block), new_size);
}

void vm_string_table_shrink(qvVmState* L, uint32_t new_size) {
  void* block = vm_realloc_quiet(L, nullptr, 0, new_size * sizeof(qvVmString*));
  if (block != nullptr) rehash_into(L, static_cast<qvVmString**>(block), new_size);
}

void vm_string_table_free(qvVmState* L) {
  qvVmStringTable& tb = L->g->strt;
  for (uint32_t i = 0; i < tb.size; i++) {
    qvVmObject* o = tb.hash[i];
    while (o != nullptr) {
      qvVmObject* next = o->next;
      qvVmString* s = static_cast<qvVmString*>(o);
      vm_free(L, s, vm_string_alloc_size(s->len));
      tb.nuse--;
      o = next;
    }
    tb.hash[i] = nullptr;
  }
  vm_free(L, tb.hash, tb.size * sizeof(qvVmString*));
  tb.hash = nullptr;
  tb.size = 0;
}
