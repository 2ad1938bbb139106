// Temporary files that keep a name's extension, for decoders that need a
// real path with the right ending (linked files are copied into them).
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/os_file.h"
#include "platform/platform_services.h"
#include "platform/os_thread.h"
#include "runtime/error_messages.h"
#include "runtime/text_util.h"
#include "runtime/vfs_names.h"
#include "runtime/vfs_util.h"

namespace {

constexpr char kTemplate[] = "quorvanta.XXXXXX";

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

// A script-mode text as the host sees it (UTF-8).
bool to_host(const char *text, std::string *out) {
  char *converted = os_to_host_charset(text, 0);
  if (converted == nullptr) {
    if (os_latin1_mode()) return false;  // the conversion ran out of memory
    *out = text;
    return true;
  }
  *out = converted;
  os_free(converted);
  return true;
}

}  // namespace

int vfs_temp_name_with_ext(char *buffer, size_t size, const char *name) {
  if (size > 0) buffer[0] = '\0';
  const char *dir = os_services()->temp_dir();
  std::string ext = extension_of(name);
  std::string host_dir, host_ext;
  if (!to_host(dir, &host_dir) || !to_host(ext.c_str(), &host_ext)) return ERR_MEM;

  std::string pattern = host_dir;
  if (!pattern.empty() && pattern.back() != '/') pattern += '/';
  pattern += kTemplate;
  pattern += host_ext;
  std::vector<char> path(pattern.begin(), pattern.end());
  path.push_back('\0');
  // mkstemps creates the file: the name is ours from this moment, and no
  // other process can slip in between choosing it and using it.
  int fd = mkstemps(path.data(), static_cast<int>(host_ext.size()));
  if (fd < 0) {
    rt_set_error_name(dir);
    return ERR_WRITEFILE;
  }
  close(fd);

  // Only the X characters changed, and they are ASCII: the script-mode path
  // is the script-mode directory, the new file part and the extension.
  std::string result = dir;
  if (!result.empty() && result.back() != '/') result += '/';
  result.append(path.data() + path.size() - 1 - host_ext.size() - (sizeof kTemplate - 1), sizeof kTemplate - 1);
  result += ext;
  if (!rt_copy_string_fit(buffer, size, result.c_str())) {
    unlink(path.data());
    if (size > 0) buffer[0] = '\0';
    rt_set_error_name(dir);
    return ERR_WRITEFILE;
  }
  return 0;
}
