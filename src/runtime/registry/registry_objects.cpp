// The object registry: the object lists of every library and the object
// types that plugins add. A list the kernel keeps is asked through its
// index (object_lists.cpp); a list it does not keep (a plugin's) is walked.
#include <cstdlib>
#include <cstring>
#include <new>

#include "quorvanta/error_codes.h"
#include "runtime/errors/error_messages.h"
#include "runtime/registry/registry_internal.h"
#include "vm/vm.h"

namespace {

// Appends an entry; the name (may be NULL) is copied. NULL when memory runs out.
qvObjectList *append_entry(qvObjectHeader **list_head, const char *type_name) {
  auto *entry = new (std::nothrow) qvObjectList{};
  if (entry == nullptr) return nullptr;
  if (type_name != nullptr) {
    entry->type_name = strdup(type_name);
    if (entry->type_name == nullptr) {
      delete entry;
      return nullptr;
    }
  }
  entry->list_head = list_head;
  qvObjectList **tail = &rt_state.objects;
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = entry;
  return entry;
}

// Entries without a name are passed over, since a type number is assigned only to named ones.
const qvObjectList *find_type(int32_t type) {
  for (const qvObjectList *e = rt_state.objects; e != nullptr; e = e->next)
    if (e->type_name != nullptr && e->type == type) return e;
  return nullptr;
}

// Calls fn(object) for every object of every registered list until it
// answers true; returns that object or NULL.
// The first record of the list the reference names that is of the type
// (a list may hold records of more than one type).
qvObjectHeader *first_of_type(const qvObjectListRecord *list, int32_t type, qvObjectRef ref) {
  qvObjectHeader *few[8];
  // The count can exceed 8, the room in few, so the loop below is bounded by both.
  const size_t n = rt_list_matches(list, ref, few, 8);
  for (size_t i = 0; i < n && i < 8; ++i)
    if (few[i]->type == type) return few[i];
  // With 8 matches or fewer, few held them all and the answer is final. With 9, the record of the
  // wanted type may be the ninth, so the whole list is walked.
  if (n <= 8) return nullptr;
  // Many records under one reference (copies kept for layers): the rare
  // case walks.
  for (qvObjectHeader *o = list->first; o != nullptr; o = o->next)
    if (o->type == type && o->id == ref.id && o->handle == ref.handle) return o;
  return nullptr;
}

// The object a type's image slot is asked for: its own finder, its own
// list, or the first of the type in every list.
qvObjectHeader *slot_object(const qvObjectImageSlot &slot, int32_t type, qvObjectRef ref) {
  if (slot.find != nullptr) return slot.find(type, ref);
  // The type is not passed to these searches, so a slot's own list should hold only objects that
  // its image function can take.
  if (slot.list != nullptr) {
    if (const qvObjectListRecord *list = rt_list_record_of(slot.list)) return rt_list_find(list, ref);
    return rt_list_find(*slot.list, ref);
  }
  return rt_find_object(type, ref);
}

// Calls fn on the objects, list by list in order of registration, until it returns true, and
// returns that object. A callback that always returns false visits everything and gets NULL back.
// It must not free the object it is given, because the next pointer is read after the call.
template <class F>
qvObjectHeader *walk_objects(F fn) {
  for (const qvObjectList *e = rt_state.objects; e != nullptr; e = e->next) {
    if (e->list_head == nullptr) continue;
    for (qvObjectHeader *obj = *e->list_head; obj != nullptr; obj = obj->next)
      if (fn(obj)) return obj;
  }
  return nullptr;
}

}  // namespace

// The entry gets no name, so lookups by type number miss it, while object walks still cover its
// list.
int32_t rt_register_object_list(qvObjectHeader **list_head) {
  return append_entry(list_head, nullptr) != nullptr ? 0 : ERR_MEM;
}

// Adds the list and, when a name is given, hands out the next type number. The number is taken
// only once the entry exists, so running out of memory uses up none. Without a name no number is
// assigned and out_type stays untouched.
int32_t rt_register_object_type(qvObjectHeader **list_head, const char *type_name, qvObjectAttrFn attr_fn,
                                int32_t *out_type, int32_t call_kind) {
  qvObjectList *entry = append_entry(list_head, type_name);
  if (entry == nullptr) return ERR_MEM;
  entry->attr_fn = attr_fn;
  entry->call_kind = call_kind;
  if (type_name != nullptr) {
    entry->type = rt_state.next_plugin_type++;
    if (out_type != nullptr) *out_type = entry->type;
  }
  return 0;
}

// The counter rises by one for each named registration, so its distance from the first plugin
// number is the count.
int32_t rt_count_plugin_types(void) { return rt_state.next_plugin_type - RT_FIRST_PLUGIN_TYPE; }

const char *rt_object_type_name(int32_t type) {
  const qvObjectList *e = find_type(type);
  return e != nullptr ? e->type_name : nullptr;
}

int32_t rt_object_type_get_attr(qvVmState *L, int32_t type, int32_t attr, double *out) {
  const qvObjectList *e = find_type(type);
  if (e == nullptr || e->attr_fn == nullptr) return ERR_WRONGUSAGE;
  // A foreign function is not called; the caller gets 0 with out left unwritten.
  if (e->call_kind == RT_CALL_FOREIGN) return 0;
  return e->attr_fn(L, attr, out);
}

int32_t rt_count_objects(int32_t type) {
  int32_t count = 0;
  walk_objects([&](const qvObjectHeader *obj) {
    if (obj->type == type) ++count;
    return false;
  });
  return count;
}

