// Temporary files that keep a name's extension, for decoders that need a
// real path with the right ending (linked files are copied into them).
#include <cstring>
#include <string>
#include <vector>

#include "platform/os/os_system.h"
#include "platform/platform_services.h"
#include "runtime/errors/error_messages.h"
#include "runtime/text/text_util.h"
#include "runtime/vfs/vfs_names.h"
#include "runtime/vfs/vfs_util.h"

namespace {

// The extension of a name's file part, from its last "." (a "." that
// begins the file part does not count); for a chunk name that of its inner
// name. Empty when there is none.
std::string extension_of(const char *name) {
  if (vfs_is_chunk_name(name)) {
    std::vector<char> ext(std::strlen(name) + 1);
    if (!vfs_parse_chunk_name(name, nullptr, nullptr, nullptr, 0, nullptr, 0, ext.data(), ext.size(), nullptr))
      return std::string();
    return ext.data();
  }
  const char *file = rt_file_part(name);
  const char *dot = std::strrchr(file, '.');
  return dot != nullptr && dot != file ? std::string(dot) : std::string();
}

}  // namespace

int vfs_temp_name_with_ext(char *buffer, size_t size, const char *name) {
  int rc = os_make_temp_file(buffer, size, extension_of(name).c_str());
  // The platform records the directory through its services table, which
  // need not reach the runtime's record that this code's message reads.
  if (rc == ERR_WRITEFILE) rt_set_error_name(os_services()->temp_dir());
  return rc;
}
