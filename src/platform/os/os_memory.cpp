// The one allocator of the system.
#include "platform/os/os_thread.h"

#include <cstdlib>

void *os_alloc(size_t size, int zero) {
  if (size == 0) return nullptr;
  return zero ? std::calloc(1, size) : std::malloc(size);
}

void os_free(void *block) { std::free(block); }
