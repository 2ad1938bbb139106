// The default allocator's cache of small blocks: contents survive every
// kind of resize, freed blocks come back for their class, each class keeps
// a bounded number (as many as the collector's last sweep freed), and a
// waiting block is poisoned for the sanitizer. Large blocks start on a huge
// page and keep their contents through every resize.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "vm/vm_block_cache.h"
#include "vm/vm_services.h"
#include "vm_fixture.h"

#include "vm/vm_asan.h"
#ifdef QV_ASAN
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>
#endif

namespace {

void fill(void* block, size_t n, uint8_t seed) {
  for (size_t j = 0; j < n; j++) static_cast<uint8_t*>(block)[j] = static_cast<uint8_t>(seed + j);
}

bool holds(const void* block, size_t n, uint8_t seed) {
  for (size_t j = 0; j < n; j++)
    if (static_cast<const uint8_t*>(block)[j] != static_cast<uint8_t>(seed + j)) return false;
  return true;
}

class BlockCache : public ::testing::Test {
 protected:
  void SetUp() override { vm_block_cache_drain(); }
  void TearDown() override { vm_block_cache_drain(); }
};

// Every pair of sizes around the class edges and the cached range: the
// block grows or shrinks with its first bytes kept, whether it stays in
// its class, moves to another, or leaves the cached range either way. The
// whole new size is written, and then the whole class of the freed block
// through the request it serves next, so a block smaller than its class
// shows up under the sanitizer.
TEST_F(BlockCache, ResizeKeepsContents) {
  const size_t sizes[] = {1, 15, 16, 17, 32, 33, 100, 240, 255, 256, 257, 400, 5000};
  for (size_t from : sizes) {
    for (size_t to : sizes) {
      SCOPED_TRACE(std::to_string(from) + " -> " + std::to_string(to));
      void* block = vm_block_cache_alloc(nullptr, 0, from);
      ASSERT_NE(block, nullptr);
      fill(block, from, 7);
      void* moved = vm_block_cache_alloc(block, from, to);
      ASSERT_NE(moved, nullptr);
      EXPECT_TRUE(holds(moved, from < to ? from : to, 7));
      fill(moved, to, 9);
      EXPECT_EQ(vm_block_cache_alloc(moved, to, 0), nullptr);
      const size_t class_top = (to + 15) / 16 * 16;
      void* reused = vm_block_cache_alloc(nullptr, 0, class_top);
      fill(reused, class_top, 3);
      vm_block_cache_alloc(reused, class_top, 0);
    }
  }
}

// A freed block serves the next request of any size of its class, last
// freed first, and is not handed out for another class.
TEST_F(BlockCache, FreedBlocksServeTheirClass) {
  void* a = vm_block_cache_alloc(nullptr, 0, 40);
  void* b = vm_block_cache_alloc(nullptr, 0, 48);
  vm_block_cache_alloc(a, 40, 0);
  vm_block_cache_alloc(b, 48, 0);
  EXPECT_EQ(vm_block_cache_count(33), 2u);
  void* other = vm_block_cache_alloc(nullptr, 0, 49);
  EXPECT_NE(other, a);
  EXPECT_NE(other, b);
  EXPECT_EQ(vm_block_cache_alloc(nullptr, 0, 33), b);
  void* again = vm_block_cache_alloc(nullptr, 0, 48);
  EXPECT_EQ(again, a);
  fill(again, 48, 1);  // the whole class is usable
  EXPECT_EQ(vm_block_cache_count(40), 0u);
  vm_block_cache_alloc(again, 48, 0);
  vm_block_cache_alloc(b, 33, 0);
  vm_block_cache_alloc(other, 49, 0);
  EXPECT_EQ(vm_block_cache_count(0), 0u);
  EXPECT_EQ(vm_block_cache_count(VM_BLOCK_CACHE_MAX + 1), 0u);
}

// A class keeps about its share of bytes: past it by a slab's worth, the
// whole slabs that wait go back to malloc; draining empties every class.
TEST_F(BlockCache, ClassesAreBounded) {
  for (size_t size : {size_t{16}, size_t{100}, VM_BLOCK_CACHE_MAX}) {
    SCOPED_TRACE(size);
    const size_t limit = VM_BLOCK_CACHE_CLASS_BYTES / ((size + 15) / 16 * 16);
    const size_t slab = vm_block_cache_slab_blocks(size);
    std::vector<void*> blocks(3 * limit + 10);
    for (void*& p : blocks) p = vm_block_cache_alloc(nullptr, 0, size);
    for (void* p : blocks) vm_block_cache_alloc(p, size, 0);
    EXPECT_GE(vm_block_cache_count(size) + slab, limit);
    EXPECT_LE(vm_block_cache_count(size), limit + slab);
  }
  vm_block_cache_drain();
  EXPECT_EQ(vm_block_cache_count(16), 0u);
  EXPECT_EQ(vm_block_cache_count(100), 0u);
}

// Blocks are cut from slabs one after the other; a slab goes back to
// malloc only when every block of it waits, so one block still in use
// keeps its slab's other blocks waiting through a drain.
TEST_F(BlockCache, ASlabGoesBackWhole) {
  const size_t size = 48;
  const size_t slab = vm_block_cache_slab_blocks(size);
  ASSERT_GT(slab, 2u);
  std::vector<char*> blocks(slab);
  for (char*& p : blocks) p = static_cast<char*>(vm_block_cache_alloc(nullptr, 0, size));
  for (size_t j = 0; j < slab; j++) fill(blocks[j], size, static_cast<uint8_t>(j));
  // Apart from a new slab, each block follows the one before.
  size_t adjacent = 0;
  for (size_t j = 1; j < slab; j++) adjacent += blocks[j] > blocks[j - 1] && blocks[j] - blocks[j - 1] < 2 * 48;
  EXPECT_GE(adjacent, slab - 2);
  for (size_t j = 0; j < slab; j++) EXPECT_TRUE(holds(blocks[j], size, static_cast<uint8_t>(j)));
  for (size_t j = 1; j < slab; j++) vm_block_cache_alloc(blocks[j], size, 0);
  vm_block_cache_drain();
  const size_t held = vm_block_cache_count(size);
  EXPECT_GT(held, 0u);
  EXPECT_LT(held, slab);
  EXPECT_TRUE(holds(blocks[0], size, 0));
  vm_block_cache_alloc(blocks[0], size, 0);
  vm_block_cache_drain();
  EXPECT_EQ(vm_block_cache_count(size), 0u);
}

// A sweep's frees are kept for the next cycle: past a class's share while
// they fit the sweep's budget, and until the next sweep that many blocks
// of the class keep waiting; a sweep that frees fewer hands the excess
// back, down to the class's share (whole slabs at a time).
TEST_F(BlockCache, ASweepKeepsWhatItFreesForTheNextCycle) {
  const size_t size = 100;
  const size_t share = VM_BLOCK_CACHE_CLASS_BYTES / 112;
  const double slab = static_cast<double>(vm_block_cache_slab_blocks(size));
  auto make = [&](size_t n) {
    std::vector<void*> blocks(n);
    for (void*& p : blocks) p = vm_block_cache_alloc(nullptr, 0, size);
    return blocks;
  };
  auto release = [&](const std::vector<void*>& blocks) {
    for (void* p : blocks) vm_block_cache_alloc(p, size, 0);
  };
  auto waiting = [&] { return static_cast<double>(vm_block_cache_count(size)); };

  std::vector<void*> blocks = make(3 * share);
  vm_block_cache_sweep_begin(SIZE_MAX);
  release(blocks);
  vm_block_cache_sweep_end();
  EXPECT_EQ(vm_block_cache_count(size), 3 * share);
  // The next cycle makes as many and frees them outside a sweep: all wait.
  blocks = make(3 * share);
  EXPECT_EQ(vm_block_cache_count(size), 0u);
  release(blocks);
  EXPECT_EQ(vm_block_cache_count(size), 3 * share);

  // A quiet cycle: its sweep frees ten blocks, the class keeps its share.
  blocks = make(10);
  vm_block_cache_sweep_begin(SIZE_MAX);
  release(blocks);
  vm_block_cache_sweep_end();
  EXPECT_NEAR(waiting(), share, slab);
  blocks = make(3 * share);
  release(blocks);
  EXPECT_NEAR(waiting(), share, slab);

  // The budget bounds what a sweep keeps past the share.
  vm_block_cache_drain();
  blocks = make(3 * share);
  vm_block_cache_sweep_begin(5 * 112 + 50);
  release(blocks);
  vm_block_cache_sweep_end();
  EXPECT_NEAR(waiting(), share + 5, slab);
}

// Large blocks: each starts on a huge page, and every resize keeps the
// bytes both sizes share, whether it stays within the huge pages the block
// spans (the same block), grows past them, or moves between a large block
// and a malloc'd or cached one. The first and last pages of the shared
// bytes are checked (a byte-by-byte check of megabytes would only be slow).
TEST_F(BlockCache, LargeBlocksKeepTheirContents) {
  constexpr size_t HUGE = VM_BLOCK_CACHE_HUGE_PAGE;
  constexpr size_t PAGE = 4096;
  // Whether the block stays where it is: within its huge pages it must;
  // growing or shrinking them it may (the mapping resized in place); moving
  // to another kind of block it cannot.
  enum class qvStays { must, may, cannot };
  struct qvCase {
    size_t from, to;
    qvStays stays;
  };
  const qvCase cases[] = {
      {HUGE + 1, 2 * HUGE, qvStays::must},     // within its two huge pages
      {HUGE, HUGE + 1, qvStays::may},          // one huge page to two
      {3 * HUGE, HUGE + 5, qvStays::may},      // three to two
      {HUGE + 5, 5 * HUGE + 3, qvStays::may},  // two to six
      {HUGE, 5000, qvStays::cannot},           // to malloc
      {5000, 3 * HUGE, qvStays::cannot},       // from malloc
      {HUGE + 7, 100, qvStays::cannot},        // to a cached class
      {48, HUGE, qvStays::cannot},             // from a cached class
  };
  for (const qvCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
    char* block = static_cast<char*>(vm_block_cache_alloc(nullptr, 0, c.from));
    ASSERT_NE(block, nullptr);
    if (c.from >= VM_BLOCK_CACHE_LARGE) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % HUGE, 0u);
    }
    const size_t kept = std::min(c.from, c.to);
    const size_t span = std::min(kept, PAGE);
    fill(block, span, 5);
    fill(block + kept - span, span, 11);
    char* moved = static_cast<char*>(vm_block_cache_alloc(block, c.from, c.to));
    ASSERT_NE(moved, nullptr);
    if (c.stays != qvStays::may) {
      EXPECT_EQ(moved == block, c.stays == qvStays::must);
    }
    if (c.to >= VM_BLOCK_CACHE_LARGE) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(moved) % HUGE, 0u);
    }
    EXPECT_TRUE(holds(moved + kept - span, span, 11));
    if (kept >= 2 * span) {
      EXPECT_TRUE(holds(moved, span, 5));
    }
    // The whole new size is there to write.
    moved[c.to - 1] = 1;
    moved[c.to / 2] = 2;
    EXPECT_EQ(vm_block_cache_alloc(moved, c.to, 0), nullptr);
  }
}

