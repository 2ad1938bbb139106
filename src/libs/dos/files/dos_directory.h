// Directory objects of the dos library (object type DIRECTORY): a real
// directory held through a lock and scan of the file layer, or a directory
// linked into the applet, listed from its tree of names. Kept in the
// library's directory list, which directory monitors share.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "libs/dos/files/dos_linked_tree.h"
#include "platform/os/os_file.h"
#include "runtime/commands.h"
#include "runtime/vfs/vfs_lock.h"

constexpr int32_t DOS_OBJECT_DIRECTORY = 45;

// Modes of CountDirectoryEntries.
enum {
  DOS_COUNT_FILES = 0,
  DOS_COUNT_DIRECTORIES = 1,
  DOS_COUNT_BOTH = 2,
  DOS_COUNT_SEPARATE = 3,
};

// Protection reported for linked entries and under the current-time flag.
constexpr int32_t DOS_LINKED_PROTECTION = 15;

struct qvDirectory {
  qvObjectHeader header;
  int32_t exhausted;         // the scan has returned its last entry
  int32_t list_directories;  // the "recursive" option
  int32_t current_time;      // entries report now and protection 15
  qvFileLock *lock;          // a real directory's lock, or NULL
  void *scan;                // its scan handle
  void *monitor;             // set only by directory monitoring
  // A linked directory: the tree (held with a use count, shared with the
  // objects opened from it), the sibling list this object lists, and the
  // cursor over that list.
  qvSharedDirTree *tree;
  const qvDirEntry *first;
  const qvDirEntry *cursor;
  int32_t cursor_started;
  int32_t monitor_ref;  // registry reference of the monitor's user data, -1 none
};

// What OpenDirectory takes besides the id and the path.
struct qvDirectoryOpenOptions {
  const char *adapter = nullptr;  // adapter preference of the lock
  bool list_directories = true;
  bool current_time = false;
  qvDirEntry *entries = nullptr;  // a linked tree taken over on success
  bool empty = false;             // an object with nothing in it
};

// One entry handed out by dos_next_directory_entry.
struct qvDirectoryEntry {
  std::string name;
  qvFileInfo info;
  bool current_time;
};

// The directory of a reference: 0, ERR_FINDARRAY for a handle that
// matches nothing, ERR_FINDDIR (the id recorded) for an id.
int32_t dos_get_directory(qvObjectRef ref, qvDirectory **out);
// Opens a directory and appends it to the list (closing a directory open
// under the same numeric id first). The tree of `options.entries` belongs
// to the new object on success and stays the caller's on failure. 0;
// ERR_LOCK2 / ERR_NOTADIR naming the path; for ":::<id>,<path>" the errors
// of the lookup of that id and ERR_READFILE naming the path when it names
// no node; ERR_MEM.
int32_t dos_open_directory(qvVmState *L, int32_t id, bool automatic, const char *path,
                           const qvDirectoryOpenOptions &options, qvDirectory **out);
// Releases the lock and scan, the tree unless other objects still list a
// part of it, the user data and the record. The errors of the lookup.
int32_t dos_close_directory(qvVmState *L, qvObjectRef ref);
// Shutdown and test reset.
void dos_close_all_directories(qvVmState *L);
// Appends a monitor record (closing a directory open under the same
// numeric id first) that holds `userdata_ref`, and asks the platform to
// watch the path. 0; ERR_MONITORDIR when the platform does not watch it
// (the record and the reference are gone again); ERR_MEM.
int32_t dos_monitor_directory(qvVmState *L, int32_t id, bool automatic, const char *path, int32_t userdata_ref,
                              qvDirectory **out);
qvDirectory **dos_directory_list(void);

// The next entry into *out (*found 0 at the end). 0, or ERR_WRONGUSAGE for
// a monitor.
int32_t dos_next_directory_entry(qvDirectory *dir, qvDirectoryEntry *out, bool *found);
// Restarts the listing: 0; ERR_WRONGUSAGE for a monitor; the file layer's
// rewind errors.
int32_t dos_rewind_directory(qvDirectory *dir);
// Counts files and sub-directories, of the whole tree with `recursive`,
// and restarts the listing. A sub-directory that cannot be locked or
// scanned ends the counting with the counts so far; a sub-directory that
// is already on the path being walked (a link back up) is counted but not
// entered.
int32_t dos_count_directory_entries(qvDirectory *dir, bool recursive, int64_t *files, int64_t *directories);
// The full name of an entry (which need not exist): the directory's full
// name joined with `name`, or for a linked directory its entry name. 0;
// ERR_WRONGUSAGE for a monitor; ERR_MEM when the name passes 1023 bytes;
// ERR_READFILE naming a linked path that no node has.
int32_t dos_directory_entry_name(qvVmState *L, qvDirectory *dir, const char *name, std::string *out);
