// Runtime registries that every command library shares: the argument-count
// check that every command runs first, the run's configuration and applet
// records kept in the VM registry, the object registry and object user data,
// the command registry, the runtime attributes, the typed hooks and the call
// of a script function by name. The argument and option readers are in
// readers.h, the error position and error hook in error_position.h.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <new>
#include <type_traits>

#include "runtime/registry/tag_item.h"

struct qvVmState;
struct qvConfig;
struct qvApplet;

// Checks the running command's argument count: min and max both 0 with any
// argument raises ERR_TOOMANYARGS; fewer than min raises ERR_MISSINGPARAMTR;
// more than a positive max raises ERR_TOOMANYARGS (-1: no limit). A nonzero
// major also requires the applet to have been compiled by major.minor or
// later (else ERR_OLDAPPLET naming that version). Errors are raised and do
// not return; the result is the state.
qvVmState *rt_check_args(qvVmState *L, int min, int max, int major, int minor);
// The same for a command without a minimum applet version (nearly all).
inline qvVmState *rt_check_args(qvVmState *L, int min, int max) { return rt_check_args(L, min, max, 0, 0); }

// True when no applet is loaded or the main state's applet was compiled by
// major.minor or later; otherwise records "major.minor" as the error name
// and returns false (callers raise ERR_OLDAPPLET or fall back).
bool rt_applet_version_at_least(int major, int minor);

// The run configuration stored in the VM registry under "clargs"; NULL
// before start-up stored it.
qvConfig *rt_get_config(qvVmState *L);
// The applet record stored under "applet"; with no state the main state's.
qvApplet *rt_get_applet_record(qvVmState *L);
// The main state, recorded at start-up for callers that have none.
void rt_set_main_state(qvVmState *L);
qvVmState *rt_main_state(void);

// ===================================================================== objects
//
// Every script object record begins with a qvObjectHeader, and every
// library keeps its records in one singly linked list through `next`. The
// object registry knows the address of each library's list head, so that
// generic commands (GetObjects, GetAttribute, object user data) reach the
// objects of every library, and the object types that plugins add.

struct qvObjectData;

// Object types 1 to 62 are the built-in ones; plugin types follow from 63.
constexpr int32_t RT_FIRST_PLUGIN_TYPE = 63;

// Calling kinds of callbacks: native, or foreign (another platform's
// calling convention; such callbacks are never called on this platform).
enum : int32_t {
  RT_CALL_NATIVE = 0,
  RT_CALL_FOREIGN = 2,
};

struct qvObjectHeader {
  int32_t type;
  // A number given by the script, or 0 for an object created with Nil as id.
  int32_t id;
  // The record's own address for an object created with Nil as id (the
  // script holds it as a light pointer), else NULL.
  void *handle;
  qvObjectData *data;  // the object's user data (SetObjectData)
  qvObjectHeader *next;
  // Jobs that read the object (a transition, an anim or a move): while it
  // is above 0 the object refuses to be changed or freed (ERR_LOCKEDOBJ).
  int32_t lock_count;
};

// How a command names an object. It matches an object only when both the
// id and the handle are equal to the object's.
struct qvObjectRef {
  int32_t id;
  void *handle;
};

// The attribute function of a plugin object type: answers attribute `attr`
// into *out and returns its result (0 or an error code).
using qvObjectAttrFn = int32_t (*)(qvVmState *L, int32_t attr, double *out);

// One entry of the object registry.
struct qvObjectList {
  qvObjectList *next;
  char *type_name;  // own copy, only for plugin types
  int32_t type;     // plugin types only; 0 for a library's list
  int32_t call_kind;
  qvObjectAttrFn attr_fn;
  qvObjectHeader **list_head;  // the variable holding the library's first object
};

