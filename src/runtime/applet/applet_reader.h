// Bounded reading of applet data. Every read is checked against the end of
// the file: a value, a string or a count whose data would run past it fails
// with ERR_READ, the first failure sticks (later reads give zeros and change
// nothing), and the caller checks `error` where it needs to stop. Strings
// longer than their field are read whole and cut to the field.
#pragma once

#include <cstddef>
#include <cstdint>

struct qvVfsFile;

struct qvAppletReader {
  qvVfsFile *file;
  int64_t base;  // where the applet begins in the file
  int64_t pos;   // absolute position
  int64_t end;   // absolute end of the file
  int32_t error;
};

// Starts at the file's current position. 0, or ERR_READ when the file has
// no size to tell.
int32_t rt_reader_init(qvAppletReader *reader, qvVfsFile *file, int64_t base);
// Records a failure (the first one sticks) and returns the reader's error.
int32_t rt_reader_fail(qvAppletReader *reader, int32_t code);
// Bytes between the position and the end (0 after a failure).
int64_t rt_reader_left(const qvAppletReader *reader);
// Moves to an absolute position inside the file: false (ERR_READ) outside.
bool rt_reader_seek(qvAppletReader *reader, int64_t position);

// Values: unsigned byte, signed BE16, BE32 (as signed), big-endian double.
int32_t rt_read_byte(qvAppletReader *reader);
int32_t rt_read_be16(qvAppletReader *reader);
int32_t rt_read_be32(qvAppletReader *reader);
double rt_read_double(qvAppletReader *reader);
// A BE32 length or count that must not be negative.
int32_t rt_read_length(qvAppletReader *reader);
// Exactly `count` bytes; false on failure.
bool rt_read_bytes(qvAppletReader *reader, void *buffer, size_t count);
bool rt_reader_skip(qvAppletReader *reader, int64_t count);
// The next byte without consuming it, or -1 at the end.
int rt_reader_peek(qvAppletReader *reader);

// A NUL-terminated string into a field of `size` bytes (cut to size - 1).
void rt_read_cstring(qvAppletReader *reader, char *buffer, size_t size);
// The same into a new allocation (os_free it); NULL after a failure.
char *rt_read_cstring_alloc(qvAppletReader *reader);
// A string ended by a 0xFF byte whose bytes are stored complemented.
void rt_read_complemented(qvAppletReader *reader, char *buffer, size_t size);
// A BE16 length and that many bytes into a field, terminated; a zero length
// leaves the field as it was. Returns the length read from the file.
int32_t rt_read_pstring(qvAppletReader *reader, char *buffer, size_t size);
// The same into a new allocation: true with *out NULL for a zero length.
bool rt_read_pstring_alloc(qvAppletReader *reader, char **out);
// `count` bytes into a new terminated allocation.
char *rt_read_text_alloc(qvAppletReader *reader, int64_t count);

// Copies a NUL-terminated string from a memory cursor that ends at `end`
// into a 256-byte header field, converted from ISO-8859-1 to UTF-8 unless
// `raw`, and moves the cursor past the NUL (or to `end` when there is none).
void rt_read_header_string(const uint8_t **cursor, const uint8_t *end, char *target, int raw);

// A copy of `count` bytes into a new terminated allocation (os_alloc).
char *rt_dup_bytes(const char *text, size_t count);
