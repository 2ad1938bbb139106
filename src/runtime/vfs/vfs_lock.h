// Locks of the virtual file layer: a name of a file or directory held
// without opening it, to learn whether it exists, what it is and what its
// full name is, and to scan a directory. A lock is served by a directory
// adapter, a file adapter (its Stat answered), a linked file (a chunk name)
// or the host.
//
// The calls that answer an error code record the name for its message and
// are main thread only; taking, naming and releasing locks and reading
// entries record nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/os/os_file.h"
#include "runtime/vfs/vfs_adapter.h"

struct qvVirtualStringFile;

// Lock modes.
constexpr int VFS_LOCK_SHARED = 0x1;    // the only kind the host grants
constexpr int VFS_LOCK_ADAPTERS = 0x4;  // ask directory and file adapters first

constexpr size_t VFS_LOCK_NAME_SIZE = 1024;

// One lock, allocated zero-filled.
struct qvFileLock {
  const qvVfsAdapter *dir_adapter;      // the directory adapter that serves it
  const qvVfsAdapter *file_adapter;     // the file adapter whose Stat answered
  void *handle;                         // the directory adapter's handle, or the qvOsLock
  char name[VFS_LOCK_NAME_SIZE];        // the locked name, or the adapter's full name
  char entry_name[VFS_LOCK_NAME_SIZE];  // the last entry a directory adapter gave
  qvAdapterStat stat;
  qvVirtualStringFile *memory;  // a ":::chunkS" lock's string file
};

// A lock, or NULL. No list means the default one (every back end admitted).
// Chunk names become chunk locks; other names go to the host (mode without
// VFS_LOCK_ADAPTERS, which must be VFS_LOCK_SHARED) when the list admits
// "inbuilt".
qvFileLock *vfs_lock(const char *name, int mode, const char *list);
// Closes the directory adapter's handle or the host lock and frees the
// record; NULL is accepted.
void vfs_unlock(qvFileLock *lock);
// The full name: an adapter's stored name, the host's resolved name, or for
// a chunk lock the current directory joined with the inner file name. 1, or
// 0 when a chunk name cannot be parsed.
int vfs_lock_name(qvFileLock *lock, char *buffer, size_t size);
// Fills the file information. Chunk locks are files of the chunk's size
// (or its string file's), protection 15, dated 4 November 2002, 10:30:00
// local time. 0, or ERR_STAT with the name recorded when the host can no
// longer examine the object.
int vfs_examine_lock(qvFileLock *lock, qvFileInfo *info);
// The module name of the adapter that serves the lock, or NULL.
const char *vfs_lock_adapter_name(qvFileLock *lock);

// ---------------------------------------------------------------- directory scans

// 0 when the lock is a directory that can be scanned (the scan handle, the
// lock itself, goes to *out_scan when given); ERR_NOTADIR with the name
// recorded for files, chunk locks and file-adapter locks.
int vfs_start_dir_scan(qvFileLock *lock, void **out_scan);
// The next entry's name (also in *out_name), or NULL at the end. The name
// stays valid until the next call. Outputs may be NULL.
const char *vfs_next_dir_entry(qvFileLock *lock, void *reserved, const char **out_name, int *out_is_directory,
                               qvFileInfo *info);
// Restarts a scan: 0; ERR_PLUGINSUPPORT for a directory adapter without
// RewindDir, ERR_REWINDDIR when it fails; ERR_NOTADIR (name recorded) for a
// lock that is no directory.
int vfs_rewind_dir(qvFileLock *lock);
