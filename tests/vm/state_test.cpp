// The layout of a freshly opened VM and of coroutine states.
#include <gtest/gtest.h>

#include "vm/vm_state.h"
#include "vm/vm_table.h"
#include "vm_fixture.h"

namespace {

using VmState = VmTest;

TEST_F(VmState, OpenedLayout) {
  // 40 usable slots (the last is slot 39) and 5 spare ones.
  EXPECT_EQ(L->stack_size, 45);
  EXPECT_EQ(L->stack_last, L->stack + 39);
  EXPECT_EQ(L->kind, VM_TTHREAD);
  // Base level: slot 0 holds nil as its function.
  EXPECT_EQ(L->size_ci, 8);
  EXPECT_EQ(L->ci, L->base_ci);
  EXPECT_EQ(L->end_ci, L->base_ci + 8);
  EXPECT_EQ(L->ci->state, VM_CI_C);
  EXPECT_EQ(L->base, L->stack + 1);
  EXPECT_EQ(L->ci->base, L->base);
  EXPECT_EQ(L->ci->top, L->base + 20);
  EXPECT_EQ(L->top, L->base);
  EXPECT_TRUE(vm_val_is_nil(&L->stack[0]));
  EXPECT_EQ(L->allow_hook, 1);
  EXPECT_EQ(L->hook, nullptr);
  EXPECT_EQ(L->hook_mask, 0);
  EXPECT_EQ(L->error_jump, nullptr);
  EXPECT_EQ(L->n_ccalls, 0);

  qvVmGlobal* g = L->g;
  EXPECT_EQ(g->main_thread, L);
  EXPECT_NE(g->panic, nullptr);
  ASSERT_TRUE(vm_val_is_table(&L->globals));
  EXPECT_EQ(vm_val_table(&L->globals)->sizearray, 0);
  EXPECT_EQ(vm_val_table(&L->globals)->lsizenode, 4);
  ASSERT_TRUE(vm_val_is_table(&g->registry));
  EXPECT_EQ(vm_val_table(&g->registry)->sizearray, 4);
  EXPECT_EQ(vm_val_table(&g->registry)->lsizenode, 4);
  ASSERT_TRUE(vm_val_is_table(&g->default_meta));
  qvVmTable* meta = vm_val_table(&g->default_meta);
  EXPECT_EQ(meta->metatable, meta);
  EXPECT_EQ(vm_val_table(&L->globals)->metatable, meta);
  EXPECT_EQ(meta->node, g->dummy_node);
  EXPECT_EQ(g->gc_threshold, 4 * g->nblocks);
  EXPECT_EQ(g->buff, nullptr);
}

TEST_F(VmState, CoroutineStates) {
  const size_t before = L->g->nblocks;
  qvVmState* co = vm_new_thread_state(L);
  ASSERT_NE(co, nullptr);
  EXPECT_EQ(co->kind, VM_TTHREAD);
  EXPECT_EQ(co->g, L->g);
  EXPECT_TRUE(vm_values_raw_equal(&co->globals, &L->globals));
  EXPECT_NE(co->stack, L->stack);
  EXPECT_EQ(co->stack_size, 45);
  EXPECT_EQ(co->size_ci, 8);
  EXPECT_EQ(co->ci->top, co->base + 20);
  EXPECT_EQ(L->g->rootgc, co);  // linked at the head of the object list
  EXPECT_EQ(L->g->nblocks, before + sizeof(qvVmState) + 45 * sizeof(qvValue) + 8 * sizeof(qvVmCallInfo));
  expect_exact_accounting(L);

  // Closing through a coroutine closes the whole VM (the fixture checks
  // that nothing is left).
  qvVmState* co2 = vm_new_thread_state(co);
  ASSERT_NE(co2, nullptr);
  vm_close(co2);
  L = nullptr;
}

TEST_F(VmState, FreeingACoroutine) {
  const size_t before = L->g->nblocks;
  qvVmState* co = vm_new_thread_state(L);
  ASSERT_NE(co, nullptr);
  L->g->rootgc = co->next;  // unlink, as the collector's sweep does
  vm_free_thread_state(L, co);
  EXPECT_EQ(L->g->nblocks, before);
}

}  // namespace
