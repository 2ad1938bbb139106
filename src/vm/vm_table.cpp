#include "vm/vm_table.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <new>

#include "vm/vm_convert.h"
#include "vm/vm_memory.h"
#include "vm/vm_state.h"
#include "vm/vm_throw.h"

namespace {

bool is_dummy(const qvVmState* L, const qvVmTable* t) { return t->node == L->g->dummy_node; }

uintptr_t pointer_word(const qvValue* key) {
  return key->tag == VM_TLIGHTUSERDATA ? reinterpret_cast<uintptr_t>(key->v.p) : reinterpret_cast<uintptr_t>(key->v.gc);
}

qvVmNode* hash_number(const qvVmTable* t, double n) {
  // The bit pattern, with -0 taken as 0 so that equal numbers hash alike.
  // (Adding 1 instead would make every key smaller than about 1e-16 in
  // magnitude exactly 1 and put them all in one chain.)
  if (n == 0) n = 0;
  uint32_t half[2];
  std::memcpy(half, &n, sizeof half);
  uint32_t sum = half[0] + half[1];
  uint32_t size = static_cast<uint32_t>(vm_table_node_count(t));
  return &t->node[sum % ((size - 1) | 1)];
}

// The node where the chain of a key starts.
qvVmNode* main_position(const qvVmTable* t, const qvValue* key) {
  uint32_t size = static_cast<uint32_t>(vm_table_node_count(t));
  switch (key->tag) {
    case VM_TNUMBER:
      return hash_number(t, key->v.n);
    case VM_TSTRING:
      return &t->node[vm_val_string(key)->hash & t->node_mask];
    case VM_TBOOLEAN:
      return &t->node[static_cast<uint32_t>(key->v.b) & t->node_mask];
    default:
      return &t->node[pointer_word(key) % ((size - 1) | 1)];
  }
}

// The key as an array index 1..2^24, or 0 when it is none.
int32_t array_index(const qvValue* key) {
  if (!vm_val_is_number(key)) return 0;
  double n = vm_val_number(key);
  int32_t k = vm_double_to_int32(n);
  if (static_cast<double>(k) == n && k >= 1 && k <= VM_TABLE_MAXASIZE) return k;
  return 0;
}

// floor(log2(x)) for x > 0, -1 for 0.
int floor_log2(uint32_t x) { return std::bit_width(x) - 1; }

// The power-of-two slice of a candidate array key: slice 0 holds the key 1,
// slice i the keys in (2^(i-1), 2^i].
int slice_of(int32_t k) { return floor_log2(static_cast<uint32_t>(k - 1)) + 1; }

const qvValue* get_generic(qvVmTable* t, const qvValue* key) {
  for (qvVmNode* n = main_position(t, key); n != nullptr; n = vm_node_next(t->node, n)) {
    const qvValue k = vm_node_key(n);
    if (vm_values_raw_equal(&k, key)) return &n->val;
  }
  return &vm_nil_object;
}

// Moves the free-node cursor down to a node with a nil key; NULL when none.
qvVmNode* free_position(qvVmTable* t) {
  while (t->lastfree != nullptr) {
    if (vm_node_key_is(t->lastfree, VM_TNIL)) return t->lastfree;
    if (t->lastfree == t->node) {
      t->lastfree = nullptr;
      break;
    }
    t->lastfree--;
  }
  return nullptr;
}

void clear_nodes(qvVmNode* nodes, int32_t count) {
  for (int32_t i = 0; i < count; i++) vm_node_clear(&nodes[i], static_cast<uint32_t>(i));
}

// A block that is freed when the scope ends, unless it was handed on.
struct qvPendingBlock {
  qvVmState* L;
  void* block;
  size_t size;
  ~qvPendingBlock() {
    if (block != nullptr) vm_free(L, block, size);
  }
};

qvValue* new_key(qvVmState* L, qvVmTable* t, const qvValue* key);

// The slot of a key that is neither nil nor NaN, created when absent.
qvValue* set_slot(qvVmState* L, qvVmTable* t, const qvValue* key) {
  const qvValue* p = vm_table_get(t, key);
  if (p != &vm_nil_object) return const_cast<qvValue*>(p);
  return new_key(L, t, key);
}

// The slot of a key being moved into a table's new parts, which lack it:
// an array key's slot in the array part, else a new node.
qvValue* moved_slot(qvVmState* L, qvVmTable* t, const qvValue* key) {
  const int32_t k = array_index(key);
  if (k > 0 && k <= t->sizearray) return &t->array[k - 1];
  return new_key(L, t, key);
}

// Gives the table new parts of the given sizes and moves the entries over.
// Every allocation that can fail comes before the first change, so a
// failure leaves the table as it was: the new node part is made first, then
// a growing array part is reallocated in place (a failed realloc keeps the
// old block), or a shrinking one gets its new block. Returns false after a
// raise that returned.
bool resize(qvVmState* L, qvVmTable* t, int32_t nasize, int32_t lnhash) {
  if (lnhash > VM_TABLE_MAXBITS) {
    vm_raise_error(L, ERR_TABLEOVERFLOW);
    return false;
  }
  const int32_t old_asize = t->sizearray;
  const int32_t old_nsize = vm_table_node_count(t);
  qvVmNode* const old_node = t->node;
  const bool old_dummy = is_dummy(L, t);

  // Freed again if the array part cannot get its new size.
  const int32_t new_nsize = int32_t{1} << lnhash;
  qvPendingBlock node_block{L, nullptr, sizeof(qvVmNode) * new_nsize};
  qvVmNode* new_node = L->g->dummy_node;
  if (lnhash > 0) {
    node_block.block = vm_realloc(L, nullptr, 0, node_block.size);
    if (node_block.block == nullptr) return false;
    new_node = static_cast<qvVmNode*>(node_block.block);
    clear_nodes(new_node, new_nsize);
  }

  // A shrinking array keeps its old block until the dropped slots have
  // moved to the hash part.
  qvValue* shrunk_from = nullptr;
  if (nasize > old_asize) {
    void* grown = vm_realloc(L, t->array, sizeof(qvValue) * old_asize, sizeof(qvValue) * nasize);
    if (grown == nullptr) return false;
    t->array = static_cast<qvValue*>(grown);
    for (int32_t i = old_asize; i < nasize; i++) vm_val_set_nil(&t->array[i]);
  } else if (nasize < old_asize) {
    qvValue* smaller = nullptr;
    if (nasize > 0) {
      smaller = static_cast<qvValue*>(vm_realloc(L, nullptr, 0, sizeof(qvValue) * nasize));
      if (smaller == nullptr) return false;
      for (int32_t i = 0; i < nasize; i++) smaller[i] = t->array[i];
    }
    shrunk_from = t->array;
    t->array = smaller;
  }
  node_block.block = nullptr;  // both parts exist: nothing can fail from here

  t->sizearray = nasize;
  t->node = new_node;
  t->lsizenode = static_cast<uint8_t>(lnhash);
  t->node_mask = static_cast<uint32_t>(new_nsize - 1);
  t->lastfree = lnhash > 0 ? &new_node[new_nsize - 1] : nullptr;

  // The new parts hold every entry with room to spare (the node count is
  // always above the entries given to the hash part), so these inserts
  // never rehash again. A table holds no key twice, so each key moved is
  // one the new parts lack: its slot is made without looking it up first.
  if (shrunk_from != nullptr) {
    for (int32_t i = nasize; i < old_asize; i++) {
      if (!vm_val_is_nil(&shrunk_from[i])) {
        qvValue k;
        vm_val_set_number(&k, i + 1);
        *moved_slot(L, t, &k) = shrunk_from[i];
      }
    }
    vm_free(L, shrunk_from, sizeof(qvValue) * old_asize);
  }
  for (int32_t i = old_nsize - 1; i >= 0; i--) {
    if (!vm_val_is_nil(&old_node[i].val)) {
      const qvValue k = vm_node_key(&old_node[i]);
      *moved_slot(L, t, &k) = old_node[i].val;
    }
  }
  if (!old_dummy) vm_free(L, old_node, sizeof(qvVmNode) * old_nsize);
  return true;
}

// Sizes the table for its entries (plus one more key when extra is given):
// the array part becomes the largest power of two that is more than half
// used by integer keys, the hash part takes the rest.
bool rehash(qvVmState* L, qvVmTable* t, const qvValue* extra) {
  int32_t nums[VM_TABLE_MAXBITS + 1] = {};
  int32_t candidates = 0;  // integer keys that could live in the array
  int32_t total = 0;
  // The array part is counted slice by slice (keys 2^(s-1) + 1 .. 2^s
  // make slice s), so that no key needs its own logarithm.
  for (int32_t s = 0, first = 1; first <= t->sizearray; s++) {
    const int32_t last = std::min(int32_t{1} << s, t->sizearray);
    int32_t used = 0;
    for (int32_t k = first; k <= last; k++) used += !vm_val_is_nil(&t->array[k - 1]);
    nums[s] += used;
    first = last + 1;
  }
  for (int32_t s = 0; s <= VM_TABLE_MAXBITS; s++) candidates += nums[s];
  total = candidates;
  for (int32_t i = vm_table_node_count(t) - 1; i >= 0; i--) {
    const qvVmNode* n = &t->node[i];
    if (!vm_val_is_nil(&n->val)) {
      const qvValue key = vm_node_key(n);
      int32_t k = array_index(&key);
      if (k > 0) {
        nums[slice_of(k)]++;
        candidates++;
      }
      total++;
    }
  }
  if (extra != nullptr) {
    int32_t k = array_index(extra);
    if (k > 0) {
      nums[slice_of(k)]++;
      candidates++;
    }
    total++;
  }

  int32_t a = nums[0];  // candidates up to 2^i
  int32_t na = a;       // candidates that go to the array part
  int n = a == 0 ? -1 : 0;
  for (int i = 1; i <= VM_TABLE_MAXBITS && a < candidates && candidates >= (int32_t{1} << (i - 1)); i++) {
    if (nums[i] > 0) {
      a += nums[i];
      if (a >= (int32_t{1} << (i - 1))) {
        n = i;
        na = a;
      }
    }
  }
  const int32_t nasize = n < 0 ? 0 : int32_t{1} << n;
  const int32_t nhash = total - na;
  const int32_t lnhash = nhash > 0 ? floor_log2(static_cast<uint32_t>(nhash)) + 1 : 0;
  return resize(L, t, nasize, lnhash);
}

qvValue* new_key(qvVmState* L, qvVmTable* t, const qvValue* key) {
  // The shared empty node is never written: an empty table is sized for
  // the key first, so that no other empty table can see it.
  if (is_dummy(L, t)) {
    if (!rehash(L, t, key)) return nullptr;
    return set_slot(L, t, key);
  }
  qvVmNode* mp = main_position(t, key);
  if (!vm_val_is_nil(&mp->val)) {
    qvVmNode* n = free_position(t);
    if (n == nullptr) {
      // Only after a rehash that could not complete.
      if (!rehash(L, t, key)) return nullptr;
      return set_slot(L, t, key);
    }
    const qvValue squatter = vm_node_key(mp);
    qvVmNode* other = main_position(t, &squatter);
    if (other != mp) {
      // The squatter moves to the free node, taking its link along; the
      // chain that led to it leads to the free node now.
      while (vm_node_next(t->node, other) != mp) other = vm_node_next(t->node, other);
      vm_node_set_next(t->node, other, n);
      vm_node_move(t->node, n, mp);
      vm_node_set_next(t->node, mp, nullptr);
      vm_val_set_nil(&mp->val);
    } else {
      vm_node_set_next(t->node, n, vm_node_next(t->node, mp));
      vm_node_set_next(t->node, mp, n);
      mp = n;
    }
  }
  vm_node_set_key(mp, key);
  if (free_position(t) != nullptr) return &mp->val;
  // No free node is left: grow now, counting the new key (false counts).
  // If the growth fails the key must not stay behind with that false.
  struct qvPendingValue {
    qvValue* val;
    ~qvPendingValue() {
      if (val != nullptr) vm_val_set_nil(val);
    }
  } pending{&mp->val};
  vm_val_set_boolean(&mp->val, 0);
  if (!rehash(L, t, nullptr)) return nullptr;
  pending.val = nullptr;
  qvValue* slot = const_cast<qvValue*>(vm_table_get(t, key));
  vm_val_set_nil(slot);
  return slot;
}

// The value slot from which a traversal continues after key. A weak table
// may have lost the entry under the traversal's feet (its value collected):
// the node then holds the key as a dead key, still found by its object.
const qvValue* next_key_slot(qvVmTable* t, const qvValue* key) {
  const qvValue* slot = vm_table_get(t, key);
  if (slot != &vm_nil_object || key->tag < VM_TSTRING) return slot;
  for (qvVmNode* n = main_position(t, key); n != nullptr; n = vm_node_next(t->node, n)) {
    if (vm_node_key_is(n, VM_TNONE) && n->key.gc == key->v.gc) return &n->val;
  }
  return slot;
}

}  // namespace

