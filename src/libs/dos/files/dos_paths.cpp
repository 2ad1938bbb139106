// Path splitting and joining, the date text reader, directory chains, the
// current directory, canonical names and the temporary-file list.
#include "libs/dos/files/dos_paths.h"

#include <cstring>
#include <vector>

#include "platform/os/os_file.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "runtime/text/text_util.h"
#include "runtime/vfs/vfs_names.h"

namespace {

// Takes paths apart and puts them together, reads dates, creates directory chains, finds full
// names and remembers temporary files. Both "/" and "\" separate components. Full names come from
// locking an object and asking the lock for its name, so they can be had only for what exists;
// dos_canonize_path therefore looks for the nearest existing parent and appends the rest. The
// temporary-file list is shared state: it grows through dos_add_temp_file and is emptied by
// dos_delete_temp_files.
bool is_separator(char c) { return c == '/' || c == '\\'; }

// Returns -1 for anything but two digits, which the range checks in dos_parse_date then reject.
int two_digits(const char *p) {
  if (p[0] < '0' || p[0] > '9' || p[1] < '0' || p[1] > '9') return -1;
  return (p[0] - '0') * 10 + (p[1] - '0');
}

// The full name behind a lock of the name, or false when it cannot be
// locked or named.
bool locked_full_name(const char *name, std::string *out) {
  // The holder keeps the lock for the time of the query only. `out` is written on success alone.
  qvLockHolder lock(vfs_lock(name, VFS_LOCK_SHARED, nullptr));
  if (!lock) return false;
  char buffer[VFS_LOCK_NAME_SIZE];
  if (!vfs_lock_name(lock.get(), buffer, sizeof buffer)) return false;
  *out = buffer;
  return true;
}

struct qvTempFile {
  std::string path;
  std::string source;  // empty for GetTempFileName's files
};

// The library's temporary files, deleted at shutdown.
struct qvTempFileState {
  std::vector<qvTempFile> files;
};
qvTempFileState g_temp;

}  // namespace

std::string_view dos_file_part(std::string_view path) {
  const size_t slash = path.find_last_of("/\\");
  // A colon counts only when there is no slash: "vol:file" gives "file", and "vol:dir/file" does
  // too.
  if (slash != std::string_view::npos) return path.substr(slash + 1);
  const size_t colon = path.find(':');
  return colon != std::string_view::npos ? path.substr(colon + 1) : path;
}

std::string_view dos_path_part(std::string_view path) {
  size_t end = path.find_last_of("/\\");
  if (end == std::string_view::npos) end = path.rfind(':');
  // The separator stays with the path part, so "a/b" gives "a/" and "vol:file" gives "vol:"; a
  // bare name gives nothing.
  return end != std::string_view::npos ? path.substr(0, end + 1) : std::string_view();
}

bool dos_join_path(std::string &path, std::string_view part, size_t limit) {
  const bool separator = !path.empty() && !is_separator(path.back());
  // The limit is for the joined length without a terminator: "a" and "b" need 3. On false the path
  // is unchanged.
  if (path.size() + (separator ? 1 : 0) + part.size() > limit) return false;
  if (separator) path += '/';
  path += part;
  return true;
}

bool dos_parse_date(const char *text, qvOsDateTime *out) {
  // Accepts the form "05-Mar-2024 13:07:09". The length is checked first because everything after
  // it reads at fixed positions.
  if (std::strlen(text) != 20 || text[2] != '-' || text[6] != '-' || text[11] != ' ' || text[14] != ':' ||
      text[17] != ':')
    return false;
  const int day = two_digits(text);
  int month = -1;
  // Months count from 0, so "Mar" is stored as 2; the case of the letters does not matter.
  for (int i = 0; i < 12; i++)
    if (rt_strnicmp(text + 3, rt_month_abbreviations[i], 3) == 0) month = i;
  int year = 0;
  for (int i = 7; i < 11; i++) {
    if (text[i] < '0' || text[i] > '9') return false;
    year = year * 10 + (text[i] - '0');
  }
  const int hour = two_digits(text + 12);
  const int minute = two_digits(text + 15);
  const int second = two_digits(text + 18);
  if (day < 1 || day > 31 || month < 0 || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 ||
      second > 59)
    return false;
  *out = {second, minute, hour, day, month, year};
  return true;
}