// Expects the receiving table on top of the stack and stores the objects in it under the keys 0,
// 1, 2 and so on. The return value is the number stored, which is also the next free key.
int32_t rt_push_objects_of_type(qvVmState *L, int32_t type) {
  int32_t count = 0;
  walk_objects([&](const qvObjectHeader *obj) {
    if (obj->type != type) return false;
    vm_push_number(L, count);
    if (obj->handle != nullptr)
      vm_push_pointer(L, obj->handle);
    else
      vm_push_number(L, obj->id);
    // The key and the value lie above the table, which puts it at -3.
    vm_raw_set(L, -3);
    ++count;
    return false;
  });
  return count;
}

int32_t rt_object_type_of(const void *handle) {
  // Objects known by number have a null handle, so without this test a null would match the first
  // of them.
  if (handle == nullptr) return -1;
  const qvObjectHeader *obj = walk_objects([&](const qvObjectHeader *o) { return o->handle == handle; });
  return obj != nullptr ? obj->type : -1;
}

qvObjectHeader *rt_find_object(int32_t type, qvObjectRef ref) {
  for (const qvObjectList *e = rt_state.objects; e != nullptr; e = e->next) {
    if (e->list_head == nullptr) continue;
    if (const qvObjectListRecord *list = rt_list_record_of(e->list_head)) {
      if (qvObjectHeader *found = first_of_type(list, type, ref)) return found;
      // The kernel's record has already answered for this list, so walking it too would gain
      // nothing.
      continue;
    }
    for (qvObjectHeader *o = *e->list_head; o != nullptr; o = o->next)
      if (o->type == type && o->id == ref.id && o->handle == ref.handle) return o;
  }
  return nullptr;
}

namespace {

int32_t register_image(int32_t type, const qvObjectImageSlot &slot) {
  // Plugin types begin at the size of the images array, so this test keeps the index inside it.
  // Registering a type again replaces its slot.
  if (type < 1 || type >= RT_FIRST_PLUGIN_TYPE) return ERR_WRONGUSAGE;
  rt_state.images[type] = slot;
  return 0;
}

}  // namespace

int32_t rt_register_object_image(int32_t type, qvObjectImageFn image_fn, int32_t not_found) {
  return register_image(type, qvObjectImageSlot{image_fn, not_found, nullptr, nullptr});
}

int32_t rt_register_object_image(int32_t type, qvObjectImageFn image_fn, int32_t not_found, qvObjectFindFn find) {
  return register_image(type, qvObjectImageSlot{image_fn, not_found, find, nullptr});
}

int32_t rt_register_object_image(int32_t type, qvObjectImageFn image_fn, int32_t not_found,
                                 qvObjectHeader **list_head) {
  return register_image(type, qvObjectImageSlot{image_fn, not_found, nullptr, list_head});
}

bool rt_object_has_image(int32_t type) {
  return type >= 1 && type < RT_FIRST_PLUGIN_TYPE && rt_state.images[type].image_fn != nullptr;
}

int32_t rt_object_image(int32_t type, qvObjectRef ref, int32_t flags, int32_t frame, qvShownImage *out) {
  if (!rt_object_has_image(type)) return ERR_WRONGUSAGE;
  const qvObjectImageSlot &slot = rt_state.images[type];
  qvObjectHeader *object = slot_object(slot, type, ref);
  if (object == nullptr) {
    // The slot's own error goes with an id as its argument; a reference by handle gets the general
    // code instead.
    if (ref.handle != nullptr) return ERR_FINDARRAY;
    rt_set_error_arg(ref.id);
    return slot.not_found;
  }
  return slot.image_fn(object, flags, frame, out);
}

namespace {

int32_t change_lock(int32_t type, qvObjectRef ref, int32_t delta) {
  const bool has_slot = type >= 1 && type < RT_FIRST_PLUGIN_TYPE;
  const qvObjectImageSlot *slot = has_slot ? &rt_state.images[type] : nullptr;
  // Only a slot's finder is used here. A type whose slot has just a list is looked up across the
  // registered lists, so that list has to be registered as well.
  qvObjectHeader *object = slot != nullptr && slot->find != nullptr ? slot->find(type, ref) : rt_find_object(type, ref);
  if (object == nullptr) {
    if (ref.handle != nullptr) return ERR_FINDARRAY;
    // Plugin types have no slot, and a slot may hold no error code; neither has an error of its
    // own to return.
    if (slot == nullptr || slot->not_found == 0) return ERR_WRONGUSAGE;
    rt_set_error_arg(ref.id);
    return slot->not_found;
  }
  object->lock_count += delta;
  // An extra unlock stays at 0, so the next lock gives 1 and not 0.
  if (object->lock_count < 0) object->lock_count = 0;
  return 0;
}

}  // namespace

int32_t rt_lock_object(int32_t type, qvObjectRef ref) { return change_lock(type, ref, 1); }
int32_t rt_unlock_object(int32_t type, qvObjectRef ref) { return change_lock(type, ref, -1); }

void rt_free_object_registry(void) {
  qvObjectList *e = rt_state.objects;
  while (e != nullptr) {
    qvObjectList *next = e->next;
    // The name is the copy made by strdup, or null, which free accepts. The objects in the list
    // are not touched.
    std::free(e->type_name);
    delete e;
    e = next;
  }
  rt_state.objects = nullptr;
  // With the slots cleared, rt_object_has_image answers false for every type.
  for (qvObjectImageSlot &slot : rt_state.images) slot = qvObjectImageSlot{};
}
