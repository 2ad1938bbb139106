// The directory commands: directory objects, reading a whole directory into
// tables, iterating over a directory, counting.
#include <algorithm>
#include <string>
#include <vector>

#include "libs/dos/dos_args.h"
#include "libs/dos/dos_commands.h"
#include "libs/dos/files/dos_directory.h"
#include "libs/dos/files/dos_paths.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "runtime/vfs/vfs_lock.h"
#include "vm/vm.h"

namespace {

// Gives scripts two ways into a directory: objects that are opened, looked up by id and closed,
// and direct scans of a path under a shared lock. ReadDirectory runs such a scan to its end within
// one call, while DirectoryItems stores lock and scan in a userdata that its iterator advances
// from call to call. A null lock there means that nothing is held, and since the iterator and the
// collector's function both test and set it, the lock is released only once.
constexpr size_t kAdapterSize = 256;

// What a "DIR*" userdata holds: DirectoryItems' lock and scan.
struct qvDirUserdata {
  // Owned by the userdata; null until locking succeeds and again once the scan has ended.
  qvFileLock *lock;
  // Never released by itself: it is usable only while the lock is held, and the two are cleared
  // together.
  void *scan;
};

int32_t arg_directory(qvVmState *L, qvDirectory **out) { return dos_get_directory(rt_arg_object_ref(L, 1), out); }

// Locks and starts the scan of a path: ERR_LOCK2 naming it, or the scan's
// error with the lock released.
int32_t lock_for_scan(const char *path, qvFileLock **out_lock, void **out_scan) {
  *out_lock = vfs_lock(path, VFS_LOCK_SHARED | VFS_LOCK_ADAPTERS, nullptr);
  if (*out_lock == nullptr) {
    rt_set_error_name(path);
    return ERR_LOCK2;
  }
  if (int32_t rc = vfs_start_dir_scan(*out_lock, out_scan)) {
    // The caller's pointer must be cleared as well: DirectoryItems passes the field of its
    // userdata, and a pointer left there would be unlocked a second time on collection.
    vfs_unlock(*out_lock);
    *out_lock = nullptr;
    return rc;
  }
  return 0;
}

// Sorts t[0 .. n-1] (strings) ascending by the interpreter's "<" with
// string collation, as the system library's Sort does by default.
void sort_names(qvVmState *L, int t, int n) {
  // Positions are sorted instead of strings, since the names stay in the script's table. `t` must
  // be an absolute index, because the comparison pushes values and would shift a relative one.
  std::vector<int> order(static_cast<size_t>(n));
  for (int i = 0; i < n; i++) order[static_cast<size_t>(i)] = i;
  std::sort(order.begin(), order.end(), [L, t](int a, int b) {
    vm_raw_get_index(L, t, a);
    vm_raw_get_index(L, t, b);
    const bool less = vm_less_than(L, -2, -1, 1) != 0;
    // Both names have to go again, or the stack would grow with every comparison.
    vm_pop(L, 2);
    return less;
  });
  // The sorted names are collected in a second table first, as writing straight into `t` would
  // overwrite names not yet moved. For c, a, b the order is 1, 2, 0, the copy holds a, b, c, and
  // the last loop writes it back.
  vm_new_table_sized(L, n, 0);
  for (int i = 0; i < n; i++) {
    vm_raw_get_index(L, t, order[static_cast<size_t>(i)]);
    vm_raw_set_index(L, -2, i);
  }
  for (int i = 0; i < n; i++) {
    vm_raw_get_index(L, -1, i);
    vm_raw_set_index(L, t, i);
  }
  vm_pop(L, 1);
}

int32_t directory_items_next(qvVmState *L) {
  // The closure holds the userdata as its upvalue, so it cannot be collected while the script
  // still has the iterator.
  auto *data = static_cast<qvDirUserdata *>(vm_check_udata_type(L, vm_upvalue_index(1), DOS_DIR_METATABLE));
  // A call after the end returns no values again and does not touch the released scan.
  if (data == nullptr || data->lock == nullptr) return 0;
  const char *name;
  int is_directory;
  qvFileInfo info{};
  if (vfs_next_dir_entry(data->lock, data->scan, &name, &is_directory, &info) == nullptr) {
    // Released as soon as the last entry has been passed, without waiting for the collector.
    vfs_unlock(data->lock);
    data->lock = nullptr;
    data->scan = nullptr;
    return 0;
  }
  // The scan reports the kind through a separate variable, while the attribute table is built from
  // `info` alone.
  info.is_directory = is_directory;
  vm_push_string(L, name);
  dos_push_attribute_table(L, info, false);
  return 2;
}

}  // namespace

