// Library-wide I/O settings of the dos library and the byte movers every
// stream command shares: the I/O mode (buffered or unbuffered transfers),
// the carriage-return flag of written line breaks, and the fixed-width
// scalar reader and writer (big-endian unless asked otherwise).
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

struct qvVfsFile;

constexpr int DOS_IO_BUFFERED = 0;
constexpr int DOS_IO_UNBUFFERED = 1;

// Flag bits of the binary read and write commands.
constexpr int DOS_IO_LITTLEENDIAN = 1;
constexpr int DOS_IO_SIGNED = 2;
constexpr int DOS_IO_UNSIGNED = 4;
constexpr int DOS_IO_FAKE64 = 8;

int dos_io_mode(void);
void dos_set_io_mode(int mode);
int dos_carriage_return(void);
void dos_set_carriage_return(int on);
// The line break that written text lines end with: "\r\n" or "\n".
const char *dos_line_break(void);

// The encoding of script strings (0 ISO-8859-1, 1 UTF-8) that file data is
// converted from and to: the runtime's default string encoding, which the
// text library's commands set.
int dos_default_encoding(void);

// Transfers through the buffered or the unbuffered operation by the I/O
// mode; the count moved.
size_t dos_io_read(qvVfsFile *file, void *buffer, size_t count);
size_t dos_io_write(qvVfsFile *file, const void *buffer, size_t count);
// One byte by the I/O mode: 0..255, or -1 at the end or on failure.
int dos_io_getc(qvVfsFile *file);

// Reads `length` bytes from the stream, or, when it is NULL, from *cursor
// (which advances). Unless `raw`, `length` is 1, 2, 4 or 8 and the bytes
// are reversed into `dest` (the file holds big-endian values) unless flag
// DOS_IO_LITTLEENDIAN is set. 0, or ERR_READ for a short read.
int32_t dos_read_scalar(qvVfsFile *file, void *dest, bool raw, size_t length, int flags, const uint8_t **cursor);
// The mirror image; 0, or ERR_WRITE for a short write.
int32_t dos_write_scalar(qvVfsFile *file, const void *source, bool raw, size_t length, int flags, uint8_t **cursor);

// Back to the start of a run: buffered, no carriage return, the default
// encoding following the text mode.
void dos_reset_io_state(void);