qvVmTable* vm_table_new(qvVmState* L, int32_t narray, int32_t lnhash) {
  if (narray < 0 || narray > VM_TABLE_MAXASIZE || lnhash < 0 || lnhash > VM_TABLE_MAXBITS) {
    vm_raise_error(L, ERR_TABLEOVERFLOW);
    return nullptr;
  }
  void* block = vm_realloc(L, nullptr, 0, sizeof(qvVmTable));
  if (block == nullptr) return nullptr;
  qvVmTable* t = new (block) qvVmTable{};
  vm_link_object(L, t, VM_TTABLE);
  t->flags = 0xFF;
  const qvValue* meta = &L->g->default_meta;
  t->metatable = vm_val_is_table(meta) ? vm_val_table(meta) : nullptr;
  t->array = nullptr;
  t->sizearray = 0;
  t->lsizenode = 0;
  t->node_mask = 0;
  t->node = L->g->dummy_node;
  t->lastfree = nullptr;
  t->gclist = nullptr;
  if (narray > 0 || lnhash > 0) resize(L, t, narray, lnhash);
  return t;
}

bool vm_table_reserve(qvVmState* L, qvVmTable* t, int32_t lnhash) {
  if (lnhash <= 0 || (!is_dummy(L, t) && lnhash <= t->lsizenode)) return true;
  return resize(L, t, t->sizearray, lnhash);
}

