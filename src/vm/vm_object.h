// The VM's values and the records of its collectable objects: the common
// object header, strings, full userdata and the table layout. Closures,
// prototypes and upvalues are declared here and defined by their modules.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "vm/vm.h"

// Kinds that occur only in object headers, never in values.
enum : uint8_t {
  VM_TPROTO = 9,
  VM_TUPVAL = 10,
};

// Mark bits of the object header.
enum : uint8_t {
  VM_MARK_REACHED = 0x01,     // reached in the current collection
  VM_MARK_WEAKKEYS = 0x02,    // tables: keys are weak
  VM_MARK_WEAKVALUES = 0x04,  // tables: values are weak
  VM_MARK_FINALIZE = 0x02,    // userdata: finalizer not yet considered
  VM_MARK_FIXED = 0x10,       // never collected
};

struct qvVmObject;
struct qvVmString;
struct qvVmTable;
struct qvVmUserdata;
struct qvVmClosure;
struct qvVmProto;
struct qvVmUpvalue;
struct qvVmGlobal;

// The word a value's payload alignment leaves free. Assigning a value never
// carries it over (the assignment keeps the target's word), because a hash
// node keeps its key's tag and chain link in its value's free word (see
// qvVmNode), and every store into a table slot is a plain assignment of a
// value. Only table code reads or writes `w`; a copy-constructed value
// carries the word, which nothing then reads.
struct qvSpareWord {
  int32_t w;
  qvSpareWord() = default;
  constexpr qvSpareWord(int32_t word) : w(word) {}
  qvSpareWord(const qvSpareWord&) = default;
  qvSpareWord& operator=(const qvSpareWord&) { return *this; }
};

// A value's 8-byte payload.
union qvPayload {
  qvVmObject* gc;
  void* p;
  double n;
  int64_t scaled;  // a whole number times 2^VM_INT_SHIFT (VM_TINT)
  int32_t b;
};

// A number has two forms. The double (VM_TNUMBER) holds any number; the
// whole form (VM_TINT) holds a whole number from -2^53 to 2^53 - 1, never
// -0: numbers a double holds without rounding, so that every operation
// gives in either form the number it gives on the double. The loader keeps
// whole constants in the whole form and the interpreter keeps whole sums,
// differences and products in it while they stay in range, so that loops
// over whole numbers run on integer instructions.
// The payload holds the number times 2^VM_INT_SHIFT: the range then fills
// the 64 bits, so the processor's overflow flag of an addition, a
// subtraction or a multiplication (with one factor unscaled) is the range
// test, and scaled numbers compare as the numbers do.
// Script code and commands see one type: both forms share the low byte
// VM_TNUMBER (one byte compare tells a number), vm_val_number reads either
// and the type of both is VM_TNUMBER. Table keys are stored as doubles.
inline constexpr int32_t VM_TINT = VM_TNUMBER - 0x100;
inline constexpr int VM_INT_SHIFT = 10;
inline constexpr int64_t VM_INT_LIMIT = int64_t{1} << (63 - VM_INT_SHIFT);

// The tagged script value: a type tag and an 8-byte payload.
struct qvValue {
  int32_t tag;
  qvSpareWord link;
  qvPayload v;
};
static_assert(sizeof(qvValue) == 16, "tag + 8-byte payload aligned for a double");

// The common header at the start of every collectable object.
struct qvVmObject {
  qvVmObject* next;  // object list or string-table chain
  uint8_t kind;      // the tag (4-10)
  uint8_t mark;
};

// An interned string; its bytes and a terminating NUL follow the record.
struct qvVmString : qvVmObject {
  uint8_t in_block;  // made in an arena's block (fixed, never freed alone)
  uint32_t hash;
  uint32_t len;  // bytes, without the terminating NUL
};

// A full userdata; the block follows the record, aligned for any type.
struct alignas(16) qvVmUserdata : qvVmObject {
  qvVmTable* metatable;
  size_t len;
};

// One node of a table's hash part: 24 bytes. The key's payload follows the
// value; the key's tag and the collision chain share the value's free word
// (val.link.w): the tag in the low byte (VM_TNONE, a dead key, as 0xFF), so
// that a lookup compares it with one byte compare, and above it the index of
// the next node in the table's node array. A node whose link is its own
// index ends its chain (the 24 bits hold every index of the largest node
// array, and no chain runs through a node twice).
struct qvVmNode {
  qvValue val;
  qvPayload key;
};
static_assert(sizeof(qvVmNode) == 24, "the key's tag and the chain link take no room of their own");

inline constexpr uint32_t VM_NODE_TAG_BITS = 8;

