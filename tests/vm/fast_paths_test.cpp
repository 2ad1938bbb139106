// The tuned paths against their plain forms: the whole-number shortcut of
// the number-to-text conversion gives exactly what "%.14g" gives, the
// interpreter's array-slot lookup finds exactly the slots of the range
// tests, and a growing array part that is reallocated in place keeps every entry and,
// when the allocation fails, the table's old parts.
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "vm/vm_convert.h"
#include "vm/vm_index.h"
#include "vm/vm_string.h"
#include "vm/vm_table.h"
#include "vm/vm_throw.h"
#include "vm_fixture.h"

namespace {

std::string plain_text(double n) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.14g", n);
  return buf;
}

std::string fast_text(double n) {
  char buf[VM_NUMBER_TEXT_SIZE];
  size_t len = vm_number_to_text(n, buf);
  EXPECT_EQ(len, std::strlen(buf));
  return std::string(buf, len);
}

TEST(VmNumberText, MatchesPrintfForEdgeValues) {
  const double inf = std::numeric_limits<double>::infinity();
  const double cases[] = {
      0,
      -0.0,
      1,
      -1,
      7,
      10,
      -10,
      123456789,
      4294967295.0,
      4294967296.0,
      99999999999999.0,
      -99999999999999.0,
      1e14,
      -1e14,
      100000000000001.0,
      1e15,
      9007199254740992.0,
      -9007199254740993.0,
      1e300,
      -1e-300,
      0.5,
      -0.5,
      0.1 + 0.2,
      1.0 / 3,
      2.5e-10,
      12345678901234.5,
      9.2233720368547758e18,
      -9.2233720368547758e18,
      inf,
      -inf,
      std::nan(""),
      5e-324,
      1.7976931348623157e308,
  };
  for (double n : cases) EXPECT_EQ(fast_text(n), plain_text(n)) << plain_text(n);
}

TEST(VmNumberText, MatchesPrintfOnASweep) {
  std::mt19937_64 rng(12345);
  std::uniform_int_distribution<int64_t> small(-1000000, 1000000);
  std::uniform_int_distribution<int64_t> large(-200000000000000, 200000000000000);
  std::uniform_real_distribution<double> real(-1e16, 1e16);
  for (int i = 0; i < 20000; i++) {
    const double values[] = {static_cast<double>(small(rng)), static_cast<double>(large(rng)), real(rng),
                             std::trunc(real(rng) / 1e3)};
    for (double n : values) ASSERT_EQ(fast_text(n), plain_text(n)) << plain_text(n);
  }
}

// The slot of k as the range tests find it.
const qvValue* plain_array_slot(qvVmTable* t, double k) {
  if (!(k >= 1 && k <= t->sizearray)) return nullptr;
  const int32_t i = static_cast<int32_t>(k);
  return static_cast<double>(i) == k ? &t->array[i - 1] : nullptr;
}

TEST(VmArraySlot, FindsWhatTheRangeTestsFind) {
  const double inf = std::numeric_limits<double>::infinity();
  const double two31 = 2147483648.0;
  const double two51 = 2251799813685248.0;
  const double edges[] = {-inf,
                          inf,
                          std::nan(""),
                          -0.0,
                          0,
                          5e-324,
                          0.5,
                          1,
                          1 + 1e-15,
                          1.5,
                          2.5,
                          7,
                          8,
                          8.5,
                          9,
                          -1,
                          -8,
                          two31 - 1,
                          two31,
                          two31 + 1,
                          2 * two31 + 1,
                          2 * two31 + 8,
                          -two31,
                          -2 * two31 + 1,
                          two51 - 1,
                          two51,
                          two51 + 8,
                          2 * two51 + 8,
                          4 * two51 + 8,
                          -two51 + 8,
                          1e300,
                          -1e300};
  std::vector<qvValue> cells(1u << 20);
  for (int32_t size : {0, 1, 8, 1 << 20}) {
    qvVmTable t{};
    t.array = cells.data();
    t.sizearray = size;
    for (double k : edges) EXPECT_EQ(vm_array_slot(&t, k), plain_array_slot(&t, k)) << "size " << size << " key " << k;
    std::mt19937_64 rng(size);
    std::uniform_int_distribution<int64_t> whole(-3, (int64_t{1} << 20) + 3);
    std::uniform_real_distribution<double> real(-10, (1 << 20) + 10);
    for (int n = 0; n < 20000; n++) {
      const double keys[] = {static_cast<double>(whole(rng)), real(rng)};
      for (double k : keys) ASSERT_EQ(vm_array_slot(&t, k), plain_array_slot(&t, k)) << "size " << size << " key " << k;
    }
  }
}

class VmTableGrowth : public VmTest {};

// Filling 1..n grows the array part through every power of two; the
// entries survive each move.
TEST_F(VmTableGrowth, InPlaceGrowthKeepsEveryEntry) {
  qvVmTable* t = vm_table_new(L, 0, 0);
  for (int32_t k = 1; k <= 5000; k++) vm_val_set_number(vm_table_set_int(L, t, k), k * 3);
  EXPECT_EQ(t->sizearray, 8192);
  for (int32_t k = 1; k <= 5000; k++) ASSERT_EQ(vm_val_number(vm_table_get_int(t, k)), k * 3) << k;
  expect_exact_accounting(L);
}

