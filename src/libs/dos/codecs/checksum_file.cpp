// Digests of whole files: MD5 and CRC-32 read in 64 KiB pieces through the
// file layer, so linked files, virtual files and adapters all qualify.
#include <memory>

#include "libs/dos/codecs/dos_codec.h"
#include "platform/dynlib/first_use_zlib.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "runtime/vfs/vfs_file.h"

namespace {

constexpr size_t kPiece = 65536;

struct qvVfsCloser {
  void operator()(qvVfsFile *file) const { vfs_close(file); }
};

// Calls feed(bytes, n) for each piece of the file.
template <class Feed>
int32_t read_pieces(const char *name, Feed &&feed) {
  if (name == nullptr || *name == 0) return ERR_WRONGUSAGE;
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kPiece]);
  if (!buffer) return ERR_MEM;
  std::unique_ptr<qvVfsFile, qvVfsCloser> file(vfs_open(name, VFS_OPEN_READ | VFS_OPEN_ADAPTERS, nullptr));
  if (!file) {
    rt_set_error_name(name);
    return ERR_READFILE;
  }
  int64_t size = vfs_size(file.get());
  int64_t total = 0;
  for (;;) {
    size_t n = vfs_read_bytes(file.get(), buffer.get(), kPiece);
    if (n > 0) feed(buffer.get(), n);
    total += static_cast<int64_t>(n);
    if (n < kPiece) break;
  }
  // A piece that comes up short before the known end is a failed read.
  if (size > 0 && total < size) return ERR_READ;
  return 0;
}

}  // namespace

int32_t dos_md5_file(const char *name, char out[33]) {
  qvMd5Context ctx;
  xfer_md5_init(&ctx);
  int32_t error = read_pieces(name, [&](const uint8_t *bytes, size_t n) { xfer_md5_update(&ctx, bytes, n); });
  if (error != 0) return error;
  uint8_t digest[16];
  xfer_md5_final(&ctx, digest);
  xfer_md5_hex(digest, out);
  return 0;
}

int32_t dos_crc32_file(const char *name, uint32_t *out) {
  // zlib's crc32() computes the same reflected CRC-32 as rt_crc32 and lets
  // the checksum run on across pieces.
  if (int32_t error = os_ensure_zlib_bound()) return error;
  uLong crc = dynlib_zlib.crc32(0L, Z_NULL, 0);
  int32_t error = read_pieces(
      name, [&](const uint8_t *bytes, size_t n) { crc = dynlib_zlib.crc32(crc, bytes, static_cast<uInt>(n)); });
  if (error != 0) return error;
  *out = static_cast<uint32_t>(crc);
  return 0;
}
