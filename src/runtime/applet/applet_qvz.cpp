// Inflating a compressed "QVZ" applet into a file: the magic, four bytes
// that nobody reads, then a zlib stream whose bytes are a plain applet.
// The container's length counts only what the stream used, so the icon
// block stored behind it can be found.

#include <vector>

#include "quorvanta/error_codes.h"
#include "runtime/applet/applet_load_internal.h"
#include "runtime/errors/error_messages.h"
#include "runtime/vfs/vfs_file.h"
#include "runtime/zlib_stream.h"

namespace {

constexpr int64_t kHeaderSize = 8;
constexpr size_t kBlock = 16384;

}  // namespace

int32_t rt_inflate_applet(qvVfsFile *in, int64_t start, const char *target, int64_t *out_stored) {
  *out_stored = 0;
  if (vfs_seek(in, start + kHeaderSize, VFS_SEEK_BEGIN) < 0) return ERR_READ;
  qvVfsFile *out = vfs_open(target, VFS_OPEN_WRITE, nullptr);
  if (out == nullptr) {
    rt_set_error_name(target);
    return ERR_WRITEFILE;
  }
  std::vector<uint8_t> input(kBlock), output(kBlock);
  qvInflater inflater;
  int32_t result = 0;
  int rc = Z_OK;
  result = inflater.start();
  if (result == 0) {
    z_stream &z = inflater.z;
    for (bool done = false; !done && result == 0;) {
      if (z.avail_in == 0) {
        size_t got = vfs_read(in, input.data(), input.size());
        // The input ends before the stream does: the container was cut
        // short.
        if (got == 0) {
          result = ERR_ZLIBDATA;
          break;
        }
        z.next_in = input.data();
        z.avail_in = static_cast<uInt>(got);
      }
      z.next_out = output.data();
      z.avail_out = static_cast<uInt>(output.size());
      rc = dynlib_zlib.inflate(&z, Z_NO_FLUSH);
      if (rc == Z_STREAM_END)
        done = true;
      else if (rc != Z_OK && rc != Z_BUF_ERROR)
        result = rt_zlib_error(rc);
      size_t produced = output.size() - z.avail_out;
      if (produced > 0 && vfs_write(out, output.data(), produced) != produced) result = ERR_WRITE;
    }
    *out_stored = kHeaderSize + static_cast<int64_t>(z.total_in);
  }
  if (vfs_close(out) == 0 && result == 0) result = ERR_WRITE;
  return result;
}