// Registers a library's object list (no new type): 0 or ERR_MEM.
int32_t rt_register_object_list(qvObjectHeader **list_head);
// The same for a library whose records begin with a qvObjectHeader.
template <class T>
int32_t rt_register_object_list(T **list_head) {
  return rt_register_object_list(reinterpret_cast<qvObjectHeader **>(list_head));
}
// Adds a list and, when `type_name` is given, a new object type with the
// next free number (63, 64, ...) in *out_type. 0 or ERR_MEM (nothing added).
int32_t rt_register_object_type(qvObjectHeader **list_head, const char *type_name, qvObjectAttrFn attr_fn,
                                int32_t *out_type, int32_t call_kind);
int32_t rt_count_plugin_types(void);
// The name of a plugin type, or NULL.
const char *rt_object_type_name(int32_t type);
// Asks a plugin type's attribute function; a foreign one answers 0; a type
// without function, or no such type, gives ERR_WRONGUSAGE.
int32_t rt_object_type_get_attr(qvVmState *L, int32_t type, int32_t attr, double *out);
// Objects of a type in all registered lists.
int32_t rt_count_objects(int32_t type);
// Stores the objects of a type into the table on the top of the stack: key i
// (from 0, registry then list order) = handle as light pointer, or the id.
// The stack is left as it was. Returns the count.
int32_t rt_push_objects_of_type(qvVmState *L, int32_t type);
// The type of the registered object with this handle; -1 for none or NULL.
int32_t rt_object_type_of(const void *handle);
// The first object of the type whose id and handle equal the reference's.
qvObjectHeader *rt_find_object(int32_t type, qvObjectRef ref);
// Raises or lowers the lock count of the object of the type the reference
// names, as a job that reads it does for its run: 0, ERR_FINDARRAY for a
// handle that matches nothing, else the type's not-found error (with the id
// recorded) or ERR_WRONGUSAGE for a type without one. Lowering never goes
// below 0.
int32_t rt_lock_object(int32_t type, qvObjectRef ref);
int32_t rt_unlock_object(int32_t type, qvObjectRef ref);

// ===================================================================== the image of an object
//
// Object types that show as a picture (brushes, background pictures, icons,
// text objects, vector paths, layers, and the kinds that come with anims,
// sprites and videos) answer one slot: the image of one of their objects.
// The draw-picture routine, its select and show routines, the layer
// contents and the converters ask the registry for it, so they reach every
// such type the same way and a new type only registers its slot. The record
// the slot fills belongs to the graphics core (gfx/image/object_image.h: the
// planes as a qvImage and what the display needs beside them, with the
// lookup flags OBJGET_); the registry only carries it.
//
// The slot takes no script state: a transition step, an anim frame or a
// video frame asks for an image with no script call of its own. Threads:
// the registration, the lookup and every slot run on the main thread only,
// as the objects they read belong to it (a slot may copy an object for the
// layers that show it, or read its lists, without locks). A frame made on
// another thread never goes through a slot: the thread posts it to the
// main thread through its frame mailbox (gfx/image/image.h).

struct qvShownImage;

// Fills *out with the image that shows the object (frame 0 for objects
// with one image), honouring the lookup flags its kind knows. out->made is
// true when the planes were made for this call (a path rendered at its
// size: the caller frees them with img_free) and false when they are the
// object's own (valid until the script changes or frees the object). The
// caller passes an empty record, and it stays empty after an error. 0 or
// an error code.
using qvObjectImageFn = int32_t (*)(qvObjectHeader *object, int32_t flags, int32_t frame, qvShownImage *out);

