// Environment variables.
#include "platform/os/os_errors.h"
#include "platform/os/os_system.h"
#include "platform/os/os_thread.h"

#include <cstdlib>
#include <cstring>

// Wraps the C library's environment calls; os_getenv returns an os_alloc copy that the caller owns
// and later environment changes leave alone, or null when the variable is unset or memory runs
// out.
char *os_getenv(const char *name) {
  const char *value = std::getenv(name);
  if (value == nullptr) return nullptr;
  size_t size = std::strlen(value) + 1;
  auto *copy = static_cast<char *>(os_alloc(size, 0));
  if (copy != nullptr) std::memcpy(copy, value, size);
  return copy;
}

int os_setenv(const char *name, const char *value) { return setenv(name, value, 1) == 0 ? 0 : ERR_SETENV; }

int os_unsetenv(const char *name) { return unsetenv(name) == 0 ? 0 : ERR_UNSETENV; }
