// The commands on names: paths, the current, start and program directories,
// file information and attributes, directories, renaming, temporary files,
// the environment, volumes, and the wildcard matcher.
#include <cstring>
#include <ctime>
#include <string>

#include "libs/dos/dos_args.h"
#include "libs/dos/dos_commands.h"
#include "libs/dos/files/dos_paths.h"
#include "libs/dos/files/dos_pattern.h"
#include "platform/os/os_file.h"
#include "platform/os/os_thread.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "runtime/options/config.h"
#include "runtime/startup/startup.h"
#include "runtime/text/text_util.h"
#include "runtime/vfs/vfs_file.h"
#include "runtime/vfs/vfs_linked.h"
#include "runtime/vfs/vfs_names.h"
#include "runtime/vfs/vfs_util.h"
#include "vm/vm.h"

namespace {

// Bits in the result of vfs_adapter_flags; dos_cmd_file_attributes turns them into the "noseek"
// and "streaming" fields.
constexpr int kNoSeekFlag = 0x2;
constexpr int kStreamingFlag = 0x1;

// The view borrows the VM's text and copies nothing, so the argument must stay on the stack while
// the view is in use.
std::string_view arg_view(qvVmState *L, int idx) {
  size_t length = 0;
  const char *text = vm_check_string(L, idx, &length);
  return {text, length};
}

// A path argument that must be a real path: NULL for a chunk name, which
// the caller refuses with ERR_WRONGUSAGE.
const char *real_path_arg(qvVmState *L, int idx) {
  const char *path = vm_check_string(L, idx, nullptr);
  return vfs_is_chunk_name(path) ? nullptr : path;
}

void push_view(qvVmState *L, std::string_view text) { vm_push_bytes(L, text.data(), text.size()); }

// Information about a name through the file layer (linked files resolved
// by the caller); false when it finds none.
bool file_info(const char *name, qvFileAttributes *out) {
  return name[0] != '\0' && vfs_get_file_attributes(name, out, 1) == 1;
}

// Sets the date field `key` of the table at 2 into dates[index]: 0, or
// ERR_INVALIDDATE. Absent fields leave the date alone.
int32_t read_date_field(qvVmState *L, const char *key, int64_t *dates, int index, bool *given) {
  // The lookup leaves one value on the stack, nil for an absent field, and the vm_pop at the end
  // removes it on the valid and the invalid path alike.
  vm_push_string(L, key);
  vm_get_table(L, 2);
  int32_t rc = 0;
  if (vm_type_of(L, -1) != VM_TNIL) {
    const char *text = vm_check_string_field(L, -1, nullptr, key);
    qvOsDateTime t;
    // Text that does not parse and a parsed date that cannot be converted give the same error. The
    // caller tests the result before it looks at `given`.
    if (!dos_parse_date(text, &t) || !os_make_time(&t, dates, index)) rc = ERR_INVALIDDATE;
    *given = true;
  }
  vm_pop(L, 1);
  return rc;
}

}  // namespace

// Leaves the new table on top of the stack so that callers can add fields such as "path". dates[1]
// is the modification time and dates[0] the last access. With current_time set, the dates and
// protection in info are ignored and both times are the same text.
void dos_push_attribute_table(qvVmState *L, const qvFileInfo &info, bool current_time) {
  char modified[RT_DATE_TEXT_SIZE];
  char accessed[RT_DATE_TEXT_SIZE];
  if (current_time) {
    rt_format_time_stamp(modified, sizeof modified, static_cast<int64_t>(std::time(nullptr)));
    std::memcpy(accessed, modified, sizeof accessed);
  } else {
    rt_format_time_stamp(modified, sizeof modified, info.dates[1]);
    rt_format_time_stamp(accessed, sizeof accessed, info.dates[0]);
  }
  vm_new_table(L);
  rt_set_field_int(L, "type", info.is_directory ? 1 : 0);
  // A directory gets no "size" field at all, so a script sees it as absent and not as 0.
  if (!info.is_directory) rt_set_field_number(L, "size", static_cast<double>(info.size));
  rt_set_field_int(L, "flags", current_time ? 15 : info.protection);
  rt_set_field_string(L, "time", modified);
  rt_set_field_string(L, "lastaccesstime", accessed);
}

int32_t dos_cmd_full_path(qvVmState *L) {
  const int n = vm_get_top(rt_check_args(L, 2, -1));
  std::string path(arg_view(L, 1));
  // Each argument is joined to the result so far, from left to right. A result that does not fit
  // DOS_PATH_MAX ends the command with ERR_MEM and pushes nothing.
  for (int i = 2; i <= n; i++)
    if (!dos_join_path(path, arg_view(L, i), DOS_PATH_MAX)) return ERR_MEM;
  push_view(L, path);
  return 1;
}