// Gives a built-in object type (1 to 62) its image slot and the error a
// missing object of the type reports (with its id as message argument).
// 0, or ERR_WRONGUSAGE for a type out of that range. Plugin types answer no
// image.
int32_t rt_register_object_image(int32_t type, qvObjectImageFn image_fn, int32_t not_found);
// The same for a type whose objects live outside the object lists (layers,
// named by their position in the output picture's stack): `find` answers
// the header the slot is then given for a reference, or NULL for none.
using qvObjectFindFn = qvObjectHeader *(*)(int32_t type, qvObjectRef ref);
int32_t rt_register_object_image(int32_t type, qvObjectImageFn image_fn, int32_t not_found, qvObjectFindFn find);
// The same for a type whose objects all live in one list of their own
// (brushes, sprites): the slot is handed the first of that list the
// reference names, and no other list is walked.
int32_t rt_register_object_image(int32_t type, qvObjectImageFn image_fn, int32_t not_found, qvObjectHeader **list_head);
template <class T>
int32_t rt_register_object_image(int32_t type, qvObjectImageFn image_fn, int32_t not_found, T **list_head) {
  return rt_register_object_image(type, image_fn, not_found, reinterpret_cast<qvObjectHeader **>(list_head));
}
// Whether the type has an image slot.
bool rt_object_has_image(int32_t type);
// The image of the object the reference names, asked with the lookup
// flags: ERR_WRONGUSAGE for a type without image slot; ERR_FINDARRAY for a
// handle that matches nothing, or the type's not-found error for an id;
// else what the slot answers. The slot is handed the first object of the
// type the reference names, detached or not: a kind whose flags pass over
// that one looks further itself.
int32_t rt_object_image(int32_t type, qvObjectRef ref, int32_t flags, int32_t frame, qvShownImage *out);

// ===================================================================== object lists
//
// The one list kernel of every library: a library's records hang in one
// singly linked list through the header's `next`, new records at the tail.
// Creators with an explicit id replace the record of that id; commands find
// records by {id, handle} and report a miss the same way everywhere.
//
// A list the kernel keeps (qvObjectListRecord, inside every qvObjectChain)
// carries an index beside the links: a hash of {id, handle} to its records,
// so that a lookup costs the same with ten records or ten thousand (scripts
// address sprites and brushes by id in loops over all of them). The list
// order stays what the links say. The index follows every change the
// kernel makes; a record already in such a list changes its id or handle
// only through rt_list_rename, never by writing its header.

// The record whose id and handle both equal the reference's, or NULL: a
// walk from `first`, for lists the kernel does not keep (a plugin's).
qvObjectHeader *rt_list_find(qvObjectHeader *first, qvObjectRef ref);
// The same with the not-found rule: 0 and the record; ERR_FINDARRAY for a
// handle that matches nothing; else `not_found` with the id recorded as the
// message argument. *out is NULL after a miss.
int32_t rt_list_get(qvObjectHeader *first, qvObjectRef ref, int32_t not_found, qvObjectHeader **out);
// Fills a new record's header: the type, and the id, or with an automatic
// id 0 and the record's own address as handle.
void rt_list_init(qvObjectHeader *object, int32_t type, int32_t id, bool automatic);
void rt_list_append(qvObjectHeader **head, qvObjectHeader *object);
// Takes the record out of the list (nothing when it is not in it).
void rt_list_unlink(qvObjectHeader **head, qvObjectHeader *object);

struct qvObjectIndexSlot;

// A list the kernel keeps: its first record (the head the registry is
// given), its last, and the index. Not copyable; moving hands the records
// and the index over (a library's reset assigns an empty state).
struct qvObjectListRecord {
  qvObjectHeader *first = nullptr;
  qvObjectHeader *last = nullptr;  // a hint: appends check it still ends the list
  qvObjectIndexSlot *slots = nullptr;
  uint32_t capacity = 0;  // a power of two, or 0 with no slots
  uint32_t count = 0;
  uint32_t next_order = 0;  // list order of the next record appended

  qvObjectListRecord() = default;
  qvObjectListRecord(const qvObjectListRecord &) = delete;
  qvObjectListRecord &operator=(const qvObjectListRecord &) = delete;
  qvObjectListRecord(qvObjectListRecord &&other) noexcept;
  qvObjectListRecord &operator=(qvObjectListRecord &&other) noexcept;
  ~qvObjectListRecord();
};

