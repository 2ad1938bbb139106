// Bounded reading of applet data over the virtual file layer.
#include "runtime/applet/applet_reader.h"

#include <cstring>
#include <string>

#include "platform/os/os_thread.h"
#include "quorvanta/error_codes.h"
#include "runtime/text/charset.h"
#include "runtime/text/text_util.h"
#include "runtime/vfs/vfs_file.h"

namespace {

// Reads up to `count` bytes into the buffer, bounded by the end of the file.
bool read_raw(qvAppletReader *reader, void *buffer, size_t count) {
  if (reader->error != 0) return false;
  // The whole request is checked against the remaining bytes before anything is read, so a field
  // that runs past the end fails without moving the position.
  if (static_cast<int64_t>(count) > reader->end - reader->pos) {
    rt_reader_fail(reader, ERR_READ);
    return false;
  }
  if (count == 0) return true;
  size_t got = vfs_read(reader->file, buffer, count);
  // A short read still advances the position by what arrived, which keeps it in step with the
  // file's own position.
  reader->pos += static_cast<int64_t>(got);
  if (got != count) {
    rt_reader_fail(reader, ERR_READ);
    return false;
  }
  return true;
}

}  // namespace

int32_t rt_reader_init(qvAppletReader *reader, qvVfsFile *file, int64_t base) {
  *reader = qvAppletReader{};
  reader->file = file;
  reader->base = base;
  // Reading starts where the caller left the file, which for the loader is just behind the magic;
  // `base` is only stored and does not move the position.
  reader->pos = vfs_seek(file, 0, VFS_SEEK_CURRENT);
  reader->end = vfs_size(file);
  if (reader->pos < 0 || reader->end < 0) return rt_reader_fail(reader, ERR_READ);
  return 0;
}

// The first error sticks: later failures neither replace it nor change the code returned, which
// can therefore differ from `code`.
int32_t rt_reader_fail(qvAppletReader *reader, int32_t code) {
  if (reader->error == 0) reader->error = code;
  return reader->error;
}

// Also 0 after an error, so a loop that ends on 0 has to look at `error` to tell a failure from
// the plain end, as read_sections does.
int64_t rt_reader_left(const qvAppletReader *reader) {
  if (reader->error != 0 || reader->pos > reader->end) return 0;
  return reader->end - reader->pos;
}

bool rt_reader_seek(qvAppletReader *reader, int64_t position) {
  if (reader->error != 0) return false;
  // A position equal to the end is accepted; only the next read fails there.
  if (position < 0 || position > reader->end || vfs_seek(reader->file, position, VFS_SEEK_BEGIN) < 0) {
    rt_reader_fail(reader, ERR_READ);
    return false;
  }
  reader->pos = position;
  return true;
}

int32_t rt_read_byte(qvAppletReader *reader) {
  uint8_t b = 0;
  return read_raw(reader, &b, 1) ? b : 0;
}

// The value is sign-extended: bytes FF FE give -2, so string lengths from 0x8000 up arrive
// negative and are refused by the callers below.
int32_t rt_read_be16(qvAppletReader *reader) {
  uint8_t b[2] = {0, 0};
  if (!read_raw(reader, b, 2)) return 0;
  return static_cast<int16_t>(static_cast<uint16_t>(b[0] << 8 | b[1]));
}

int32_t rt_read_be32(qvAppletReader *reader) {
  uint8_t b[4] = {0, 0, 0, 0};
  if (!read_raw(reader, b, 4)) return 0;
  uint32_t v =
      static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 | static_cast<uint32_t>(b[2]) << 8 | b[3];
  return static_cast<int32_t>(v);
}

