// File metadata: removing, renaming and moving, mount points, dates,
// protection bits and the host stat record.
#include "platform/os/os_errors.h"
#include "platform/os/os_file.h"
#include "platform/os/os_path_internal.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/statvfs.h>
#include <utime.h>

#include <cstring>
#include <string>

namespace {

// The system's protection flags and the Unix mode bit of each.
struct ProtectionBit {
  int32_t flag;
  mode_t mode;
};

// Both conversions walk this one table, so a flag and its mode bit cannot drift apart. Bits
// without a row, such as the file type or set-user-id, are dropped.
constexpr ProtectionBit kProtectionBits[] = {
    {OS_PROT_OWNER_READ, 0400}, {OS_PROT_OWNER_WRITE, 0200}, {OS_PROT_OWNER_EXECUTE, 0100},
    {OS_PROT_GROUP_READ, 0040}, {OS_PROT_GROUP_WRITE, 0020}, {OS_PROT_GROUP_EXECUTE, 0010},
    {OS_PROT_OTHER_READ, 0004}, {OS_PROT_OTHER_WRITE, 0002}, {OS_PROT_OTHER_EXECUTE, 0001},
};

bool host(const char *name, std::string *out) { return os_host_path(name, true, out); }

}  // namespace

// ORs together the mode bit of each flag that is set: 0x1, 0x2 and 0x200 give 0400 + 0200 + 0040 =
// 0640. OS_PROT_DEFAULT is a base the other flags add to, so with OS_PROT_OWNER_EXECUTE it gives
// 0744.
mode_t os_protection_to_mode(int32_t flags) {
  mode_t mode = (flags & OS_PROT_DEFAULT) ? 0644 : 0;
  for (const ProtectionBit &bit : kProtectionBits)
    if (flags & bit.flag) mode |= bit.mode;
  return mode;
}

// The reverse walk takes a whole st_mode: 0755 gives 0x5A0B. OS_PROT_DEFAULT never comes back, as
// it has no row.
int32_t os_mode_to_protection(mode_t mode) {
  int32_t flags = 0;
  for (const ProtectionBit &bit : kProtectionBits)
    if (mode & bit.mode) flags |= bit.flag;
  return flags;
}

void os_stat_to_info(const struct stat *st, qvFileInfo *info) {
  // Clearing the record leaves `comment` empty and `name` NULL, so a caller fills in the name
  // after this call, not before.
  std::memset(info, 0, sizeof *info);
  info->is_directory = S_ISDIR(st->st_mode) ? 1 : 0;
  if (!info->is_directory) info->size = static_cast<int64_t>(st->st_size);
  info->protection = os_mode_to_protection(st->st_mode);
  info->dates[0] = static_cast<int64_t>(st->st_atime);
  info->dates[1] = static_cast<int64_t>(st->st_mtime);
  info->dates[2] = static_cast<int64_t>(st->st_ctime);
}

// std::remove takes an empty directory as well as a file, where unlink would refuse the directory.
int os_delete_file(const char *name) {
  std::string path;
  return host(name, &path) && std::remove(path.c_str()) == 0;
}

// An existing target file is replaced. A rename across file systems fails and gives a plain 0;
// os_move_file tells that case apart.
int os_rename(const char *from, const char *to) {
  std::string a, b;
  return host(from, &a) && host(to, &b) && std::rename(a.c_str(), b.c_str()) == 0;
}

int os_move_file(const char *from, const char *to) {
  std::string source, target;
  if (!host(from, &source) || !host(to, &target)) return ERR_MEM;
  // A bare target name lies in the current directory.
  std::string target_dir = os_dir_part(target);
  struct stat source_st, dir_st;
  if (stat(source.c_str(), &source_st) != 0 || stat(target_dir.c_str(), &dir_st) != 0) return ERR_MOVEFILE;
  // The target may not exist yet, so its directory stands in for it. Testing the device first
  // gives the caller a code of its own for "copy instead", where rename would just fail.
  if (source_st.st_dev != dir_st.st_dev) return ERR_WRONGUSAGE;
  return std::rename(source.c_str(), target.c_str()) == 0 ? 0 : ERR_MOVEFILE;
}

// Resolves links first, then compares the file system ids of the path and its parent: "/mnt/disk"
// is tested against "/mnt". Each step that fails answers 1.
int os_is_mount_point(const char *path) {
  std::string hosted;
  if (!host(path, &hosted)) return 1;
  char resolved[PATH_MAX];
  if (realpath(hosted.c_str(), resolved) == nullptr) return 1;
  if (std::strcmp(resolved, "/") == 0) return 1;
  std::string parent = os_dir_part(resolved);
  struct statvfs own, above;
  if (statvfs(resolved, &own) != 0 || statvfs(parent.c_str(), &above) != 0) return 1;
  return own.f_fsid != above.f_fsid;
}

int os_set_file_date(const char *name, const int64_t dates[2]) {
  std::string path;
  if (!host(name, &path)) return 0;
  // utime sets both times at once, in whole seconds, so both entries of `dates` must be filled in.
  utimbuf times;
  times.actime = static_cast<time_t>(dates[0]);
  times.modtime = static_cast<time_t>(dates[1]);
  return utime(path.c_str(), &times) == 0;
}

int os_set_protection(const char *name, int32_t flags) {
  std::string path;
  // chmod replaces the permission bits as a whole: a flag left out takes that permission away.
  return host(name, &path) && chmod(path.c_str(), os_protection_to_mode(flags)) == 0;
}

int os_set_file_comment(const char *name, const char *comment) {
  (void)name;
  (void)comment;
  return 0;
}

int os_get_volume_name(const void *lock, char *buffer, size_t size) {
  (void)lock;
  if (size > 0) {
    // strncpy writes no terminator when the text is cut, hence the next line: a size of 4 gives
    // "uni".
    std::strncpy(buffer, "unimplemented", size - 1);
    buffer[size - 1] = '\0';
  }
  return 0;
}

int os_get_volume_info(const char *name, int64_t *out_free, int64_t *out_used) {
  (void)name;
  if (out_free != nullptr) *out_free = 0;
  if (out_used != nullptr) *out_used = 0;
  return 0;
}