void vm_table_free(qvVmState* L, qvVmTable* t) {
  if (!is_dummy(L, t) && t->node != nullptr) vm_free(L, t->node, sizeof(qvVmNode) * vm_table_node_count(t));
  if (t->array != nullptr) vm_free(L, t->array, sizeof(qvValue) * t->sizearray);
  vm_free(L, t, sizeof(qvVmTable));
}

const qvValue* vm_table_get_int(qvVmTable* t, int32_t key) {
  if (static_cast<uint32_t>(key) - 1u < static_cast<uint32_t>(t->sizearray)) return &t->array[key - 1];
  const double nk = key;
  qvVmNode* n = hash_number(t, nk);
  do {
    if (vm_node_key_is(n, VM_TNUMBER) && n->key.n == nk) return &n->val;
    n = vm_node_next(t->node, n);
  } while (n != nullptr);
  return &vm_nil_object;
}

const qvValue* vm_table_get_str(qvVmTable* t, const qvVmString* key) {
  qvVmNode* n = &t->node[key->hash & t->node_mask];
  do {
    if (vm_node_key_is(n, VM_TSTRING) && n->key.gc == key) return &n->val;
    n = vm_node_next(t->node, n);
  } while (n != nullptr);
  return &vm_nil_object;
}

const qvValue* vm_table_get(qvVmTable* t, const qvValue* key) {
  switch (key->tag) {
    case VM_TSTRING:
      return vm_table_get_str(t, vm_val_string(key));
    case VM_TNIL:
      return vm_table_get_int(t, 0);
    case VM_TNUMBER:
    case VM_TINT: {
      // Keys are stored as doubles (vm_object.h).
      qvValue n = *key;
      vm_val_to_double(&n);
      int32_t k = vm_double_to_int32(n.v.n);
      if (static_cast<double>(k) == n.v.n) return vm_table_get_int(t, k);
      return get_generic(t, &n);
    }
    default:
      return get_generic(t, key);
  }
}

