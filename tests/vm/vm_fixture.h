// Test fixture for the VM core: every VM allocation goes through a tracking
// allocator, so a test can compare the VM's bytes-in-use count with the sum
// of the blocks that are really live, and make a chosen allocation fail.
// Behind it sits the default allocator's block cache, so that every VM
// test runs on it too.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <unordered_map>

#include "vm/vm.h"
#include "vm/vm_block_cache.h"
#include "vm/vm_state.h"

struct qvTrackedBlocks {
  std::unordered_map<void*, size_t> live;
  size_t live_bytes = 0;
  long fail_countdown = -1;    // allocations left before one fails; -1: never
  size_t size_mismatches = 0;  // frees or reallocs that named a wrong old size
};

inline qvTrackedBlocks tracked;

inline void* tracking_alloc(void* block, size_t old_size, size_t new_size) {
  // The cache is handed the size the block really has: a wrong old size is
  // counted, not allowed to corrupt the cache.
  size_t real_size = 0;
  if (block != nullptr) {
    auto it = tracked.live.find(block);
    if (it == tracked.live.end() || it->second != old_size) tracked.size_mismatches++;
    if (it != tracked.live.end()) real_size = it->second;
  }
  if (new_size == 0) {
    if (block != nullptr) {
      tracked.live.erase(block);
      tracked.live_bytes -= old_size;
      vm_block_cache_alloc(block, real_size, 0);
    }
    return nullptr;
  }
  if (tracked.fail_countdown == 0) return nullptr;
  if (tracked.fail_countdown > 0) tracked.fail_countdown--;
  void* grown = vm_block_cache_alloc(block, real_size, new_size);
  if (grown == nullptr) return nullptr;
  if (block != nullptr) {
    tracked.live.erase(block);
    tracked.live_bytes -= old_size;
  }
  tracked.live[grown] = new_size;
  tracked.live_bytes += new_size;
  return grown;
}

inline void vm_test_reset_globals() {
  vm_services_reset();
  vm_words_reset();
  tracked.live.clear();
  tracked.live_bytes = 0;
  tracked.fail_countdown = -1;
  tracked.size_mismatches = 0;
  vm_services.alloc = tracking_alloc;
}

// Bytes in use must equal the sum of live blocks, block by block.
inline void expect_exact_accounting(qvVmState* L) {
  EXPECT_EQ(L->g->nblocks, tracked.live_bytes);
  EXPECT_EQ(tracked.size_mismatches, 0u);
}

class VmTest : public ::testing::Test {
 protected:
  qvVmState* L = nullptr;

  void SetUp() override {
    vm_test_reset_globals();
    L = vm_open();
    ASSERT_NE(L, nullptr);
  }

  void TearDown() override {
    if (L != nullptr) {
      expect_exact_accounting(L);
      vm_close(L);
    }
    EXPECT_EQ(tracked.live_bytes, 0u);
    EXPECT_TRUE(tracked.live.empty());
    EXPECT_EQ(tracked.size_mismatches, 0u);
    vm_services_reset();
    vm_words_reset();
  }
};
