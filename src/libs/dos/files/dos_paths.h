// Cores of the dos library's path and file-information commands: splitting
// and joining paths, the date text reader, creating directory chains, the
// current directory, canonical names, and the temporary files the library
// deletes at shutdown.
//
// Main thread only: failures record the name for the message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/os/os_system.h"
#include "runtime/vfs/vfs_lock.h"

// Paths the path commands hand back hold at most this many bytes; a result
// that would be longer fails rather than being cut into another name.
constexpr size_t DOS_PATH_MAX = 1023;
// Rename's target is bounded more tightly.
constexpr size_t DOS_RENAME_MAX = 511;

// A lock released when the holder goes.
struct qvLockRelease {
  void operator()(qvFileLock *lock) const { vfs_unlock(lock); }
};
using qvLockHolder = std::unique_ptr<qvFileLock, qvLockRelease>;

// The part after the last "/" or "\", else after the first ":", else the
// whole path.
std::string_view dos_file_part(std::string_view path);
// Everything up to and including the last "/" or "\", else up to and
// including the last ":", else empty.
std::string_view dos_path_part(std::string_view path);
// Appends `part` with a "/" between unless the path is empty or ends in "/"
// or "\". False (the path unchanged) when the result would pass `limit`
// bytes.
bool dos_join_path(std::string &path, std::string_view part, size_t limit);

// Reads "DD-Mon-YYYY HH:MM:SS" ("-" at 2 and 6, ":" at 14 and 17, day 1 to
// 31, the month's English abbreviation without case, hours to 23, minutes
// and seconds below 60) into broken-down time. False for anything else.
bool dos_parse_date(const char *text, qvOsDateTime *out);

// Creates every missing directory along the path (mode 0755). 0, or
// ERR_CREATEDIR naming the whole path when a prefix is a file, cannot be
// examined or cannot be created.
int32_t dos_make_directories(const char *path);

// The full name of the current directory, or the empty string when it
// cannot be had.
void dos_get_current_dir(char *buffer, size_t size);

// The canonical full name of a path that need not exist: the full name of
// the path, or of its nearest existing ancestor joined with the rest; "\"
// becomes "/". 0, or ERR_MEM when the result passes DOS_PATH_MAX bytes.
int32_t dos_canonize_path(const char *path, std::string *out);

// Temporary files deleted from disk at shutdown: GetTempFileName's files
// (no source) and the copies of linked programs (their chunk names).
// 0 or ERR_MEM.
int32_t dos_add_temp_file(const char *path, const char *source);
// The copy already made of a chunk name, or NULL.
const char *dos_find_temp_copy(const char *source);
// Deletes every listed file and empties the list.
void dos_delete_temp_files(void);
