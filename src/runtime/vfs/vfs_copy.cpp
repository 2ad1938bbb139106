// Copying a file and reading a whole file into memory, in fixed blocks.
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "platform/os/os_thread.h"
#include "runtime/errors/error_messages.h"
#include "runtime/vfs/vfs_file.h"
#include "runtime/vfs/vfs_util.h"

namespace {

using Block = std::unique_ptr<uint8_t, void (*)(void *)>;

// The block frees itself through os_free on every return path. It is empty when the allocation
// failed, so callers must compare it with nullptr.
Block new_block(size_t size) { return Block(static_cast<uint8_t *>(os_alloc(size, 0)), os_free); }

int fail_named(int code, const char *name) {
  rt_set_error_name(name);
  return code;
}

// Copies the known number of bytes, block by block.
int copy_sized(qvVfsFile *from, qvVfsFile *to, uint8_t *block, int64_t size) {
  // With one block plus 10 bytes to copy, the loop moves a full block and then 10 bytes. A size of
  // 0 copies nothing and succeeds.
  while (size > 0) {
    size_t step = size < static_cast<int64_t>(VFS_COPY_BLOCK) ? static_cast<size_t>(size) : VFS_COPY_BLOCK;
    // A short read is an error here even at the end of the file, because the size was known
    // beforehand.
    if (vfs_read(from, block, step) != step) return ERR_READ;
    if (vfs_write(to, block, step) != step) return ERR_WRITE;
    size -= static_cast<int64_t>(step);
  }
  return 0;
}

// A stream of unknown size: full blocks until a short read, which must end
// at the end of the file.
int copy_stream(qvVfsFile *from, qvVfsFile *to, uint8_t *block) {
  for (;;) {
    size_t n = vfs_read(from, block, VFS_COPY_BLOCK);
    // Tested before the write, so a partial block from a failed read does not reach the target.
    if (n < VFS_COPY_BLOCK && !vfs_eof(from)) return ERR_READ;
    if (n > 0 && vfs_write(to, block, n) != n) return ERR_WRITE;
    // A length that is an exact multiple of the block takes one more turn with n == 0, which
    // writes nothing and ends here.
    if (n < VFS_COPY_BLOCK) return 0;
  }
}

// Grows the vector by a whole block, reads into the new tail and cuts it back to what arrived. The
// catch turns a failed growth into ERR_MEM, so no bad_alloc reaches the caller.
int read_stream(qvVfsFile *file, std::vector<uint8_t> *data) {
  try {
    for (;;) {
      size_t used = data->size();
      data->resize(used + VFS_COPY_BLOCK);
      size_t n = vfs_read(file, data->data() + used, VFS_COPY_BLOCK);
      data->resize(used + n);
      if (n < VFS_COPY_BLOCK) return vfs_eof(file) ? 0 : ERR_READ;
    }
  } catch (const std::bad_alloc &) {
    return ERR_MEM;
  }
}

}  // namespace

// A handle passed as open_source stays the caller's: it is rewound but not closed, and source then
// serves just to name the file in errors.
int vfs_copy_file(const char *source, const char *list, const char *target, qvVfsFile *open_source) {
  Block block = new_block(VFS_COPY_BLOCK);
  if (block == nullptr) return ERR_MEM;
  qvVfsFile *from = open_source;
  if (from != nullptr) {
    vfs_seek(from, 0, VFS_SEEK_BEGIN);
  } else {
    from = vfs_open(source, VFS_OPEN_READ | VFS_OPEN_ADAPTERS, list);
    if (from == nullptr) return fail_named(ERR_READFILE, source);
  }
  qvVfsFile *to = vfs_open(target, VFS_OPEN_WRITE, nullptr);
  if (to == nullptr) {
    if (from != open_source) vfs_close(from);
    return fail_named(ERR_WRITEFILE, target);
  }

  // A negative size means the adapter cannot tell the length, so the copy must run until the end
  // of the file.
  int64_t size = vfs_size(from);
  int rc = size < 0 ? copy_stream(from, to, block.get()) : copy_sized(from, to, block.get(), size);
  if (rc == ERR_READ) rt_set_error_name(source);
  if (rc == ERR_WRITE) rt_set_error_name(target);

  // An earlier read or write error takes precedence over a failed close of the target, which is
  // closed in either case.
  if (from != open_source) vfs_close(from);
  // A target that does not close cleanly lost buffered bytes.
  if (!vfs_close(to) && rc == 0) rc = fail_named(ERR_CLOSEFILE, target);
  return rc;
}

// On success the caller owns the os_alloc'ed data, which has room for extra bytes after the
// contents; these are not written here and not counted in out_length. On failure the outputs stay
// NULL and 0.
int vfs_read_whole_file(const char *name, const char *list, qvVfsFile *file, uint8_t **out_data, size_t *out_length,
                        int ask_adapters, size_t extra) {
  *out_data = nullptr;
  *out_length = 0;
  qvVfsFile *opened = nullptr;
  if (file != nullptr) {
    vfs_seek(file, 0, VFS_SEEK_BEGIN);
  } else {
    opened = vfs_open(name, ask_adapters ? VFS_OPEN_READ | VFS_OPEN_ADAPTERS : VFS_OPEN_READ, list);
    if (opened == nullptr) return fail_named(ERR_READFILE, name);
    file = opened;
  }

  int rc = 0;
  uint8_t *data = nullptr;
  size_t length = 0;
  int64_t size = vfs_size(file);
  if (size >= 0) {
    size_t total;
    // The first test matters where size_t is narrower than 64 bits; the second stops size + extra
    // from wrapping to a buffer too small for the read.
    if (static_cast<uint64_t>(size) > SIZE_MAX || __builtin_add_overflow(static_cast<size_t>(size), extra, &total)) {
      rc = ERR_MEM;
    } else {
      length = static_cast<size_t>(size);
      data = static_cast<uint8_t *>(os_alloc(total, 0));
      // NULL is a failure only when bytes were asked for: an empty file with extra 0 may succeed
      // with NULL data.
      if (data == nullptr && total > 0)
        rc = ERR_MEM;
      else if (vfs_read(file, data, length) != length)
        rc = ERR_READ;
    }
  } else {
    // The length is unknown until the end, so the bytes gather in a vector and are then copied
    // into an os_alloc'ed block, as the caller expects. Both copies exist for a moment.
    std::vector<uint8_t> buffer;
    rc = read_stream(file, &buffer);
    size_t total;
    if (rc == 0 && __builtin_add_overflow(buffer.size(), extra, &total)) rc = ERR_MEM;
    if (rc == 0) {
      length = buffer.size();
      data = static_cast<uint8_t *>(os_alloc(total, 0));
      if (data == nullptr && total > 0)
        rc = ERR_MEM;
      else if (length > 0)
        std::memcpy(data, buffer.data(), length);
    }
  }

  if (opened != nullptr) vfs_close(opened);
  if (rc != 0) {
    os_free(data);
    if (rc == ERR_READ && name != nullptr) rt_set_error_name(name);
    return rc;
  }
  *out_data = data;
  *out_length = length;
  return 0;
}
