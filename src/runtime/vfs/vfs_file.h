// Open files of the virtual file layer. Every loader, saver and file command
// reads and writes through a qvVfsFile, whatever the source: a host file, a
// byte range inside the program or applet file (":::chunk" names), a buffer
// in memory (":::memory" descriptors and the dos library's virtual string
// files), or a file that a file-adapter plugin serves.
//
// Operations on handles never raise errors: they answer 0, -1 or NULL, and
// callers turn that into ERR_READ, ERR_WRITE, ERR_READFILE or ERR_WRITEFILE
// with the file name recorded. A handle belongs to one thread at a time;
// worker threads open their own. Opening a ":::chunkS" name reads the VM
// registry and is main thread only; so is vfs_is_adapter_file, which
// records the error name.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/os/os_file.h"
#include "runtime/vfs/vfs_adapter.h"
#include "runtime/vfs/vfs_names.h"

// The memory behind a memory-backed file: the dos library's virtual string
// file, or a record made here for a ":::memory" descriptor. The dos library
// keeps these fields first and in this order.
struct qvVirtualStringFile {
  int32_t writable;
  uint8_t *data;  // os_alloc'ed when writable (writes reallocate it)
  int64_t capacity;
  int64_t size;
  const char *name;
  char name_text[256];
  // Open handles on the record (any file, also one an adapter opened with
  // its bytes): the owner must not free the record while this is nonzero.
  int32_t open_count;
};

// Open flags.
constexpr int VFS_OPEN_READ = 0x1;
constexpr int VFS_OPEN_WRITE = 0x2;          // create or truncate
constexpr int VFS_OPEN_UPDATE = 0x4;         // read and write, creating the file when missing
constexpr int VFS_OPEN_ADAPTERS = 0x8;       // ask file-adapter plugins first
constexpr int VFS_OPEN_EMULATE_SEEK = 0x10;  // allow seeking a stream by reading
constexpr int VFS_OPEN_UTF8_NAME = 0x20;     // the name is UTF-8 whatever the text mode
// With VFS_OPEN_WRITE, for the savers that write a whole file: a host file
// is written beside the destination and replaces it only when vfs_close
// succeeds (see OS_OPEN_REPLACE); adapter and memory files are unaffected.
constexpr int VFS_OPEN_REPLACE = 0x40;
static_assert(VFS_OPEN_REPLACE == OS_OPEN_REPLACE && VFS_OPEN_UTF8_NAME == OS_OPEN_HOST_NAME);

constexpr int VFS_SEEK_CURRENT = 0;
constexpr int VFS_SEEK_BEGIN = 1;
constexpr int VFS_SEEK_END = 2;

// Memory files grow in steps of this many bytes.
constexpr int64_t VFS_MEMORY_GROWTH = 65536;
// The read-ahead buffer of a host file.
constexpr size_t VFS_READ_BUFFER = 65536;
// Emulated seeks on streams skip through a buffer of this size.
constexpr size_t VFS_SKIP_BUFFER = 16384;

// One open file, allocated zero-filled.
struct qvVfsFile {
  const qvVfsAdapter *adapter;   // the file adapter that opened it, or NULL
  void *handle;                  // the adapter's handle, or the qvOsFile
  int32_t mode;                  // adapter files: adapter open mode | 0x10; else the open flags
  int32_t adapter_flags;         // set by the adapter through its tag list; VFS_ADAPTER_STREAM
  qvVirtualStringFile *memory;   // memory-backed files
  int64_t position;              // of a memory-backed file
  int32_t owned;                 // `memory` was made here and goes with the handle
  int32_t is_virtual;            // the name was a chunk name or a memory descriptor
  qvVirtualStringFile *counted;  // the string file whose open count this handle holds
  // Read-ahead of a host file (not a standard stream), made on the first
  // buffered read: bytes [read_pos, read_length) are the next ones; the
  // host's own position lies read_length - read_pos bytes further on.
  uint8_t *read_buffer;
  size_t read_pos;
  size_t read_length;
};

// ---------------------------------------------------------------- opening

// Opens a file (VFS_OPEN_* flags) choosing the source in this order: a
// chunk name's string file, a memory descriptor, file adapters (with
// VFS_OPEN_ADAPTERS, in the order of the preference list), memory, the host
// (only when the list admits "inbuilt"). NULL on failure.
qvVfsFile *vfs_open(const char *name, int flags, const char *list);
// Closes and frees: the adapter's FClose result, 1 for memory, or the host
// close result (0 when closing failed).
int vfs_close(qvVfsFile *file);
// Closes and frees the file of a writer that failed: a replacing write
// leaves the file it was to replace as it was (its temporary file goes);
// every other file is closed as by vfs_close.
void vfs_discard(qvVfsFile *file);
// 1 when the file opens for reading (adapters asked), else 0.
int vfs_exists(const char *name, const char *list);
// *out = 1 for chunk names and adapter files, 0 for host and memory files.
// 0, or ERR_READFILE with the name recorded when the file does not open.
int vfs_is_adapter_file(const char *name, const char *list, int *out);

// ---------------------------------------------------------------- reading and writing

// Counts of bytes read or written. vfs_read and vfs_getc of a host file go
// through the handle's read-ahead buffer; the _bytes forms are the
// unbuffered I/O mode of the dos library.
size_t vfs_read(qvVfsFile *file, void *buffer, size_t count);
size_t vfs_read_bytes(qvVfsFile *file, void *buffer, size_t count);
// Reads at an absolute offset as many bytes as the file gives (fewer only
// at its end or on an error). Host files take one positioned read that
// leaves their position and read-ahead alone; other files seek and read,
// which moves their position: a caller reads on with vfs_read only after
// a vfs_seek.
size_t vfs_read_at(qvVfsFile *file, int64_t offset, void *buffer, size_t count);
size_t vfs_write(qvVfsFile *file, const void *buffer, size_t count);
size_t vfs_write_bytes(qvVfsFile *file, const void *buffer, size_t count);
// Writes the text without its terminator.
size_t vfs_write_string(qvVfsFile *file, const char *text);
// The next byte 0..255, or -1.
int vfs_getc(qvVfsFile *file);
// 1 when the byte was written, else 0.
int vfs_putc(qvVfsFile *file, int byte);

// Moves the position (VFS_SEEK_*) and returns the previous one, or -1.
// Memory files clamp the target to 0..size. A stream only answers position
// queries, unless it was opened with VFS_OPEN_EMULATE_SEEK: then it is
// rewound and skipped forward by reading; seeking from its end fails.
int64_t vfs_seek(qvVfsFile *file, int64_t offset, int mode);
// The size; for an adapter file 0 when FStat fails, -1 when it cannot tell.
int64_t vfs_size(qvVfsFile *file);
// 1 at the end.
int vfs_eof(qvVfsFile *file);
// 1 on success (memory files always).
int vfs_flush(qvVfsFile *file);
// Fills the file information: adapter files from FStat, memory files with
// their size, protection 15 and the runtime's start date as modification
// and access date, host files from the open stream. 1, or 0 on failure.
int vfs_examine(qvVfsFile *file, qvFileInfo *info);

// 1 for a stream that cannot seek (bit 1 of the adapter flags).
int vfs_is_stream(qvVfsFile *file);
int32_t vfs_adapter_flags(qvVfsFile *file);
// The module name of the file adapter that serves the file, or NULL.
const char *vfs_adapter_name(qvVfsFile *file);
