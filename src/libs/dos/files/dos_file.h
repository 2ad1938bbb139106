// File objects of the dos library: a script's open files (object type FILE)
// kept in the library's file list, found by other libraries through
// dos_get_file.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "runtime/commands.h"
#include "runtime/file_modes.h"

struct qvVfsFile;
struct qvVmState;

constexpr int32_t DOS_OBJECT_FILE = 44;

// Access bits (the file layer's open bits).
constexpr int32_t DOS_ACCESS_READ = 1;
constexpr int32_t DOS_ACCESS_WRITE = 2;
constexpr int32_t DOS_ACCESS_READWRITE = 4;

constexpr int32_t DOS_ENCODING_NONE = -1;

struct qvFile {
  qvObjectHeader header;
  int32_t mode;      // RT_FILE_MODE_*
  int32_t access;    // DOS_ACCESS_*
  int32_t encoding;  // -1 none, 0 ISO-8859-1, 1 UTF-8
  qvVfsFile *stream;
};

// What OpenFile takes besides the id and the name.
struct qvFileOpenOptions {
  int32_t mode = RT_FILE_MODE_READ;
  const char *adapter = nullptr;  // file-adapter preference list
  int32_t encoding = DOS_ENCODING_NONE;
  bool write_bom = false;
};

// The open file of a reference: 0, ERR_FINDARRAY for a handle that matches
// nothing, ERR_FINDFILE (the id recorded) for an id.
int32_t dos_get_file(qvObjectRef ref, qvFile **out);
// Opens a file and appends it to the list (closing an open file with the
// same numeric id first). 0, ERR_WRONGUSAGE, ERR_READFILE/ERR_WRITEFILE
// (name recorded), ERR_WRITE (byte-order mark), ERR_MEM.
int32_t dos_open_file(qvVmState *L, int32_t id, bool automatic, const char *name, const qvFileOpenOptions &options,
                      qvFile **out);
// Closes the stream and frees the record and its user data. 0, or
// ERR_CLOSEFILE when the stream did not close cleanly (the record is freed
// all the same). The errors of dos_get_file.
int32_t dos_close_file(qvVmState *L, qvObjectRef ref);
// Shutdown and test reset: closes every file.
void dos_close_all_files(qvVmState *L);
// The list head, for the object registry.
qvFile **dos_file_list(void);

// Mode checks of the stream commands: ERR_WRITEONLY / ERR_READONLY.
int32_t dos_check_readable(const qvFile *file);
int32_t dos_check_writable(const qvFile *file);