inline int32_t vm_node_key_tag(const qvVmNode* n) { return static_cast<int8_t>(n->val.link.w & 0xFF); }
// Whether the key's tag is `tag` (a compare of the low byte, for the lookups).
inline bool vm_node_key_is(const qvVmNode* n, int32_t tag) {
  return static_cast<uint8_t>(n->val.link.w) == static_cast<uint8_t>(tag);
}
// The index of the node after n; n's own index at the end of its chain.
inline uint32_t vm_node_link(const qvVmNode* n) { return static_cast<uint32_t>(n->val.link.w) >> VM_NODE_TAG_BITS; }

inline void vm_node_set_word(qvVmNode* n, int32_t key_tag, uint32_t link) {
  n->val.link.w = static_cast<int32_t>((link << VM_NODE_TAG_BITS) | static_cast<uint8_t>(key_tag));
}

// The node after n in its chain within the node array `nodes`, or NULL.
inline qvVmNode* vm_node_next(qvVmNode* nodes, const qvVmNode* n) {
  qvVmNode* next = nodes + vm_node_link(n);
  return next == n ? nullptr : next;
}
// Makes `next` (NULL: none) follow n in its chain.
inline void vm_node_set_next(qvVmNode* nodes, qvVmNode* n, const qvVmNode* next) {
  vm_node_set_word(n, vm_node_key_tag(n), static_cast<uint32_t>((next != nullptr ? next : n) - nodes));
}

// The node's key as a value.
inline qvValue vm_node_key(const qvVmNode* n) {
  qvValue k{vm_node_key_tag(n), 0, n->key};
  return k;
}

// Sets the node's key, keeping its place in the chain.
inline void vm_node_set_key(qvVmNode* n, const qvValue* key) {
  n->key = key->v;
  vm_node_set_word(n, key->tag, vm_node_link(n));
}
inline void vm_node_set_key_tag(qvVmNode* n, int32_t tag) { vm_node_set_word(n, tag, vm_node_link(n)); }

// Node `index` of its array as a free node: nil key and value, the end of
// no chain.
inline void vm_node_clear(qvVmNode* n, uint32_t index) {
  n->val.tag = VM_TNIL;
  n->val.v.p = nullptr;
  n->key.p = nullptr;
  vm_node_set_word(n, VM_TNIL, index);
}

// Moves node `from` to the free node `to` of the same array, with its key,
// value and place in its chain.
inline void vm_node_move(qvVmNode* nodes, qvVmNode* to, const qvVmNode* from) {
  to->val = from->val;
  to->key = from->key;
  const qvVmNode* next = vm_node_next(nodes, from);
  vm_node_set_word(to, vm_node_key_tag(from), static_cast<uint32_t>((next != nullptr ? next : to) - nodes));
}

struct qvVmTable : qvVmObject {
  uint8_t flags;       // bit n: known to have no entry for event n (0-4)
  uint8_t lsizenode;   // log2 of the node count (0-24)
  uint32_t node_mask;  // the node count less 1, for the lookups (in the header's padding)
  qvVmTable* metatable;
  qvValue* array;      // keys 1 .. sizearray
  qvVmNode* node;      // 2^lsizenode nodes, or the shared empty node
  qvVmNode* lastfree;  // free-node cursor, moving downwards; NULL: none
  qvVmObject* gclist;
  int32_t sizearray;
};

// The nil value returned for absent keys and missing metamethods.
extern const qvValue vm_nil_object;

// Value accessors. Named vm_val_* so that they stay apart from the command
// interface's stack operations of similar names.
inline bool vm_val_is_nil(const qvValue* o) { return o->tag == VM_TNIL; }
inline bool vm_val_is_number(const qvValue* o) { return static_cast<uint8_t>(o->tag) == VM_TNUMBER; }
inline bool vm_val_is_int(const qvValue* o) { return o->tag == VM_TINT; }
// Both in the whole form: no other two tags have all of VM_TINT's bits.
inline bool vm_val_both_int(const qvValue* a, const qvValue* b) { return (a->tag & b->tag) == VM_TINT; }
inline bool vm_val_is_string(const qvValue* o) { return o->tag == VM_TSTRING; }
inline bool vm_val_is_table(const qvValue* o) { return o->tag == VM_TTABLE; }
inline bool vm_val_is_collectable(const qvValue* o) { return o->tag >= VM_TSTRING; }

