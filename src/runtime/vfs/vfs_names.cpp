// Chunk names, memory descriptors and display names.
#include "runtime/vfs/vfs_names.h"

#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/os/os_file.h"
#include "platform/os/os_thread.h"
#include "runtime/runtime_services.h"
#include "runtime/text/charset.h"
#include "runtime/text/text_util.h"
#include "runtime/vfs/vfs_file.h"

namespace {

// Builds chunk names and memory descriptors, recognises them, and takes chunk names apart again.
// vfs_parse_chunk_name leaves the syntax to os_split_chunk_name and adds the copying, the
// extension and the lookup of a live string file. vfs_display_name and vfs_chunk_local_path both
// get the inner name through that parser before cutting it down to its last part, so a change to
// the format has to keep the writer and the parser in step.
constexpr size_t kChunkPrefixLength = sizeof VFS_CHUNK_PREFIX - 1;

// A NULL buffer counts as success, which is what makes the parser's outputs optional. Text that
// exactly fills the buffer is refused, as the ending zero needs a byte too: 8 characters need a
// size of 9.
bool copy_range(char *buffer, size_t size, const char *begin, size_t length) {
  if (buffer == nullptr) return true;
  if (length >= size) return false;
  std::memcpy(buffer, begin, length);
  buffer[length] = '\0';
  return true;
}

bool is_separator(char c) { return c == '/' || c == '\\'; }

// The file part of `length` bytes of a name: after the last "/" or "\".
const char *file_part_of(const char *name, size_t length) {
  // A name that ends in a separator has an empty file part: "a/b/" gives a pointer to its ending
  // zero.
  const char *part = name;
  for (size_t i = 0; i < length; i++)
    if (is_separator(name[i])) part = name + i + 1;
  return part;
}

}  // namespace

void vfs_init_memory_name(qvMemoryDescriptor *descriptor, const void *data, uint32_t size) {
  // The marker is 9 characters in a field of 12, copied without its ending zero. The bytes cleared
  // here end the string for the strcmp in vfs_is_memory_name.
  std::memset(descriptor->name, 0, sizeof descriptor->name);
  std::memcpy(descriptor->name, VFS_MEMORY_NAME, sizeof VFS_MEMORY_NAME - 1);
  descriptor->data = data;
  descriptor->size = size;
}

bool vfs_is_memory_name(const char *name) { return name != nullptr && std::strcmp(name, VFS_MEMORY_NAME) == 0; }

// Also true for the ":::chunkS" form, which shares the prefix; the parser tells the two apart.
bool vfs_is_chunk_name(const char *name) {
  return name != nullptr && std::strncmp(name, VFS_CHUNK_PREFIX, kChunkPrefixLength) == 0;
}

bool vfs_is_absolute_path(const char *path) { return path != nullptr && path[0] == '/'; }

int vfs_make_chunk_name(const char *name, char *buffer, size_t size, int64_t offset, uint64_t length, int64_t base,
                        const char *container) {
  int n;
  // Here base is a registry reference and not a position, so it is written unchanged and may be
  // negative.
  if (offset == -1) {
    n = std::snprintf(buffer, size, ":::chunkS%" PRId64 ":%" PRIu64 "*%s?%s", base, length, name, container);
  } else {
    int64_t start;
    // Base 1000 and offset 24 give a start of 1024. Negative values and sums beyond 64 bits are
    // refused before anything is written.
    if (offset < 0 || base < 0 || __builtin_add_overflow(base, offset, &start)) return 0;
    n = std::snprintf(buffer, size, ":::chunk%" PRId64 ":%" PRIu64 "*%s?%s", start, length, name, container);
  }
  // snprintf returns the length it needed, so a result equal to size already means that the last
  // character was cut off.
  return n >= 0 && static_cast<size_t>(n) < size ? 1 : 0;
}

