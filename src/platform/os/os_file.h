// The native back end of the virtual file layer: the platform's file handle
// over stdio streams (with windows onto byte ranges of a container file, the
// standard streams and the "PROGDIR:" prefix), path conversion between the
// script's text mode and the host, directory locks and scans, and file
// metadata.
//
// Script paths are in the active text mode; the host is addressed in UTF-8.
// In ISO-8859-1 mode every path is converted before it reaches the host and
// every name that comes back is converted back.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

// ---------------------------------------------------------------- records

constexpr size_t OS_PATH_SIZE = 4096;

// Open flags of os_open_file.
enum {
  OS_OPEN_READ = 0x1,
  OS_OPEN_WRITE = 0x2,       // create or truncate
  OS_OPEN_UPDATE = 0x4,      // read and write, creating the file when missing
  OS_OPEN_HOST_NAME = 0x20,  // the name is already UTF-8: no conversion
  // With OS_OPEN_WRITE, for a saver that writes a whole file: the bytes go
  // to a temporary file beside the destination, which os_close_file renames
  // over it, so that a failed save leaves the old file as it was. Where the
  // result would not look like a plain write's (a destination that is no
  // regular file, has other hard links or another owner, a directory where
  // no file can be made), the file is written in place as without the flag.
  OS_OPEN_REPLACE = 0x40,
};

struct qvOsFile {
  FILE *stream;             // NULL for a window whose container is not a file
  int32_t window;           // 1: a window onto a byte range of a container
  int64_t window_offset;    // where the window begins in the container
  int64_t size;             // window length, or the length at open, grown by writes
  int64_t position;         // relative to the window start
  int32_t last_was_write;   // stdio needs a positioning call between write and read
  int32_t flags;            // the OS_OPEN_* flags
  int32_t standard_stream;  // "::stdin", "::stdout", "::stderr": never closed
  char name[OS_PATH_SIZE];  // absolute path (script mode), chunk name, or stream name
  // A replacing write (OS_OPEN_REPLACE): the temporary file the stream
  // writes and the file it replaces, host paths (os_alloc'ed); NULL when
  // the file is written in place.
  char *temp_path;
  char *replace_path;
};

// Protection flags: the system's own bit set.
enum {
  OS_PROT_OWNER_READ = 0x1,
  OS_PROT_OWNER_WRITE = 0x2,
  OS_PROT_OWNER_EXECUTE = 0x8,
  OS_PROT_GROUP_READ = 0x200,
  OS_PROT_GROUP_WRITE = 0x400,
  OS_PROT_GROUP_EXECUTE = 0x800,
  OS_PROT_OTHER_READ = 0x1000,
  OS_PROT_OTHER_WRITE = 0x2000,
  OS_PROT_OTHER_EXECUTE = 0x4000,
  OS_PROT_DEFAULT = 0x10000,  // only when setting: mode 0644
};

// What examining a file, lock or directory entry fills (shared with the
// virtual file layer).
struct qvFileInfo {
  int32_t is_directory;
  int64_t size;        // not set for directories
  int32_t protection;  // OS_PROT_* flags
  char comment[256];   // empty on Linux
  int64_t dates[3];    // seconds since the epoch: [0] access, [1] modification, [2] status change
  int32_t extra[2];    // filled only by file-adapter plugins
  const char *name;    // points into the handle or lock examined
};

// Lock modes: only shared (read) locks exist.
enum { OS_LOCK_SHARED = 1 };

// A lock on a directory or regular file, allocated zero-filled.
struct qvOsLock {
  char *name;            // the absolute path in the script's text mode
  void *dir;             // the directory stream (DIR *) of a directory
  int fd;                // a read-only descriptor of a regular file, else -1
  char *scan_path;       // the host path with room for an entry name behind it
  size_t host_length;    // length of the host path in scan_path
  char entry_name[256];  // the current entry's name, in the script's text mode
};

// ---------------------------------------------------------------- files

