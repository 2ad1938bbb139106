// Tables: sizing, keys, traversal, limits and the metamethod absence cache.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "vm/vm_metamethod.h"
#include "vm/vm_string.h"
#include "vm/vm_table.h"
#include "vm/vm_throw.h"
#include "vm_fixture.h"

namespace {

class VmTable : public VmTest {
 protected:
  qvValue num(double n) {
    qvValue v;
    vm_val_set_number(&v, n);
    return v;
  }
  qvValue str(const char* s) {
    qvValue v;
    vm_val_set_object(&v, vm_new_cstring(L, s));
    return v;
  }
  void set(qvVmTable* t, const qvValue& k, const qvValue& v) {
    qvValue* slot = vm_table_set(L, t, &k);
    ASSERT_NE(slot, nullptr);
    *slot = v;
  }
  const qvValue* get(qvVmTable* t, const qvValue& k) { return vm_table_get(t, &k); }
  // Collects the keys of a traversal, in order, as text.
  std::vector<std::string> walk(qvVmTable* t) {
    std::vector<std::string> keys;
    qvValue it[2];
    vm_val_set_nil(&it[0]);
    while (vm_table_next(L, t, it)) {
      EXPECT_FALSE(vm_val_is_nil(&it[1]));
      if (vm_val_is_number(&it[0]))
        keys.push_back(std::to_string(static_cast<long long>(vm_val_number(&it[0]))));
      else if (vm_val_is_string(&it[0]))
        keys.push_back(vm_string_bytes(vm_val_string(&it[0])));
      else
        keys.push_back("?");
    }
    return keys;
  }
};

struct SizingCase {
  const char* name;
  std::vector<double> keys;
  std::vector<int32_t> array_after;  // array size after each key
  int32_t final_lsizenode;
  int32_t presized = 0;  // array size the table is made with
};

const SizingCase sizing_cases[] = {
    {"keys 1..5", {1, 2, 3, 4, 5}, {1, 2, 4, 4, 8}, 0},
    {"keys 1..8 then 100", {1, 2, 3, 4, 5, 6, 7, 8, 100}, {1, 2, 4, 4, 8, 8, 8, 8, 8}, 1},
    {"keys 0..7", {0, 1, 2, 3, 4, 5, 6, 7}, {0, 1, 2, 4, 4, 8, 8, 8}, 1},
    {"sparse keys", {1, 1000, 2000}, {1, 1, 1}, 2},
    {"keys past 2^24", {16777217.0, 16777218.0, 2e9}, {0, 0, 0}, 2},
    {"key 2 alone", {2}, {2}, 0},
    // The count of a made-to-size array part: a last slice cut short, and
    // holes that shrink the array when the hash part first grows.
    {"five made, then 6", {1, 2, 3, 4, 5, 6}, {5, 5, 5, 5, 5, 8}, 0, 5},
    {"eight made, sparse", {1, 8, 9}, {8, 8, 1}, 2, 8},
};

TEST_F(VmTable, Sizing) {
  for (const SizingCase& c : sizing_cases) {
    SCOPED_TRACE(c.name);
    qvVmTable* t = vm_table_new(L, c.presized, 0);
    for (size_t i = 0; i < c.keys.size(); i++) {
      set(t, num(c.keys[i]), num(i + 1));
      EXPECT_EQ(t->sizearray, c.array_after[i]) << "after key " << c.keys[i];
    }
    EXPECT_EQ(t->lsizenode, c.final_lsizenode);
    for (size_t i = 0; i < c.keys.size(); i++) EXPECT_EQ(vm_val_number(get(t, num(c.keys[i]))), i + 1);
  }
}

TEST_F(VmTable, KeyZeroLivesInTheHashPart) {
  qvVmTable* t = vm_table_new(L, 0, 0);
  for (int k = 0; k <= 7; k++) set(t, num(k), num(k));
  const qvValue* zero = vm_table_get_int(t, 0);
  EXPECT_FALSE(zero >= t->array && zero < t->array + t->sizearray);
  EXPECT_EQ(vm_val_number(zero), 0);
  EXPECT_EQ(vm_table_get_int(t, 3), &t->array[2]);
}

TEST_F(VmTable, NilKeyIsKeyZero) {
  qvVmTable* t = vm_table_new(L, 0, 0);
  qvValue nil;
  vm_val_set_nil(&nil);
  set(t, nil, num(5));
  EXPECT_EQ(vm_val_number(get(t, num(0))), 5);
  set(t, num(0), num(6));
  EXPECT_EQ(vm_val_number(get(t, nil)), 6);
  set(t, num(-0.0), num(7));
  EXPECT_EQ(vm_val_number(get(t, nil)), 7);
  EXPECT_EQ(walk(t).size(), 1u);
}

TEST_F(VmTable, NumberKeysThatAreIntegersShareSlots) {
  qvVmTable* t = vm_table_new(L, 4, 2);
  set(t, num(2.0), num(1));
  EXPECT_EQ(vm_table_get_int(t, 2), get(t, num(2.0)));
  set(t, num(2.5), num(2));
  set(t, num(-3), num(3));
  set(t, num(3e9), num(4));  // beyond 32-bit integers: a plain number key
  EXPECT_EQ(vm_val_number(get(t, num(2.5))), 2);
  EXPECT_EQ(vm_val_number(vm_table_get_int(t, -3)), 3);
  EXPECT_EQ(vm_val_number(get(t, num(3e9))), 4);
  EXPECT_TRUE(vm_val_is_nil(get(t, num(2.25))));
}

// A node's key tag and chain link live in its value's spare word, which
// table code alone writes: keys and values that arrive with any spare word
// (stray bits, or a node's word handed out by a traversal) and are stored
// by plain assignment leave every chain and key whole, through collisions
// that move squatters and through growth.
TEST_F(VmTable, ChainsIgnoreTheSpareWordsOfKeysAndValues) {
  const int count = 500;
  auto key = [&](int i) { return i % 2 ? num(i + 0.5) : str(std::to_string(i).c_str()); };
  qvVmTable* t = vm_table_new(L, 0, 1);
  for (int i = 0; i < count; i++) {
    qvValue k = key(i);
    k.link.w = i % 3 == 0 ? -1 : i * 7919;
    qvValue v = num(i);
    v.link.w = 12345;
    set(t, k, v);
  }
  qvVmTable* copy = vm_table_new(L, 0, 0);
  qvValue it[2];
  vm_val_set_nil(&it[0]);
  int walked = 0;
  while (vm_table_next(L, t, it)) {
    set(copy, it[0], it[1]);
    walked++;
  }
  EXPECT_EQ(walked, count);
  for (int i = 0; i < count; i++) {
    ASSERT_EQ(vm_val_number(get(t, key(i))), i) << i;
    ASSERT_EQ(vm_val_number(get(copy, key(i))), i) << i;
  }
}

// Number keys spread over the hash part whatever their magnitude: the chains
// stay short for keys far below 1 (which all round to 1 when 1 is added), and
// -0 finds the entry of 0.
TEST_F(VmTable, NumberKeysSpreadOverTheHashPart) {
  struct Case {
    const char* name;
    double step;
  } cases[] = {{"tiny", 1e-300}, {"tiny negative", -1e-300}, {"small", 1e-17}, {"fractions", 0.001}, {"large", 3e9}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qvVmTable* t = vm_table_new(L, 0, 0);
    const int count = 4000;
    for (int i = 1; i <= count; i++) set(t, num(i * c.step), num(i));
    int longest = 0;
    for (int32_t n = 0; n < vm_table_node_count(t); n++) {
      int length = 0;
      for (const qvVmNode* p = &t->node[n]; p != nullptr && !vm_node_key_is(p, VM_TNIL); p = vm_node_next(t->node, p))
        length++;
      longest = std::max(longest, length);
    }
    EXPECT_LE(longest, 16);
    for (int i = 1; i <= count; i++) ASSERT_EQ(vm_val_number(get(t, num(i * c.step))), i);
  }
  qvVmTable* t = vm_table_new(L, 0, 3);
  set(t, num(0.0), num(7));
  EXPECT_EQ(vm_val_number(get(t, num(-0.0))), 7);
  set(t, num(-0.0), num(8));
  EXPECT_EQ(vm_val_number(get(t, num(0.0))), 8);
  EXPECT_EQ(walk(t).size(), 1u);
}

TEST_F(VmTable, NanKey) {
  qvVmTable* t = vm_table_new(L, 0, 0);
  qvValue nan = num(std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(get(t, nan), &vm_nil_object);  // lookup finds nothing
  int32_t code = vm_run_protected_fn(L, [&](qvVmState* s) { vm_table_set(s, t, &nan); });
  EXPECT_EQ(code, ERR_TABLEINDEX);
  EXPECT_TRUE(walk(t).empty());
}

TEST_F(VmTable, OtherKeyTypes) {
  qvVmTable* t = vm_table_new(L, 0, 0);
  qvVmTable* other = vm_table_new(L, 0, 0);
  int marker = 0;
  qvValue bt, bf, lp, tk;
  vm_val_set_boolean(&bt, 1);
  vm_val_set_boolean(&bf, 0);
  vm_val_set_pointer(&lp, &marker);
  vm_val_set_object(&tk, other);
  set(t, bt, num(1));
  set(t, bf, num(2));
  set(t, lp, num(3));
  set(t, tk, num(4));
  set(t, str("1"), num(5));  // the string "1" is not the number 1
  EXPECT_EQ(vm_val_number(get(t, bt)), 1);
  EXPECT_EQ(vm_val_number(get(t, bf)), 2);
  EXPECT_EQ(vm_val_number(get(t, lp)), 3);
  EXPECT_EQ(vm_val_number(get(t, tk)), 4);
  EXPECT_EQ(vm_val_number(get(t, str("1"))), 5);
  EXPECT_TRUE(vm_val_is_nil(get(t, num(1))));
  // The thread tag is the highest a key can have; every key comes back
  // from a traversal with its own tag and payload.
  qvValue th;
  vm_val_set_object(&th, L);
  set(t, th, num(6));
  EXPECT_EQ(vm_val_number(get(t, th)), 6);
  std::map<int32_t, int> tags;
  qvValue it[2];
  vm_val_set_nil(&it[0]);
  while (vm_table_next(L, t, it)) {
    tags[it[0].tag]++;
    EXPECT_EQ(vm_val_number(get(t, it[0])), vm_val_number(&it[1]));
  }
  EXPECT_EQ(tags, (std::map<int32_t, int>{
                      {VM_TBOOLEAN, 2}, {VM_TLIGHTUSERDATA, 1}, {VM_TSTRING, 1}, {VM_TTABLE, 1}, {VM_TTHREAD, 1}}));
}

// An insert into one empty table must not make another empty table see the
// key: empty tables share one hash node, which is never written.
TEST_F(VmTable, SharedEmptyNodeIsNeverWritten) {
  qvVmTable* a = vm_table_new(L, 0, 0);
  qvVmTable* b = vm_table_new(L, 0, 0);
  ASSERT_EQ(a->node, b->node);
  set(a, str("k"), num(1));
  set(a, num(2.5), num(2));
  EXPECT_TRUE(vm_val_is_nil(get(b, str("k"))));
  EXPECT_TRUE(vm_val_is_nil(get(b, num(2.5))));
  EXPECT_TRUE(walk(b).empty());
  EXPECT_EQ(vm_node_key_tag(&L->g->dummy_node[0]), VM_TNIL);
  EXPECT_TRUE(vm_val_is_nil(&L->g->dummy_node[0].val));
  EXPECT_EQ(vm_node_next(L->g->dummy_node, &L->g->dummy_node[0]), nullptr);
  // A failed insert (NaN) into an empty table leaves the node alone too.
  qvValue nan = num(std::nan(""));
  vm_run_protected_fn(L, [&](qvVmState* s) { vm_table_set(s, b, &nan); });
  EXPECT_EQ(vm_node_key_tag(&L->g->dummy_node[0]), VM_TNIL);
}

TEST_F(VmTable, TraversalOrderAndErrors) {
  qvVmTable* t = vm_table_new(L, 0, 0);
  set(t, num(1), num(10));
  set(t, num(2), num(20));
  set(t, str("name"), num(30));
  ASSERT_EQ(t->sizearray, 2);
  EXPECT_EQ(walk(t), (std::vector<std::string>{"1", "2", "name"}));

  qvValue it[2];
  it[0] = str("never there");
  EXPECT_EQ(vm_run_protected_fn(L, [&](qvVmState* s) { vm_table_next(s, t, it); }), ERR_INVNEXTKEY);
  it[0] = num(3);  // an integer key past the array that is not in the hash part
  EXPECT_EQ(vm_run_protected_fn(L, [&](qvVmState* s) { vm_table_next(s, t, it); }), ERR_INVNEXTKEY);
  it[0] = num(std::nan(""));
  EXPECT_EQ(vm_run_protected_fn(L, [&](qvVmState* s) { vm_table_next(s, t, it); }), ERR_INVNEXTKEY);
}

// Keys set to nil during a traversal keep their node, so the traversal can
// go on from them.
TEST_F(VmTable, TraversalContinuesPastClearedKeys) {
  qvVmTable* t = vm_table_new(L, 0, 0);
  const char* names[] = {"a", "b", "c", "d", "e", "f"};
  for (const char* n : names) set(t, str(n), num(1));
  size_t seen = 0;
  qvValue it[2];
  vm_val_set_nil(&it[0]);
  while (vm_table_next(L, t, it)) {
    seen++;
    vm_val_set_nil(vm_table_set(L, t, &it[0]));  // clear the current key
  }
  EXPECT_EQ(seen, 6u);
  EXPECT_TRUE(walk(t).empty());
}

TEST_F(VmTable, SizeLimits) {
  auto create = [&](int32_t narray, int32_t lnhash) {
    return vm_run_protected_fn(L, [=](qvVmState* s) { vm_table_new(s, narray, lnhash); });
  };
  EXPECT_EQ(create(0, 25), ERR_TABLEOVERFLOW);
  EXPECT_EQ(create(0, 511), ERR_TABLEOVERFLOW);  // the largest C operand of NEWTABLE
  EXPECT_EQ(create(VM_TABLE_MAXASIZE + 1, 0), ERR_TABLEOVERFLOW);
  EXPECT_EQ(create(vm_size_byte_to_int(511), 0), ERR_TABLEOVERFLOW);
  EXPECT_EQ(create(-1, 0), ERR_TABLEOVERFLOW);
  EXPECT_EQ(create(0, -1), ERR_TABLEOVERFLOW);
  qvVmTable* t = vm_table_new(L, 5, 3);
  EXPECT_EQ(t->sizearray, 5);
  EXPECT_EQ(t->lsizenode, 3);
  EXPECT_EQ(t->flags, 0xFF);
  EXPECT_EQ(t->metatable, vm_val_table(&L->g->default_meta));
  for (int32_t i = 1; i <= 5; i++) EXPECT_TRUE(vm_val_is_nil(vm_table_get_int(t, i)));
}

TEST(VmSizeByte, EncodeAndDecode) {
  struct Case {
    int32_t n;
    int32_t byte;
  };
  const Case cases[] = {{0, 0},
                        {7, 7},
                        {8, 4 | (1 << 3)},
                        {9, 5 | (1 << 3)},
                        {16, 4 | (2 << 3)},
                        {100, 7 | (4 << 3)},
                        {1000, 4 | (8 << 3)}};
  for (const Case& c : cases) EXPECT_EQ(vm_int_to_size_byte(c.n), c.byte) << c.n;
  // Decoding never gives less than was encoded.
  for (int32_t n = 0; n <= 100000; n += (n < 2000 ? 1 : 997)) {
    int32_t decoded = vm_size_byte_to_int(static_cast<uint32_t>(vm_int_to_size_byte(n)));
    EXPECT_GE(decoded, n);
    EXPECT_LE(decoded, n < 8 ? n : 2 * n);
  }
  // Shifts that would leave 32 bits saturate instead.
  EXPECT_EQ(vm_size_byte_to_int(1 | (24 << 3)), 1 << 24);
  EXPECT_EQ(vm_size_byte_to_int(7 | (28 << 3)), 7 << 28);
  EXPECT_EQ(vm_size_byte_to_int(7 | (29 << 3)), INT32_MAX);
  EXPECT_EQ(vm_size_byte_to_int(1 | (31 << 3)), INT32_MAX);
  EXPECT_EQ(vm_size_byte_to_int(511), INT32_MAX);
  EXPECT_EQ(vm_size_byte_to_int(0 | (40 << 3)), 0);
}

// Random inserts, overwrites and deletes of mixed keys against a model:
// every lookup and every traversal must agree with it, whatever collisions,
// squatter moves and rehashes happened on the way.
TEST_F(VmTable, AgreesWithAModel) {
  std::mt19937 rng(12345);
  std::vector<qvValue> keys;
  for (int i = -20; i <= 300; i++) keys.push_back(num(i));
  for (int i = 0; i < 60; i++) keys.push_back(num(i + 0.5));
  keys.push_back(num(1e12));
  keys.push_back(num(16777216));
  keys.push_back(num(16777217));
  for (int i = 0; i < 200; i++) keys.push_back(str(("key" + std::to_string(i)).c_str()));
  qvValue b;
  vm_val_set_boolean(&b, 1);
  keys.push_back(b);
  vm_val_set_boolean(&b, 0);
  keys.push_back(b);

  qvVmTable* t = vm_table_new(L, 0, 0);
  std::map<size_t, double> model;  // key index -> value
  for (int round = 0; round < 20000; round++) {
    size_t k = rng() % keys.size();
    if (rng() % 4 == 0) {
      qvValue* slot = vm_table_set(L, t, &keys[k]);
      ASSERT_NE(slot, nullptr);
      vm_val_set_nil(slot);
      model.erase(k);
    } else {
      double v = round;
      set(t, keys[k], num(v));
      model[k] = v;
    }
    if (round % 1000 == 999) {
      for (size_t i = 0; i < keys.size(); i++) {
        const qvValue* got = get(t, keys[i]);
        auto it = model.find(i);
        if (it == model.end())
          ASSERT_TRUE(vm_val_is_nil(got)) << "key " << i;
        else
          ASSERT_EQ(vm_val_number(got), it->second) << "key " << i;
      }
      size_t visited = 0;
      qvValue it[2];
      vm_val_set_nil(&it[0]);
      while (vm_table_next(L, t, it)) {
        visited++;
        bool found = false;
        for (const auto& [index, value] : model)
          if (vm_values_raw_equal(&keys[index], &it[0]) && vm_val_number(&it[1]) == value) found = true;
        ASSERT_TRUE(found);
      }
      ASSERT_EQ(visited, model.size());
      expect_exact_accounting(L);
    }
  }
}

TEST_F(VmTable, MetamethodAbsenceCache) {
  qvVmTable* mt = vm_table_new(L, 0, 0);
  qvVmTable* t = vm_table_new(L, 0, 0);
  t->metatable = mt;
  qvVmString* index_name = L->g->tm_name[VM_TM_INDEX];
  EXPECT_EQ(mt->flags, 0xFF);
  EXPECT_EQ(vm_table_fast_metamethod(mt, VM_TM_INDEX, index_name), nullptr);

  mt->flags = 0;  // as after any store
  EXPECT_EQ(vm_table_fast_metamethod(mt, VM_TM_INDEX, index_name), nullptr);
  EXPECT_EQ(mt->flags, 1u << VM_TM_INDEX);  // the absence is remembered

  qvValue handler;
  vm_val_set_object(&handler, vm_table_new(L, 0, 0));
  set(mt, str("__index"), handler);  // a general store clears the flags
  EXPECT_EQ(mt->flags, 0);
  const qvValue* found = vm_table_fast_metamethod(mt, VM_TM_INDEX, index_name);
  ASSERT_NE(found, nullptr);
  EXPECT_TRUE(vm_values_raw_equal(found, &handler));

  qvValue tv;
  vm_val_set_object(&tv, t);
  EXPECT_TRUE(vm_values_raw_equal(vm_get_metamethod(L, &tv, VM_TM_INDEX), &handler));
  EXPECT_TRUE(vm_val_is_nil(vm_get_metamethod(L, &tv, VM_TM_CALL)));
  qvValue n = num(1);
  EXPECT_EQ(vm_get_metamethod(L, &n, VM_TM_INDEX), &vm_nil_object);

  // An integer store does not clear the flags.
  mt->flags = 0x1F;
  *vm_table_set_int(L, mt, 1) = n;
  EXPECT_EQ(mt->flags, 0x1F);
}

TEST_F(VmTable, DefaultMetatable) {
  qvVmTable* meta = vm_val_table(&L->g->default_meta);
  EXPECT_EQ(meta->metatable, meta);
  qvVmUserdata* u = vm_userdata_new(L, 24);
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(u->metatable, meta);
  EXPECT_EQ(u->mark, VM_MARK_FINALIZE);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(vm_userdata_block(u)) % 16, 0u);
}

}  // namespace
