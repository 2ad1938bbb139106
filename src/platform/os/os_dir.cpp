// Directory locks and scans, changing and making directories.
#include "platform/os/os_errors.h"
#include "platform/os/os_file.h"
#include "platform/os/os_path_internal.h"
#include "platform/os/os_system.h"
#include "platform/os/os_thread.h"
#include "platform/platform_services.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

// Room behind the host path for "/" and the longest entry name.
constexpr size_t kEntryRoom = 1 + NAME_MAX + 1;

// The copy comes from os_alloc, so its owner releases it with os_free; null means out of memory.
char *dup_text(const std::string &text) {
  auto *copy = static_cast<char *>(os_alloc(text.size() + 1, 0));
  if (copy != nullptr) std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

DIR *dir_stream(qvOsLock *lock) { return static_cast<DIR *>(lock->dir); }

}  // namespace

// Resolves the name first, then keeps two forms of it: `name` in script text for callers and
// `scan_path` in host text for system calls. A directory gets an open stream, a regular file a
// descriptor. The caller releases the result with os_unlock; null covers every failure.
qvOsLock *os_lock(const char *name, int mode) {
  if (mode != OS_LOCK_SHARED) {
    os_console_printf("QVOS_LOCK_WRITE unsupported.\n");
    return nullptr;
  }
  std::string path;
  if (!os_host_path(name, false, &path)) return nullptr;
  // push_back rather than = ".": GCC 12 warns falsely (-Wrestrict) on the latter at -O2.
  if (path.empty()) path.push_back('.');
  char resolved[OS_PATH_SIZE];
  if (os_real_path(path.c_str(), resolved, 0) == nullptr) return nullptr;
  std::string host;
  if (!os_host_text(resolved, false, &host)) return nullptr;

  auto *lock = static_cast<qvOsLock *>(os_alloc(sizeof(qvOsLock), 1));
  if (lock == nullptr) return nullptr;
  // Must come before the first os_unlock below: 0 is a valid descriptor, and os_unlock closes
  // anything not negative.
  lock->fd = -1;
  lock->name = dup_text(resolved);
  lock->scan_path = static_cast<char *>(os_alloc(host.size() + kEntryRoom, 0));
  if (lock->name == nullptr || lock->scan_path == nullptr) {
    os_unlock(lock);
    return nullptr;
  }
  std::memcpy(lock->scan_path, host.c_str(), host.size() + 1);
  // Marks where the directory's own path ends; os_next_dir_entry appends entry names behind it and
  // cuts back to it.
  lock->host_length = host.size();

  struct stat st;
  if (stat(lock->scan_path, &st) != 0) {
    os_unlock(lock);
    return nullptr;
  }
  if (S_ISDIR(st.st_mode)) {
    lock->dir = opendir(lock->scan_path);
  } else if (S_ISREG(st.st_mode)) {
    do {
      lock->fd = open(lock->scan_path, O_RDONLY | O_CLOEXEC);
    } while (lock->fd < 0 && errno == EINTR);
  }
  // Devices, pipes and sockets match neither branch above and are refused here, without ever being
  // opened.
  if (lock->dir == nullptr && lock->fd < 0) {
    os_unlock(lock);
    return nullptr;
  }
  return lock;
}

// Also takes half-built locks from os_lock, hence the separate test for the stream and the
// descriptor.
void os_unlock(qvOsLock *lock) {
  if (lock == nullptr) return;
  if (lock->dir != nullptr) closedir(dir_stream(lock));
  if (lock->fd >= 0) close(lock->fd);
  os_free(lock->name);
  os_free(lock->scan_path);
  os_free(lock);
}

int os_lock_name(qvOsLock *lock, char *buffer, size_t size) {
  if (size == 0) return 1;
  // strncpy leaves a long name unterminated, so the last byte is set by hand: size 4 turns "/home"
  // into "/ho".
  std::strncpy(buffer, lock->name, size - 1);
  buffer[size - 1] = '\0';
  return 1;
}

// A directory is looked up again by path, a file through its open descriptor, so a renamed file
// still reports the one that was locked. `info->name` points into the lock and lasts until
// os_unlock.
int os_examine_lock(qvOsLock *lock, qvFileInfo *info) {
  struct stat st;
  int rc;
  if (lock->dir != nullptr) {
    lock->scan_path[lock->host_length] = '\0';
    rc = stat(lock->scan_path, &st);
  } else {
    rc = fstat(lock->fd, &st);
  }
  if (rc != 0) return 0;
  os_stat_to_info(&st, info);
  info->name = lock->name;
  return 1;
}

