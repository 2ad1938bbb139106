// Tables: a dense array part for the keys 1..n and a hash part of chained
// nodes in which every chain starts at its own main position.
#pragma once

#include <cstdint>

#include "vm/vm_object.h"

inline constexpr int32_t VM_TABLE_MAXBITS = 24;                      // largest log2 of the node count
inline constexpr int32_t VM_TABLE_MAXASIZE = 1 << VM_TABLE_MAXBITS;  // largest array part
static_assert(VM_TABLE_MAXBITS + VM_NODE_TAG_BITS <= 32, "a node index fits above the key's tag");

// A new table (absence flags all set, the default metatable, nil array,
// cleared nodes) linked into the object list. An array size outside
// 0..2^24 or a log2 hash size outside 0..24 raises ERR_TABLEOVERFLOW.
// NULL only after a raise that returned; a table whose parts could not be
// allocated then stays empty.
qvVmTable* vm_table_new(qvVmState* L, int32_t narray, int32_t lnhash);
void vm_table_free(qvVmState* L, qvVmTable* t);
// Grows the hash part to 2^lnhash nodes (at most VM_TABLE_MAXBITS) when it
// is smaller, keeping the array part; false after a raise that returned.
bool vm_table_reserve(qvVmState* L, qvVmTable* t, int32_t lnhash);

inline int32_t vm_table_node_count(const qvVmTable* t) { return int32_t{1} << t->lsizenode; }

// Lookups return the value slot, or vm_nil_object when the key is absent.
// A nil key is the number 0; a NaN key finds nothing.
const qvValue* vm_table_get(qvVmTable* t, const qvValue* key);
const qvValue* vm_table_get_int(qvVmTable* t, int32_t key);
const qvValue* vm_table_get_str(qvVmTable* t, const qvVmString* key);

// The value slot of the key, created (nil) when absent; the caller stores
// the value. vm_table_set clears the absence flags and raises
// ERR_TABLEINDEX for a NaN key; both may rehash (ERR_TABLEOVERFLOW,
// ERR_MEM, the table keeping its parts). NULL only after a raise that
// returned.
qvValue* vm_table_set(qvVmState* L, qvVmTable* t, const qvValue* key);
qvValue* vm_table_set_int(qvVmState* L, qvVmTable* t, int32_t key);

// Traversal: key[0] holds a key (nil to start); it and key[1] are replaced
// by the next key and value and 1 is returned, or 0 at the end. A key that
// is not in the table raises ERR_INVNEXTKEY (0 after a returned raise).
int vm_table_next(qvVmState* L, qvVmTable* t, qvValue* key);

// The one-byte size form of a count (NEWTABLE's B operand) and its decoder.
// The decoder saturates at INT32_MAX instead of shifting out of range, so
// vm_table_new refuses what it cannot hold.
int32_t vm_int_to_size_byte(int32_t n);
int32_t vm_size_byte_to_int(uint32_t b);
