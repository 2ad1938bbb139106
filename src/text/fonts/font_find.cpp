// The search for bitmap font files and the user font paths.
#include "text/fonts/font_find.h"

#include <cstring>
#include <string>
#include <vector>

#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "runtime/vfs/vfs_file.h"
#include "runtime/vfs/vfs_lock.h"

namespace {

// Keeps the user font directories and searches them for the contents file of a bitmap font.
// font_add_path locks a directory to learn its full name and stores that; font_find_bitmap_file
// then tries those directories in the order added, the bare name and the Fonts folders, and takes
// the first that opens. A pointer from font_path may go stale when a path is added or the list is
// cleared.
std::vector<std::string> user_paths;

bool opens(const std::string &path) {
  qvVfsFile *file = vfs_open(path.c_str(), VFS_OPEN_READ, nullptr);
  if (file == nullptr) return false;
  vfs_close(file);
  return true;
}

std::string join(const std::string &dir, const std::string &name) {
  if (dir.empty() || dir.back() == '/' || dir.back() == ':') return dir + name;
  return dir + "/" + name;
}

}  // namespace

int32_t font_add_path(const char *path) {
  for (const std::string &p : user_paths)
    if (rt_stricmp(p.c_str(), path) == 0) return 0;
  qvFileLock *lock = vfs_lock(path, VFS_LOCK_SHARED, nullptr);
  if (lock == nullptr) {
    rt_set_error_name(path);
    return ERR_LOCK2;
  }
  char full[1024];
  int ok = vfs_lock_name(lock, full, sizeof full);
  // The lock served only to get the name, so it is released before the result is checked and no
  // return path keeps it.
  vfs_unlock(lock);
  if (ok == 0) {
    rt_set_error_name(path);
    return ERR_LOCK2;
  }
  try {
    user_paths.emplace_back(full);
  } catch (const std::bad_alloc &) {
    return ERR_MEM;
  }
  return 0;
}

void font_free_paths(void) { user_paths.clear(); }

size_t font_path_count(void) { return user_paths.size(); }

const char *font_path(size_t index) { return index < user_paths.size() ? user_paths[index].c_str() : ""; }

bool font_find_bitmap_file(const char *name, char *buffer, size_t size) {
  if (vfs_is_absolute_path(name)) return false;
  std::string file = name;
  // "sample" becomes "sample.font", while "sample.FONT" stays as it is.
  if (file.size() < 5 || strncasecmp(file.c_str() + file.size() - 5, ".font", 5) != 0) file += ".font";
  std::vector<std::string> tries;
  for (const std::string &dir : user_paths) tries.push_back(join(dir, file));
  tries.push_back(file);
  for (const char *dir : {"Fonts/", "FONTS/", "fonts/"}) tries.push_back(dir + file);
  for (const std::string &path : tries) {
    // A path needs room for its terminator too; one too long for the buffer is passed over.
    if (path.size() >= size || !opens(path)) continue;
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return true;
  }
  return false;
}