int32_t dos_make_directories(const char *path) {
  const size_t length = std::strlen(path);
  std::string prefix;
  // Each separator ends a prefix: "a/b/c" handles "a", "a/b" and "a/b/c" in turn, parents first.
  // Starting at 1 avoids an empty prefix for a path that begins with "/". An empty path succeeds
  // without doing anything.
  for (size_t i = 1; i <= length; i++) {
    if (i < length && !is_separator(path[i])) continue;
    prefix.assign(path, i);
    qvLockHolder lock(vfs_lock(prefix.c_str(), VFS_LOCK_SHARED, nullptr));
    if (lock) {
      qvFileInfo info;
      // A name that exists but is not a directory falls through to the error. Directories made in
      // earlier rounds remain.
      if (vfs_examine_lock(lock.get(), &info) == 0 && info.is_directory) continue;
    } else if (os_make_dir(prefix.c_str()) == 0) {
      continue;
    }
    rt_set_error_name(path);
    return ERR_CREATEDIR;
  }
  return 0;
}

void dos_get_current_dir(char *buffer, size_t size) {
  std::string name;
  if (!locked_full_name("", &name)) name.clear();
  rt_copy_string(buffer, size, name.c_str());
}

int32_t dos_canonize_path(const char *path, std::string *out) {
  std::string result;
  if (!locked_full_name(path, &result)) {
    std::string directory(dos_path_part(path));
    std::string tail(dos_file_part(path));
    bool found = false;
    // Moves one component at a time from the directory to the tail. For "/a/b/c" with only "/a"
    // present, "/a/b" fails and the tail becomes "b/c"; then "/a" is found and the result is its
    // full name with "/b/c" added.
    while (!directory.empty()) {
      std::string probe = directory;
      // "a/b/" is locked as "a/b"; the root keeps its "/".
      while (probe.size() > 1 && is_separator(probe.back())) probe.pop_back();
      if (locked_full_name(probe.c_str(), &result)) {
        found = true;
        break;
      }
      const std::string_view last = dos_file_part(probe);
      // At a root or a bare volume name no component is left to move, so the search ends here and
      // does not repeat forever.
      if (last.empty()) break;
      tail = std::string(last) + "/" + tail;
      directory.assign(dos_path_part(probe));
    }
    if (!found) {
      // With no existing parent, an absolute path is kept as given and a relative one is placed
      // under the current directory.
      if (vfs_is_absolute_path(path)) {
        result = path;
        tail.clear();
      } else {
        char current[VFS_LOCK_NAME_SIZE];
        dos_get_current_dir(current, sizeof current);
        result = current;
        tail = path;
      }
    }
    if (!tail.empty() && !dos_join_path(result, tail, SIZE_MAX)) return ERR_MEM;
  }
  for (char &c : result)
    if (c == '\\') c = '/';
  // The join above has no real limit, so this is where the length is enforced, and for names that
  // came from a lock too. `out` is still untouched when it fails.
  if (result.size() > DOS_PATH_MAX) return ERR_MEM;
  *out = std::move(result);
  return 0;
}

int32_t dos_add_temp_file(const char *path, const char *source) {
  // Turns a failed allocation into an error code, so that no exception reaches the caller.
  try {
    g_temp.files.push_back({path, source != nullptr ? source : ""});
  } catch (const std::bad_alloc &) {
    return ERR_MEM;
  }
  return 0;
}

// The pointer belongs to the list and is good only until a file is added or the list is cleared,
// since growing the vector can move the strings. The source must match exactly, including case.
const char *dos_find_temp_copy(const char *source) {
  for (const qvTempFile &f : g_temp.files)
    if (!f.source.empty() && f.source == source) return f.path.c_str();
  return nullptr;
}

void dos_delete_temp_files(void) {
  for (const qvTempFile &f : g_temp.files) os_delete_file(f.path.c_str());
  // Emptying the list keeps a second call from deleting the same paths again, when other files
  // could have taken those names.
  g_temp.files.clear();
}
