// The file-attribute query of the dos library and the plugin host tables.
#include <cstring>

#include "runtime/text/text_util.h"
#include "runtime/vfs/vfs_backend.h"
#include "runtime/vfs/vfs_lock.h"
#include "runtime/vfs/vfs_util.h"

namespace {

// Asks the adapters of the "plugin" walk in turn and stops at the first whose stat accepts the
// name. Uncallable adapters, those without stat and those that answer 0 are passed over; on false,
// out is untouched, so the caller's zero fill still holds.
bool from_adapters(const char *name, qvFileAttributes *out) {
  qvVfsBackendWalk walk;
  vfs_backend_init(&walk, "plugin", VFS_CAP_FILEADAPTER);
  for (int kind; (kind = vfs_backend_next(&walk)) != VFS_BACKEND_END;) {
    const qvVfsAdapter *adapter = walk.current;
    if (kind != VFS_BACKEND_ADAPTER || !vfs_adapter_callable(adapter) || adapter->stat == nullptr) continue;
    qvAdapterStat stat;
    vfs_adapter_stat_preset(&stat);
    if (!adapter->stat(name, &stat)) continue;
    out->type = stat.type;
    out->size = stat.size;
    out->protection = stat.protection;
    for (int i = 0; i < 3; i++) out->times[i] = stat.times[i];
    // An adapter that reports no name leaves the queried name as the full path.
    rt_copy_string(out->full_path, sizeof out->full_path, stat.name != nullptr ? stat.name : name);
    rt_copy_string(out->comment, sizeof out->comment, stat.comment != nullptr ? stat.comment : "");
    return true;
  }
  return false;
}

}  // namespace

// Adapters win over the host when asked. If the lock or the examination fails, the result is 0 and
// out stays all zero.
int vfs_get_file_attributes(const char *name, qvFileAttributes *out, int ask_adapters) {
  std::memset(out, 0, sizeof *out);
  if (ask_adapters && from_adapters(name, out)) return 1;

  qvFileLock *lock = vfs_lock(name, VFS_LOCK_SHARED, nullptr);
  if (lock == nullptr) return 0;
  qvFileInfo info;
  int rc = vfs_examine_lock(lock, &info);
  if (rc == 0) {
    out->type = info.is_directory ? 1 : 0;
    out->size = info.size;
    out->protection = info.protection;
    // A path that cannot be had is left empty; the query still succeeds.
    if (!vfs_lock_name(lock, out->full_path, sizeof out->full_path)) out->full_path[0] = '\0';
    rt_copy_string(out->comment, sizeof out->comment, info.comment);
    os_local_time(info.dates, &out->times[0], 1);
    os_local_time(info.dates, &out->times[1], 0);
    out->times[2] = out->times[0];
  }
  vfs_unlock(lock);
  return rc == 0 ? 1 : 0;
}
