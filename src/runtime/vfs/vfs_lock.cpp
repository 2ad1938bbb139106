// Taking, naming, examining and releasing locks.
#include "runtime/vfs/vfs_lock.h"
#include "runtime/vfs/backend_list.h"

#include <cstring>

#include "platform/os/os_thread.h"
#include "runtime/errors/error_messages.h"
#include "runtime/text/text_util.h"
#include "runtime/vfs/vfs_backend.h"
#include "runtime/vfs/vfs_file.h"
#include "runtime/vfs/vfs_names.h"

namespace {

// Linked files carry no dates of their own; every chunk lock reports this
// one.
constexpr qvOsDateTime kChunkDate = {0, 30, 10, 4, 10, 2002};

// Frees the record alone. Callers come here only while handle is still NULL, so there is nothing
// to close first.
qvFileLock *fail(qvFileLock *lock) {
  os_free(lock);
  return nullptr;
}

// A chunk lock is known by what it lacks: vfs_lock fills in only its name and memory. Setting one
// of these three fields on a chunk lock would send it down the adapter or host branches.
bool is_chunk_lock(const qvFileLock *lock) {
  return lock->dir_adapter == nullptr && lock->file_adapter == nullptr && lock->handle == nullptr;
}

// Has to run after the adapter has filled lock->stat, because a name given there takes precedence
// over the one asked for.
void take_adapter_name(qvFileLock *lock, const char *name) {
  const char *full = lock->stat.name;
  rt_copy_string(lock->name, sizeof lock->name, full != nullptr && full[0] != '\0' ? full : name);
}

// The first adapter that returns a handle wins, and that handle stays with the lock until
// vfs_unlock passes it to close_dir.
bool lock_through_dir_adapter(qvFileLock *lock, const char *name, const char *list) {
  qvVfsBackendWalk walk;
  vfs_backend_init(&walk, list, VFS_CAP_DIRADAPTER);
  for (int kind; (kind = vfs_backend_next(&walk)) != VFS_BACKEND_END;) {
    const qvVfsAdapter *adapter = walk.current;
    if (kind != VFS_BACKEND_ADAPTER || !vfs_adapter_callable(adapter) || adapter->open_dir == nullptr) continue;
    void *handle = adapter->open_dir(name);
    if (handle == nullptr) continue;
    lock->dir_adapter = adapter;
    lock->handle = handle;
    vfs_adapter_stat_preset(&lock->stat);
    // Set after the preset and before stat_dir, so an adapter without stat_dir still reports these
    // values and one that has it can replace them.
    lock->stat.type = 1;
    lock->stat.protection = 15;
    if (adapter->stat_dir != nullptr) adapter->stat_dir(handle, &lock->stat);
    take_adapter_name(lock, name);
    return true;
  }
  return false;
}

// Records the adapter's Stat answer and opens nothing: handle stays NULL, so vfs_unlock has only
// the record to free.
bool lock_through_file_adapter(qvFileLock *lock, const char *name, const char *list) {
  qvVfsBackendWalk walk;
  vfs_backend_init(&walk, list, VFS_CAP_FILEADAPTER);
  for (int kind; (kind = vfs_backend_next(&walk)) != VFS_BACKEND_END;) {
    const qvVfsAdapter *adapter = walk.current;
    if (kind != VFS_BACKEND_ADAPTER || !vfs_adapter_callable(adapter) || adapter->stat == nullptr) continue;
    // Preset again for each adapter, so that values left by one that declined do not mix with the
    // next one's answer.
    vfs_adapter_stat_preset(&lock->stat);
    if (!adapter->stat(name, &lock->stat)) continue;
    lock->file_adapter = adapter;
    take_adapter_name(lock, name);
    return true;
  }
  return false;
}

int examine_chunk_lock(qvFileLock *lock, qvFileInfo *info) {
  std::memset(info, 0, sizeof *info);
  uint64_t size = 0;
  // A string file may have changed size since its name was made, so its record is asked first.
  // Otherwise the size comes from the name; with no memory output requested, the parser does no
  // registry lookup.
  if (lock->memory != nullptr) {
    size = static_cast<uint64_t>(lock->memory->size);
  } else if (!vfs_parse_chunk_name(lock->name, nullptr, &size, nullptr, 0, nullptr, 0, nullptr, 0, nullptr)) {
    rt_set_error_name(lock->name);
    return ERR_STAT;
  }
  info->size = static_cast<int64_t>(size);
  info->protection = 15;
  for (int i = 0; i < 3; i++) os_make_time(&kChunkDate, info->dates, i);
  info->name = lock->name;
  return 0;
}

}  // namespace

