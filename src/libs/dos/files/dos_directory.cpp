// The directory list: opening, listing, counting and closing directories,
// real ones through the file layer's locks and scans and linked ones from
// their trees.
#include "libs/dos/files/dos_directory.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "libs/dos/files/dos_paths.h"
#include "platform/os/os_system.h"
#include "quorvanta/error_codes.h"
#include "vm/vm.h"

namespace {

// Keeps directory objects in one list and hands out their entries one at a time. A record is a
// real directory with a lock and scan, a linked one with a shared tree and a cursor, an empty one
// with none of these, or a monitor; a set lock picks the real path, and listing calls turn
// monitors away. Opening fills a record completely before appending it, so early failures free it
// directly, while listed records go through free_directory. Listing, counting and rewinding share
// one position, which counting resets before and after.
constexpr char kLinkedPrefix[] = ":::";
constexpr size_t kLinkedPrefixLength = sizeof kLinkedPrefix - 1;

// The monitor is stopped first because the platform was given this record's address when watching
// began.
int32_t free_directory(qvVmState *L, qvDirectory *dir) {
  if (dir->monitor != nullptr) os_stop_monitor(dir->monitor);
  vm_unref_value(L, VM_REGISTRY_INDEX, dir->monitor_ref);
  vfs_unlock(dir->lock);
  dos_release_tree(dir->tree);
  std::free(dir);
  return 0;
}

qvObjectListOf<qvDirectory, free_directory> g_directories;

qvDirectory *new_record(int32_t id, bool automatic) {
  auto *dir = static_cast<qvDirectory *>(std::calloc(1, sizeof(qvDirectory)));
  if (dir == nullptr) return nullptr;
  rt_list_init(&dir->header, DOS_OBJECT_DIRECTORY, id, automatic);
  // calloc leaves the pointers null and the flags 0, but a reference needs -1 to mean none.
  dir->monitor_ref = -1;
  return dir;
}

// ":::<id>,<path>": the tree node below another linked directory object.
int32_t open_linked_path(const char *path, const qvDirEntry **out_first, qvSharedDirTree **out_tree) {
  const char *digits = path + kLinkedPrefixLength;
  const char *comma = std::strchr(digits, ',');
  char *end = nullptr;
  errno = 0;
  const long id = std::strtol(digits, &end, 10);
  // For ":::12,docs" the number must end exactly at the comma. ":::12", ":::,docs" and
  // ":::12x,docs" fail, as does a value outside 32 bits where long is wider.
  if (comma == nullptr || end != comma || end == digits || errno != 0 || id < INT32_MIN || id > INT32_MAX) {
    rt_set_error_name(path);
    return ERR_READFILE;
  }
  qvDirectory *owner;
  if (int32_t rc = dos_get_directory({static_cast<int32_t>(id), nullptr}, &owner)) return rc;
  // A real directory has no tree, so naming one here ends in ERR_READFILE just as an unknown node
  // does.
  const qvDirEntry *node = owner->tree != nullptr ? dos_find_tree_node(owner->first, comma + 1) : nullptr;
  if (node == nullptr || !node->is_directory) {
    rt_set_error_name(path);
    return ERR_READFILE;
  }
  *out_first = node->children;
  *out_tree = owner->tree;
  return 0;
}

void linked_info(const qvDirEntry *node, qvFileInfo *info) {
  std::memset(info, 0, sizeof *info);
  info->is_directory = node->is_directory;
  // Going through uint32_t keeps the low 32 bits as an unsigned size: -1 becomes 4294967295, not a
  // negative length.
  info->size = node->is_directory ? 0 : static_cast<int64_t>(static_cast<uint32_t>(node->size));
  info->protection = DOS_LINKED_PROTECTION;
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  info->dates[0] = info->dates[1] = info->dates[2] = now;
  info->name = node->name;
}

void count_tree(const qvDirEntry *first, bool recursive, int depth, int64_t *files, int64_t *directories) {
  for (const qvDirEntry *node = first; node != nullptr; node = node->next) {
    if (!node->is_directory) {
      ++*files;
      continue;
    }
    ++*directories;
    // The reader caps the nesting; the depth guard keeps the stack safe for
    // trees built by other means.
    if (recursive && depth < RT_DECL_MAX_DEPTH) count_tree(node->children, true, depth + 1, files, directories);
  }
}

// Counts a real directory. `walk` holds the full names of the directories
// being walked, so that a link back up is not entered. False when a
// sub-directory could not be locked or scanned (counting stops).
bool count_host(qvFileLock *lock, bool recursive, std::vector<std::string> *walk, int64_t *files,
                int64_t *directories) {
  std::vector<std::string> subdirectories;
  const char *name;
  int is_directory;
  while (vfs_next_dir_entry(lock, nullptr, &name, &is_directory, nullptr) != nullptr) {
    if (!is_directory) {
      ++*files;
      continue;
    }
    ++*directories;
    if (recursive) subdirectories.emplace_back(name);
  }
  // Sub-directories are entered only after this level's scan has run out, so a failure below still
  // leaves this level fully counted.
  for (const std::string &sub : subdirectories) {
    std::string path = walk->back();
    dos_join_path(path, sub, SIZE_MAX);
    qvLockHolder child(vfs_lock(path.c_str(), VFS_LOCK_SHARED | VFS_LOCK_ADAPTERS, nullptr));
    if (!child || vfs_start_dir_scan(child.get(), nullptr) != 0) return false;
    char full[VFS_LOCK_NAME_SIZE];
    if (!vfs_lock_name(child.get(), full, sizeof full)) return false;
    bool on_walk = false;
    for (const std::string &ancestor : *walk) on_walk = on_walk || ancestor == full;
    if (on_walk) continue;
    // Only the directories above are held, and the pop makes walk->back() this directory again for
    // the next name. Two branches that lead to the same place are therefore both counted.
    walk->emplace_back(full);
    const bool complete = count_host(child.get(), true, walk, files, directories);
    walk->pop_back();
    if (!complete) return false;
  }
  return true;
}

}  // namespace

