// The object-list kernel: the links every library's records hang in, and
// for the lists the kernel keeps an index of {id, handle} beside them.
//
// The index is an open-addressed table with linear probing: a slot holds a
// record, the hash of the key it was filed under and the record's place in
// the list (appends count up, so that order is the list order). Records of
// one key sit in one run of slots, which a lookup reads to the first empty
// slot; a removal shifts the run back, so there are no tombstones. The
// table is kept between a quarter and a half full: 16 bytes a slot, so
// 32 to 64 bytes a record.
//
// Builds with assertions check every answer of the index for a list of up
// to a thousand records against a walk of the links, so that a record
// renamed behind the kernel's back shows in the tests of the library that
// did it (longer lists are left unchecked: the walk would make every lookup
// cost what the index saves).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_map>
#include <utility>

#include "quorvanta/error_codes.h"
#include "runtime/errors/error_messages.h"
#include "runtime/registry/registry.h"

struct qvObjectIndexSlot {
  qvObjectHeader *object;  // NULL: empty
  uint32_t hash;
  uint32_t order;
};

namespace {

constexpr uint32_t kMinCapacity = 16;

uint32_t hash_of(int32_t id, const void *handle) {
  uint64_t v = static_cast<uint32_t>(id) ^ (static_cast<uint64_t>(reinterpret_cast<uintptr_t>(handle)) << 7);
  v ^= v >> 33;
  v *= 0xff51afd7ed558ccdull;
  v ^= v >> 33;
  v *= 0xc4ceb9fe1a85ec53ull;
  v ^= v >> 33;
  return static_cast<uint32_t>(v);
}

uint32_t hash_of(const qvObjectHeader *object) { return hash_of(object->id, object->handle); }

bool names(const qvObjectHeader *object, qvObjectRef ref) {
  return object->id == ref.id && object->handle == ref.handle;
}

// The kept lists by the address of their head, for the registry. Never
// destroyed: lists that are globals of other modules leave it at exit.
std::unordered_map<const void *, qvObjectListRecord *> &kept_lists() {
  static auto *lists = new std::unordered_map<const void *, qvObjectListRecord *>();
  return *lists;
}

void forget_table(qvObjectListRecord *list) {
  if (list->slots == nullptr) return;
  std::free(list->slots);
  list->slots = nullptr;
  list->capacity = 0;
  list->count = 0;
  kept_lists().erase(&list->first);
}

void place(qvObjectIndexSlot *slots, uint32_t capacity, const qvObjectIndexSlot &entry) {
  const uint32_t mask = capacity - 1;
  uint32_t at = entry.hash & mask;
  while (slots[at].object != nullptr) at = (at + 1) & mask;
  slots[at] = entry;
}

// Moves the entries to a table of `capacity` slots; false when memory runs
// out (the table stays as it was).
bool resize(qvObjectListRecord *list, uint32_t capacity) {
  auto *slots = static_cast<qvObjectIndexSlot *>(std::calloc(capacity, sizeof(qvObjectIndexSlot)));
  if (slots == nullptr) return false;
  if (list->slots == nullptr) {
    try {
      kept_lists()[&list->first] = list;
    } catch (const std::bad_alloc &) {
      std::free(slots);
      return false;
    }
  }
  for (uint32_t i = 0; i < list->capacity; ++i)
    if (list->slots[i].object != nullptr) place(slots, capacity, list->slots[i]);
  std::free(list->slots);
  list->slots = slots;
  list->capacity = capacity;
  return true;
}

// The slot of the record, found by the key it is filed under; NULL when the
// table does not hold it.
qvObjectIndexSlot *slot_of(const qvObjectListRecord *list, const qvObjectHeader *object) {
  if (list->slots == nullptr) return nullptr;
  const uint32_t mask = list->capacity - 1;
  const uint32_t hash = hash_of(object);
  for (uint32_t at = hash & mask; list->slots[at].object != nullptr; at = (at + 1) & mask)
    if (list->slots[at].object == object) return &list->slots[at];
  // Not under its key: a record whose header was written behind the
  // kernel's back. Its slot is still somewhere; the index must not keep it.
  for (uint32_t i = 0; i < list->capacity; ++i)
    if (list->slots[i].object == object) return &list->slots[i];
  return nullptr;
}

// Empties a slot and shifts back the entries of its run that would no
// longer be reached from their home.
void erase_slot(qvObjectListRecord *list, qvObjectIndexSlot *slot) {
  const uint32_t mask = list->capacity - 1;
  uint32_t hole = static_cast<uint32_t>(slot - list->slots);
  for (uint32_t at = (hole + 1) & mask; list->slots[at].object != nullptr; at = (at + 1) & mask) {
    const uint32_t home = list->slots[at].hash & mask;
    // Moves back when its home is not in (hole, at], cyclically.
    const bool reachable = hole <= at ? (home > hole && home <= at) : (home > hole || home <= at);
    if (reachable) continue;
    list->slots[hole] = list->slots[at];
    hole = at;
  }
  list->slots[hole] = qvObjectIndexSlot{};
  --list->count;
}

// Files a record under its key at the place `order` in the list; false
// when the table cannot grow.
bool file(qvObjectListRecord *list, qvObjectHeader *object, uint32_t order) {
  if ((list->count + 1) * 2 > list->capacity) {
    if (list->capacity >= (1u << 31)) return false;
    if (!resize(list, list->capacity == 0 ? kMinCapacity : list->capacity * 2)) return false;
  }
  place(list->slots, list->capacity, qvObjectIndexSlot{object, hash_of(object), order});
  ++list->count;
  return true;
}

// Files every linked record, in list order: a list's first record, or a
// list that had no table (memory ran out, or it was linked by hand). When
// memory runs out the list keeps no table and its lookups walk.
void build(qvObjectListRecord *list) {
  list->next_order = 0;
  for (qvObjectHeader *o = list->first; o != nullptr; o = o->next)
    if (!file(list, o, list->next_order++)) {
      forget_table(list);
      return;
    }
}

void drop(qvObjectListRecord *list, qvObjectHeader *object) {
  qvObjectIndexSlot *slot = slot_of(list, object);
  if (slot == nullptr) return;
  erase_slot(list, slot);
  if (list->count == 0)
    forget_table(list);
  else if (list->capacity > kMinCapacity && list->count * 8 < list->capacity)
    resize(list, list->capacity / 2);
}

// Gives the records their places anew, from 0 in list order, when the
// counter would wrap (after four thousand million appends to one list).
void renumber(qvObjectListRecord *list) {
  uint32_t order = 0;
  for (qvObjectHeader *o = list->first; o != nullptr; o = o->next)
    if (qvObjectIndexSlot *slot = slot_of(list, o)) slot->order = order++;
  list->next_order = order;
}

size_t walk_matches(const qvObjectListRecord *list, qvObjectRef ref, qvObjectHeader **out, size_t room) {
  size_t n = 0;
  for (qvObjectHeader *o = list->first; o != nullptr; o = o->next)
    if (names(o, ref)) {
      if (n < room) out[n] = o;
      ++n;
    }
  return n;
}

size_t index_matches(const qvObjectListRecord *list, qvObjectRef ref, qvObjectHeader **out, size_t room) {
  const uint32_t mask = list->capacity - 1;
  const uint32_t hash = hash_of(ref.id, ref.handle);
  // A run holds few records of one key: an insertion sort keeps the first
  // of them in list order, up to 64 (more than that walks the links).
  uint32_t orders[64];
  const size_t keep = room < 64 ? room : 64;
  size_t n = 0, kept = 0;
  for (uint32_t at = hash & mask; list->slots[at].object != nullptr; at = (at + 1) & mask) {
    const qvObjectIndexSlot &s = list->slots[at];
    if (s.hash != hash || !names(s.object, ref)) continue;
    ++n;
    if (kept == keep && (keep == 0 || s.order >= orders[kept - 1])) continue;
    size_t i = kept < keep ? kept++ : kept - 1;  // when full, the last goes
    while (i > 0 && orders[i - 1] > s.order) {
      orders[i] = orders[i - 1];
      out[i] = out[i - 1];
      --i;
    }
    orders[i] = s.order;
    out[i] = s.object;
  }
  if (n > keep && room > keep) return walk_matches(list, ref, out, room);
  return n;
}

#ifndef NDEBUG
void check_matches(const qvObjectListRecord *list, qvObjectRef ref, qvObjectHeader *const *got, size_t n, size_t room) {
  if (list->count > 1000) return;
  qvObjectHeader *want[16];
  const size_t w = walk_matches(list, ref, want, 16);
  bool same = w == n;
  for (size_t i = 0; same && i < n && i < room && i < 16; ++i) same = got[i] == want[i];
  if (same) return;
  std::fprintf(stderr, "object list index out of step for {%d, %p}: %zu records filed, %zu linked\n",
               static_cast<int>(ref.id), ref.handle, n, w);
  std::abort();
}
#endif

}  // namespace

