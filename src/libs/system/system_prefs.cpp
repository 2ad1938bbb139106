// Preferences files: where they are, how they are written so that a failed
// save never costs the old file, and how they are read so that a failed
// load never leaves the caller's table half-filled.
#include "libs/system/system_prefs.h"
#include "libs/system/system_commands.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "libs/dos/dos_api.h"
#include "platform/os/os_file.h"
#include "platform/x11/x11_desktop.h"
#include "quorvanta/error_codes.h"
#include "runtime/applet/applet.h"
#include "runtime/commands.h"
#include "runtime/options/config.h"
#include "runtime/text/text_util.h"
#include "runtime/vfs/vfs_file.h"
#include "vm/vm.h"

namespace {

constexpr size_t kMagicLength = 4;
constexpr size_t kReadPiece = 65536;

const char *applet_identifier(qvVmState *L) {
  const qvApplet *applet = rt_get_applet_record(L);
  return applet != nullptr ? applet->identifier : "";
}

bool is_inbuilt(const char *name) { return name != nullptr && strcasecmp(name, "inbuilt") == 0; }

const char *serializer_name(const char *name) { return name == nullptr || *name == '\0' ? "default" : name; }

// Writes all of the bytes to a descriptor, retrying interrupted writes.
bool write_all(int fd, const uint8_t *data, size_t length) {
  while (length > 0) {
    ssize_t n = write(fd, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

// The new file goes beside the old one under a unique name and replaces it
// in one rename, so that readers see the old or the new file, never a part.
int32_t replace_file(const char *path, const std::vector<uint8_t> &bytes) {
  std::string temp = std::string(path) + ".XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) {
    rt_set_error_name(path);
    return ERR_WRITEFILE;
  }
  bool ok = write_all(fd, bytes.data(), bytes.size());
  ok = close(fd) == 0 && ok;
  if (ok) ok = rename(temp.c_str(), path) == 0;
  if (!ok) {
    unlink(temp.c_str());
    rt_set_error_name(path);
    return ERR_WRITEFILE;
  }
  return 0;
}

int32_t read_whole_file(const char *path, std::vector<uint8_t> &bytes) {
  qvVfsFile *file = vfs_open(path, VFS_OPEN_READ, nullptr);
  if (file == nullptr) {
    rt_set_error_name(path);
    return ERR_READFILE;
  }
  for (;;) {
    size_t at = bytes.size();
    bytes.resize(at + kReadPiece);
    size_t n = vfs_read(file, bytes.data() + at, kReadPiece);
    bytes.resize(at + n);
    if (n < kReadPiece) break;
  }
  vfs_close(file);
  return 0;
}

// Copies every entry of the table on top into the table at `target`.
void copy_entries(qvVmState *L, int target) {
  vm_check_stack(L, 3);
  vm_push_nil(L);
  while (vm_next(L, -2) != 0) {
    vm_push_copy(L, -2);
    vm_insert(L, -2);
    vm_raw_set(L, target);
  }
}

}  // namespace

int32_t sys_prefs_path(const char *identifier, char *buffer, size_t size) {
  if (identifier == nullptr || *identifier == '\0' || std::strcmp(identifier, ".") == 0 ||
      std::strcmp(identifier, "..") == 0 || std::strpbrk(identifier, "/\\") != nullptr)
    return ERR_WRONGUSAGE;
  os_get_prefs_dir(buffer, size);
  const size_t used = std::strlen(buffer);
  if (used + 1 + std::strlen(identifier) >= size || !rt_add_path_part(buffer, identifier, size)) {
    rt_set_error_name(identifier);
    return ERR_WRITEFILE;
  }
  return 0;
}

int32_t sys_save_prefs_file(qvVmState *L, int idx, const char *name) {
  char path[RT_PATH_FIELD];
  if (int32_t rc = sys_prefs_path(applet_identifier(L), path, sizeof path)) return rc;
  // The whole file is made in memory first: a table the writer refuses
  // leaves the old file untouched.
  std::vector<uint8_t> bytes;
  if (is_inbuilt(name)) {
    std::vector<uint8_t> table;
    if (int32_t rc = dos_serialize_table(L, idx, nullptr, &table, nullptr)) return rc;
    bytes.assign(SYS_PREFS_MAGIC, SYS_PREFS_MAGIC + kMagicLength);
    bytes.insert(bytes.end(), table.begin(), table.end());
  } else if (int32_t rc = dos_serialize_with_adapter(L, idx, nullptr, &bytes, serializer_name(name), -1)) {
    return rc;
  }
  return replace_file(path, bytes);
}

int32_t sys_read_prefs_bytes(qvVmState *L, const uint8_t *data, size_t length, const char *name) {
  const bool magic = length >= kMagicLength && std::memcmp(data, SYS_PREFS_MAGIC, kMagicLength) == 0;
  if (magic && (name == nullptr || *name == '\0' || is_inbuilt(name)))
    return dos_deserialize_table(L, nullptr, data + kMagicLength, length - kMagicLength, nullptr);
  return dos_deserialize_with_adapter(L, nullptr, data, length, serializer_name(name), -1);
}

int32_t sys_load_prefs_file(qvVmState *L, int into_target, const char *name) {
  char path[RT_PATH_FIELD];
  if (int32_t rc = sys_prefs_path(applet_identifier(L), path, sizeof path)) return rc;
  std::vector<uint8_t> bytes;
  if (int32_t rc = read_whole_file(path, bytes)) return rc;
  const int top = vm_get_top(L);
  if (int32_t rc = sys_read_prefs_bytes(L, bytes.data(), bytes.size(), name)) {
    vm_set_top(L, top);
    return rc;
  }
  if (into_target) {
    copy_entries(L, 1);
    vm_set_top(L, top);
  }
  return 0;
}

int32_t sys_delete_prefs_file(qvVmState *L) {
  char path[RT_PATH_FIELD];
  if (int32_t rc = sys_prefs_path(applet_identifier(L), path, sizeof path)) return rc;
  os_delete_file(path);
  return 0;
}

// ---------------------------------------------------------------- commands

namespace {

// The table argument and the "adapter" of the optional options table
// (a wrong type raises).
void read_prefs_args(qvVmState *L, char *adapter, size_t size) {
  rt_check_args(L, 1, 2);
  vm_check_type(L, 1, VM_TTABLE);
  adapter[0] = '\0';
  if (vm_get_top(L) < 2) return;
  vm_check_type(L, 2, VM_TTABLE);
  rt_get_option_string(L, 2, "adapter", adapter, size);
}

}  // namespace

int32_t system_cmd_save_prefs(qvVmState *L) {
  char adapter[RT_NAME_FIELD];
  read_prefs_args(L, adapter, sizeof adapter);
  return sys_save_prefs_file(L, 1, adapter);
}

int32_t system_cmd_load_prefs(qvVmState *L) {
  char adapter[RT_NAME_FIELD];
  read_prefs_args(L, adapter, sizeof adapter);
  int32_t rc = sys_load_prefs_file(L, 1, adapter);
  return rc == ERR_READFILE ? 0 : rc;
}

int32_t system_cmd_delete_prefs(qvVmState *L) {
  rt_check_args(L, 0, 0);
  return sys_delete_prefs_file(L);
}
