// Object user data (SetObjectData and friends): named values that a script
// hangs on any object, kept as VM registry references in a list per object.
// Keys compare without regard to case in the active text mode.
#include <cstdlib>
#include <cstring>

#include "quorvanta/error_codes.h"
#include "runtime/registry/registry.h"
#include "runtime/text/charset.h"
#include "vm/vm.h"

namespace {

// An entry with its key text stored right after it; NULL when memory runs out.
qvObjectData *new_entry(const char *key, int32_t ref) {
  size_t len = std::strlen(key);
  auto *entry = static_cast<qvObjectData *>(std::malloc(sizeof(qvObjectData) + len + 1));
  if (entry == nullptr) return nullptr;
  char *text = reinterpret_cast<char *>(entry + 1);
  std::memcpy(text, key, len + 1);
  entry->next = nullptr;
  entry->key = text;
  entry->ref = ref;
  return entry;
}

// Pushes the value behind a reference (nil for VM_NO_REF) and takes a new
// reference to it.
int32_t duplicate_ref(qvVmState *L, int32_t ref) {
  if (ref < 0) return VM_NO_REF;
  vm_raw_get_index(L, VM_REGISTRY_INDEX, ref);
  return vm_ref_value(L, VM_REGISTRY_INDEX);
}

}  // namespace

int32_t rt_set_object_data(qvVmState *L, const char *key, int idx, qvObjectData **list) {
  vm_push_copy(L, idx);
  int32_t ref = vm_ref_value(L, VM_REGISTRY_INDEX);
  qvObjectData **tail = list;
  for (qvObjectData *e = *list; e != nullptr; e = e->next) {
    if (rt_stricmp(e->key, key) == 0) {
      vm_unref_value(L, VM_REGISTRY_INDEX, e->ref);
      e->ref = ref;
      return 0;
    }
    tail = &e->next;
  }
  qvObjectData *entry = new_entry(key, ref);
  if (entry == nullptr) {
    vm_unref_value(L, VM_REGISTRY_INDEX, ref);
    return ERR_MEM;
  }
  *tail = entry;
  return 0;
}

qvObjectData *rt_find_object_data(qvObjectData *first, const char *key) {
  for (qvObjectData *e = first; e != nullptr; e = e->next)
    if (rt_stricmp(e->key, key) == 0) return e;
  return nullptr;
}

int rt_clear_object_data(qvVmState *L, qvObjectData **list, const char *key) {
  for (qvObjectData **link = list; *link != nullptr; link = &(*link)->next) {
    qvObjectData *e = *link;
    if (rt_stricmp(e->key, key) != 0) continue;
    *link = e->next;
    vm_unref_value(L, VM_REGISTRY_INDEX, e->ref);
    std::free(e);
    return 1;
  }
  return 0;
}

void rt_free_object_data(qvVmState *L, qvObjectData **list) {
  qvObjectData *e = *list;
  while (e != nullptr) {
    qvObjectData *next = e->next;
    if (L != nullptr) vm_unref_value(L, VM_REGISTRY_INDEX, e->ref);
    std::free(e);
    e = next;
  }
  *list = nullptr;
}

int32_t rt_copy_object_data(qvVmState *L, const qvObjectData *first, qvObjectData **out) {
  *out = nullptr;
  qvObjectData **tail = out;
  for (const qvObjectData *e = first; e != nullptr; e = e->next) {
    int32_t ref = duplicate_ref(L, e->ref);
    qvObjectData *copy = new_entry(e->key, ref);
    if (copy == nullptr) {
      vm_unref_value(L, VM_REGISTRY_INDEX, ref);
      rt_free_object_data(L, out);
      return ERR_MEM;
    }
    *tail = copy;
    tail = &copy->next;
  }
  return 0;
}
