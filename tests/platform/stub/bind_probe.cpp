// Binds the optional libraries and reports on stderr which are usable; its
// standard output is exactly what the binding printed.
#include "platform/lib_bind.h"

#include <cstdio>

int main() {
  os_bind_optional_libraries();
  std::fflush(stdout);
  std::fprintf(stderr, "xss=%d gtk=%d xrandr=%d xfixes=%d\n", lib_optional.xss != nullptr ? 1 : 0,
               lib_optional.gtk_available, lib_optional.xrandr_usable, lib_optional.xfixes != nullptr ? 1 : 0);
  os_unbind_optional_libraries();
  return 0;
}
