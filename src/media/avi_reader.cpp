// The AVI reader. Every size read from the file is checked against what is
// left of the file and of the list that holds it before anything is read,
// skipped or allocated, so that a damaged or hostile file is refused rather
// than followed.
//
// Only the first RIFF is read: the "AVIX" segments that continue a large
// file (our own writer makes them past the first gigabyte) are skipped as
// unknown chunks, so frames stored in them are not found and read as NULL.
#include "media/avi_reader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "media/jpeg_codec.h"
#include "media/picture_codecs.h"
#include "runtime/vfs/vfs_file.h"

namespace {

constexpr int32_t kMaxStreams = 16;
// Lists nest this deep at most; deeper nesting is refused.
constexpr int kMaxDepth = 32;
constexpr size_t kDhtBytes = 420;

// The typical Huffman tables of the JPEG standard (Annex K, tables K.3 to
// K.6) as one DHT segment: DC table 0, DC table 1, AC table 0, AC table 1.
constexpr uint8_t kStandardDht[kDhtBytes] = {
    0xFF, 0xC4, 0x01, 0xA2,
    // DC table 0 (luminance)
    0x00, 0x00, 0x01, 0x05, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01,
    0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B,
    // DC table 1 (chrominance)
    0x01, 0x00, 0x03, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01,
    0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B,
    // AC table 0 (luminance)
    0x10, 0x00, 0x02, 0x01, 0x03, 0x03, 0x02, 0x04, 0x03, 0x05, 0x05, 0x04, 0x04, 0x00, 0x00, 0x01, 0x7D, 0x01, 0x02,
    0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22, 0x71, 0x14, 0x32, 0x81,
    0x91, 0xA1, 0x08, 0x23, 0x42, 0xB1, 0xC1, 0x15, 0x52, 0xD1, 0xF0, 0x24, 0x33, 0x62, 0x72, 0x82, 0x09, 0x0A, 0x16,
    0x17, 0x18, 0x19, 0x1A, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x43, 0x44,
    0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x63, 0x64, 0x65, 0x66, 0x67,
    0x68, 0x69, 0x6A, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A,
    0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9A, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xB2,
    0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xD2, 0xD3,
    0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xF1, 0xF2,
    0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA,
    // AC table 1 (chrominance)
    0x11, 0x00, 0x02, 0x01, 0x02, 0x04, 0x04, 0x03, 0x04, 0x07, 0x05, 0x04, 0x04, 0x00, 0x01, 0x02, 0x77, 0x00, 0x01,
    0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61, 0x71, 0x13, 0x22, 0x32, 0x81, 0x08,
    0x14, 0x42, 0x91, 0xA1, 0xB1, 0xC1, 0x09, 0x23, 0x33, 0x52, 0xF0, 0x15, 0x62, 0x72, 0xD1, 0x0A, 0x16, 0x24, 0x34,
    0xE1, 0x25, 0xF1, 0x17, 0x18, 0x19, 0x1A, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x43,
    0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x63, 0x64, 0x65, 0x66,
    0x67, 0x68, 0x69, 0x6A, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88,
    0x89, 0x8A, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9A, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9,
    0xAA, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA,
    0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xF2,
    0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA};

}  // namespace

struct qvAviIndexEntry {
  int64_t offset;
  uint32_t size;
};

struct qvAviReader {
  qvVfsFile *file;
  int32_t codec;  // 0 uncompressed DIB, 1 Motion-JPEG
  int32_t width, height;
  int32_t stream_count;
  char stream_type[kMaxStreams][4];
  char stream_handler[kMaxStreams][4];
  int32_t video_stream;
  int32_t bit_count;
  int32_t total_frames;
  int64_t movi_position;
  // The frame at the file position; -1 after a failed read, when the
  // position is unknown.
  int32_t current_frame;
  uint8_t *buffer;
  size_t buffer_size;
  size_t last_stream;  // bytes of the buffer the last read gave the decoder
  qvAviIndexEntry *index[kMaxStreams];
  int32_t index_count[kMaxStreams];
  int64_t file_size;
};