int32_t dos_cmd_file_part(qvVmState *L) {
  rt_check_args(L, 1, 1);
  const char *path = vm_check_string(L, 1, nullptr);
  // Declared outside the if because path may point into it until the push. When the chunk name
  // cannot be parsed, the file part is taken from the whole name.
  char inner[OS_PATH_SIZE];
  if (vfs_is_chunk_name(path) &&
      vfs_parse_chunk_name(path, nullptr, nullptr, inner, sizeof inner, nullptr, 0, nullptr, 0, nullptr))
    path = inner;
  push_view(L, dos_file_part(path));
  return 1;
}

int32_t dos_cmd_path_part(qvVmState *L) {
  rt_check_args(L, 1, 1);
  const char *path = real_path_arg(L, 1);
  if (path == nullptr) return ERR_WRONGUSAGE;
  push_view(L, dos_path_part(path));
  return 1;
}

int32_t dos_cmd_is_absolute_path(qvVmState *L) {
  rt_check_args(L, 1, 1);
  const char *path = real_path_arg(L, 1);
  // An empty path is refused here, whereas dos_cmd_path_part accepts one.
  if (path == nullptr || path[0] == '\0') return ERR_WRONGUSAGE;
  vm_push_number(L, vfs_is_absolute_path(path) ? 1 : 0);
  return 1;
}

int32_t dos_cmd_make_host_path(qvVmState *L) {
  rt_check_args(L, 1, 1);
  const char *given = real_path_arg(L, 1);
  if (given == nullptr) return ERR_WRONGUSAGE;
  std::string path(given);
  // A path of exactly DOS_PATH_MAX characters still passes. The replacement below keeps the
  // length, so one check is enough.
  if (path.size() > DOS_PATH_MAX) return ERR_MEM;
  for (char &c : path)
    if (c == '\\') c = '/';
  push_view(L, path);
  return 1;
}

int32_t dos_cmd_canonize_path(qvVmState *L) {
  rt_check_args(L, 1, 1);
  const char *path = real_path_arg(L, 1);
  if (path == nullptr || path[0] == '\0') return ERR_WRONGUSAGE;
  std::string result;
  if (int32_t rc = dos_canonize_path(path, &result)) return rc;
  push_view(L, result);
  return 1;
}

int32_t dos_cmd_get_current_directory(qvVmState *L) {
  rt_check_args(L, 0, 0);
  char buffer[VFS_LOCK_NAME_SIZE];
  dos_get_current_dir(buffer, sizeof buffer);
  vm_push_string(L, buffer);
  return 1;
}

int32_t dos_cmd_change_directory(qvVmState *L) {
  rt_check_args(L, 1, 1);
  const char *name = vm_check_string(L, 1, nullptr);
  const int32_t rc = os_change_dir(name, nullptr);
  // The name is attached only to ERR_CHANGEDIR; other codes go back without it.
  if (rc == ERR_CHANGEDIR) rt_set_error_name(name);
  return rc;
}

int32_t dos_cmd_get_program_directory(qvVmState *L) {
  rt_check_args(L, 0, 0);
  const qvConfig *config = rt_get_config(L);
  std::string_view directory = dos_path_part(config != nullptr ? config->program_path : "");
  // The size test keeps a root directory whole: "/tools/" becomes "/tools", but "/" stays "/".
  if (directory.size() > 1 && (directory.back() == '/' || directory.back() == '\\')) directory.remove_suffix(1);
  push_view(L, directory);
  return 1;
}

int32_t dos_cmd_get_start_directory(qvVmState *L) {
  rt_check_args(L, 0, 0);
  char buffer[RT_PATH_FIELD];
  rt_get_start_directory(buffer, sizeof buffer);
  vm_push_string(L, buffer);
  return 1;
}

int32_t dos_cmd_get_asset(qvVmState *L) {
  rt_check_args(L, 1, 1);
  // Called only for its type check; the result is the argument itself, unchanged.
  vm_check_string(L, 1, nullptr);
  vm_push_copy(L, 1);
  return 1;
}

int32_t dos_cmd_exists(qvVmState *L) {
  rt_check_args(L, 1, 1);
  qvFileAttributes a;
  vm_push_number(L, file_info(vfs_resolve_linked_arg(L, 1, 0, nullptr), &a) ? 1 : 0);
  return 1;
}

int32_t dos_cmd_is_directory(qvVmState *L) {
  rt_check_args(L, 1, 1);
  qvFileAttributes a;
  // A name that cannot be found is an error here, while dos_cmd_exists answers 0 for it.
  if (!file_info(vfs_resolve_linked_arg(L, 1, 0, nullptr), &a)) return ERR_STAT;
  vm_push_number(L, a.type == 1 ? 1 : 0);
  return 1;
}

