// Indexing and assignment with "__index" and "__newindex", and the raw
// lookups that the interpreter does inline before it takes these paths.
#pragma once

#include <bit>
#include <cstdint>

#include "vm/vm_object.h"
#include "vm/vm_table.h"

// The array slot of a number key k with 1 <= k <= array size, else NULL.
// Adding 1.5 * 2^52 leaves k rounded to a whole number in the low bits of
// the sum (for |k| < 2^51; any other k, NaN and the infinities give some
// word that cannot convert back to k), so that one conversion, one compare
// with k and one unsigned compare with the size replace the range tests.
inline qvValue* vm_array_slot(qvVmTable* t, double k) {
  const int32_t i = static_cast<int32_t>(std::bit_cast<uint64_t>(k + 6755399441055744.0));
  if (static_cast<double>(i) == k && static_cast<uint32_t>(i) - 1u < static_cast<uint32_t>(t->sizearray)) {
    qvValue* slot = &t->array[i - 1];
    // A slot of an array is never NULL: said so, the callers' tests for
    // NULL fold into the range test above.
    if (slot == nullptr) __builtin_unreachable();
    return slot;
  }
  return nullptr;
}

// The array slot of a number key in either form (vm_object.h), as above.
inline qvValue* vm_number_slot(qvVmTable* t, const qvValue* key) {
  if (!vm_val_is_int(key)) return vm_array_slot(t, key->v.n);
  const int64_t k = vm_val_int(key);
  if (static_cast<uint64_t>(k - 1) < static_cast<uint64_t>(t->sizearray)) {
    qvValue* slot = &t->array[k - 1];
    if (slot == nullptr) __builtin_unreachable();
    return slot;
  }
  return nullptr;
}

// The value slot of a string key in the hash part, or NULL.
inline qvValue* vm_string_slot(qvVmTable* t, const qvVmString* key) {
  qvVmNode* const nodes = t->node;
  qvVmNode* n = &nodes[key->hash & t->node_mask];
  for (;;) {
    if (vm_node_key_is(n, VM_TSTRING) && n->key.gc == key) return &n->val;
    qvVmNode* const next = nodes + vm_node_link(n);
    if (next == n) return nullptr;
    n = next;
  }
}

// vm_string_slot for a key value known to be a string.
inline qvValue* vm_string_value_slot(qvVmTable* t, const qvValue* key) { return vm_string_slot(t, vm_val_string(key)); }

// vm_string_slot for a string constant of a prototype (a global's name, a
// field name), remembering in the constant's spare word where its last
// lookup found it: most instructions that name a field meet the same table
// each time, and there the remembered node answers at once, without the
// walk of the chain the name shares with other keys. The hint is only a
// guess, checked against the node's key; a wrong one (another table, a
// table that grew) costs a compare, then the chain is walked and the hint
// set again. Relaxed atomics: prototypes may be shared between threads,
// and any hint one of them leaves behind is as good as another.
inline qvValue* vm_constant_string_slot(qvVmTable* t, const qvValue* key) {
  const qvVmString* name = vm_val_string(key);
  qvVmNode* const nodes = t->node;
  int32_t* const hint_word = const_cast<int32_t*>(&key->link.w);
  const uint32_t hint = static_cast<uint32_t>(__atomic_load_n(hint_word, __ATOMIC_RELAXED));
  if (__builtin_expect(hint <= t->node_mask, 1)) {
    qvVmNode* n = &nodes[hint];
    if (__builtin_expect(vm_node_key_is(n, VM_TSTRING) && n->key.gc == name, 1)) return &n->val;
  }
  qvValue* slot = vm_string_slot(t, name);
  if (slot != nullptr) {
    const qvVmNode* n = reinterpret_cast<const qvVmNode*>(slot);
    __atomic_store_n(hint_word, static_cast<int32_t>(n - nodes), __ATOMIC_RELAXED);
  }
  return slot;
}

// Whether the metatable is known to have no "__index" / "__newindex" entry
// (the absence flags; a miss there only means "look it up").
inline bool vm_meta_lacks(const qvVmTable* mt, int event) { return (mt->flags & (1u << event)) != 0; }

// t[k] with "__index": the result goes to res (followed if it is a stack
// slot and the stack moves). A missing key of a table gives nil, unless
// fieldinit is set: then a lookup that ends without a value and without
// calling an "__index" function raises ERR_FIELDINIT naming the key. A
// non-table without "__index" raises ERR_TABLEDECLA named after t's slot.
// Returns false only after a raise that returned.
bool vm_get_table_value(qvVmState* L, const qvValue* t, const qvValue* key, qvValue* res, bool fieldinit);

// t[k] = v with "__newindex".
bool vm_set_table_value(qvVmState* L, const qvValue* t, const qvValue* key, const qvValue* val);