// The number of a value in the whole form.
inline int64_t vm_val_int(const qvValue* o) { return o->v.scaled >> VM_INT_SHIFT; }
inline double vm_val_number(const qvValue* o) {
  return o->tag == VM_TINT ? static_cast<double>(vm_val_int(o)) : o->v.n;
}
// Two numbers, in either form, equal.
inline bool vm_numbers_equal(const qvValue* a, const qvValue* b) {
  return vm_val_both_int(a, b) ? a->v.scaled == b->v.scaled : vm_val_number(a) == vm_val_number(b);
}
// The value's type as scripts and commands see it.
inline int32_t vm_val_type(const qvValue* o) { return o->tag == VM_TINT ? VM_TNUMBER : o->tag; }

// The whole form of n in *out, when n has one (whole, in range, not -0).
inline bool vm_number_is_int(double n, int64_t* out) {
  if (!(n >= -static_cast<double>(VM_INT_LIMIT) && n < static_cast<double>(VM_INT_LIMIT))) return false;
  const int64_t i = static_cast<int64_t>(n);
  if (static_cast<double>(i) != n || (i == 0 && std::signbit(n))) return false;
  *out = i;
  return true;
}
inline qvVmString* vm_val_string(const qvValue* o) { return static_cast<qvVmString*>(o->v.gc); }
inline qvVmTable* vm_val_table(const qvValue* o) { return static_cast<qvVmTable*>(o->v.gc); }
inline qvVmUserdata* vm_val_userdata(const qvValue* o) { return static_cast<qvVmUserdata*>(o->v.gc); }

// Copies a value field by field. A copy of the whole record loads its 16
// bytes at once, and the processor cannot forward such a load from the two
// narrower stores (tag, payload) that have usually just written the value:
// the copy then waits until those stores reach the cache.
inline void vm_val_copy(qvValue* dst, const qvValue* src) {
  dst->v = src->v;
  dst->tag = src->tag;
}

// Copies all 16 bytes, the spare word too, in one move: for targets that
// are never a hash node's value (registers) and sources that were not
// written just before (constants).
inline void vm_val_copy_all(qvValue* dst, const qvValue* src) {
  std::memcpy(static_cast<void*>(dst), static_cast<const void*>(src), sizeof(qvValue));
}

inline void vm_val_set_nil(qvValue* o) {
  o->tag = VM_TNIL;
  o->v.p = nullptr;
}
inline void vm_val_set_boolean(qvValue* o, int32_t b) {
  o->tag = VM_TBOOLEAN;
  o->v.p = nullptr;
  o->v.b = b != 0;
}
inline void vm_val_set_pointer(qvValue* o, void* p) {
  o->tag = VM_TLIGHTUSERDATA;
  o->v.p = p;
}
inline void vm_val_set_number(qvValue* o, double n) {
  o->tag = VM_TNUMBER;
  o->v.n = n;
}
// A whole number in range, and one already scaled.
inline void vm_val_set_scaled(qvValue* o, int64_t scaled) {
  o->tag = VM_TINT;
  o->v.scaled = scaled;
}
inline void vm_val_set_int(qvValue* o, int64_t i) { vm_val_set_scaled(o, i * (int64_t{1} << VM_INT_SHIFT)); }
// A number in the whole form when it has one, else as the double.
inline void vm_val_set_number_compact(qvValue* o, double n) {
  int64_t i;
  if (vm_number_is_int(n, &i))
    vm_val_set_int(o, i);
  else
    vm_val_set_number(o, n);
}
// A number in the double form (table keys keep this form).
inline void vm_val_to_double(qvValue* o) {
  if (o->tag == VM_TINT) vm_val_set_number(o, static_cast<double>(vm_val_int(o)));
}
inline void vm_val_set_object(qvValue* o, qvVmObject* gc) {
  o->tag = gc->kind;
  o->v.gc = gc;
}

inline const char* vm_string_bytes(const qvVmString* s) { return reinterpret_cast<const char*>(s + 1); }
inline char* vm_string_bytes(qvVmString* s) { return reinterpret_cast<char*>(s + 1); }
inline void* vm_userdata_block(qvVmUserdata* u) { return u + 1; }

// 1 when the two values are equal without metamethods: the same number in
// either form, or the same tag and payload word (identity for objects).
int vm_values_raw_equal(const qvValue* a, const qvValue* b);

// Puts an object at the head of the object list with mark 0.
void vm_link_object(qvVmState* L, qvVmObject* o, uint8_t kind);

// Full userdata: a new block of len bytes with the default metatable, on the
// userdata list; NULL only after a raise that returned (plugin error hook).
qvVmUserdata* vm_userdata_new(qvVmState* L, size_t len);
void vm_userdata_free(qvVmState* L, qvVmUserdata* u);

// Frees one object by its kind (used when the VM is closed, and by the
// collector's sweep).
void vm_free_object(qvVmState* L, qvVmObject* o);