// A new handle or NULL. Names: "PROGDIR:rest" is the program's directory
// joined with the rest; "::stdin" opens only for reading (flags 1),
// "::stdout" and "::stderr" only for writing (flags 2); a ":::chunk" name
// is a read-only window onto its container (no container: reads give
// nothing); any other name is a host file (stdio mode "wb" for flag 2, "r+b"
// for flag 4, which first creates a missing file, else "rb").
qvOsFile *os_open_file(const char *name, int flags);
// Closes the stream unless it is a standard stream and frees the handle: 1,
// or 0 when closing the stream failed. A replacing write then renames its
// temporary file over the destination; when any write of it failed, the
// close failed or the rename fails, the temporary file is removed instead,
// the destination stays as it was, and the result is 0.
int os_close_file(qvOsFile *file);
// Closes and frees the handle of a writer that failed: a replacing write
// removes its temporary file and leaves the destination alone; a file
// written in place keeps what was written.
void os_discard_file(qvOsFile *file);
size_t os_read(qvOsFile *file, void *buffer, size_t count);
size_t os_read_bytes(qvOsFile *file, void *buffer, size_t count);
// Reads at `offset` from the start of the file or window with the
// descriptor's positioned read: the stream's position and buffer stay as
// they were, so a reader that keeps its own offsets (two blocks read in
// turns, or a stream of large reads that stdio would split in two) needs
// neither seeks nor the stream's buffer. Short at the end of the file or
// window; 0 for a standard stream, a window without container or an error.
size_t os_read_at(qvOsFile *file, int64_t offset, void *buffer, size_t count);
size_t os_write(qvOsFile *file, const void *buffer, size_t count);
size_t os_write_bytes(qvOsFile *file, const void *buffer, size_t count);
// The next byte, or -1.
int os_getc(qvOsFile *file);
// 1 when the byte was written, else 0.
int os_putc(qvOsFile *file, int byte);
enum {
  OS_SEEK_CURRENT = 0,
  OS_SEEK_BEGIN = 1,
  OS_SEEK_END = 2,
};
// Moves the position and returns the previous one; -1 (nothing moved) when
// the stream cannot be positioned.
int64_t os_seek_file(qvOsFile *file, int64_t offset, int mode);
// Hands buffered bytes to the system: 1, or 0 when the write failed.
int os_flush(qvOsFile *file);
int64_t os_file_size(qvOsFile *file);
// Fills `info` from the open stream (a window reports its own size); 1, or 0
// when the stream cannot be examined.
int os_examine_file(qvOsFile *file, qvFileInfo *info);

// The parts of a chunk name; `name` and `container` point into it.
//   ":::chunk" offset ":" size "*" name "?" container
//   ":::chunkS" reference ":" size "*" name "?" unused
struct qvOsChunkName {
  int32_t string_form;    // the "S" form: `reference` instead of `offset`
  int32_t reference;      // a signed 32-bit registry reference
  uint64_t offset;        // 0 in the "S" form
  uint64_t size;          // offset + size fits an int64
  const char *name;       // from after "*" ...
  size_t name_length;     // ... to the first "?"
  const char *container;  // the rest; "" in the "S" form
};
// The one parser of chunk names, for the platform's windows and the file
// layer alike. Offsets and sizes are unsigned decimal numbers (no sign, no
// space) that fit an int64. True when the name has one of the two forms.
bool os_split_chunk_name(const char *name, qvOsChunkName *out);

// ---------------------------------------------------------------- paths