int32_t dos_dir_userdata_gc(qvVmState *L) {
  auto *data = static_cast<qvDirUserdata *>(vm_check_udata_type(L, 1, DOS_DIR_METATABLE));
  // Still true when a script left its loop early; after a complete iteration the lock is already
  // null.
  if (data != nullptr && data->lock != nullptr) {
    vfs_unlock(data->lock);
    data->lock = nullptr;
    data->scan = nullptr;
  }
  return 0;
}

int32_t dos_cmd_open_directory(qvVmState *L) {
  rt_check_args(L, 2, 3);
  const qvNewObjectId id = rt_arg_new_object_id(L, 1);
  const char *path = vm_check_string(L, 2, nullptr);
  const bool preload = rt_get_attr(L, RT_ATTR_PRELOAD, 0) != 0;
  qvDirectoryOpenOptions options;
  options.current_time = preload;
  char adapter[kAdapterSize] = "";
  if (vm_get_top(L) >= 3 && vm_type_of(L, 3) != VM_TNIL) {
    vm_check_table(L, 3);
    int given = 0;
    rt_get_option_string(L, 3, "adapter", adapter, sizeof adapter, &given);
    // Set only when the option was given, so that the default of the options stands otherwise.
    if (given) options.adapter = adapter;
    options.list_directories = rt_get_option_flag(L, 3, "recursive", true);
    options.empty = rt_get_option_flag(L, 3, "__emptydir", false);
    vm_push_string(L, "__direntries");
    vm_get_table(L, 3);
    const bool entries = vm_type_of(L, -1) != VM_TNIL;
    // The object frees the tree it is handed: only the preload may hand
    // one over, since from a script any pointer would be taken for a tree.
    void *tree = entries && preload && vm_type_of(L, -1) == VM_TLIGHTUSERDATA ? vm_to_userdata(L, -1) : nullptr;
    vm_pop(L, 1);
    // An entry list that yielded no tree is refused: one passed outside the preload, one of
    // another type, or a null pointer.
    if (entries && tree == nullptr) return ERR_WRONGUSAGE;
    options.entries = static_cast<qvDirEntry *>(tree);
  }
  qvDirectory *dir;
  if (int32_t rc = dos_open_directory(L, id.id, id.nil != 0, path, options, &dir)) return rc;
  // With an id of its own the script needs no result; for a Nil id the object's pointer is
  // returned to serve as the handle.
  if (!id.nil) return 0;
  vm_push_pointer(L, dir);
  return 1;
}

int32_t dos_cmd_close_directory(qvVmState *L) {
  rt_check_args(L, 1, 1);
  return dos_close_directory(L, rt_arg_object_ref(L, 1));
}

int32_t dos_cmd_next_directory_entry(qvVmState *L) {
  rt_check_args(L, 1, 1);
  qvDirectory *dir;
  if (int32_t rc = arg_directory(L, &dir)) return rc;
  qvDirectoryEntry entry;
  bool found;
  if (int32_t rc = dos_next_directory_entry(dir, &entry, &found)) return rc;
  // The end of the directory is no error: the command returns no values, which a script sees as
  // Nil.
  if (!found) return 0;
  dos_push_attribute_table(L, entry.info, entry.current_time);
  rt_set_field_string(L, "name", entry.name.c_str());
  return 1;
}

int32_t dos_cmd_rewind_directory(qvVmState *L) {
  rt_check_args(L, 1, 1);
  qvDirectory *dir;
  if (int32_t rc = arg_directory(L, &dir)) return rc;
  return dos_rewind_directory(dir);
}

int32_t dos_cmd_get_directory_entry(qvVmState *L) {
  rt_check_args(L, 2, 2);
  qvDirectory *dir;
  if (int32_t rc = arg_directory(L, &dir)) return rc;
  std::string name;
  if (int32_t rc = dos_directory_entry_name(L, dir, vm_check_string(L, 2, nullptr), &name)) return rc;
  vm_push_bytes(L, name.data(), name.size());
  return 1;
}