int vfs_parse_chunk_name(const char *name, uint64_t *out_offset, uint64_t *out_size, char *name_buffer,
                         size_t name_size, char *container_buffer, size_t container_size, char *ext_buffer,
                         size_t ext_size, qvVirtualStringFile **out_memory) {
  // Cleared before anything can fail, so the caller never sees a stale pointer. The text buffers
  // may already be filled when a later step answers 0.
  if (out_memory != nullptr) *out_memory = nullptr;
  qvOsChunkName parts;
  if (!os_split_chunk_name(name, &parts)) return 0;
  const char *p = parts.name;
  const char *question = p + parts.name_length;
  if (!copy_range(name_buffer, name_size, p, parts.name_length)) return 0;
  if (!copy_range(container_buffer, container_size, parts.container, std::strlen(parts.container))) return 0;
  const bool string_form = parts.string_form != 0;
  const int32_t reference = parts.reference;
  uint64_t size = parts.size;

  const char *file = file_part_of(p, parts.name_length);
  const char *dot = nullptr;
  // Starting one past the file part keeps a leading dot out: "dir/.profile" has no extension,
  // while "a.tar.gz" has ".gz".
  for (const char *q = file + 1; q < question; q++)
    if (*q == '.') dot = q;
  const char *ext = dot != nullptr ? dot : question;
  if (!copy_range(ext_buffer, ext_size, ext, static_cast<size_t>(question - ext))) return 0;

  if (string_form && out_memory != nullptr && reference != -1) {
    qvVirtualStringFile *memory = rt_services()->string_file(reference);
    if (memory == nullptr) return 0;
    size = static_cast<uint64_t>(memory->size);
    *out_memory = memory;
  }
  if (out_offset != nullptr) *out_offset = parts.offset;
  if (out_size != nullptr) *out_size = size;
  return 1;
}

const char *vfs_display_name(const char *name) {
  static char inner[OS_PATH_SIZE];
  if (name == nullptr) return "";
  // If the parse fails, the whole chunk name stays in place and goes through the same cutting as
  // any other name.
  if (vfs_is_chunk_name(name) &&
      vfs_parse_chunk_name(name, nullptr, nullptr, inner, sizeof inner, nullptr, 0, nullptr, 0, nullptr))
    name = inner;
  // Keeps "/" as it is; the cut below would leave an empty string.
  if (std::strlen(name) <= 1) return name;
  const char *slash = nullptr;
  for (const char *p = name; *p; p++)
    if (is_separator(*p)) slash = p;
  if (slash != nullptr) return slash + 1;
  // Only the first colon counts: "disk:readme" shows as "readme", and "a:b:c" as "b:c".
  const char *colon = std::strchr(name, ':');
  return colon != nullptr ? colon + 1 : name;
}

int vfs_chunk_local_path(const char *chunk_name, char *buffer, size_t size) {
  // The inner name is a part of the chunk name, so a buffer of this size always holds it.
  std::vector<char> inner(std::strlen(chunk_name) + 1);
  if (!vfs_parse_chunk_name(chunk_name, nullptr, nullptr, inner.data(), inner.size(), nullptr, 0, nullptr, 0, nullptr))
    return 0;
  char cwd[OS_PATH_SIZE];
  if (getcwd(cwd, sizeof cwd) == nullptr) return 0;
  // Host names are UTF-8; the script sees ISO-8859-1 in that mode.
  const char *dir = cwd;
  char *converted = nullptr;
  if (rt_text_mode() == RT_ENCODING_LATIN1) {
    converted = rt_utf8_to_latin1_dup(cwd, 0);
    if (converted == nullptr) return 0;
    dir = converted;
  }
  bool fits = rt_copy_string_fit(buffer, size, dir);
  // Freed only after the copy, because dir may point into it.
  os_free(converted);
  if (!fits) return 0;
  const char *file = file_part_of(inner.data(), std::strlen(inner.data()));
  size_t used = std::strlen(buffer);
  // When the current directory is "/" the slash is already there, and a second one would give
  // "//file".
  if (used > 0 && buffer[used - 1] != '/') {
    if (!rt_append_string_fit(buffer, size, "/")) return 0;
  }
  return rt_append_string_fit(buffer, size, file) ? 1 : 0;
}
