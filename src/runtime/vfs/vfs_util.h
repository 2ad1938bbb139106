// Whole-file utilities over the virtual file layer: copying a file, reading
// a file into one allocation, the file-attribute query of the dos library,
// and temporary files that keep a name's extension.
//
// Main thread only: failures record the file name for the error message.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/os/os_system.h"

struct qvVfsFile;

// What vfs_get_file_attributes fills.
struct qvFileAttributes {
  int32_t type;  // host files: 1 directory, 0 file; adapters: their type
  int64_t size;
  int32_t protection;
  qvOsDateTime times[3];  // host files: modification, access, modification
  char full_path[1024];
  char comment[80];
};

// Copy and whole-file reads move data in blocks of this size.
constexpr size_t VFS_COPY_BLOCK = 16384;

// Fills the record for a name: with `ask_adapters` the first file adapter
// (admitted by the list "plugin") whose Stat answers, else the host or a
// chunk name through a lock. 1, or 0 when the name cannot be locked or
// examined.
int vfs_get_file_attributes(const char *name, qvFileAttributes *out, int ask_adapters);

// Copies `source` (opened here for reading through adapters of the list, or
// the already open `open_source`, which is rewound and stays open) to the
// host file `target`. 0; 1000; ERR_READFILE or ERR_WRITEFILE (name
// recorded) when a file does not open; ERR_READ on a short read, ERR_WRITE
// on a short write, ERR_CLOSEFILE when the target does not close cleanly.
int vfs_copy_file(const char *source, const char *list, const char *target, qvVfsFile *open_source);

// Reads a whole file (`name`, opened here, through adapters with
// `ask_adapters`; or the open `file`, rewound and left open) into one new
// os_alloc'ed block with `extra` bytes reserved after the data (not
// initialised). A file of unknown size is read until a short read. 0;
// ERR_READFILE (name recorded), ERR_READ, or ERR_MEM. An empty result with
// no extra bytes hands out NULL and length 0.
int vfs_read_whole_file(const char *name, const char *list, qvVfsFile *file, uint8_t **out_data, size_t *out_length,
                        int ask_adapters, size_t extra);

// Creates a new empty file "quorvanta.XXXXXX" + the name's extension in the
// temporary directory (the extension of the name's file part, from its last
// "."; for a chunk name that of the inner name) and leaves its path (script
// text mode) in the buffer. The file stays, so the name cannot be taken by
// anyone else; the caller writes it and deletes it. 0; ERR_MEM; or
// ERR_WRITEFILE with the temporary directory recorded (no file could be
// made, or its path does not fit the buffer).
int vfs_temp_name_with_ext(char *buffer, size_t size, const char *name);
