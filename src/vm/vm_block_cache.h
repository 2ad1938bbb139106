// The default allocator: a cache of small blocks, and mappings of their
// own for large ones. Scripts make and drop strings, closures and upvalues
// at a high rate, and a free list per size class hands them out again in a
// few instructions where malloc and free take many. The blocks are cut
// from slabs of one class each, not malloc'd one by one: a string of 20
// bytes then costs its class and no malloc header, and a run of new strings
// costs a pointer bump each. It sits behind the allocator slot, below the
// VM's byte accounting, so states count their bytes exactly as before and
// an allocator a test installs in the slot sees every request.
#pragma once

#include <cstddef>

// Blocks of up to this many bytes are cached, in classes 16 bytes apart.
inline constexpr size_t VM_BLOCK_CACHE_MAX = 256;

// Bytes of free blocks each class keeps at least (per thread); the rest go
// back to malloc, a whole slab at a time.
inline constexpr size_t VM_BLOCK_CACHE_CLASS_BYTES = 64 * 1024;

// Bytes of one slab (a power of two: a slab is aligned to its size, so a
// block finds its slab by masking its address).
inline constexpr size_t VM_BLOCK_CACHE_SLAB = 64 * 1024;

// Blocks of this many bytes or more (a large table's nodes or array, the
// string table of many strings) get a mapping of their own in whole huge
// pages, starting on a huge-page boundary, and the kernel is asked to back
// it with huge pages: such blocks are read at random, one slot per lookup,
// and with small pages nearly every lookup would also miss the address
// cache (and every first touch of a page would fault). A block between
// the cached range and this size comes from malloc.
inline constexpr size_t VM_BLOCK_CACHE_HUGE_PAGE = size_t{2} << 20;
inline constexpr size_t VM_BLOCK_CACHE_LARGE = VM_BLOCK_CACHE_HUGE_PAGE;

// The allocator slot's contract (vm_services.alloc): realloc's, with the
// old size given. A block it frees or resizes must be one it gave out:
// a small block is taken to be as large as its whole class, a large one as
// its whole mapping (its size rounded up to huge pages), so the old size
// given must be the one the block was last asked for with.
void* vm_block_cache_alloc(void* block, size_t old_size, size_t new_size);

// The small-block path of vm_block_cache_alloc without its dispatch on
// sizes: a block of `size` bytes (1 to VM_BLOCK_CACHE_MAX) and its return.
// The VM's objects of a fixed small size (closures, upvalues) are made and
// freed at the rate a script makes closures, and the layers above the
// cache's own lists (the allocator slot, the size kinds) were most of
// their cost. A block from one path may go back through the other.
void* vm_block_cache_take(size_t size);
void vm_block_cache_give(void* block, size_t size);

// The collector's pace. A steady program makes in each cycle about as many
// blocks of a size as the sweep before freed: between these two calls every
// small block freed is kept (those past a class's limit while they come to
// less than `budget` bytes), and until the next sweep each class keeps up
// to as many blocks as the sweep freed of it, or VM_BLOCK_CACHE_CLASS_BYTES
// when that is more; the sweep's end hands the excess back to malloc. A
// slab goes back only when all its blocks wait, so a class may keep more
// than its limit; outside a sweep it hands back what it can once it holds
// a slab's worth of blocks more than its limit.
void vm_block_cache_sweep_begin(size_t budget);
void vm_block_cache_sweep_end();

// A batch of frees (a closing VM's, which frees everything in an order
// that leaves few slabs whole until the end): no class is trimmed during
// the batch; the first free after it trims a class past its limit.
void vm_block_cache_batch_begin();
void vm_block_cache_batch_end();

// Hands the calling thread's cached blocks back to malloc (the slabs whose
// blocks all wait in its lists). Threads other than the main one do this
// when they end.
void vm_block_cache_drain();

// The number of free blocks the calling thread keeps for requests of size
// bytes (0 above VM_BLOCK_CACHE_MAX).
size_t vm_block_cache_count(size_t size);

// The number of blocks one slab holds for requests of size bytes (1 to
// VM_BLOCK_CACHE_MAX).
size_t vm_block_cache_slab_blocks(size_t size);
