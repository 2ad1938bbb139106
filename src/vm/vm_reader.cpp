#include "vm/vm_reader.h"

#include <cstring>

#include "vm/vm_memory.h"

void vm_reader_init(qvVmReader* z, qvVmReaderFn reader, void* data, const char* name) {
  z->n = 0;
  z->p = nullptr;
  z->reader = reader;
  z->data = data;
  z->name = name;
  z->block = nullptr;
}

int vm_reader_fill(qvVmReader* z) {
  size_t size = 0;
  // The callback gets no state: it must not touch the VM while a load runs.
  const char* block = z->reader(nullptr, z->data, &size);
  if (block == nullptr || size == 0) return -1;
  z->block = block;
  z->n = size - 1;
  z->p = block + 1;
  return static_cast<unsigned char>(block[0]);
}

int vm_reader_peek(qvVmReader* z) {
  if (z->n == 0) {
    if (vm_reader_fill(z) == -1) return -1;
    // Put the byte that the fill consumed back.
    z->n++;
    z->p--;
  }
  return static_cast<unsigned char>(*z->p);
}

size_t vm_reader_available(qvVmReader* z) { return vm_reader_peek(z) == -1 ? 0 : z->n; }

size_t vm_reader_read(qvVmReader* z, void* b, size_t n) {
  char* out = static_cast<char*>(b);
  while (n > 0) {
    size_t m = vm_reader_available(z);
    if (m == 0) return n;
    if (m > n) m = n;
    std::memcpy(out, z->p, m);
    z->n -= m;
    z->p += m;
    out += m;
    n -= m;
  }
  return 0;
}

char* vm_buffer_reserve(qvVmState* L, qvVmLoadBuffer* buff, size_t n) {
  if (n > buff->size) {
    size_t grown_size = buff->size * 2;
    if (n > grown_size) grown_size = n;
    if (grown_size < 32) grown_size = 32;
    // Doubling must not push a size the allocator accepts past its limit.
    if (grown_size >= VM_MAX_ALLOC && n < VM_MAX_ALLOC) grown_size = VM_MAX_ALLOC - 1;
    char* grown = static_cast<char*>(vm_realloc(L, buff->buffer, buff->size, grown_size));
    if (grown == nullptr) return nullptr;
    buff->buffer = grown;
    buff->size = grown_size;
  }
  return buff->buffer;
}

void vm_buffer_free(qvVmState* L, qvVmLoadBuffer* buff) {
  vm_free(L, buff->buffer, buff->size);
  buff->buffer = nullptr;
  buff->size = 0;
}