qvValue* vm_table_set(qvVmState* L, qvVmTable* t, const qvValue* key) {
  t->flags = 0;
  const qvValue* p = vm_table_get(t, key);
  if (p != &vm_nil_object) return const_cast<qvValue*>(p);
  qvValue k = *key;
  vm_val_to_double(&k);
  if (vm_val_is_nil(&k)) {
    vm_val_set_number(&k, 0);
  } else if (vm_val_is_number(&k) && vm_val_number(&k) != vm_val_number(&k)) {
    vm_raise_error(L, ERR_TABLEINDEX);
    return nullptr;
  }
  return new_key(L, t, &k);
}

qvValue* vm_table_set_int(qvVmState* L, qvVmTable* t, int32_t key) {
  const qvValue* p = vm_table_get_int(t, key);
  if (p != &vm_nil_object) return const_cast<qvValue*>(p);
  qvValue k;
  vm_val_set_number(&k, key);
  return new_key(L, t, &k);
}

int vm_table_next(qvVmState* L, qvVmTable* t, qvValue* key) {
  // i: position before the next candidate, -1 for the start; array slot
  // j is position j, node j is position sizearray + j.
  int64_t i = -1;
  if (!vm_val_is_nil(key)) {
    int32_t k = array_index(key);
    if (k > 0 && k <= t->sizearray) {
      i = k - 1;
    } else {
      // The key's node, found from its value slot.
      const uintptr_t slot = reinterpret_cast<uintptr_t>(next_key_slot(t, key));
      const uintptr_t first = reinterpret_cast<uintptr_t>(t->node) + offsetof(qvVmNode, val);
      const uintptr_t end = first + sizeof(qvVmNode) * vm_table_node_count(t);
      if (slot < first || slot >= end) {
        vm_raise_error(L, ERR_INVNEXTKEY);
        return 0;
      }
      i = t->sizearray + static_cast<int64_t>((slot - first) / sizeof(qvVmNode));
    }
  }
  for (i++; i < t->sizearray; i++) {
    if (!vm_val_is_nil(&t->array[i])) {
      vm_val_set_int(&key[0], i + 1);
      key[1] = t->array[i];
      return 1;
    }
  }
  for (i -= t->sizearray; i < vm_table_node_count(t); i++) {
    const qvVmNode* n = &t->node[i];
    if (!vm_val_is_nil(&n->val)) {
      key[0] = vm_node_key(n);
      key[1] = n->val;
      return 1;
    }
  }
  return 0;
}

int32_t vm_int_to_size_byte(int32_t n) {
  int32_t e = 0;
  while (n > 7) {
    n = (n + 1) >> 1;
    e++;
  }
  return n | (e << 3);
}

int32_t vm_size_byte_to_int(uint32_t b) {
  const uint32_t mantissa = b & 7;
  const uint32_t exponent = b >> 3;
  if (mantissa == 0) return 0;
  if (exponent >= 31) return INT32_MAX;
  const uint64_t size = static_cast<uint64_t>(mantissa) << exponent;
  return size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(size);
}