qvObjectListRecord::qvObjectListRecord(qvObjectListRecord &&other) noexcept { *this = std::move(other); }

qvObjectListRecord &qvObjectListRecord::operator=(qvObjectListRecord &&other) noexcept {
  if (this == &other) return *this;
  forget_table(this);
  first = other.first;
  last = other.last;
  next_order = other.next_order;
  if (other.slots != nullptr) {
    kept_lists().erase(&other.first);
    kept_lists()[&first] = this;
  }
  slots = other.slots;
  capacity = other.capacity;
  count = other.count;
  other.first = other.last = nullptr;
  other.slots = nullptr;
  other.capacity = other.count = other.next_order = 0;
  return *this;
}

qvObjectListRecord::~qvObjectListRecord() { forget_table(this); }

qvObjectListRecord *rt_list_record_of(qvObjectHeader *const *head) {
  auto &lists = kept_lists();
  if (lists.empty()) return nullptr;
  const auto it = lists.find(head);
  return it != lists.end() ? it->second : nullptr;
}

size_t rt_list_matches(const qvObjectListRecord *list, qvObjectRef ref, qvObjectHeader **out, size_t room) {
  // No table: an empty list, or one whose table could not grow.
  if (list->slots == nullptr) return walk_matches(list, ref, out, room);
  const size_t n = index_matches(list, ref, out, room);
#ifndef NDEBUG
  check_matches(list, ref, out, n, room);
#endif
  return n;
}

