// Packed-file container: framing, chunked zlib streaming and error mapping.
#include "libs/dos/codecs/dos_pack.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/os/os_file.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "runtime/vfs/vfs_file.h"
#include "runtime/zlib_stream.h"

namespace {

// Closes a stream only when this call opened it. A destination still held
// here at the end is one whose writing failed: it is discarded, so that the
// file it was to replace stays as it was.
struct qvOwnedStream {
  // A success path that closes the file itself must set this to null first, or the destructor
  // would handle the stream a second time.
  qvVfsFile *file = nullptr;
  bool owned = false;
  bool writing = false;
  ~qvOwnedStream() {
    if (!owned || file == nullptr) return;
    if (writing)
      vfs_discard(file);
    else
      vfs_close(file);
  }
};

// The nothrow allocation yields null on failure, so callers must test ok() before using either
// piece.
struct qvPackBuffers {
  std::unique_ptr<uint8_t[]> in{new (std::nothrow) uint8_t[DOS_PACK_PIECE]};
  std::unique_ptr<uint8_t[]> out{new (std::nothrow) uint8_t[DOS_PACK_PIECE]};
  bool ok() const { return in && out; }
};

// Opens a named file with adapters allowed. The stream becomes owned only after the open
// succeeded; on failure the name is recorded and the caller's choice of error is returned.
int32_t open_named(qvOwnedStream &stream, const char *name, int flags, int32_t error) {
  stream.file = vfs_open(name, flags | VFS_OPEN_ADAPTERS, nullptr);
  if (stream.file == nullptr) {
    rt_set_error_name(name);
    return error;
  }
  stream.owned = true;
  stream.writing = (flags & VFS_OPEN_WRITE) != 0;
  return 0;
}

// True when `name` is the host file that `source` reads from (same device
// and inode, so also through a link): opening it for writing would truncate
// the data before it was read.
bool is_source_file(qvVfsFile *source, const char *name) {
  // Only a plain host file can be compared by inode; a source from an adapter or from memory
  // counts as different.
  if (source->adapter != nullptr || source->memory != nullptr || source->handle == nullptr) return false;
  FILE *stream = static_cast<qvOsFile *>(source->handle)->stream;
  if (stream == nullptr) return false;
  // Opened for reading, so the test leaves the file unchanged. A destination that cannot be
  // opened, such as one that does not exist yet, counts as different.
  qvOsFile *other = os_open_file(name, OS_OPEN_READ);
  if (other == nullptr) return false;
  struct stat a, b;
  bool same = other->stream != nullptr && fstat(fileno(stream), &a) == 0 && fstat(fileno(other->stream), &b) == 0 &&
              a.st_dev == b.st_dev && a.st_ino == b.st_ino;
  os_close_file(other);
  return same;
}

// Opens the destination unless it is the source itself: a whole new file
// beside it, which replaces it only when complete (a container cut short, a
// full disk or a size limit leave the old file).
int32_t open_dest(qvOwnedStream &dest, qvVfsFile *source, const char *name) {
  if (is_source_file(source, name)) {
    rt_set_error_name(name);
    return ERR_WRITEFILE;
  }
  return open_named(dest, name, VFS_OPEN_WRITE | VFS_OPEN_REPLACE, ERR_WRITEFILE);
}

}  // namespace