// A resize that needs a new node part and a larger array: the nodes come
// first, and when the array's reallocation then fails they are given back
// and the table keeps its old parts and entries.
TEST_F(VmTableGrowth, FailedArrayGrowthAfterNewNodesKeepsTheTable) {
  qvVmTable* t = vm_table_new(L, 0, 0);
  for (int32_t k = 1; k <= 4; k++) vm_val_set_number(vm_table_set_int(L, t, k), k);
  qvValue a;
  vm_val_set_object(&a, vm_new_cstring(L, "a"));
  vm_val_set_number(vm_table_set(L, t, &a), 10);
  ASSERT_EQ(t->sizearray, 4);
  ASSERT_EQ(t->lsizenode, 1);  // one node left: the next key takes it and rehashes
  const qvValue* const old_array = t->array;
  const qvVmNode* const old_node = t->node;
  const size_t before = L->g->nblocks;

  tracked.fail_countdown = 1;  // the node part succeeds, the array fails
  EXPECT_EQ(vm_run_protected_fn(L, [&](qvVmState* s) { vm_table_set_int(s, t, 5); }), ERR_MEM);
  tracked.fail_countdown = -1;
  EXPECT_EQ(L->g->nblocks, before);
  EXPECT_EQ(t->array, old_array);
  EXPECT_EQ(t->node, old_node);
  EXPECT_EQ(t->sizearray, 4);
  for (int32_t k = 1; k <= 4; k++) EXPECT_EQ(vm_val_number(vm_table_get_int(t, k)), k);
  EXPECT_EQ(vm_val_number(vm_table_get(t, &a)), 10);
  EXPECT_TRUE(vm_val_is_nil(vm_table_get_int(t, 5)));
  expect_exact_accounting(L);

  vm_val_set_number(vm_table_set_int(L, t, 5), 5);  // and it works again
  EXPECT_EQ(vm_val_number(vm_table_get_int(t, 5)), 5);
  EXPECT_EQ(vm_val_number(vm_table_get(t, &a)), 10);
}

// A field name's remembered node is a guess: whatever the hint holds (the
// same table's node, another table's, an index past a table that shrank,
// a node whose key moved when the table grew), the lookup finds exactly
// the slot the chain walk finds.
TEST_F(VmTableGrowth, ConstantSlotFindsWhatTheChainWalkFinds) {
  qvValue name;
  vm_val_set_object(&name, vm_new_cstring(L, "x"));
  name.link.w = 0;
  auto string_key = [&](const std::string& text) {
    qvValue key;
    vm_val_set_object(&key, vm_new_cstring(L, text.c_str()));
    return key;
  };
  auto add_keys = [&](qvVmTable* t, const char* prefix, int count) {
    for (int n = 0; n < count; n++) {
      const qvValue key = string_key(prefix + std::to_string(n));
      vm_val_set_number(vm_table_set(L, t, &key), n);
    }
  };
  qvVmTable* small = vm_table_new(L, 0, 0);
  qvVmTable* crowded = vm_table_new(L, 0, 0);
  qvVmTable* without = vm_table_new(L, 0, 0);
  vm_val_set_number(vm_table_set(L, small, &name), 1);
  add_keys(crowded, "c", 300);
  vm_val_set_number(vm_table_set(L, crowded, &name), 2);
  add_keys(without, "w", 40);
  auto expect_walk = [&](qvVmTable* t, const char* step) {
    SCOPED_TRACE(step);
    EXPECT_EQ(vm_constant_string_slot(t, &name), vm_string_slot(t, vm_val_string(&name)));
    EXPECT_EQ(vm_constant_string_slot(t, &name), vm_string_slot(t, vm_val_string(&name)));  // through the hint
  };
  for (int turn = 0; turn < 3; turn++) {
    expect_walk(crowded, "crowded");  // a hint deep into a large node part
    expect_walk(small, "small");      // ... past the small table's nodes
    expect_walk(without, "without");  // a node holding another key
  }
  expect_walk(small, "small, hinted");
  add_keys(small, "s", 100);  // the nodes move under the hint
  expect_walk(small, "small, grown");
  vm_val_set_nil(vm_table_set(L, small, &name));
  expect_walk(small, "small, x nil");
  EXPECT_TRUE(vm_val_is_nil(vm_constant_string_slot(small, &name)));
  EXPECT_EQ(vm_val_number(vm_constant_string_slot(crowded, &name)), 2);
  EXPECT_EQ(vm_constant_string_slot(without, &name), nullptr);
  name.link.w = -1;  // any word at all
  expect_walk(crowded, "crowded, hint -1");
  EXPECT_EQ(vm_val_number(vm_constant_string_slot(crowded, &name)), 2);
}

}  // namespace
