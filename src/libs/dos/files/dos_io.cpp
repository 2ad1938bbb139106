// I/O settings and scalar transfers of the dos library.
#include "libs/dos/files/dos_io.h"

#include <cstring>

#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "runtime/vfs/vfs_file.h"

namespace {

// Holds the I/O mode and the carriage-return flag for the whole library and moves bytes by them.
// Reads and writes go through dos_io_read and dos_io_write, which look up the mode at each call,
// so a change takes effect with the next transfer. The scalar functions work on a stream, or on
// memory through a cursor when the stream is NULL, and share copy_ordered for the byte order.
struct qvDosIoState {
  int io_mode = DOS_IO_BUFFERED;
  int carriage_return = 0;
};

qvDosIoState g_io;

// Reversal turns the big-endian bytes of a file into this machine's order.
void copy_ordered(void *dest, const void *source, size_t length, bool reverse) {
  if (!reverse) {
    std::memcpy(dest, source, length);
    return;
  }
  const auto *s = static_cast<const uint8_t *>(source);
  auto *d = static_cast<uint8_t *>(dest);
  // The bytes 00 00 01 02 become 02 01 00 00, which a little-endian machine reads as 258. The two
  // buffers must not overlap.
  for (size_t i = 0; i < length; i++) d[i] = s[length - 1 - i];
}

}  // namespace

int dos_io_mode(void) { return g_io.io_mode; }
void dos_set_io_mode(int mode) { g_io.io_mode = mode; }
int dos_carriage_return(void) { return g_io.carriage_return; }
void dos_set_carriage_return(int on) { g_io.carriage_return = on != 0 ? 1 : 0; }
const char *dos_line_break(void) { return g_io.carriage_return ? "\r\n" : "\n"; }

int dos_default_encoding(void) { return rt_string_encoding(); }

size_t dos_io_read(qvVfsFile *file, void *buffer, size_t count) {
  return g_io.io_mode == DOS_IO_UNBUFFERED ? vfs_read_bytes(file, buffer, count) : vfs_read(file, buffer, count);
}

size_t dos_io_write(qvVfsFile *file, const void *buffer, size_t count) {
  return g_io.io_mode == DOS_IO_UNBUFFERED ? vfs_write_bytes(file, buffer, count) : vfs_write(file, buffer, count);
}

int dos_io_getc(qvVfsFile *file) {
  if (g_io.io_mode != DOS_IO_UNBUFFERED) return vfs_getc(file);
  uint8_t byte = 0;
  return vfs_read_bytes(file, &byte, 1) == 1 ? byte : -1;
}

int32_t dos_read_scalar(qvVfsFile *file, void *dest, bool raw, size_t length, int flags, const uint8_t **cursor) {
  uint8_t bytes[8];
  const uint8_t *source = nullptr;
  if (file == nullptr) {
    // Memory has no end check here: the caller must make sure that `length` bytes remain at the
    // cursor.
    source = *cursor;
    *cursor += length;
  } else if (raw) {
    return dos_io_read(file, dest, length) == length ? 0 : ERR_READ;
  } else {
    // The length is tested first, so a value too wide for the buffer is refused without consuming
    // anything from the stream.
    if (length > sizeof bytes || dos_io_read(file, bytes, length) != length) return ERR_READ;
    source = bytes;
  }
  copy_ordered(dest, source, length, !raw && length > 1 && (flags & DOS_IO_LITTLEENDIAN) == 0);
  return 0;
}

int32_t dos_write_scalar(qvVfsFile *file, const void *source, bool raw, size_t length, int flags, uint8_t **cursor) {
  bool reverse = !raw && length > 1 && (flags & DOS_IO_LITTLEENDIAN) == 0;
  if (file == nullptr) {
    copy_ordered(*cursor, source, length, reverse);
    *cursor += length;
    return 0;
  }
  // Bytes that keep their order go straight from the source at whatever length; only reversed ones
  // need the eight-byte buffer, as the source is const.
  if (!reverse) return dos_io_write(file, source, length) == length ? 0 : ERR_WRITE;
  uint8_t bytes[8];
  if (length > sizeof bytes) return ERR_WRITE;
  copy_ordered(bytes, source, length, true);
  return dos_io_write(file, bytes, length) == length ? 0 : ERR_WRITE;
}

// Assigning a fresh state takes the defaults from the struct, so a field added there is reset as
// well.
void dos_reset_io_state(void) { g_io = qvDosIoState{}; }