// Unpacks into one of three targets: the buffer if given, else the named file, else nowhere, in
// which case the data is only counted. The header is checked before the destination is opened, so
// a wrong magic never touches it.
int32_t dos_inflate_container(qvDosInflate *job) {
  job->decompressed = 0;
  job->consumed = 0;
  qvPackBuffers buffers;
  if (!buffers.ok()) return ERR_MEM;
  // A stream from the caller is not owned: it is read from where it stands, and source_offset
  // applies only to a source opened by name.
  qvOwnedStream source{job->source, false};
  if (source.file == nullptr) {
    if (int32_t error = open_named(source, job->source_name, VFS_OPEN_READ, ERR_READFILE)) return error;
    if (vfs_seek(source.file, job->source_offset, VFS_SEEK_BEGIN) < 0) {
      rt_set_error_name(job->source_name);
      return ERR_READFILE;
    }
  }
  uint8_t header[DOS_PACK_HEADER];
  // The magic is read and compared on its own, so a five-byte file with a wrong magic gives
  // ERR_PAKFORMAT, while one with the right magic gives ERR_READ. The second four bytes are read
  // but not compared.
  if (vfs_read(source.file, header, 4) != 4) return ERR_READ;
  if (std::memcmp(header, job->magic, 4) != 0) return ERR_PAKFORMAT;
  if (vfs_read(source.file, header + 4, 4) != 4) return ERR_READ;

  qvOwnedStream dest;
  if (job->buffer == nullptr && job->dest_name != nullptr) {
    if (int32_t error = open_dest(dest, source.file, job->dest_name)) return error;
  }
  qvInflater inflater;
  if (int32_t error = inflater.start()) return error;
  z_stream &z = inflater.z;
  int rc = Z_OK;
  auto *out_bytes = static_cast<uint8_t *>(job->buffer);
  size_t room = job->buffer_size;
  // Counts what zlib used, not what was read. With 100 compressed bytes followed by other data the
  // result is 108, although the source position may already be further on, as input is read in
  // whole pieces.
  auto report_consumed = [&]() { job->consumed = static_cast<int64_t>(DOS_PACK_HEADER + z.total_in); };

  for (;;) {
    size_t n = vfs_read(source.file, buffers.in.get(), DOS_PACK_PIECE);
    // A short piece is normal at the end of the file and a read error anywhere else.
    if (n < DOS_PACK_PIECE && !vfs_eof(source.file)) return ERR_READ;
    if (n == 0) {
      report_consumed();
      return ERR_ZLIBDATA;  // the input ended before the zlib stream did
    }
    z.next_in = buffers.in.get();
    z.avail_in = static_cast<uInt>(n);
    do {
      z.next_out = buffers.out.get();
      z.avail_out = static_cast<uInt>(DOS_PACK_PIECE);
      rc = dynlib_zlib.inflate(&z, Z_NO_FLUSH);
      // No preset dictionary is ever supplied, so a stream that asks for one is treated as
      // damaged.
      if (rc == Z_NEED_DICT) rc = Z_DATA_ERROR;
      // Z_BUF_ERROR is left out on purpose of the loop: it only means no progress, as when the
      // last round filled the output exactly and used up the input. Then produced is 0 and the
      // next piece is read.
      if (rc == Z_MEM_ERROR || rc == Z_DATA_ERROR || rc == Z_STREAM_ERROR) {
        report_consumed();
        return rt_zlib_error(rc);
      }
      size_t produced = DOS_PACK_PIECE - z.avail_out;
      if (out_bytes != nullptr) {
        // Never copies past the buffer: with 100 bytes of room and 16384 produced, 100 are taken
        // and room becomes 0.
        size_t take = produced < room ? produced : room;
        std::memcpy(out_bytes, buffers.out.get(), take);
        out_bytes += take;
        room -= take;
        job->decompressed += static_cast<int64_t>(take);
        // A full buffer ends the call with success even if the stream goes on. A buffer of size 0
        // does not stop here; the stream is then run to its end with nothing delivered.
        if (room == 0 && job->buffer_size > 0) {
          report_consumed();
          return 0;
        }
      } else if (dest.file != nullptr) {
        // On a short write the return leaves dest.file set, so the destructor discards the
        // unfinished file.
        if (vfs_write(dest.file, buffers.out.get(), produced) != produced) return ERR_WRITE;
        job->decompressed += static_cast<int64_t>(produced);
      } else {
        job->decompressed += static_cast<int64_t>(produced);
      }
      if (rc == Z_STREAM_END) {
        report_consumed();
        if (dest.file != nullptr) {
          job->decompressed = vfs_seek(dest.file, 0, VFS_SEEK_CURRENT);
          qvVfsFile *file = dest.file;
          // Cleared before the close so that the destructor does not discard the finished file.
          // The close result counts, because a failure there means the destination was not
          // completed.
          dest.file = nullptr;
          if (!vfs_close(file)) {
            rt_set_error_name(job->dest_name);
            return ERR_CLOSEFILE;
          }
        }
        return 0;
      }
    } while (z.avail_out == 0);
  }
}

// Writes the header, then the source as one zlib stream. A destination stream from the caller is
// left open at the end of the container.
int32_t dos_deflate_container(qvDosDeflate *job) {
  job->compressed = 0;
  qvPackBuffers buffers;
  if (!buffers.ok()) return ERR_MEM;
  qvOwnedStream source;
  if (int32_t error = open_named(source, job->source_name, VFS_OPEN_READ, ERR_READFILE)) return error;
  qvOwnedStream dest{job->dest, false};
  if (dest.file == nullptr) {
    if (int32_t error = open_dest(dest, source.file, job->dest_name)) return error;
  }
  // The caller's stream may already hold data, so the size is taken as a difference: from 1000 to
  // 1250 gives 250, header included.
  int64_t start = vfs_seek(dest.file, 0, VFS_SEEK_CURRENT);
  // Zero-filled, which supplies the four zero bytes after the magic.
  uint8_t header[DOS_PACK_HEADER] = {};
  std::memcpy(header, job->magic, 4);
  if (vfs_write(dest.file, header, sizeof header) != sizeof header) return ERR_WRITE;

  qvDeflater deflater;
  if (int32_t error = deflater.start(Z_DEFAULT_COMPRESSION)) return error;
  z_stream &z = deflater.z;
  int rc = Z_OK;
  int flush = Z_NO_FLUSH;
  while (flush != Z_FINISH) {
    size_t n = vfs_read(source.file, buffers.in.get(), DOS_PACK_PIECE);
    bool at_end = vfs_eof(source.file) != 0;
    if (n < DOS_PACK_PIECE && !at_end) return ERR_READ;
    // Z_FINISH makes zlib write out the end of the stream and also ends the outer loop. If the end
    // shows only on a further read, n is 0 and the stream is still finished properly.
    flush = at_end ? Z_FINISH : Z_NO_FLUSH;
    z.next_in = buffers.in.get();
    z.avail_in = static_cast<uInt>(n);
    do {
      // Repeats while the output piece comes back full, since zlib may hold more for the same
      // input.
      z.next_out = buffers.out.get();
      z.avail_out = static_cast<uInt>(DOS_PACK_PIECE);
      rc = dynlib_zlib.deflate(&z, flush);
      if (rc == Z_STREAM_ERROR) return rt_zlib_error(rc);
      size_t produced = DOS_PACK_PIECE - z.avail_out;
      if (vfs_write(dest.file, buffers.out.get(), produced) != produced) return ERR_WRITE;
    } while (z.avail_out == 0);
  }
  int64_t end = vfs_seek(dest.file, 0, VFS_SEEK_CURRENT);
  // If either position could not be had, the size is reported as 0 and the call goes on.
  job->compressed = start >= 0 && end >= start ? end - start : 0;
  if (dest.owned) {
    qvVfsFile *file = dest.file;
    dest.file = nullptr;
    if (!vfs_close(file)) {
      rt_set_error_name(job->dest_name);
      return ERR_CLOSEFILE;
    }
  }
  return 0;
}