namespace {

uint32_t u32(const uint8_t *p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
uint32_t u16(const uint8_t *p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8; }

bool is(const void *code, const char *text) { return std::memcmp(code, text, 4) == 0; }

bool read_at(qvAviReader *r, int64_t position, void *out, size_t count) {
  return vfs_seek(r->file, position, VFS_SEEK_BEGIN) >= 0 && vfs_read(r->file, out, count) == count;
}

bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }

bool stream_suffix(const uint8_t *code) {
  return (code[2] == 'd' && (code[3] == 'b' || code[3] == 'c')) || (code[2] == 'w' && code[3] == 'b');
}

// Two decimal digits followed by "db", "dc" or "wb".
bool is_chunk_code(const uint8_t *code) { return is_digit(code[0]) && is_digit(code[1]) && stream_suffix(code); }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool handler_is(const char *handler, const char *text) {
  for (int i = 0; i < 4; ++i)
    if (lower(handler[i]) != text[i]) return false;
  return true;
}

// The chunk walk from after the RIFF head to the "movi" list: true with
// the position and size of its "LIST" header, false to refuse the file.
bool walk_headers(qvAviReader *r, int64_t *movi_list, uint32_t *movi_size) {
  int64_t ends[kMaxDepth];         // where each open list's chunks end
  int64_t continue_at[kMaxDepth];  // and where the walk goes on after it
  int depth = 0;
  int32_t strh_count = 0;
  int64_t pos = 12;
  for (;;) {
    while (depth > 0 && pos >= ends[depth - 1]) pos = continue_at[--depth];
    const int64_t limit = depth > 0 ? ends[depth - 1] : r->file_size;
    if (limit - pos < 8) {
      // Trailing bytes of a list too short for a chunk end the list; at the
      // top they are the end of the file, which holds no "movi".
      if (depth == 0) return false;
      pos = limit;
      continue;
    }
    uint8_t head[8];
    if (!read_at(r, pos, head, sizeof head)) return false;
    const uint32_t size = u32(head + 4);
    if (size > static_cast<uint64_t>(limit - pos - 8)) return false;
    const int64_t data = pos + 8;
    const int64_t next = data + size + (size & 1);
    if (is(head, "LIST")) {
      uint8_t type[4];
      if (size < 4 || vfs_read(r->file, type, 4) != 4) return false;
      if (is(type, "movi")) {
        *movi_list = pos;
        *movi_size = size;
        return true;
      }
      if (depth == kMaxDepth) return false;
      ends[depth] = data + size;
      continue_at[depth] = next;
      ++depth;
      pos = data + 4;
      continue;
    }
    if (is(head, "avih")) {
      uint8_t h[56];
      if (size != 56 || vfs_read(r->file, h, sizeof h) != sizeof h) return false;
      r->total_frames = static_cast<int32_t>(u32(h + 16));
      if (r->total_frames == 0) return false;
      const uint32_t streams = u32(h + 24);
      if (streams > kMaxStreams) return false;
      r->stream_count = static_cast<int32_t>(streams);
      r->width = static_cast<int32_t>(u32(h + 32));
      r->height = static_cast<int32_t>(u32(h + 36));
    } else if (is(head, "strh")) {
      // The reader's tables hold 16 streams.
      if ((size != 56 && size != 64) || strh_count == kMaxStreams) return false;
      if (vfs_read(r->file, r->stream_type[strh_count], 4) != 4 ||
          vfs_read(r->file, r->stream_handler[strh_count], 4) != 4)
        return false;
      ++strh_count;
    } else if (is(head, "strf")) {
      if (strh_count == 0) return false;
      const int32_t stream = strh_count - 1;
      if (is(r->stream_type[stream], "auds")) {
        uint8_t tag[2];
        if (size < 2 || vfs_read(r->file, tag, 2) != 2 || u16(tag) != 1) return false;
      } else if (is(r->stream_type[stream], "vids")) {
        uint8_t f[40];
        if (size < 40 || vfs_read(r->file, f, sizeof f) != sizeof f) return false;
        // A top-down DIB (negative height) differs from the main header.
        if (static_cast<int32_t>(u32(f + 4)) != r->width || static_cast<int32_t>(u32(f + 8)) != r->height) return false;
        r->bit_count = static_cast<int32_t>(u16(f + 14));
        r->video_stream = stream;
      }
    }
    pos = next;
  }
}

// The "idx1" chunk at `pos`, when there is one: the video and sound tables
// it fills. A damaged index is dropped and the reader scans instead.
bool read_index(qvAviReader *r, int64_t pos) {
  uint8_t head[8];
  if (r->file_size - pos < 8 || !read_at(r, pos, head, sizeof head) || !is(head, "idx1")) return true;
  const uint32_t size = u32(head + 4);
  if (size > static_cast<uint64_t>(r->file_size - pos - 8)) return true;
  const uint32_t entries = size / 16;
  // A header that claims more frames than the index holds does not size
  // the tables.
  const uint32_t capacity = entries < static_cast<uint32_t>(r->total_frames) ? entries : r->total_frames;
  // The tables of all streams stay within the readers' byte bound; past it
  // the reader scans instead.
  if (capacity == 0 ||
      uint64_t{capacity} * sizeof(qvAviIndexEntry) * static_cast<uint64_t>(r->stream_count) > codec_max_bytes())
    return true;
  for (int32_t s = 0; s < r->stream_count; ++s) {
    r->index[s] = static_cast<qvAviIndexEntry *>(std::malloc(capacity * sizeof(qvAviIndexEntry)));
    if (r->index[s] == nullptr) return false;
  }
  for (uint32_t i = 0; i < entries; ++i) {
    uint8_t e[16];
    bool keep = vfs_read(r->file, e, sizeof e) == sizeof e;
    if (keep && is(e, "rec ")) continue;
    int32_t stream = 0, digits = 0;
    while (keep && digits < 4 && is_digit(e[digits])) stream = stream * 10 + (e[digits++] - '0');
    keep = keep && digits > 0 && stream < r->stream_count && stream_suffix(e);
    if (!keep) {
      for (int32_t s = 0; s < r->stream_count; ++s) {
        std::free(r->index[s]);
        r->index[s] = nullptr;
        r->index_count[s] = 0;
      }
      return true;
    }
    // A sound stream may have more chunks than there are video frames:
    // entries beyond the table are dropped.
    if (static_cast<uint32_t>(r->index_count[stream]) < capacity)
      r->index[stream][r->index_count[stream]++] = {static_cast<int64_t>(u32(e + 8)), u32(e + 12)};
  }
  return true;
}

bool ensure_buffer(qvAviReader *r, size_t size) {
  if (size <= r->buffer_size) return true;
  auto *grown = static_cast<uint8_t *>(std::realloc(r->buffer, size));
  if (grown == nullptr) return false;
  r->buffer = grown;
  r->buffer_size = size;
  return true;
}

// Where a frame goes: the caller's rows, `pitch` words apart, or (NULL)
// new pixels of the frame's width.
struct Target {
  uint32_t *pixels;
  size_t pitch;
};

uint32_t *decode_dib(qvAviReader *r, uint32_t size, Target target) {
  const size_t w = static_cast<size_t>(r->width), h = static_cast<size_t>(r->height);
  // Rows padded to four bytes are not read.
  if (size != w * h * 3) return nullptr;
  if (vfs_read(r->file, r->buffer, size) != size) return nullptr;
  uint32_t *pixels = target.pixels != nullptr ? target.pixels : static_cast<uint32_t *>(std::malloc(w * h * 4));
  if (pixels == nullptr) return nullptr;
  const size_t pitch = target.pixels != nullptr ? target.pitch : w;
  for (size_t y = 0; y < h; ++y) {
    const uint8_t *row = r->buffer + (h - 1 - y) * w * 3;
    uint32_t *out = pixels + y * pitch;
    for (size_t x = 0; x < w; ++x, row += 3) out[x] = uint32_t{row[2]} << 16 | uint32_t{row[1]} << 8 | row[0];
  }
  return pixels;
}

// Where the copy of a Motion-JPEG chunk stops: before the SOS marker (and
// *sos is its position), at a segment length below 2, or at the end.
size_t scan_segments(const uint8_t *b, size_t length, bool *dht, size_t *sos) {
  *dht = false;
  *sos = 0;
  size_t i = 2;
  if (i + 2 > length) return length;
  uint8_t marker = b[i + 1];
  i += 2;
  for (;;) {
    if (marker == 0xDA) {
      *sos = i - 2;
      return length;
    }
    if (marker == 0xC4) *dht = true;
    if (i + 2 > length) return length;
    const size_t segment = size_t{b[i]} << 8 | b[i + 1];
    if (segment < 2) return i + 2;
    i += segment;
    // Bytes up to the next marker; 0xFF fill bytes and a stuffed 0x00
    // belong to the data.
    for (;;) {
      while (i < length && b[i] != 0xFF) ++i;
      while (i < length && b[i] == 0xFF) ++i;
      if (i >= length) return length;
      if (b[i] != 0x00) break;
      ++i;
    }
    marker = b[i++];
  }
}

uint32_t *decode_mjpeg(qvAviReader *r, int64_t data, uint32_t size, Target target) {
  if (size > codec_max_bytes()) return nullptr;
  // A chunk cut by the end of the file decodes what is there.
  const int64_t left = r->file_size - data;
  const size_t length = static_cast<size_t>(left < static_cast<int64_t>(size) ? (left > 0 ? left : 0) : size);
  // The headers and tables of a small frame can pass width x height x 3
  // bytes: the buffer grows rather than refusing valid files.
  if (!ensure_buffer(r, length + kDhtBytes)) return nullptr;
  uint8_t *b = r->buffer;
  const size_t got = vfs_read(r->file, b, length);
  if (got < 2 || b[0] != 0xFF || b[1] != 0xD8) return nullptr;
  bool dht = false;
  size_t sos = 0;
  size_t stream = scan_segments(b, got, &dht, &sos);
  if (sos != 0 && !dht) {
    std::memmove(b + sos + kDhtBytes, b + sos, got - sos);
    std::memcpy(b + sos, kStandardDht, kDhtBytes);
    stream = got + kDhtBytes;
  }
  if (stream >= 10 && is(b + 6, "AVI1")) std::memcpy(b + 6, "JFIF", 4);
  r->last_stream = stream;
  // A frame of another size than the file's is refused by its header
  // alone, before any decoding: a few hundred bytes can claim a frame of
  // gigabytes and seconds of decoding.
  if (target.pixels != nullptr)
    return codec_decode_jpeg_into(b, stream, r->width, r->height, target.pixels, static_cast<intptr_t>(target.pitch)) ==
                   0
               ? target.pixels
               : nullptr;
  int32_t width = 0, height = 0;
  if (codec_decode_jpeg(b, stream, true, 0, &width, &height, nullptr) != 0) return nullptr;
  if (width != r->width || height != r->height) return nullptr;
  uint32_t *pixels = nullptr;
  if (codec_decode_jpeg(b, stream, false, 0, &width, &height, &pixels) != 0) return nullptr;
  if (width != r->width || height != r->height) {
    std::free(pixels);
    return nullptr;
  }
  return pixels;
}

// Positions the file for frame n: by the video stream's index, or at the
// start of the movie data. Answers the position.
int64_t seek_frame(qvAviReader *r, int32_t n) {
  const int32_t v = r->video_stream;
  if (r->index[v] != nullptr && n < r->index_count[v]) {
    const int64_t offset = r->index[v][n].offset;
    uint8_t code[4];
    r->current_frame = n;
    // Offsets are file positions when they point at a chunk code, else they
    // count from the "movi" list type.
    if (read_at(r, offset, code, sizeof code) && is_chunk_code(code)) return offset;
    return r->movi_position + offset - 4;
  }
  r->current_frame = 0;
  return r->movi_position;
}

uint32_t *read_frame(qvAviReader *r, int32_t n, Target target) {
  int64_t pos = 0;
  if (n != r->current_frame) {
    pos = seek_frame(r, n);
    if (vfs_seek(r->file, pos, VFS_SEEK_BEGIN) < 0) return nullptr;
  } else {
    pos = vfs_seek(r->file, 0, VFS_SEEK_CURRENT);
    if (pos < 0) return nullptr;
  }
  char codes[2][5];
  std::snprintf(codes[0], sizeof codes[0], "%.2ddb", r->video_stream);
  std::snprintf(codes[1], sizeof codes[1], "%.2ddc", r->video_stream);
  for (;;) {
    uint8_t head[8];
    if (vfs_read(r->file, head, sizeof head) != sizeof head) return nullptr;
    if (is(head, "LIST")) {
      uint8_t type[4];
      if (vfs_read(r->file, type, 4) != 4) return nullptr;
      pos += 12;
      continue;
    }
    const uint32_t size = u32(head + 4);
    const int64_t data = pos + 8;
    if (is(head, codes[0]) || is(head, codes[1])) {
      if (r->current_frame == n) {
        uint32_t *pixels = r->codec == 0 ? decode_dib(r, size, target) : decode_mjpeg(r, data, size, target);
        if (pixels == nullptr) return nullptr;
        ++r->current_frame;
        if (r->current_frame == r->total_frames) {
          r->current_frame = 0;
          if (vfs_seek(r->file, r->movi_position, VFS_SEEK_BEGIN) < 0) r->current_frame = -1;
        } else if ((size & 1) != 0 && vfs_seek(r->file, data + size + 1, VFS_SEEK_BEGIN) < 0) {
          r->current_frame = -1;
        }
        return pixels;
      }
      ++r->current_frame;
    }
    if (size > static_cast<uint64_t>(r->file_size - data)) return nullptr;
    pos = data + size + (size & 1);
    if (vfs_seek(r->file, pos, VFS_SEEK_BEGIN) < 0) return nullptr;
  }
}

}  // namespace