// The scan handle is the lock itself, so os_end_dir_scan has nothing to release and scans of one
// lock share a position. Starting does not rewind; os_rewind_dir does.
int os_start_dir_scan(qvOsLock *lock, void **out_scan) {
  if (lock->dir == nullptr) {
    os_set_error_name(lock->name);
    return ERR_NOTADIR;
  }
  if (out_scan != nullptr) *out_scan = lock;
  return 0;
}

void os_end_dir_scan(void *scan) { (void)scan; }

int os_rewind_dir(qvOsLock *lock) {
  if (lock->dir == nullptr) return 0;
  rewinddir(dir_stream(lock));
  return 1;
}

// Gives 1 for each entry and 0 when there is none left or the lock is a file. The name handed out
// lives in `entry_name`, which the next call overwrites, so callers must copy what they keep.
int os_next_dir_entry(qvOsLock *lock, const char **out_name, int *out_is_directory, qvFileInfo *info) {
  if (lock->dir == nullptr) return 0;
  for (;;) {
    errno = 0;
    dirent *entry = readdir(dir_stream(lock));
    if (entry == nullptr) return 0;
    const char *name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    size_t length = std::strlen(name);
    // `scan_path` has room for a slash, NAME_MAX bytes and the terminator; a longer name would
    // overrun it.
    if (length > NAME_MAX) continue;
    char *path = lock->scan_path;
    path[lock->host_length] = '/';
    std::memcpy(path + lock->host_length + 1, name, length + 1);
    struct stat st;
    // stat follows links: a link to a directory counts as a directory, and a dangling link is left
    // out.
    int rc = stat(path, &st);
    // Restored before the result is tested, so skipped entries also leave the plain directory path
    // behind.
    path[lock->host_length] = '\0';
    if (rc != 0) continue;  // vanished or unreadable: not part of the listing

    std::string script_name;
    // An entry whose name cannot be converted or does not fit is skipped, and the scan goes on.
    if (!os_script_text(name, false, &script_name) ||
        !os_copy_fit(lock->entry_name, sizeof lock->entry_name, script_name))
      continue;
    if (out_name != nullptr) *out_name = lock->entry_name;
    if (out_is_directory != nullptr) *out_is_directory = S_ISDIR(st.st_mode) ? 1 : 0;
    if (info != nullptr) {
      os_stat_to_info(&st, info);
      info->name = lock->entry_name;
    }
    return 1;
  }
}

int os_change_dir(const char *name, char **out_old_dir) {
  std::string path;
  if (!os_host_path(name, true, &path)) return ERR_MEM;
  if (out_old_dir != nullptr) {
    *out_old_dir = nullptr;
    long limit = pathconf(".", _PC_PATH_MAX);
    // pathconf gives -1 when there is no limit or it fails, so OS_PATH_SIZE stands in.
    size_t size = (limit > 0 ? static_cast<size_t>(limit) : OS_PATH_SIZE) + 1;
    auto *old_dir = static_cast<char *>(os_alloc(size, 0));
    if (old_dir == nullptr) return ERR_MEM;
    std::string script_dir;
    // The old directory must be read before chdir, after which getcwd would name the new one. The
    // caller gets it only if the change succeeds, and then owns it.
    if (getcwd(old_dir, size) == nullptr || !os_script_text(old_dir, false, &script_dir)) {
      os_free(old_dir);
      os_set_error_name(name);
      return ERR_CHANGEDIR;
    }
    // The ISO-8859-1 form is never longer than the UTF-8 one.
    std::memcpy(old_dir, script_dir.c_str(), script_dir.size() + 1);
    if (chdir(path.c_str()) != 0) {
      os_free(old_dir);
      os_set_error_name(name);
      return ERR_CHANGEDIR;
    }
    *out_old_dir = old_dir;
    return 0;
  }
  if (chdir(path.c_str()) != 0) {
    os_set_error_name(name);
    return ERR_CHANGEDIR;
  }
  return 0;
}

int os_make_dir(const char *name) {
  std::string path;
  if (!os_host_path(name, true, &path)) return ERR_MEM;
  // Makes one level only: a missing parent or an existing name is an error. The umask may reduce
  // the mode further.
  if (mkdir(path.c_str(), 0755) != 0) {
    os_set_error_name(name);
    return ERR_CREATEDIR;
  }
  return 0;
}
