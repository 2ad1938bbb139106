// The chunk reader: hands out the bytes of blocks that a reader callback
// delivers, without copying them into a buffer of its own, and the load
// buffer through which strings pass on their way to the string table.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vm/vm.h"

struct qvVmReader {
  size_t n;       // bytes left in the current block
  const char* p;  // cursor in the current block
  qvVmReaderFn reader;
  void* data;         // the callback's user data
  const char* name;   // chunk name
  const char* block;  // the current block
};

void vm_reader_init(qvVmReader* z, qvVmReaderFn reader, void* data, const char* name);

// Fetches the next block and consumes its first byte, which it returns; -1
// when the data has ended.
int vm_reader_fill(qvVmReader* z);

// The next byte without consuming it; -1 at the end of the data.
int vm_reader_peek(qvVmReader* z);

// Bytes that can be consumed without another call of the callback, fetching
// a block first when the current one is used up; 0 at the end of the data.
size_t vm_reader_available(qvVmReader* z);

// Copies n bytes to b; returns the count still missing (0 = complete).
size_t vm_reader_read(qvVmReader* z, void* b, size_t n);

// A work buffer for one load, freed when the load ends.
struct qvVmLoadBuffer {
  char* buffer;
  size_t size;
};

// Grows the buffer to at least n bytes (at least 32). It grows at least
// twofold, so a string arriving in many small pieces costs linear time.
// NULL only after a raise that returned (the buffer is then unchanged).
char* vm_buffer_reserve(qvVmState* L, qvVmLoadBuffer* buff, size_t n);

void vm_buffer_free(qvVmState* L, qvVmLoadBuffer* buff);