qvObjectHeader *rt_list_find(const qvObjectListRecord *list, qvObjectRef ref) {
  qvObjectHeader *first = nullptr;
  return rt_list_matches(list, ref, &first, 1) != 0 ? first : nullptr;
}

int32_t rt_list_get(const qvObjectListRecord *list, qvObjectRef ref, int32_t not_found, qvObjectHeader **out) {
  *out = rt_list_find(list, ref);
  if (*out != nullptr) return 0;
  if (ref.handle != nullptr) return ERR_FINDARRAY;
  rt_set_error_arg(ref.id);
  return not_found;
}

void rt_list_append(qvObjectListRecord *list, qvObjectHeader *object) {
  // The last record is a hint: a list linked by hand (a benchmark's) may
  // have grown behind it.
  qvObjectHeader **tail = &list->first;
  if (list->first != nullptr && list->last != nullptr) tail = &list->last->next;
  while (*tail != nullptr) tail = &(*tail)->next;
  object->next = nullptr;
  *tail = object;
  list->last = object;
  if (list->slots == nullptr) return build(list);
  if (list->next_order == UINT32_MAX) renumber(list);
  if (!file(list, object, list->next_order++)) forget_table(list);
}

void rt_list_unlink(qvObjectListRecord *list, qvObjectHeader *object) {
  qvObjectHeader *before = nullptr;
  for (qvObjectHeader **link = &list->first; *link != nullptr; link = &(*link)->next) {
    if (*link == object) {
      *link = object->next;
      object->next = nullptr;
      if (list->last == object) list->last = before;
      drop(list, object);
      return;
    }
    before = *link;
  }
}

void rt_list_rename(qvObjectListRecord *list, qvObjectHeader *object, qvObjectRef ref) {
  qvObjectIndexSlot *slot = slot_of(list, object);
  if (slot == nullptr) {
    object->id = ref.id;
    object->handle = ref.handle;
    return;
  }
  const uint32_t order = slot->order;
  erase_slot(list, slot);
  object->id = ref.id;
  object->handle = ref.handle;
  place(list->slots, list->capacity, qvObjectIndexSlot{object, hash_of(object), order});
  ++list->count;
}

namespace {

int32_t free_record(qvVmState *L, qvObjectListRecord *list, qvObjectHeader *object, qvObjectFreeFn free_fn) {
  rt_list_unlink(list, object);
  if (L != nullptr) rt_free_object_data(L, &object->data);
  return free_fn(L, object);
}

}  // namespace

int32_t rt_list_free(qvVmState *L, qvObjectListRecord *list, qvObjectHeader *object, qvObjectFreeFn free_fn) {
  if (object->lock_count > 0) return ERR_LOCKEDOBJ;
  return free_record(L, list, object, free_fn);
}

void rt_list_replace_id(qvVmState *L, qvObjectListRecord *list, int32_t id, qvObjectFreeFn free_fn) {
  if (qvObjectHeader *old = rt_list_find(list, qvObjectRef{id, nullptr})) rt_list_free(L, list, old, free_fn);
}

void rt_list_free_all(qvVmState *L, qvObjectListRecord *list, qvObjectFreeFn free_fn) {
  while (list->first != nullptr) free_record(L, list, list->first, free_fn);
}

// ------------------------------------------------------------ plain lists

qvObjectHeader *rt_list_find(qvObjectHeader *first, qvObjectRef ref) {
  for (qvObjectHeader *o = first; o != nullptr; o = o->next)
    if (names(o, ref)) return o;
  return nullptr;
}

int32_t rt_list_get(qvObjectHeader *first, qvObjectRef ref, int32_t not_found, qvObjectHeader **out) {
  *out = rt_list_find(first, ref);
  if (*out != nullptr) return 0;
  if (ref.handle != nullptr) return ERR_FINDARRAY;
  rt_set_error_arg(ref.id);
  return not_found;
}

void rt_list_init(qvObjectHeader *object, int32_t type, int32_t id, bool automatic) {
  object->type = type;
  object->id = automatic ? 0 : id;
  object->handle = automatic ? object : nullptr;
}

void rt_list_append(qvObjectHeader **head, qvObjectHeader *object) {
  qvObjectHeader **tail = head;
  while (*tail != nullptr) tail = &(*tail)->next;
  object->next = nullptr;
  *tail = object;
}

void rt_list_unlink(qvObjectHeader **head, qvObjectHeader *object) {
  for (qvObjectHeader **link = head; *link != nullptr; link = &(*link)->next) {
    if (*link == object) {
      *link = object->next;
      object->next = nullptr;
      return;
    }
  }
}