int32_t dos_cmd_file_size(qvVmState *L) {
  rt_check_args(L, 1, 1);
  qvFileAttributes a;
  const bool found = file_info(vfs_resolve_linked_arg(L, 1, 0, nullptr), &a);
  // -1 stands for a missing name and for a directory alike, so a script cannot tell the two apart
  // by this result.
  vm_push_number(L, found && a.type != 1 ? static_cast<double>(a.size) : -1);
  return 1;
}

int32_t dos_cmd_get_file_attributes(qvVmState *L) {
  rt_check_args(L, 1, 2);
  const std::string given = vm_check_string(L, 1, nullptr);
  // `given` is the script's own text and `name` the result of resolving linked files. When the
  // resolved name is a chunk name, "path" reports `given` and "virtual" is 1.
  const std::string name = vfs_resolve_linked_arg(L, 1, 0, nullptr);
  const char *adapter = vm_opt_string(L, 2, nullptr, nullptr);
  const bool chunk = vfs_is_chunk_name(name.c_str());
  qvFileInfo info{};
  char full[VFS_LOCK_NAME_SIZE] = "";
  // A lock is tried first. A name that cannot be locked may still open as a file, so the other
  // branch opens it and examines the stream.
  if (qvLockHolder lock{vfs_lock(name.c_str(), VFS_LOCK_SHARED | VFS_LOCK_ADAPTERS, adapter)}) {
    if (int32_t rc = vfs_examine_lock(lock.get(), &info)) return rc;
    if (!vfs_lock_name(lock.get(), full, sizeof full)) full[0] = '\0';
  } else {
    qvVfsFile *file = vfs_open(name.c_str(), VFS_OPEN_READ | VFS_OPEN_ADAPTERS, adapter);
    if (file == nullptr) {
      rt_set_error_name(name.c_str());
      return ERR_READFILE;
    }
    const int examined = vfs_examine(file, &info);
    // The name is copied out before vfs_close so that nothing info.name points to is needed once
    // the file is closed.
    if (examined && info.name != nullptr) rt_copy_string(full, sizeof full, info.name);
    vfs_close(file);
    if (!examined) {
      rt_set_error_name(name.c_str());
      return ERR_EXAMINE;
    }
  }
  // The table has to be pushed first, because the two field calls after it write to the table on
  // top of the stack.
  dos_push_attribute_table(L, info, false);
  rt_set_field_string(L, "path", chunk ? given.c_str() : full);
  rt_set_field_int(L, "virtual", chunk ? 1 : 0);
  return 1;
}

int32_t dos_cmd_file_attributes(qvVmState *L) {
  rt_check_args(L, 1, 1);
  qvFile *file;
  if (int32_t rc = dos_arg_file(L, 1, &file)) return rc;
  qvFileInfo info{};
  if (!vfs_examine(file->stream, &info)) return ERR_STAT;
  const int32_t flags = vfs_adapter_flags(file->stream);
  dos_push_attribute_table(L, info, false);
  rt_set_field_string(L, "path", info.name != nullptr ? info.name : "");
  rt_set_field_int(L, "streaming", (flags & kStreamingFlag) ? 1 : 0);
  rt_set_field_int(L, "noseek", (flags & kNoSeekFlag) ? 1 : 0);
  return 1;
}

int32_t dos_cmd_set_file_attributes(qvVmState *L) {
  rt_check_args(L, 2, 2);
  const char *path = real_path_arg(L, 1);
  vm_check_table(L, 2);
  if (path == nullptr) return ERR_WRONGUSAGE;
  qvLockHolder lock(vfs_lock(path, VFS_LOCK_SHARED, nullptr));
  if (!lock) {
    rt_set_error_name(path);
    return ERR_LOCK2;
  }
  qvFileInfo info{};
  // The present dates are the defaults. os_set_file_date takes both dates at once, so one the
  // script leaves out is written back with its old value.
  if (int32_t rc = vfs_examine_lock(lock.get(), &info)) return rc;
  // The lock served only the examination; the changes below go by path.
  lock.reset();
  vm_push_string(L, "flags");
  vm_get_table(L, 2);
  if (vm_type_of(L, -1) != VM_TNIL) {
    const int32_t flags = vm_check_int_field(L, -1, "flags");
    // Protection is set before the dates are read, so ERR_INVALIDDATE can come back with the new
    // flags already in place.
    if (!os_set_protection(path, flags)) return ERR_SETFILEATTR;
  }
  vm_pop(L, 1);
  int64_t dates[2] = {info.dates[0], info.dates[1]};
  bool given = false;
  if (int32_t rc = read_date_field(L, "time", dates, 1, &given)) return rc;
  if (int32_t rc = read_date_field(L, "lastaccesstime", dates, 0, &given)) return rc;
  // Without a date field in the table the file's dates are not written at all.
  if (given && !os_set_file_date(path, dates)) return ERR_SETFILEDATE;
  return 0;
}