// Copies a script path for the host: ":::chunk" names unchanged; otherwise
// converted to UTF-8 when `convert` is set in ISO-8859-1 mode, every "\"
// turned into "/". 1, or 0 when it does not fit or memory runs out.
int os_to_host_path(const char *name, char *buffer, size_t size, int convert);
// A new UTF-8 copy (os_free it) of an ISO-8859-1 text, or NULL when no
// conversion is needed (UTF-8 mode, or `host` set) or memory runs out.
char *os_to_host_charset(const char *text, int host);
// fopen with the name converted to UTF-8 in ISO-8859-1 mode unless `host`.
FILE *os_fopen(const char *name, const char *mode, int host);
// realpath into `buffer` (OS_PATH_SIZE bytes); converted for the host and
// back in ISO-8859-1 mode unless `host`. The buffer, or NULL.
char *os_real_path(const char *name, char *buffer, int host);
// The absolute path of a file that may not exist yet: realpath, else the
// path itself when absolute, else the current directory joined with it; in
// the script's text mode. Always 1.
int os_full_path(const char *name, char *buffer, size_t size);
// The program file's full path (host encoding), kept at start-up; until it is
// set, the path of the running executable.
void os_set_program_path(const char *host_path);
const char *os_program_host_path(void);
// The executable's directory; in the script's text mode unless `host`. 1, or
// 0 when it does not fit.
int os_get_program_dir(char *buffer, size_t size, int host);

// ---------------------------------------------------------------- directories

// A shared lock on a directory or regular file, or NULL. Any mode but
// OS_LOCK_SHARED prints "QVOS_LOCK_WRITE unsupported.\n" and fails.
qvOsLock *os_lock(const char *name, int mode);
void os_unlock(qvOsLock *lock);
int os_lock_name(qvOsLock *lock, char *buffer, size_t size);
// 1, or 0 when the locked object can no longer be examined.
int os_examine_lock(qvOsLock *lock, qvFileInfo *info);
// 0 for a directory (the scan handle, the lock itself, goes to *out_scan);
// otherwise 1250 (ERR_NOTADIR) with the lock's name recorded.
int os_start_dir_scan(qvOsLock *lock, void **out_scan);
void os_end_dir_scan(void *scan);
// 1 once the scan starts again, 0 for a lock that is not a directory.
int os_rewind_dir(qvOsLock *lock);
// 1 with the next entry (never "." or ".."), or 0 at the end. The name stays
// valid until the next call; `info` (may be NULL) is filled from stat.
int os_next_dir_entry(qvOsLock *lock, const char **out_name, int *out_is_directory, qvFileInfo *info);
// 0, 1000, or 1630 (ERR_CHANGEDIR) with the name recorded. With
// `out_old_dir`, the previous current directory (script mode) is handed out
// for the caller to os_free.
int os_change_dir(const char *name, char **out_old_dir);
// Creates a directory with mode 0755: 0, or 1084 (ERR_CREATEDIR) with the
// name recorded.
int os_make_dir(const char *name);

// ---------------------------------------------------------------- metadata

// Removes a file or empty directory; 1 on success.
int os_delete_file(const char *name);
// 1 on success.
int os_rename(const char *from, const char *to);
// 0; 1600 (ERR_MOVEFILE) when the source or the target's directory cannot be
// examined or the rename fails; 1055 when they lie on different devices (the
// caller copies instead).
int os_move_file(const char *from, const char *to);
// True when the path is a mount point, "/", or cannot be resolved.
int os_is_mount_point(const char *path);
// True for the patterns that match every file name: NULL, the empty text,
// "*" and "#?" exactly. The file requesters and the system library's
// sys_is_match_all_pattern share this one rule.
bool os_is_match_all_pattern(const char *pattern);
// Access time = dates[0], modification time = dates[1]; 1 on success.
int os_set_file_date(const char *name, const int64_t dates[2]);
// Applies OS_PROT_* flags as a mode; 1 on success.
int os_set_protection(const char *name, int32_t flags);
// Not supported on Linux: 0.
int os_set_file_comment(const char *name, const char *comment);
// "unimplemented" into the buffer; 0.
int os_get_volume_name(const void *lock, char *buffer, size_t size);
// Zeroes both outputs (either may be NULL); 0.
int os_get_volume_info(const char *name, int64_t *out_free, int64_t *out_used);
void os_stat_to_info(const struct stat *st, qvFileInfo *info);
// Mode bits of OS_PROT_* flags and back.
mode_t os_protection_to_mode(int32_t flags);
int32_t os_mode_to_protection(mode_t mode);