int32_t dos_cmd_count_directory_entries(qvVmState *L) {
  rt_check_args(L, 1, 3);
  qvDirectory *dir;
  if (int32_t rc = arg_directory(L, &dir)) return rc;
  const int32_t mode = rt_opt_int(L, 2, DOS_COUNT_FILES);
  const bool recursive = rt_opt_flag(L, 3, false);
  // Tested before counting, so that a wrong mode does not cost a walk through the directory.
  if (mode < DOS_COUNT_FILES || mode > DOS_COUNT_SEPARATE) return ERR_WRONGUSAGE;
  int64_t files = 0;
  int64_t directories = 0;
  if (int32_t rc = dos_count_directory_entries(dir, recursive, &files, &directories)) return rc;
  switch (mode) {
    case DOS_COUNT_FILES:
      vm_push_number(L, static_cast<double>(files));
      return 1;
    case DOS_COUNT_DIRECTORIES:
      vm_push_number(L, static_cast<double>(directories));
      return 1;
    case DOS_COUNT_BOTH:
      vm_push_number(L, static_cast<double>(files + directories));
      return 1;
    // Two results, files first. For 3 files and 2 directories this returns 3 and 2, where
    // DOS_COUNT_BOTH returns 5.
    default:
      vm_push_number(L, static_cast<double>(files));
      vm_push_number(L, static_cast<double>(directories));
      return 2;
  }
}

int32_t dos_cmd_read_directory(qvVmState *L) {
  rt_check_args(L, 3, 4);
  const char *path = vm_check_string(L, 1, nullptr);
  vm_check_table(L, 2);
  vm_check_table(L, 3);
  // The last argument that may raise is read before the lock is taken.
  const bool sort = rt_opt_flag(L, 4, true);
  qvFileLock *lock;
  void *scan;
  if (int32_t rc = lock_for_scan(path, &lock, &scan)) return rc;
  // Releases the lock on whichever way the function is left from here on.
  qvLockHolder holder(lock);
  int counts[2] = {0, 0};
  const char *name;
  int is_directory;
  while (vfs_next_dir_entry(lock, scan, &name, &is_directory, nullptr) != nullptr) {
    // Files go to the table in argument 2, directories to the one in argument 3. Each has its own
    // zero-based counter, so the first directory lands at index 0 even after many files.
    const int list = is_directory ? 1 : 0;
    vm_push_string(L, name);
    vm_raw_set_index(L, 2 + list, counts[list]++);
  }
  // The scan is over, so the directory need not stay locked while the tables are sorted.
  holder.reset();
  for (int list = 0; list < 2; list++) {
    vm_push_string(L, "");
    // An empty string closes each list: two files fill 0 and 1, and the mark goes to 2. It is
    // neither sorted nor counted in the results, and older entries beyond it stay in the table.
    vm_raw_set_index(L, 2 + list, counts[list]);
    if (sort) sort_names(L, 2 + list, counts[list]);
  }
  vm_push_number(L, counts[0]);
  vm_push_number(L, counts[1]);
  return 2;
}

int32_t dos_cmd_directory_items(qvVmState *L) {
  rt_check_args(L, 1, 1);
  const char *path = vm_check_string(L, 1, nullptr);
  // Both pointers are nulled before the metatable is attached, since the collector's function
  // would otherwise read uninitialised memory.
  auto *data = static_cast<qvDirUserdata *>(vm_new_userdata(L, sizeof(qvDirUserdata)));
  *data = {nullptr, nullptr};
  vm_get_named_metatable(L, DOS_DIR_METATABLE);
  vm_set_metatable(L, -2);
  // Taken only now that the metatable is in place: should a later step raise, collecting the
  // userdata still releases the lock. On failure the fields are null and there is nothing to
  // release.
  if (int32_t rc = lock_for_scan(path, &data->lock, &data->scan)) return rc;
  // Takes the userdata off the stack as upvalue 1, where directory_items_next looks for it.
  vm_push_c_closure(L, directory_items_next, 1);
  return 1;
}