qvDirectory **dos_directory_list(void) { return g_directories.head(); }

int32_t dos_get_directory(qvObjectRef ref, qvDirectory **out) { return g_directories.get(ref, ERR_FINDDIR, out); }

int32_t dos_open_directory(qvVmState *L, int32_t id, bool automatic, const char *path,
                           const qvDirectoryOpenOptions &options, qvDirectory **out) {
  *out = nullptr;
  // The old object goes before the new one is tried, so a failed open leaves the id unused.
  if (!automatic) g_directories.replace_id(L, id);
  qvDirectory *dir = new_record(id, automatic);
  if (dir == nullptr) return ERR_MEM;
  dir->list_directories = options.list_directories ? 1 : 0;
  dir->current_time = options.current_time ? 1 : 0;
  if (options.entries != nullptr) {
    dir->tree = dos_share_tree(options.entries);
    if (dir->tree == nullptr) {
      std::free(dir);
      return ERR_MEM;
    }
    dir->first = options.entries;
  } else if (options.empty) {
    // Nothing to list.
  } else if (std::strncmp(path, kLinkedPrefix, kLinkedPrefixLength) == 0) {
    if (int32_t rc = open_linked_path(path, &dir->first, &dir->tree)) {
      std::free(dir);
      return rc;
    }
    // The new object lists part of the owner's tree; its own use count keeps the nodes alive when
    // the owner is closed first.
    dir->tree->users++;
    dir->current_time = 1;
  } else {
    const int mode = VFS_LOCK_SHARED | VFS_LOCK_ADAPTERS;
    dir->lock = vfs_lock(path, mode, options.adapter);
    if (dir->lock == nullptr) {
      std::free(dir);
      rt_set_error_name(path);
      return ERR_LOCK2;
    }
    if (int32_t rc = vfs_start_dir_scan(dir->lock, &dir->scan)) {
      vfs_unlock(dir->lock);
      std::free(dir);
      return rc;
    }
  }
  g_directories.append(dir);
  *out = dir;
  return 0;
}

int32_t dos_close_directory(qvVmState *L, qvObjectRef ref) {
  qvDirectory *dir;
  if (int32_t rc = dos_get_directory(ref, &dir)) return rc;
  return g_directories.free(L, dir);
}

void dos_close_all_directories(qvVmState *L) { g_directories.free_all(L); }