// The first record of the list whose id and handle equal the reference's.
qvObjectHeader *rt_list_find(const qvObjectListRecord *list, qvObjectRef ref);
int32_t rt_list_get(const qvObjectListRecord *list, qvObjectRef ref, int32_t not_found, qvObjectHeader **out);
// The records the reference names, in list order (a numeric id may name a
// live record and the copies kept for layers): the first `room` of them go
// to `out`; returns how many there are.
size_t rt_list_matches(const qvObjectListRecord *list, qvObjectRef ref, qvObjectHeader **out, size_t room);
void rt_list_append(qvObjectListRecord *list, qvObjectHeader *object);
void rt_list_unlink(qvObjectListRecord *list, qvObjectHeader *object);
// Gives a record of the list a new id and handle; it keeps its place.
void rt_list_rename(qvObjectListRecord *list, qvObjectHeader *object, qvObjectRef ref);
// The kept list whose head (its `first`) is at this address, or NULL for a
// list the kernel does not keep or that holds nothing: the registry asks it
// for the heads it was given.
qvObjectListRecord *rt_list_record_of(qvObjectHeader *const *head);

// Frees what a record holds besides its user data, and the record itself;
// 0 or an error code.
using qvObjectFreeFn = int32_t (*)(qvVmState *L, qvObjectHeader *object);
// Unlinks the record, releases its user data (not without a state) and
// hands it to `free_fn`; returns what that returned. A locked record stays
// as it is: ERR_LOCKEDOBJ.
int32_t rt_list_free(qvVmState *L, qvObjectListRecord *list, qvObjectHeader *object, qvObjectFreeFn free_fn);
// Frees the record of this numeric id, if there is one, before a creator
// adds the new record of the same id.
void rt_list_replace_id(qvVmState *L, qvObjectListRecord *list, int32_t id, qvObjectFreeFn free_fn);
// Frees every record from the first on, locked ones too (shutdown).
void rt_list_free_all(qvVmState *L, qvObjectListRecord *list, qvObjectFreeFn free_fn);

// The step from one record of a list to the next: through the record's
// qvObjectHeader `header` unless a list's own step is given.
template <class T>
struct qvHeaderStep {
  static T *next(T *at) { return reinterpret_cast<T *>(at->header.next); }
};

// The records of one list from `first` on, for range-for:
//   for (qvMusic &music : rt_objects(first)) ...
// The step to the next record is taken when the loop moves on, so a body may
// change the record it is given but must not unlink or free it.
template <class T, class Step = qvHeaderStep<T>>
class qvObjectRange {
 public:
  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::remove_const_t<T>;
    using difference_type = std::ptrdiff_t;
    using pointer = T *;
    using reference = T &;

    iterator() = default;
    explicit iterator(T *at) : at_(at) {}
    T &operator*() const { return *at_; }
    T *operator->() const { return at_; }
    iterator &operator++() {
      at_ = Step::next(at_);
      return *this;
    }
    iterator operator++(int) {
      iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const iterator &other) const { return at_ == other.at_; }

   private:
    T *at_ = nullptr;
  };

  explicit qvObjectRange(T *first) : first_(first) {}
  iterator begin() const { return iterator(first_); }
  iterator end() const { return iterator(nullptr); }

 private:
  T *first_;
};

template <class T>
qvObjectRange<T> rt_objects(T *first) {
  return qvObjectRange<T>(first);
}

