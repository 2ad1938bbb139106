// Read-ahead for host files.
#include "runtime/vfs/vfs_buffer.h"

#include <cstring>

#include "platform/os/os_file.h"
#include "platform/os/os_thread.h"
#include "runtime/vfs/vfs_file.h"

namespace {

qvOsFile *host(qvVfsFile *file) { return static_cast<qvOsFile *>(file->handle); }

// A buffer for the file, made on first use; NULL when the file is not to be
// buffered. Standard streams cannot give bytes back, so they read directly.
uint8_t *buffer_of(qvVfsFile *file) {
  if (file->read_buffer == nullptr && !host(file)->standard_stream)
    file->read_buffer = static_cast<uint8_t *>(os_alloc(VFS_READ_BUFFER, 0));
  return file->read_buffer;
}

// Refills an empty buffer: false at the end of the file.
bool refill(qvVfsFile *file) {
  file->read_pos = 0;
  file->read_length = os_read(host(file), file->read_buffer, VFS_READ_BUFFER);
  return file->read_length > 0;
}

}  // namespace

int vfs_buffer_getc(qvVfsFile *file) {
  if (file->read_pos < file->read_length) return file->read_buffer[file->read_pos++];
  if (buffer_of(file) == nullptr) return os_getc(host(file));
  if (!refill(file)) return -1;
  return file->read_buffer[file->read_pos++];
}

size_t vfs_buffer_read(qvVfsFile *file, void *buffer, size_t count) {
  auto *out = static_cast<uint8_t *>(buffer);
  size_t done = 0;
  size_t pending = file->read_length - file->read_pos;
  if (pending > 0) {
    done = pending < count ? pending : count;
    std::memcpy(out, file->read_buffer + file->read_pos, done);
    file->read_pos += done;
    if (done == count) return done;
  }
  // Large reads go straight into the caller's buffer; small ones through a
  // refill.
  if (count - done >= VFS_READ_BUFFER || buffer_of(file) == nullptr)
    return done + os_read(host(file), out + done, count - done);
  if (!refill(file)) return done;
  size_t n = file->read_length < count - done ? file->read_length : count - done;
  std::memcpy(out + done, file->read_buffer, n);
  file->read_pos = n;
  return done + n;
}

int vfs_buffer_sync(qvVfsFile *file) {
  size_t pending = file->read_length - file->read_pos;
  file->read_pos = file->read_length = 0;
  if (pending == 0) return 1;
  return os_seek_file(host(file), -static_cast<int64_t>(pending), OS_SEEK_CURRENT) >= 0 ? 1 : 0;
}

bool vfs_buffer_pending(const qvVfsFile *file) { return file->read_pos < file->read_length; }

void vfs_buffer_free(qvVfsFile *file) {
  os_free(file->read_buffer);
  file->read_buffer = nullptr;
  file->read_pos = file->read_length = 0;
}