qvAviReader *avi_open(qvVfsFile *file, int32_t *out_width, int32_t *out_height, int32_t *out_frames) {
  auto *r = static_cast<qvAviReader *>(std::calloc(1, sizeof(qvAviReader)));
  if (r == nullptr) {
    vfs_close(file);
    return nullptr;
  }
  r->file = file;
  r->video_stream = -1;
  r->file_size = vfs_size(file);
  uint8_t riff[12];
  int64_t movi_list = 0;
  uint32_t movi_size = 0;
  bool ok = r->file_size >= 12 && read_at(r, 0, riff, sizeof riff) && is(riff, "RIFF") && is(riff + 8, "AVI ") &&
            walk_headers(r, &movi_list, &movi_size);
  ok = ok && r->video_stream >= 0 && r->stream_count > 0 && r->total_frames > 0 && r->width > 0 && r->height > 0;
  // The frame buffer and each decoded frame (4 bytes a pixel) stay within
  // the readers' byte bound.
  ok = ok && codec_size_fits(static_cast<uint64_t>(r->width), static_cast<uint64_t>(r->height), 4);
  if (ok) {
    const char *handler = r->stream_handler[r->video_stream];
    if (handler_is(handler, "dib ") || handler_is(handler, "raw ") || std::memcmp(handler, "\0\0\0\0", 4) == 0) {
      r->codec = 0;
      ok = r->bit_count == 24;
    } else if (handler_is(handler, "mjpg")) {
      r->codec = 1;
    } else {
      ok = false;
    }
  }
  if (ok) {
    r->movi_position = movi_list + 12;
    ok = read_index(r, movi_list + 8 + movi_size + (movi_size & 1));
  }
  if (ok) {
    r->buffer_size = static_cast<size_t>(r->width) * static_cast<size_t>(r->height) * 3;
    r->buffer = static_cast<uint8_t *>(std::malloc(r->buffer_size));
    ok = r->buffer != nullptr && vfs_seek(file, r->movi_position, VFS_SEEK_BEGIN) >= 0;
  }
  if (!ok) {
    avi_close(r);
    return nullptr;
  }
  r->current_frame = 0;
  *out_width = r->width;
  *out_height = r->height;
  *out_frames = r->total_frames;
  return r;
}