int32_t dos_cmd_make_directory(qvVmState *L) {
  rt_check_args(L, 1, 1);
  const char *path = vm_check_string(L, 1, nullptr);
  if (path[0] == '\0') return ERR_WRONGUSAGE;
  return dos_make_directories(path);
}

int32_t dos_cmd_rename(qvVmState *L) {
  rt_check_args(L, 2, 2);
  const char *from = real_path_arg(L, 1);
  const char *to = real_path_arg(L, 2);
  if (from == nullptr || to == nullptr || from[0] == '\0' || to[0] == '\0') return ERR_WRONGUSAGE;
  // Only the new name's file part counts: the file stays in its directory.
  std::string target(dos_path_part(from));
  // Renaming "/data/a.txt" to "/other/b.txt" therefore gives "/data/b.txt".
  if (!dos_join_path(target, dos_file_part(to), DOS_RENAME_MAX)) return ERR_RENAME;
  return os_rename(from, target.c_str()) ? 0 : ERR_RENAME;
}

int32_t dos_cmd_get_temp_file_name(qvVmState *L) {
  rt_check_args(L, 0, 0);
  char buffer[OS_PATH_SIZE];
  if (int32_t rc = os_make_temp_file(buffer, sizeof buffer, "")) return rc;
  // A file that cannot be registered as temporary is deleted at once, since its name would
  // otherwise be lost when the command fails.
  if (int32_t rc = dos_add_temp_file(buffer, nullptr)) {
    os_delete_file(buffer);
    return rc;
  }
  vm_push_string(L, buffer);
  return 1;
}

int32_t dos_cmd_get_env(qvVmState *L) {
  rt_check_args(L, 1, 1);
  // The caller owns the returned text, so it is freed below, after the push. The second result
  // tells an unset variable (0) from one that is set but empty (1).
  char *value = os_getenv(vm_check_string(L, 1, nullptr));
  vm_push_string(L, value != nullptr ? value : "");
  vm_push_number(L, value != nullptr ? 1 : 0);
  os_free(value);
  return 2;
}

int32_t dos_cmd_set_env(qvVmState *L) {
  rt_check_args(L, 2, 2);
  const char *name = vm_check_string(L, 1, nullptr);
  const char *value = vm_check_string(L, 2, nullptr);
  // The environment stores entries as name=value, so a name with "=" in it could not be told from
  // its value.
  if (name[0] == '\0' || std::strchr(name, '=') != nullptr) return ERR_SETENV;
  return os_setenv(name, value);
}

int32_t dos_cmd_unset_env(qvVmState *L) {
  rt_check_args(L, 1, 1);
  return os_unsetenv(vm_check_string(L, 1, nullptr));
}

// A volume counts as present when the file layer finds attributes for its name; the name is not
// resolved as a linked file.
int32_t dos_cmd_have_volume(qvVmState *L) {
  rt_check_args(L, 1, 1);
  qvFileAttributes a;
  vm_push_number(L, file_info(vm_check_string(L, 1, nullptr), &a) ? 1 : 0);
  return 1;
}

int32_t dos_cmd_get_volume_name(qvVmState *L) {
  rt_check_args(L, 1, 1);
  const char *path = vm_check_string(L, 1, nullptr);
  if (path[0] == '\0') return ERR_WRONGUSAGE;
  qvLockHolder lock(vfs_lock(path, VFS_LOCK_SHARED, nullptr));
  char buffer[RT_NAME_FIELD] = "";
  // Without a lock the call gets a null handle. The buffer starts out empty, so there is a valid
  // string to push in any case.
  os_get_volume_name(lock ? lock->handle : nullptr, buffer, sizeof buffer);
  vm_push_string(L, buffer);
  return 1;
}

int32_t dos_cmd_get_volume_info(qvVmState *L) {
  rt_check_args(L, 2, 2);
  const char *path = vm_check_string(L, 1, nullptr);
  const int32_t kind = rt_arg_int(L, 2);
  if (path[0] == '\0') return ERR_WRONGUSAGE;
  int64_t free_space = 0;
  int64_t used_space = 0;
  os_get_volume_info(path, &free_space, &used_space);
  // Kind 1 selects the free space and every other number the used space. A double holds byte
  // counts exactly up to 2^53.
  vm_push_number(L, static_cast<double>(kind == 1 ? free_space : used_space));
  return 1;
}

int32_t dos_cmd_match_pattern(qvVmState *L) {
  rt_check_args(L, 2, 2);
  const std::string_view name = arg_view(L, 1);
  // The command takes the name first and the pattern list second, the reverse of the matcher's own
  // order.
  vm_push_number(L, dos_match_pattern_list(arg_view(L, 2), name) ? 1 : 0);
  return 1;
}
