// The allocator: exact byte accounting, out-of-memory paths and the growth
// rules built on it.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "vm/vm_memory.h"
#include "vm/vm_string.h"
#include "vm/vm_table.h"
#include "vm/vm_throw.h"
#include "vm_fixture.h"

namespace {

using VmMemory = VmTest;

TEST(VmOpenClose, LeavesNothingBehind) {
  vm_test_reset_globals();
  for (int i = 0; i < 3; i++) {
    qvVmState* L = vm_open();
    ASSERT_NE(L, nullptr);
    expect_exact_accounting(L);
    EXPECT_EQ(L->g->gc_threshold, 4 * L->g->nblocks);
    vm_close(L);
    EXPECT_EQ(tracked.live_bytes, 0u);
  }
  vm_services_reset();
}

// Failing each allocation of vm_open in turn: it returns NULL and frees
// whatever it had made, until the first run in which nothing fails.
TEST(VmOpenClose, OutOfMemoryAtEveryStep) {
  vm_test_reset_globals();
  int failures = 0;
  for (long k = 0;; k++) {
    tracked.fail_countdown = k;
    qvVmState* L = vm_open();
    tracked.fail_countdown = -1;
    if (L != nullptr) {
      vm_close(L);
      EXPECT_EQ(tracked.live_bytes, 0u);
      break;
    }
    failures++;
    EXPECT_EQ(tracked.live_bytes, 0u) << "failing allocation " << k;
    EXPECT_TRUE(tracked.live.empty());
    ASSERT_LT(k, 1000);
  }
  EXPECT_GE(failures, 8);  // state, global, stack, call records, tables, strings...
  EXPECT_EQ(tracked.size_mismatches, 0u);
  vm_services_reset();
}

// Any mix of strings, tables, userdata and threads keeps bytes in use equal
// to the live blocks.
TEST_F(VmMemory, AccountingAfterMixedOperations) {
  std::mt19937 rng(7);
  std::vector<qvVmTable*> tables;
  for (int round = 0; round < 3000; round++) {
    switch (rng() % 6) {
      case 0: {
        std::string s(rng() % 300, static_cast<char>('a' + rng() % 26));
        s += std::to_string(round);
        vm_new_string(L, s.data(), s.size());
        break;
      }
      case 1:
        tables.push_back(vm_table_new(L, static_cast<int32_t>(rng() % 9), static_cast<int32_t>(rng() % 4)));
        break;
      case 2:
      case 3:
        if (!tables.empty()) {
          qvVmTable* t = tables[rng() % tables.size()];
          qvValue key;
          if (rng() % 2)
            vm_val_set_number(&key, static_cast<double>(rng() % 200));
          else
            vm_val_set_object(&key, vm_new_cstring(L, std::to_string(rng() % 200).c_str()));
          qvValue* slot = vm_table_set(L, t, &key);
          if (rng() % 5 == 0)
            vm_val_set_nil(slot);
          else
            vm_val_set_number(slot, round);
        }
        break;
      case 4:
        vm_userdata_new(L, rng() % 100);
        break;
      case 5:
        if (rng() % 20 == 0)
          vm_new_thread_state(L);
        else
          vm_work_buffer(L, rng() % 5000);
        break;
    }
    if (round % 250 == 0) expect_exact_accounting(L);
  }
  expect_exact_accounting(L);
}

// An allocation failure during a rehash leaves the table with its old
// parts and every entry.
TEST_F(VmMemory, RehashOutOfMemoryKeepsTheTable) {
  qvVmTable* t = vm_table_new(L, 0, 0);
  for (int32_t k = 1; k <= 4; k++) vm_val_set_number(vm_table_set_int(L, t, k), k * 10);
  ASSERT_EQ(t->sizearray, 4);
  const size_t before = L->g->nblocks;

  qvValue key;
  vm_val_set_object(&key, vm_new_cstring(L, "name"));
  const size_t with_key = L->g->nblocks;
  tracked.fail_countdown = 0;
  EXPECT_EQ(vm_run_protected_fn(L, [&](qvVmState* s) { vm_table_set(s, t, &key); }), ERR_MEM);
  EXPECT_EQ(vm_run_protected_fn(L, [&](qvVmState* s) { vm_table_set_int(s, t, 5); }), ERR_MEM);
  tracked.fail_countdown = -1;

  EXPECT_EQ(L->g->nblocks, with_key);
  EXPECT_GT(with_key, before);
  EXPECT_EQ(t->sizearray, 4);
  EXPECT_EQ(t->node, L->g->dummy_node);
  for (int32_t k = 1; k <= 4; k++) EXPECT_EQ(vm_val_number(vm_table_get_int(t, k)), k * 10);
  EXPECT_TRUE(vm_val_is_nil(vm_table_get(t, &key)));
  expect_exact_accounting(L);

  vm_val_set_number(vm_table_set(L, t, &key), 1);  // works again afterwards
  EXPECT_EQ(vm_val_number(vm_table_get(t, &key)), 1);
}

// The insert that fills the last free node grows the table at once; when
// that fails, the new key must not be left behind holding a value.
TEST_F(VmMemory, FailedGrowthLeavesNoEntry) {
  qvVmTable* t = vm_table_new(L, 0, 1);  // two nodes
  qvValue a, b;
  vm_val_set_object(&a, vm_new_cstring(L, "a"));
  vm_val_set_object(&b, vm_new_cstring(L, "b"));
  vm_val_set_number(vm_table_set(L, t, &a), 1);
  tracked.fail_countdown = 0;
  EXPECT_EQ(vm_run_protected_fn(L, [&](qvVmState* s) { vm_table_set(s, t, &b); }), ERR_MEM);
  tracked.fail_countdown = -1;
  EXPECT_TRUE(vm_val_is_nil(vm_table_get(t, &b)));
  qvValue it[2];
  vm_val_set_nil(&it[0]);
  int entries = 0;
  while (vm_table_next(L, t, it)) entries++;
  EXPECT_EQ(entries, 1);
  vm_val_set_number(vm_table_set(L, t, &b), 2);
  EXPECT_EQ(vm_val_number(vm_table_get(t, &b)), 2);
  EXPECT_EQ(vm_val_number(vm_table_get(t, &a)), 1);
}

TEST_F(VmMemory, StringOutOfMemory) {
  const uint32_t count = L->g->strt.nuse;
  tracked.fail_countdown = 0;
  EXPECT_EQ(vm_run_protected_fn(L, [](qvVmState* s) { vm_new_cstring(s, "fresh"); }), ERR_MEM);
  tracked.fail_countdown = -1;
  EXPECT_EQ(L->g->strt.nuse, count);
  // Finding an existing string allocates nothing.
  tracked.fail_countdown = 0;
  EXPECT_EQ(vm_run_protected_fn(L, [](qvVmState* s) { vm_new_cstring(s, "__index"); }), 0);
  tracked.fail_countdown = -1;
}

TEST_F(VmMemory, OversizedRequests) {
  const size_t before = L->g->nblocks;
  EXPECT_EQ(vm_run_protected_fn(L, [](qvVmState* s) { vm_realloc(s, nullptr, 0, VM_MAX_ALLOC); }), ERR_MEM);
  EXPECT_EQ(vm_run_protected_fn(L, [](qvVmState* s) { vm_userdata_new(s, SIZE_MAX); }), ERR_MEM);
  EXPECT_EQ(vm_run_protected_fn(L, [](qvVmState* s) { vm_userdata_new(s, VM_MAX_ALLOC - 8); }), ERR_MEM);
  EXPECT_EQ(vm_realloc(nullptr, nullptr, 0, VM_MAX_ALLOC), nullptr);  // no state: NULL
  EXPECT_EQ(L->g->nblocks, before);
}

TEST_F(VmMemory, GrowVector) {
  struct Case {
    int32_t size;
    int32_t limit;
    int32_t grown;  // 0: raises
  };
  const Case cases[] = {
      {0, 100, 4},   {1, 100, 4},    {2, 100, 4},    {3, 100, 6},  {10, 100, 20},
      {49, 100, 98}, {50, 100, 100}, {95, 100, 100}, {96, 100, 0}, {99, 100, 0},
  };
  for (const Case& c : cases) {
    int32_t size = c.size;
    void* block = c.size > 0 ? vm_realloc(L, nullptr, 0, 8 * static_cast<size_t>(c.size)) : nullptr;
    int32_t code =
        vm_run_protected_fn(L, [&](qvVmState* s) { block = vm_grow_vector(s, block, &size, 8, c.limit, ERR_STACK); });
    if (c.grown == 0) {
      EXPECT_EQ(code, ERR_STACK) << c.size;
      EXPECT_EQ(size, c.size);
    } else {
      EXPECT_EQ(code, 0) << c.size;
      EXPECT_EQ(size, c.grown) << c.size;
    }
    vm_free(L, block, 8 * static_cast<size_t>(size));
  }
  expect_exact_accounting(L);
}

TEST_F(VmMemory, WorkBuffer) {
  char* a = vm_work_buffer(L, 5);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(L->g->buffsize, 32u);  // at least 32 bytes
  a[0] = 'q';
  char* b = vm_work_buffer(L, 1000);
  EXPECT_EQ(b[0], 'q');  // growing keeps the contents
  EXPECT_EQ(L->g->buffsize, 1000u);
  EXPECT_EQ(vm_work_buffer(L, 10), b);
  expect_exact_accounting(L);
}

}  // namespace