qvFileLock *vfs_lock(const char *name, int mode, const char *list) {
  if (name == nullptr) return nullptr;
  // The record must start zeroed: is_chunk_lock, vfs_unlock and the naming calls tell the kinds of
  // lock apart by which pointers are NULL.
  auto *lock = static_cast<qvFileLock *>(os_alloc(sizeof(qvFileLock), 1));
  if (lock == nullptr) return nullptr;

  bool chunk = vfs_is_chunk_name(name);
  if ((mode & VFS_LOCK_ADAPTERS) && !chunk) {
    // Directory adapters go first, so a name that both kinds accept becomes a directory lock. If
    // neither takes it, the host is tried below.
    if (lock_through_dir_adapter(lock, name, list) || lock_through_file_adapter(lock, name, list)) return lock;
  }
  if (chunk) {
    // Asking for the memory record makes the lock fail when a string file's reference is no longer
    // valid.
    if (!vfs_parse_chunk_name(name, nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr, 0, &lock->memory))
      return fail(lock);
    // A cut chunk name would name another range: it must fit whole.
    if (!rt_copy_string_fit(lock->name, sizeof lock->name, name)) return fail(lock);
    return lock;
  }
  if (!rt_backend_list_allows(list, "inbuilt", true)) return fail(lock);
  // The adapter bit means nothing to the host: mode 0x5 arrives there as 0x1, the shared mode.
  qvOsLock *host = os_lock(name, mode & ~VFS_LOCK_ADAPTERS);
  if (host == nullptr) return fail(lock);
  lock->handle = host;
  rt_copy_string(lock->name, sizeof lock->name, host->name);
  return lock;
}

// The same handle field holds either an adapter's handle or a qvOsLock, so the adapter fields
// decide who releases it. File-adapter and chunk locks have a NULL handle and skip both calls.
void vfs_unlock(qvFileLock *lock) {
  if (lock == nullptr) return;
  if (lock->dir_adapter != nullptr) {
    if (vfs_adapter_callable(lock->dir_adapter) && lock->dir_adapter->close_dir)
      lock->dir_adapter->close_dir(lock->handle);
  } else if (lock->file_adapter == nullptr && lock->handle != nullptr) {
    os_unlock(static_cast<qvOsLock *>(lock->handle));
  }
  os_free(lock);
}

// Adapter and chunk locks must be sorted out first, since the final cast is valid only for a lock
// that the host gave.
int vfs_lock_name(qvFileLock *lock, char *buffer, size_t size) {
  if (lock->dir_adapter != nullptr || lock->file_adapter != nullptr) {
    rt_copy_string(buffer, size, lock->name);
    return 1;
  }
  if (is_chunk_lock(lock)) return vfs_chunk_local_path(lock->name, buffer, size);
  return os_lock_name(static_cast<qvOsLock *>(lock->handle), buffer, size);
}

int vfs_examine_lock(qvFileLock *lock, qvFileInfo *info) {
  if (lock->dir_adapter != nullptr || lock->file_adapter != nullptr) {
    vfs_adapter_stat_to_info(&lock->stat, info);
    return 0;
  }
  if (is_chunk_lock(lock)) return examine_chunk_lock(lock, info);
  if (!os_examine_lock(static_cast<qvOsLock *>(lock->handle), info)) {
    rt_set_error_name(lock->name);
    return ERR_STAT;
  }
  return 0;
}

// The two adapter fields are never both set, because vfs_lock stops at the first adapter that
// answers.
const char *vfs_lock_adapter_name(qvFileLock *lock) {
  if (lock->dir_adapter != nullptr) return lock->dir_adapter->module_name;
  if (lock->file_adapter != nullptr) return lock->file_adapter->module_name;
  return nullptr;
}