namespace {

uint32_t *read_checked(qvAviReader *r, int32_t frame, Target target) {
  r->last_stream = 0;
  if (frame < 0 || frame >= r->total_frames) return nullptr;
  uint32_t *pixels = read_frame(r, frame, target);
  // The position within the movie data is unknown after a failure: the
  // next frame is looked up again.
  if (pixels == nullptr) r->current_frame = -1;
  return pixels;
}

}  // namespace

uint32_t *avi_read_frame(qvAviReader *r, int32_t frame) { return read_checked(r, frame, Target{nullptr, 0}); }

bool avi_read_frame_into(qvAviReader *r, int32_t frame, uint32_t *pixels, int32_t pitch) {
  if (pixels == nullptr || pitch < r->width) return false;
  return read_checked(r, frame, Target{pixels, static_cast<size_t>(pitch)}) != nullptr;
}

int32_t avi_frame_delay(qvAviReader *, int32_t) { return 0; }

void avi_close(qvAviReader *r) {
  if (r == nullptr) return;
  for (qvAviIndexEntry *table : r->index) std::free(table);
  std::free(r->buffer);
  vfs_close(r->file);
  std::free(r);
}

const uint8_t *avi_last_stream(const qvAviReader *r, size_t *out_size) {
  *out_size = r->last_stream;
  return r->last_stream != 0 ? r->buffer : nullptr;
}