int32_t dos_monitor_directory(qvVmState *L, int32_t id, bool automatic, const char *path, int32_t userdata_ref,
                              qvDirectory **out) {
  if (!automatic) g_directories.replace_id(L, id);
  qvDirectory *dir = new_record(id, automatic);
  if (dir == nullptr) {
    // The reference is taken over even on failure, so the caller must not release it again.
    vm_unref_value(L, VM_REGISTRY_INDEX, userdata_ref);
    return ERR_MEM;
  }
  dir->monitor_ref = userdata_ref;
  // Appended before watching starts, so a failure can release record and reference through the
  // list; monitor is still null then and free_directory stops nothing.
  g_directories.append(dir);
  void *handle = os_monitor_directory(path, dir);
  if (handle == nullptr) {
    // Freeing the record releases the user data too.
    g_directories.free(L, dir);
    return ERR_MONITORDIR;
  }
  dir->monitor = handle;
  *out = dir;
  return 0;
}

int32_t dos_next_directory_entry(qvDirectory *dir, qvDirectoryEntry *out, bool *found) {
  *found = false;
  if (dir->monitor != nullptr) return ERR_WRONGUSAGE;
  if (dir->exhausted) return 0;
  out->current_time = dir->current_time != 0;
  if (dir->lock != nullptr) {
    const char *name;
    int is_directory;
    while (vfs_next_dir_entry(dir->lock, dir->scan, &name, &is_directory, &out->info) != nullptr) {
      if (is_directory && !dir->list_directories) continue;
      out->name = name;
      out->info.is_directory = is_directory;
      *found = true;
      return 0;
    }
  } else if (dir->first != nullptr) {
    // A null cursor means both not begun and past the end; cursor_started tells them apart.
    if (!dir->cursor_started) {
      dir->cursor = dir->first;
      dir->cursor_started = 1;
    }
    if (dir->cursor != nullptr) {
      linked_info(dir->cursor, &out->info);
      out->name = dir->cursor->name != nullptr ? dir->cursor->name : "";
      out->current_time = true;
      dir->cursor = dir->cursor->next;
      *found = true;
      return 0;
    }
  }
  // Reached at the end of a scan or sibling list, and at once for an object with neither. Later
  // calls return no entry until a rewind clears the flag.
  dir->exhausted = 1;
  return 0;
}

int32_t dos_rewind_directory(qvDirectory *dir) {
  if (dir->monitor != nullptr) return ERR_WRONGUSAGE;
  if (dir->lock != nullptr) {
    if (int32_t rc = vfs_rewind_dir(dir->lock)) return rc;
  } else {
    dir->cursor = nullptr;
    dir->cursor_started = 0;
  }
  // Cleared only once the rewind has worked, so a failed one leaves an ended listing ended.
  dir->exhausted = 0;
  return 0;
}

int32_t dos_count_directory_entries(qvDirectory *dir, bool recursive, int64_t *files, int64_t *directories) {
  *files = 0;
  *directories = 0;
  // For a real directory counting reads the same scan as the listing, so entries already handed
  // out would be missed without this rewind.
  if (int32_t rc = dos_rewind_directory(dir)) return rc;
  if (dir->lock != nullptr) {
    char full[VFS_LOCK_NAME_SIZE];
    if (vfs_lock_name(dir->lock, full, sizeof full)) {
      std::vector<std::string> walk{full};
      // An incomplete walk is not reported: the counts reached so far stand and the call goes on
      // to the rewind.
      count_host(dir->lock, recursive, &walk, files, directories);
    }
  } else {
    count_tree(dir->first, recursive, 0, files, directories);
  }
  return dos_rewind_directory(dir);
}

int32_t dos_directory_entry_name(qvVmState *L, qvDirectory *dir, const char *name, std::string *out) {
  if (dir->monitor != nullptr) return ERR_WRONGUSAGE;
  // Without a lock the object is linked or empty, and dir->first may be null in either case.
  if (dir->lock == nullptr) {
    char buffer[VFS_LOCK_NAME_SIZE];
    if (int32_t rc = dos_linked_dir_entry_name(L, dir->first, name, dir->header.id, buffer, sizeof buffer)) return rc;
    *out = buffer;
    return 0;
  }
  char full[VFS_LOCK_NAME_SIZE];
  if (!vfs_lock_name(dir->lock, full, sizeof full)) return ERR_MEM;
  std::string result(full);
  if (!dos_join_path(result, name, DOS_PATH_MAX)) return ERR_MEM;
  *out = std::move(result);
  return 0;
}