double rt_read_double(qvAppletReader *reader) {
  uint8_t b[8] = {};
  if (!read_raw(reader, b, 8)) return 0;
  uint64_t bits = 0;
  // The first byte ends up highest, whatever the host's byte order: 3F F0 and six zeros become
  // 1.0.
  for (uint8_t byte : b) bits = bits << 8 | byte;
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

// A negative length becomes 0 with the error set, so the skip or read that follows fails too.
int32_t rt_read_length(qvAppletReader *reader) {
  int32_t n = rt_read_be32(reader);
  if (n < 0) {
    rt_reader_fail(reader, ERR_READ);
    return 0;
  }
  return n;
}

bool rt_read_bytes(qvAppletReader *reader, void *buffer, size_t count) { return read_raw(reader, buffer, count); }

bool rt_reader_skip(qvAppletReader *reader, int64_t count) {
  if (reader->error != 0) return false;
  // Comparing with the remaining bytes first keeps the addition below from overflowing on a huge
  // count.
  if (count < 0 || count > reader->end - reader->pos) {
    rt_reader_fail(reader, ERR_READ);
    return false;
  }
  return rt_reader_seek(reader, reader->pos + count);
}

// Reads one byte and seeks back, leaving `pos` untouched. The end of the data gives -1 without
// recording an error.
int rt_reader_peek(qvAppletReader *reader) {
  if (reader->error != 0 || reader->pos >= reader->end) return -1;
  int c = vfs_getc(reader->file);
  if (c < 0) return -1;
  if (vfs_seek(reader->file, reader->pos, VFS_SEEK_BEGIN) < 0) {
    rt_reader_fail(reader, ERR_READ);
    return -1;
  }
  return c;
}

void rt_read_cstring(qvAppletReader *reader, char *buffer, size_t size) {
  size_t n = 0;
  for (;;) {
    uint8_t c = 0;
    if (!read_raw(reader, &c, 1) || c == 0) break;
    // Bytes that do not fit are dropped but still consumed, so the next field starts in the right
    // place: "abcdef" with size 4 leaves "abc".
    if (n + 1 < size) buffer[n++] = static_cast<char>(c);
  }
  if (size > 0) buffer[n] = '\0';
}

char *rt_read_cstring_alloc(qvAppletReader *reader) {
  std::string text;
  for (;;) {
    uint8_t c = 0;
    if (!read_raw(reader, &c, 1)) return nullptr;
    if (c == 0) break;
    text.push_back(static_cast<char>(c));
  }
  char *copy = rt_dup_bytes(text.data(), text.size());
  if (copy == nullptr) rt_reader_fail(reader, ERR_MEM);
  return copy;
}

// Each byte is stored inverted, so the terminating zero appears as 0xFF and 0x9E decodes to 'a'
// (0x61).
void rt_read_complemented(qvAppletReader *reader, char *buffer, size_t size) {
  size_t n = 0;
  for (;;) {
    uint8_t c = 0;
    if (!read_raw(reader, &c, 1) || c == 0xFF) break;
    if (n + 1 < size) buffer[n++] = static_cast<char>(~c);
  }
  if (size > 0) buffer[n] = '\0';
}

// Returns the stored length even when the buffer kept less: length 10 with size 4 keeps 3 bytes
// and returns 10. An empty string or a failure leaves the buffer untouched, so callers must preset
// it.
int32_t rt_read_pstring(qvAppletReader *reader, char *buffer, size_t size) {
  int32_t length = rt_read_be16(reader);
  if (length < 0) {
    rt_reader_fail(reader, ERR_READ);
    return 0;
  }
  if (length == 0 || reader->error != 0) return length;
  std::string bytes(static_cast<size_t>(length), '\0');
  if (!read_raw(reader, bytes.data(), bytes.size())) return 0;
  if (size > 0) {
    size_t keep = bytes.size() < size - 1 ? bytes.size() : size - 1;
    std::memcpy(buffer, bytes.data(), keep);
    buffer[keep] = '\0';
  }
  return length;
}

// True with NULL in `out` means an empty string; false means the reader holds an error.
bool rt_read_pstring_alloc(qvAppletReader *reader, char **out) {
  *out = nullptr;
  int32_t length = rt_read_be16(reader);
  if (length < 0) rt_reader_fail(reader, ERR_READ);
  if (reader->error != 0) return false;
  if (length == 0) return true;
  *out = rt_read_text_alloc(reader, length);
  return *out != nullptr;
}

char *rt_read_text_alloc(qvAppletReader *reader, int64_t count) {
  if (reader->error != 0) return nullptr;
  // Checked before allocating, so a length beyond the end of the file fails without requesting
  // that memory.
  if (count < 0 || count > reader->end - reader->pos) {
    rt_reader_fail(reader, ERR_READ);
    return nullptr;
  }
  char *text = static_cast<char *>(os_alloc(static_cast<size_t>(count) + 1, 0));
  if (text == nullptr) {
    rt_reader_fail(reader, ERR_MEM);
    return nullptr;
  }
  if (!read_raw(reader, text, static_cast<size_t>(count))) {
    os_free(text);
    return nullptr;
  }
  text[count] = '\0';
  return text;
}

// Works on bytes in memory and moves the cursor behind the string's zero, or to `end` when there
// is none. The target must hold 256 bytes.
void rt_read_header_string(const uint8_t **cursor, const uint8_t *end, char *target, int raw) {
  const uint8_t *p = *cursor;
  const uint8_t *stop = static_cast<const uint8_t *>(std::memchr(p, 0, static_cast<size_t>(end - p)));
  size_t length = static_cast<size_t>((stop != nullptr ? stop : end) - p);
  *cursor = stop != nullptr ? stop + 1 : end;
  std::string text(reinterpret_cast<const char *>(p), length);
  if (raw) {
    rt_copy_string(target, 256, text.c_str());
    return;
  }
  // Each byte takes at most two in UTF-8; a character cut at the field's end
  // is dropped whole.
  std::string converted(text.size() * 2 + 1, '\0');
  rt_latin1_to_utf8(text.c_str(), converted.data(), text.size());
  size_t n = std::strlen(converted.c_str());
  // If the byte at the cut continues a character, the loop steps back to its lead byte: with C3 A9
  // at 254 and 255, `n` becomes 254 and both go.
  if (n > 255) {
    n = 255;
    while (n > 0 && (static_cast<uint8_t>(converted[n]) & 0xC0) == 0x80) n--;
  }
  converted.resize(n);
  rt_copy_string(target, 256, converted.c_str());
}

// The source needs no terminator and may contain zeros. The caller frees the copy with os_free and
// must record ERR_MEM itself on NULL.
char *rt_dup_bytes(const char *text, size_t count) {
  char *copy = static_cast<char *>(os_alloc(count + 1, 0));
  if (copy == nullptr) return nullptr;
  if (count > 0) std::memcpy(copy, text, count);
  copy[count] = '\0';
  return copy;
}