#ifdef QV_ASAN
// A large block is taken to be as large as its huge pages from the size it
// is given, so a wrong old size would unmap what it should not: under the
// sanitizer it stops the run.
TEST_F(BlockCache, ALargeBlockGivenTheWrongSizeStops) {
  void* block = vm_block_cache_alloc(nullptr, 0, 3 * VM_BLOCK_CACHE_HUGE_PAGE);
  EXPECT_DEATH(vm_block_cache_alloc(block, VM_BLOCK_CACHE_HUGE_PAGE, 0), "");
  vm_block_cache_alloc(block, 3 * VM_BLOCK_CACHE_HUGE_PAGE, 0);
}

TEST_F(BlockCache, WaitingBlocksArePoisoned) {
  uint8_t* block = static_cast<uint8_t*>(vm_block_cache_alloc(nullptr, 0, 24));
  EXPECT_EQ(__asan_address_is_poisoned(block + 31), 0);
  vm_block_cache_alloc(block, 24, 0);
  EXPECT_NE(__asan_address_is_poisoned(block + sizeof(void*)), 0);
  EXPECT_NE(__asan_address_is_poisoned(block + 31), 0);
  EXPECT_EQ(vm_block_cache_alloc(nullptr, 0, 20), block);
  EXPECT_EQ(__asan_address_is_poisoned(block + 31), 0);
  // A write past the class lands in the gap that follows each block of a
  // slab, as it would past a malloc block.
  EXPECT_NE(__asan_address_is_poisoned(block + 32), 0);
  vm_block_cache_alloc(block, 20, 0);
}

// A leak check while blocks wait (as a fuzzer makes after every input)
// finds them held by the cache.
TEST_F(BlockCache, WaitingBlocksAreNoLeak) {
  std::vector<void*> blocks;
  for (size_t size = 8; size <= VM_BLOCK_CACHE_MAX; size += 8) blocks.push_back(vm_block_cache_alloc(nullptr, 0, size));
  for (size_t j = 0; j < blocks.size(); j++) vm_block_cache_alloc(blocks[j], 8 * (j + 1), 0);
  blocks.clear();
  blocks.shrink_to_fit();
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
}
#endif

TEST(BlockCacheSlot, IsTheDefaultAllocator) {
  vm_services_reset();
  EXPECT_EQ(vm_services.alloc, &vm_block_cache_alloc);
}

}  // namespace
