// Directory scans over locks: the host's directory streams or a directory
// adapter's entries.
#include <cstring>

#include "runtime/errors/error_messages.h"
#include "runtime/text/text_util.h"
#include "runtime/vfs/vfs_lock.h"

namespace {

// An adapter lock's handle is the adapter's own and must not be cast to a host lock, so it yields
// NULL.
qvOsLock *host_lock(qvFileLock *lock) {
  if (lock->dir_adapter != nullptr || lock->file_adapter != nullptr) return nullptr;
  return static_cast<qvOsLock *>(lock->handle);
}

int not_a_directory(qvFileLock *lock) {
  rt_set_error_name(lock->name);
  return ERR_NOTADIR;
}

}  // namespace

// There is no separate scan object: out_scan receives the lock itself, and the entries are then
// fetched with that lock. An adapter lock needs no start call.
int vfs_start_dir_scan(qvFileLock *lock, void **out_scan) {
  if (lock->dir_adapter != nullptr) {
    if (out_scan != nullptr) *out_scan = lock;
    return 0;
  }
  qvOsLock *host = host_lock(lock);
  if (host == nullptr) return not_a_directory(lock);  // a file adapter's or a chunk lock
  if (os_start_dir_scan(host, nullptr) != 0) return not_a_directory(lock);
  if (out_scan != nullptr) *out_scan = lock;
  return 0;
}

// NULL means the end of the directory or a failure alike. For adapter locks the returned name
// lives in lock->entry_name, so the next call overwrites it; copy it to keep it.
const char *vfs_next_dir_entry(qvFileLock *lock, void *reserved, const char **out_name, int *out_is_directory,
                               qvFileInfo *info) {
  (void)reserved;
  if (lock->dir_adapter != nullptr) {
    const qvVfsAdapter *adapter = lock->dir_adapter;
    if (!vfs_adapter_callable(adapter) || adapter->next_dir_entry == nullptr) return nullptr;
    qvAdapterStat stat;
    vfs_adapter_stat_preset(&stat);
    if (adapter->next_dir_entry(lock->handle, &stat) == nullptr) return nullptr;
    rt_copy_string(lock->entry_name, sizeof lock->entry_name, stat.name != nullptr ? stat.name : "");
    if (info != nullptr) {
      vfs_adapter_stat_to_info(&stat, info);
      // Points at the lock's copy, so the name does not depend on how long the adapter keeps its
      // string.
      info->name = lock->entry_name;
    }
    if (out_name != nullptr) *out_name = lock->entry_name;
    if (out_is_directory != nullptr) *out_is_directory = stat.type == 1 ? 1 : 0;
    return lock->entry_name;
  }
  qvOsLock *host = host_lock(lock);
  if (host == nullptr) return nullptr;
  const char *name = nullptr;
  if (!os_next_dir_entry(host, &name, out_is_directory, info)) return nullptr;
  if (out_name != nullptr) *out_name = name;
  return name;
}

// An adapter without rewind_dir gives ERR_PLUGINSUPPORT, one that refuses gives ERR_REWINDDIR, and
// a host failure gives ERR_NOTADIR with the lock's name recorded.
int vfs_rewind_dir(qvFileLock *lock) {
  if (lock->dir_adapter != nullptr) {
    const qvVfsAdapter *adapter = lock->dir_adapter;
    if (adapter->rewind_dir == nullptr) return ERR_PLUGINSUPPORT;
    if (!vfs_adapter_callable(adapter) || adapter->rewind_dir(lock->handle) == 0) return ERR_REWINDDIR;
    return 0;
  }
  qvOsLock *host = host_lock(lock);
  if (host == nullptr || !os_rewind_dir(host)) return not_a_directory(lock);
  return 0;
}