// The typed face of the kernel for a record T that begins with its
// qvObjectHeader `header`: the list's head, lookups, linking and the walk
// (`for (T &record : list)`).
template <class T>
class qvObjectChain {
 public:
  T *first() const { return cast(list_.first); }
  static T *next(const T *object) { return cast(object->header.next); }
  // The head for rt_register_object_list.
  T **head() { return reinterpret_cast<T **>(&list_.first); }
  T *find(qvObjectRef ref) const { return cast(rt_list_find(&list_, ref)); }
  int32_t get(qvObjectRef ref, int32_t not_found, T **out) const {
    qvObjectHeader *found = nullptr;
    int32_t code = rt_list_get(&list_, ref, not_found, &found);
    *out = cast(found);
    return code;
  }
  // The records the reference names, in list order, offered to `take`
  // until it answers true; returns that record, or NULL.
  template <class F>
  T *find_if(qvObjectRef ref, F take) const {
    qvObjectHeader *few[8];
    size_t n = rt_list_matches(&list_, ref, few, 8);
    if (n <= 8) {
      for (size_t i = 0; i < n; ++i)
        if (take(*cast(few[i]))) return cast(few[i]);
      return nullptr;
    }
    return find_in_many(ref, n, take);
  }
  void append(T *object) { rt_list_append(&list_, &object->header); }
  void unlink(T *object) { rt_list_unlink(&list_, &object->header); }
  void rename(T *object, qvObjectRef ref) { rt_list_rename(&list_, &object->header, ref); }
  typename qvObjectRange<T>::iterator begin() const { return rt_objects(first()).begin(); }
  typename qvObjectRange<T>::iterator end() const { return rt_objects(first()).end(); }
  qvObjectListRecord *record() { return &list_; }
  const qvObjectListRecord *record() const { return &list_; }

 protected:
  static T *cast(qvObjectHeader *header) { return reinterpret_cast<T *>(header); }

 private:
  template <class F>
  T *find_in_many(qvObjectRef ref, size_t n, F &take) const {
    auto *all = new (std::nothrow) qvObjectHeader *[n];
    if (all == nullptr) {
      // No room to gather them: the links are in list order as well.
      for (T &record : *this)
        if (record.header.id == ref.id && record.header.handle == ref.handle && take(record)) return &record;
      return nullptr;
    }
    n = rt_list_matches(&list_, ref, all, n);
    T *found = nullptr;
    for (size_t i = 0; i < n && found == nullptr; ++i)
      if (take(*cast(all[i]))) found = cast(all[i]);
    delete[] all;
    return found;
  }

  qvObjectListRecord list_;
};

// A chain whose records the kernel frees too: Free frees what a T holds
// besides its user data, and the T itself.
template <class T, int32_t (*Free)(qvVmState *L, T *object)>
class qvObjectListOf : public qvObjectChain<T> {
 public:
  int32_t free(qvVmState *L, T *object) { return rt_list_free(L, this->record(), &object->header, free_record); }
  void replace_id(qvVmState *L, int32_t id) { rt_list_replace_id(L, this->record(), id, free_record); }
  void free_all(qvVmState *L) { rt_list_free_all(L, this->record(), free_record); }

 private:
  static int32_t free_record(qvVmState *L, qvObjectHeader *object) { return Free(L, reinterpret_cast<T *>(object)); }
};

// ===================================================================== object user data

// One named value of an object; the key text is stored right after the entry.
struct qvObjectData {
  qvObjectData *next;
  const char *key;
  int32_t ref;  // VM registry reference of the value
};

// Stores the value at stack index `idx` under `key` (no case): an existing
// entry gets the new value, a new key is appended. 0 or ERR_MEM.
int32_t rt_set_object_data(qvVmState *L, const char *key, int idx, qvObjectData **list);
// The entry of a key (no case), or NULL.
qvObjectData *rt_find_object_data(qvObjectData *first, const char *key);
// Removes one entry and releases its value: 1 when it existed, else 0.
int rt_clear_object_data(qvVmState *L, qvObjectData **list, const char *key);
// Frees every entry, releases their values and clears *list.
void rt_free_object_data(qvVmState *L, qvObjectData **list);
// Duplicates a list in order, each value with a new reference: 0, or ERR_MEM
// after freeing the partial copy (*out is then NULL).
int32_t rt_copy_object_data(qvVmState *L, const qvObjectData *first, qvObjectData **out);

// ===================================================================== commands

struct qvCommandEntry;

constexpr size_t RT_LIBRARY_NAME_SIZE = 64;

