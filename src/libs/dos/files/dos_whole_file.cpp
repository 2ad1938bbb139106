// Whole-file commands: files to strings and back, line iteration, and the
// virtual file names (byte ranges and script strings).
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "libs/dos/dos_args.h"
#include "libs/dos/dos_commands.h"
#include "libs/dos/files/dos_vfile.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "runtime/vfs/vfs_file.h"
#include "runtime/vfs/vfs_linked.h"
#include "runtime/vfs/vfs_names.h"

namespace {

// Moves whole files into script strings and back, iterates over the lines of a file, and builds
// names under which a byte range or a string opens like a file. Commands return the number of
// results they pushed or an error code, and most failures to open or close record the file name
// first for the message. FileLines keeps its stream in a userdata slot that the iterator and the
// garbage collection handler share; whichever closes the stream sets the slot to null. The string
// file commands leave the records themselves to dos_vfile.
constexpr size_t kPiece = 16384;
// FileLines hands out at most this many bytes per call.
constexpr size_t kLinePiece = 1024;
constexpr size_t kChunkNameSize = 1024;

struct qvVfsCloser {
  void operator()(qvVfsFile *file) const { vfs_close(file); }
};
using qvVfsHolder = std::unique_ptr<qvVfsFile, qvVfsCloser>;

// The slot is the closure's first upvalue, the userdata that dos_cmd_file_lines created. It is
// handed back by address so that lines_next can clear it.
qvVfsFile **lines_stream(qvVmState *L) { return static_cast<qvVfsFile **>(vm_to_userdata(L, vm_upvalue_index(1))); }

int32_t lines_next(qvVmState *L) {
  qvVfsFile **slot = lines_stream(L);
  if (slot == nullptr || *slot == nullptr) return 0;
  qvVfsFile *stream = *slot;
  // The end is tested before reading, so the call after the last line closes the stream at once
  // instead of leaving it to the collector. With the slot cleared, further calls return nothing
  // and the collector does not close it again.
  if (vfs_eof(stream)) {
    vfs_close(stream);
    *slot = nullptr;
    return 0;
  }
  char line[kLinePiece];
  size_t length = 0;
  // Counts bytes taken, not bytes kept, so a dropped "\r" uses up room too. "ab\r\n" gives "ab",
  // and a line of 1500 plain bytes comes out as 1024 and then 476.
  for (size_t taken = 0; taken < kLinePiece; taken++) {
    int c = vfs_getc(stream);
    if (c < 0) {
      // A negative byte means the end only if the stream agrees; otherwise reading failed, and the
      // part of the line gathered so far is dropped.
      if (!vfs_eof(stream)) return ERR_READ;
      break;
    }
    if (c == '\n') break;
    if (c != '\r') line[length++] = static_cast<char>(c);
  }
  vm_push_bytes(L, line, length);
  return 1;
}

}  // namespace

// Closes the stream of an iteration that was abandoned before its end. The slot is null after a
// finished iteration or a failed open.
int32_t dos_file_userdata_gc(qvVmState *L) {
  auto *slot = static_cast<qvVfsFile **>(vm_check_udata_type(L, 1, DOS_FILE_METATABLE));
  if (slot != nullptr && *slot != nullptr) {
    vfs_close(*slot);
    *slot = nullptr;
  }
  return 0;
}

int32_t dos_cmd_file_to_string(qvVmState *L) {
  rt_check_args(L, 1, 1);
  const char *name = vfs_resolve_linked_arg(L, 1, 0, nullptr);
  qvVfsHolder file(vfs_open(name, VFS_OPEN_READ | VFS_OPEN_ADAPTERS, nullptr));
  if (!file) {
    rt_set_error_name(name);
    return ERR_READFILE;
  }
  // A file that tells its size is read in one transfer into a buffer that
  // is not cleared first; whatever follows (a file that grew) and files of
  // unknown size come in pieces.
  int64_t size = vfs_size(file.get());
  size_t capacity = size > 0 ? static_cast<size_t>(size) : kPiece;
  std::unique_ptr<char[]> data(new (std::nothrow) char[capacity]);
  if (!data) return ERR_MEM;
  size_t length = 0;
  if (size > 0) length = vfs_read_bytes(file.get(), data.get(), capacity);
  // Goes on when the size is unknown or the first read filled the buffer. If a file of 100 bytes
  // yields only 80, the loop is skipped and the result is those 80.
  if (size <= 0 || length == capacity) {
    for (;;) {
      if (capacity - length < kPiece) {
        size_t grown = capacity * 2;
        std::unique_ptr<char[]> bigger(new (std::nothrow) char[grown]);
        if (!bigger) return ERR_MEM;
        std::memcpy(bigger.get(), data.get(), length);
        data.swap(bigger);
        capacity = grown;
      }
      size_t n = vfs_read(file.get(), data.get() + length, kPiece);
      length += n;
      if (n < kPiece) break;
    }
  }
  file.reset();
  vm_push_bytes(L, data.get(), length);
  data.reset();
  vm_push_number(L, static_cast<double>(length));
  return 2;
}

