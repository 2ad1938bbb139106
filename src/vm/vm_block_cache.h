// The default allocator's cache of small blocks. Scripts make and drop
// strings, closures and upvalues at a high rate, and a free list per size
// class hands them out again in a few instructions where malloc and free
// take many. It sits behind the allocator slot, below the VM's byte
// accounting, so states count their bytes exactly as before and an
// allocator a test installs in the slot sees every request.
#pragma once

#include <cstddef>

// Blocks of up to this many bytes are cached, in classes 16 bytes apart.
inline constexpr size_t VM_BLOCK_CACHE_MAX = 256;

// Bytes of free blocks each class keeps at least (per thread); the rest go
// back to malloc.
inline constexpr size_t VM_BLOCK_CACHE_CLASS_BYTES = 64 * 1024;

// The allocator slot's contract (vm_services.alloc): realloc's, with the
// old size given. A block it frees or resizes must be one it gave out:
// a small block is taken to be as large as its whole class.
void* vm_block_cache_alloc(void* block, size_t old_size, size_t new_size);

// The collector's pace. A steady program makes in each cycle about as many
// blocks of a size as the sweep before freed: between these two calls every
// small block freed is kept (those past a class's limit while they come to
// less than `budget` bytes), and until the next sweep each class keeps up
// to as many blocks as the sweep freed of it, or VM_BLOCK_CACHE_CLASS_BYTES
// when that is more; the sweep's end hands the excess back to malloc.
void vm_block_cache_sweep_begin(size_t budget);
void vm_block_cache_sweep_end();

// Hands the calling thread's cached blocks back to malloc. Threads do this
// when they end.
void vm_block_cache_drain();

// The number of free blocks the calling thread keeps for requests of size
// bytes (0 above VM_BLOCK_CACHE_MAX).
size_t vm_block_cache_count(size_t size);