struct qvCommandRegistryEntry {
  qvCommandRegistryEntry *next;
  const qvCommandEntry *table;
  char library[RT_LIBRARY_NAME_SIZE];
};

// Records a library's (or a plugin's) command table under its name (cut to
// 63 bytes), for the command dumps and for naming the running command in
// error messages. 0 or ERR_MEM.
int32_t rt_register_commands(const qvCommandEntry *table, const char *library);
// The registered tables in registration order.
const qvCommandRegistryEntry *rt_command_registry(void);
// The name as spelled in the first registered entry equal to `name` without
// regard to case, or NULL.
const char *rt_command_spelling(const char *name);

// ===================================================================== attributes

// Tags the runtime stores itself.
enum : uint32_t {
  RT_ATTR_QUIET = 1,
  RT_ATTR_PRELOAD = 5,
  RT_ATTR_CALLBACK_DEPTH = 10,  // set: nonzero counts up, 0 counts down
  RT_ATTR_EXIT_ON_ERROR = 11,
  RT_ATTR_ERROR_POSITION = 22,  // set only; a get goes to the getter hooks
};

// Whether the VM's per-line hook services events (EnableLineHook and
// DisableLineHook, and the plugins' switch); on at start.
bool rt_line_hook_enabled(void);
void rt_set_line_hook_enabled(bool on);

// One {tag, out} pair of the C++ form of rt_get_attrs.
struct qvAttrQuery {
  uint32_t tag;
  intptr_t *out;
};

// What a getter hook's out pointer addresses for the tags that name an
// object (a library's object attributes): the object in, the answer out.
struct qvAttrObjectQuery {
  qvObjectRef ref;
  intptr_t value;
  intptr_t value2;
  const char *text;
};

// A setter hook returns nonzero when it handled the tag; a getter hook
// stores the value into *out and returns nonzero.
using qvSetAttrHook = int (*)(qvVmState *L, uint32_t tag, intptr_t value);
using qvGetAttrHook = int (*)(qvVmState *L, uint32_t tag, intptr_t *out);

// Tag lists ended by tag 0. Set: each value is the item's value. Get: each
// item's value is the address of an intptr_t to fill. Tags that the
// runtime does not store go to the hooks in registration order until one
// takes them; a tag that none takes is skipped. Return how many items were
// handled. The state may be NULL.
int rt_set_attrs(qvVmState *L, const qvTagItem *tags);
int rt_get_attrs(qvVmState *L, const qvTagItem *tags);
// The same from C++: rt_set_attrs(L, {{RT_ATTR_QUIET, 1}}),
// rt_get_attrs(L, {{RT_ATTR_CALLBACK_DEPTH, &depth}}).
int rt_set_attrs(qvVmState *L, std::initializer_list<qvTagItem> tags);
int rt_get_attrs(qvVmState *L, std::initializer_list<qvAttrQuery> tags);
// One attribute: 1 when handled. rt_get_attr gives `fallback` when no one
// answers.
int rt_set_attr(qvVmState *L, uint32_t tag, intptr_t value);
intptr_t rt_get_attr(qvVmState *L, uint32_t tag, intptr_t fallback);

// 0 or ERR_MEM.
int32_t rt_add_set_attr_hook(qvSetAttrHook hook);
int32_t rt_add_get_attr_hook(qvGetAttrHook hook);

// ===================================================================== typed hooks

enum : int32_t {
  RT_HOOK_WAIT = 0,      // called again and again until it answers nonzero
  RT_HOOK_POLL = 1,      // every event poll; nonzero stops the script
  RT_HOOK_NOTIFY = 2,    // every hook with b
  RT_HOOK_ENCODING = 3,  // the text encoding was switched; every hook with b
  RT_HOOK_DISPLAY = 4,   // an adapter display's handler changed; every hook with a, b
  RT_HOOK_TYPES = 5,
};