int32_t dos_cmd_string_to_file(qvVmState *L) {
  rt_check_args(L, 2, 2);
  size_t length;
  const char *data = vm_check_string(L, 1, &length);
  const char *name = vm_check_string(L, 2, nullptr);
  qvVfsFile *file = vfs_open(name, VFS_OPEN_WRITE | VFS_OPEN_REPLACE | VFS_OPEN_ADAPTERS, nullptr);
  if (file == nullptr) {
    rt_set_error_name(name);
    return ERR_WRITEFILE;
  }
  // An empty string skips the write but still opens and closes the file.
  if (length > 0 && vfs_write(file, data, length) != length) {
    vfs_discard(file);
    return ERR_WRITE;
  }
  // Closing can fail even after the write went through, so success is reported only once the close
  // has succeeded.
  bool closed = vfs_close(file) != 0;
  if (!closed) {
    rt_set_error_name(name);
    return ERR_CLOSEFILE;
  }
  return 0;
}

int32_t dos_cmd_file_lines(qvVmState *L) {
  rt_check_args(L, 1, 1);
  const char *name = vfs_resolve_linked_arg(L, 1, 0, nullptr);
  // The slot is set to null and given its metatable before the file is opened, so an opened stream
  // always has an owner that will close it, and a failed open leaves nothing to close.
  auto *slot = static_cast<qvVfsFile **>(vm_new_userdata(L, sizeof(qvVfsFile *)));
  *slot = nullptr;
  vm_get_named_metatable(L, DOS_FILE_METATABLE);
  vm_set_metatable(L, -2);
  *slot = vfs_open(name, VFS_OPEN_READ | VFS_OPEN_ADAPTERS, nullptr);
  if (*slot == nullptr) {
    rt_set_error_name(name);
    return ERR_READFILE;
  }
  // Takes the userdata off the stack as the iterator's upvalue, which keeps the stream from being
  // collected while the iterator is in use.
  vm_push_c_closure(L, lines_next, 1);
  return 1;
}

int32_t dos_cmd_define_virtual_file(qvVmState *L) {
  rt_check_args(L, 4, 4);
  const char *file_name = vfs_resolve_linked_arg(L, 1, 0, nullptr);
  uint64_t offset = vm_check_unsigned(L, 2);
  uint64_t size = vm_check_unsigned(L, 3);
  const char *name = vm_check_string(L, 4, nullptr);
  if (size == 0 || *file_name == 0) return ERR_WRONGUSAGE;
  char container[kChunkNameSize];
  uint64_t base = 0;
  // A range of a range is named against the outer container. For a chunk at 1000 and an offset of
  // 100, the new name is built from offset 100, base 1000 and that chunk's own container.
  if (vfs_is_chunk_name(file_name)) {
    uint64_t chunk_offset = 0, chunk_size = 0;
    if (!vfs_parse_chunk_name(file_name, &chunk_offset, &chunk_size, nullptr, 0, container, sizeof container, nullptr,
                              0, nullptr))
      return ERR_WRONGUSAGE;
    // A range of a string file has no container to name.
    if (std::strncmp(file_name, ":::chunkS", 9) == 0) return ERR_WRONGUSAGE;
    if (offset + size > chunk_size) return ERR_WRONGUSAGE;
    base = chunk_offset;
  } else {
    // The ending zero needs a place as well, so a name of 1023 bytes is the longest that fits.
    if (std::strlen(file_name) >= sizeof container) return ERR_MEM;
    std::strcpy(container, file_name);
  }
  char chunk[kChunkNameSize];
  if (!vfs_make_chunk_name(name, chunk, sizeof chunk, static_cast<int64_t>(offset), size, static_cast<int64_t>(base),
                           container))
    return ERR_MEM;
  vm_push_string(L, chunk);
  return 1;
}

int32_t dos_cmd_define_virtual_file_from_string(qvVmState *L) {
  rt_check_args(L, 2, 3);
  size_t length;
  const char *data = vm_check_string(L, 1, &length);
  const char *name = vm_check_string(L, 2, nullptr);
  bool writable = vm_get_top(L) >= 3 && rt_arg_int(L, 3) != 0;
  if (*name == 0) return ERR_WRONGUSAGE;
  char file_name[DOS_VFILE_NAME_SIZE];
  // The 1 is the stack index of the data string, which a file that is not writable keeps
  // referenced instead of copying.
  if (dos_define_virtual_string_file(L, name, writable, data, length, 1, file_name) == nullptr) return ERR_MEM;
  vm_push_string(L, file_name);
  return 1;
}

int32_t dos_cmd_undefine_virtual_string_file(qvVmState *L) {
  rt_check_args(L, 1, 1);
  qvDosStringFile *record = dos_find_virtual_string_file(vm_check_string(L, 1, nullptr));
  if (record == nullptr) return ERR_WRONGUSAGE;
  return dos_free_virtual_string_file(L, record);
}
