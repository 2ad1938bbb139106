// The GIF writer and its table-driven LZW encoder. Every write is checked:
// the first short write is kept and reported by the next frame or the
// finish, so that a full disk never ends in a successful save.
#include "media/gif_writer.h"

#include <cstdlib>
#include <cstring>

#include "gfx/store/bitmap.h"
#include "quorvanta/error_codes.h"
#include "runtime/errors/error_messages.h"
#include "runtime/vfs/vfs_file.h"

struct qvGifWriter {
  qvVfsFile *file;
  int32_t width, height;
  int32_t frames;
  uint8_t *previous;  // the last frame written in delta mode
  uint8_t *work;      // the pixels to encode
  uint32_t previous_palette[256];
  int32_t error;  // the first failed write
};

namespace {

constexpr int kHashSize = 5003;
constexpr int kMaxCode = 4096;
constexpr int kBlock = 254;
// The global colour table: the system's name, zeros after it.
constexpr char kTableText[] = "Quorvanta";

void put(qvGifWriter *w, const void *data, size_t count) {
  if (vfs_write(w->file, data, count) != count && w->error == 0) w->error = ERR_WRITE;
}

void put16(uint8_t *at, int32_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

// Codes packed least significant bit first into sub-blocks of 254 bytes.
struct CodeWriter {
  qvGifWriter *w;
  uint8_t block[256];
  int used = 0;
  uint32_t bits = 0;
  int count = 0;

  void code(int value, int size) {
    bits |= static_cast<uint32_t>(value) << count;
    count += size;
    while (count >= 8) {
      byte(static_cast<uint8_t>(bits));
      bits >>= 8;
      count -= 8;
    }
  }
  void byte(uint8_t value) {
    block[used++] = value;
    if (used == kBlock) flush();
  }
  void flush() {
    if (used == 0) return;
    const uint8_t length = static_cast<uint8_t>(used);
    put(w, &length, 1);
    put(w, block, static_cast<size_t>(used));
    used = 0;
  }
  void finish() {
    if (count > 0) byte(static_cast<uint8_t>(bits));
    count = 0;
    flush();
    const uint8_t terminator = 0;
    put(w, &terminator, 1);
  }
};

struct HashTable {
  int16_t code[kHashSize];
  int16_t prefix[kHashSize];
  uint8_t character[kHashSize];
};

// The GIF variant of LZW with open addressing over 5003 slots.
int32_t encode(qvGifWriter *w, const uint8_t *pixels, size_t count, int m) {
  auto *table = static_cast<HashTable *>(std::calloc(1, sizeof(HashTable)));
  if (table == nullptr) return ERR_MEM;
  const uint8_t minimum = static_cast<uint8_t>(m);
  put(w, &minimum, 1);
  CodeWriter out{w, {}};
  const int clear = 1 << m, end = clear + 1;
  int size = m + 1, free_code = clear + 2, largest = (1 << size) - 1;
  out.code(clear, size);
  if (count > 0) {
    int current = pixels[0];
    for (size_t i = 1; i < count; ++i) {
      const int c = pixels[i];
      int slot = current + (c << 4);
      if (slot >= kHashSize) slot -= kHashSize;
      while (table->code[slot] != 0 && (table->prefix[slot] != current || table->character[slot] != c)) {
        slot -= slot == 0 ? 1 : kHashSize - slot;
        if (slot < 0) slot += kHashSize;
      }
      if (table->code[slot] != 0) {
        current = table->code[slot];
        continue;
      }
      out.code(current, size);
      if (free_code > largest) {
        ++size;
        largest = size == 12 ? kMaxCode : (1 << size) - 1;
      }
      if (free_code < kMaxCode) {
        table->code[slot] = static_cast<int16_t>(free_code++);
        table->prefix[slot] = static_cast<int16_t>(current);
        table->character[slot] = static_cast<uint8_t>(c);
      } else {
        std::memset(table, 0, sizeof(HashTable));
        out.code(clear, size);
        size = m + 1;
        free_code = clear + 2;
        largest = (1 << size) - 1;
      }
      current = c;
    }
    out.code(current, size);
    if (free_code > largest && size < 12) ++size;
  }
  out.code(end, size);
  out.finish();
  std::free(table);
  return 0;
}

struct Rect {
  int32_t left, top, width, height;
};

// The rectangle of the pixels whose colour changed since the previous
// frame, and the pixels to encode in the work buffer (unchanged ones
// transparent). Width 0: nothing changed.
Rect delta_rect(qvGifWriter *w, const uint8_t *pens, int row_bytes, const uint32_t *palette, int32_t depth,
                uint8_t mask) {
  // For each previous index the lowest new index of the same colour, -1 none.
  int16_t same[256];
  const int colours = 1 << depth;
  for (int p = 0; p < 256; ++p) {
    same[p] = -1;
    for (int i = 0; i < colours; ++i)
      if (palette[i] == w->previous_palette[p]) {
        same[p] = static_cast<int16_t>(i);
        break;
      }
  }
  int32_t top = -1, bottom = -1, left = w->width, right = -1;
  for (int32_t y = 0; y < w->height; ++y) {
    const uint8_t *row = pens + static_cast<size_t>(y) * row_bytes;
    const uint8_t *old = w->previous + static_cast<size_t>(y) * w->width;
    for (int32_t x = 0; x < w->width; ++x) {
      if ((row[x] & mask) == same[old[x]]) continue;
      if (top < 0) top = y;
      bottom = y;
      if (x < left) left = x;
      if (x > right) right = x;
    }
  }
  if (top < 0) return Rect{0, 0, 0, 0};
  const Rect r{left, top, right - left + 1, bottom - top + 1};
  const uint8_t transparent = mask;
  uint8_t *to = w->work;
  for (int32_t y = r.top; y < r.top + r.height; ++y) {
    const uint8_t *row = pens + static_cast<size_t>(y) * row_bytes;
    const uint8_t *old = w->previous + static_cast<size_t>(y) * w->width;
    for (int32_t x = r.left; x < r.left + r.width; ++x) {
      const uint8_t pen = row[x] & mask;
      *to++ = palette[pen] == w->previous_palette[old[x]] ? transparent : pen;
    }
  }
  return r;
}

}  // namespace

int32_t codec_gif_begin(const char *file, int32_t width, int32_t height, qvGifWriter **out_writer) {
  *out_writer = nullptr;
  // The sides are stored in 16 bits.
  if (width < 0 || height < 0 || width > 65535 || height > 65535) return ERR_WRONGUSAGE;
  auto *w = static_cast<qvGifWriter *>(std::calloc(1, sizeof(qvGifWriter)));
  if (w == nullptr) return ERR_MEM;
  w->width = width;
  w->height = height;
  w->file = vfs_open(file, VFS_OPEN_WRITE | VFS_OPEN_REPLACE | VFS_OPEN_ADAPTERS, nullptr);
  if (w->file == nullptr) {
    std::free(w);
    rt_set_error_name(file);
    return ERR_WRITEFILE;
  }
  const size_t pixels = static_cast<size_t>(width) * height;
  // The work buffer holds at least the 2x1 image of an unchanged frame.
  w->work = static_cast<uint8_t *>(std::malloc(pixels > 2 ? pixels : 2));
  if (w->work == nullptr) {
    vfs_discard(w->file);
    std::free(w);
    return ERR_MEM;
  }
  uint8_t head[13 + 768] = {'G', 'I', 'F', '8', '9', 'a'};
  put16(head + 6, width);
  put16(head + 8, height);
  head[10] = 0xF7;
  std::memcpy(head + 13, kTableText, sizeof kTableText - 1);
  put(w, head, sizeof head);
  *out_writer = w;
  return 0;
}

namespace {

int32_t write_frame(qvGifWriter *w, qvBitmap *pens, int32_t delay_ms, const uint32_t *palette, int32_t depth,
                    int32_t pen, bool delta, bool transparency) {
  qvScopedPlane plane(pens, false);
  if (!plane) return ERR_LOCKBMAP;
  if (depth < 1) depth = 1;
  if (depth > 8) depth = 8;
  // A pen at or above the clear code would make the stream undecodable.
  const uint8_t mask = static_cast<uint8_t>((1 << depth) - 1);
  int32_t delay = delay_ms / 10;
  if (delay < 0) delay = 0;
  if (delay > 65535) delay = 65535;
  uint8_t control[8] = {0x21, 0xF9, 0x04, 0, 0, 0, 0, 0};
  control[3] = pen >= 0 ? 9 : (delta && transparency ? 5 : 4);
  put16(control + 4, delay);
  control[6] = static_cast<uint8_t>(pen >= 0 ? pen : mask);
  put(w, control, sizeof control);
  if (w->frames == 0) {
    // Loop for ever. It sits between the first frame's control extension
    // and its image descriptor.
    static const uint8_t loop[19] = {0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P',
                                     'E',  '2',  '.',  '0', 3,   1,   0,   0,   0};
    put(w, loop, sizeof loop);
  }
  Rect r{0, 0, w->width, w->height};
  if (delta && pen < 0 && w->previous != nullptr) {
    r = delta_rect(w, plane.data, plane.row_bytes, palette, depth, mask);
    if (r.width == 0) {
      // Nothing changed: two transparent pixels at (0, 0).
      r = Rect{0, 0, 2, 1};
      w->work[0] = w->work[1] = mask;
    }
  } else {
    for (int32_t y = 0; y < w->height; ++y) {
      const uint8_t *row = plane.data + static_cast<size_t>(y) * plane.row_bytes;
      uint8_t *to = w->work + static_cast<size_t>(y) * w->width;
      for (int32_t x = 0; x < w->width; ++x) to[x] = row[x] & mask;
    }
  }
  uint8_t descriptor[10] = {0x2C};
  put16(descriptor + 1, r.left);
  put16(descriptor + 3, r.top);
  put16(descriptor + 5, r.width);
  put16(descriptor + 7, r.height);
  descriptor[9] = static_cast<uint8_t>(0x80 | (depth - 1));
  put(w, descriptor, sizeof descriptor);
  uint8_t table[768];
  for (int i = 0; i < (1 << depth); ++i) {
    table[i * 3] = static_cast<uint8_t>(palette[i] >> 16);
    table[i * 3 + 1] = static_cast<uint8_t>(palette[i] >> 8);
    table[i * 3 + 2] = static_cast<uint8_t>(palette[i]);
  }
  put(w, table, static_cast<size_t>(3) << depth);
  const int m = depth < 2 ? 2 : depth;
  if (int32_t rc = encode(w, w->work, static_cast<size_t>(r.width) * r.height, m)) return rc;
  ++w->frames;
  if (delta) {
    const size_t pixels = static_cast<size_t>(w->width) * w->height;
    if (w->previous == nullptr) {
      w->previous = static_cast<uint8_t *>(std::malloc(pixels > 0 ? pixels : 1));
      if (w->previous == nullptr) return ERR_MEM;
    }
    // The whole frame: its indices belong to the palette kept beside it.
    for (int32_t y = 0; y < w->height; ++y) {
      const uint8_t *row = plane.data + static_cast<size_t>(y) * plane.row_bytes;
      uint8_t *to = w->previous + static_cast<size_t>(y) * w->width;
      for (int32_t x = 0; x < w->width; ++x) to[x] = row[x] & mask;
    }
    std::memcpy(w->previous_palette, palette, sizeof w->previous_palette);
  }
  return w->error;
}

}  // namespace

int32_t codec_gif_write_frame(qvGifWriter *w, qvBitmap *pens, int32_t delay_ms, const uint32_t *palette, int32_t depth,
                              int32_t pen, bool delta, bool transparency) {
  const int32_t rc = write_frame(w, pens, delay_ms, palette, depth, pen, delta, transparency);
  // A file with a frame missing is no file to keep.
  if (rc != 0 && w->error == 0) w->error = rc;
  return rc;
}

namespace {

// Closes the file (kept, or given up) and frees the writer.
int32_t release(qvGifWriter *w, bool keep) {
  int32_t rc = 0;
  if (!keep) {
    vfs_discard(w->file);
  } else if (vfs_close(w->file) == 0) {
    rc = ERR_CLOSEFILE;
  }
  std::free(w->previous);
  std::free(w->work);
  std::free(w);
  return rc;
}

}  // namespace

void codec_gif_abandon(qvGifWriter *w) { release(w, false); }

int32_t codec_gif_finish(qvGifWriter *w) {
  // A file of no image is no picture any reader shows: it replaces nothing.
  if (w->frames == 0 && w->error == 0) w->error = ERR_SAVEANIM;
  const uint8_t trailer = 0x3B;
  if (w->error == 0) put(w, &trailer, 1);
  const int32_t rc = w->error;
  const int32_t closed = release(w, rc == 0);
  return rc != 0 ? rc : closed;
}