using qvHookWaitFn = int32_t (*)(void *user, int32_t arg);
using qvHookPollFn = int32_t (*)(qvVmState *L, void *user);
using qvHookNotifyFn = int32_t (*)(intptr_t b, void *user);
using qvHookDisplayFn = int32_t (*)(intptr_t a, intptr_t b, void *user);

struct qvHook {
  qvHook *next;
  int32_t type;
  int32_t call_kind;
  void *user;
  int32_t disabled;
  int32_t busy;
  // One slot per type; only the slot of the hook's type is used.
  qvHookWaitFn wait_fn;
  qvHookPollFn poll_fn;
  qvHookNotifyFn notify_fn;    // type 2
  qvHookNotifyFn encoding_fn;  // type 3
  qvHookDisplayFn display_fn;  // type 4
};

// Appends a hook of a type; `callback` must have the signature of the type
// (qvHookWaitFn, qvHookPollFn, qvHookNotifyFn or qvHookDisplayFn). NULL for a
// type outside 0-4 or when memory runs out.
qvHook *rt_add_hook(int32_t type, void (*callback)(void), void *user, int32_t call_kind);
// Typed forms of rt_add_hook.
qvHook *rt_add_wait_hook(qvHookWaitFn fn, void *user);
qvHook *rt_add_poll_hook(qvHookPollFn fn, void *user);
qvHook *rt_add_notify_hook(int32_t type, qvHookNotifyFn fn, void *user);  // type 2 or 3
qvHook *rt_add_display_hook(qvHookDisplayFn fn, void *user);
void rt_disable_hook(qvHook *hook, int32_t disabled);
void rt_remove_hook(qvHook *hook);
void rt_mark_hooks_busy(int32_t busy);
// Runs the eligible hooks of a type (not disabled, not busy, native): 0, or
// the result that stopped the walk.
int32_t rt_run_hooks(qvVmState *L, int32_t type, intptr_t a, intptr_t b);

// ===================================================================== script functions

// Argument kinds of rt_call_function.
enum : int32_t {
  RT_CALL_ARG_INT = 0,
  RT_CALL_ARG_UINT = 1,
  RT_CALL_ARG_STRING = 2,
  RT_CALL_ARG_NIL = 3,  // takes no value word
  RT_CALL_ARG_POINTER = 4,
  RT_CALL_ARG_OBJECT = 5,  // a const qvObjectRef *
};

struct qvCallArg {
  int32_t type;
  intptr_t value;
};

// Calls the global script function `name` (cut to 63 bytes, lower-cased)
// with the arguments and wants `nresults` results, which stay on the stack.
// Variadic form: per argument an int kind and, except for RT_CALL_ARG_NIL,
// a value passed as intptr_t. Returns 0 or the error code of the call; 0 at
// once without a state.
int32_t rt_call_function(qvVmState *L, const char *name, int32_t nresults, int32_t nargs, ...);
int32_t rt_call_function_args(qvVmState *L, const char *name, int32_t nresults, const qvCallArg *args, int32_t nargs);

// ===================================================================== the current display's input

// What commands that wait for the user outside the display (requesters,
// external programs) ask of the current display: mark it as showing a
// requester, and forget the keys and buttons pressed meanwhile, so that
// they do not reach the script afterwards. The display library fills them;
// without it there is no display and nothing to do.
struct qvDisplayInputHooks {
  void (*set_requester_active)(bool active);
  void (*reset_input_state)(void);
};
// The display_input slots of the runtime's services table.
const qvDisplayInputHooks *rt_display_input_hooks(void);

// ===================================================================== the runtime-state block

// The last command error (GetLastError).
int32_t rt_last_error(void);
void rt_set_last_error(int32_t code);

// Shutdown: frees the setter hooks, the getter hooks, the command registry,
// the object registry with its type names, the typed hooks, then the queued
// events (the event queue is then disabled). User error codes stay (their
// texts may still be needed by the end-of-run report).
void rt_free_registries(qvVmState *L);
// Frees everything and puts every attribute and the last error back to
// their defaults (tests call it between cases).
void rt_reset_registries(void);
