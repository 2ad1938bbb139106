// Whole-file reading and writing on the virtual file layer.
#include "media/file_bytes.h"

#include "quorvanta/error_codes.h"
#include "runtime/errors/error_messages.h"
#include "runtime/vfs/vfs_file.h"

std::vector<uint8_t> codec_read_all(qvVfsFile *file) {
  std::vector<uint8_t> bytes;
  vfs_seek(file, 0, VFS_SEEK_BEGIN);
  uint8_t chunk[65536];
  for (;;) {
    const size_t got = vfs_read(file, chunk, sizeof chunk);
    if (got == 0) break;
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  return bytes;
}

int32_t codec_write_file(const char *name, const std::vector<uint8_t> &bytes) {
  qvVfsFile *file = vfs_open(name, VFS_OPEN_WRITE | VFS_OPEN_REPLACE | VFS_OPEN_ADAPTERS, nullptr);
  if (file == nullptr) {
    rt_set_error_name(name);
    return ERR_WRITEFILE;
  }
  if (!bytes.empty() && vfs_write(file, bytes.data(), bytes.size()) != bytes.size()) {
    vfs_discard(file);
    return ERR_WRITE;
  }
  // Buffered bytes that cannot be written show at the close (a flush of a
  // host file does not report them).
  return vfs_close(file) != 0 ? 0 : ERR_CLOSEFILE;
}
