// The GIF reader. Frame rectangles come from the file and are clipped to
// the canvas for drawing, disposal and the disposal-3 backup; the LZW data
// of the whole rectangle is consumed all the same.
#include "media/gif_reader.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>

#include "media/picture_codecs.h"
#include "quorvanta/error_codes.h"
#include "runtime/vfs/vfs_file.h"

// Where a code's string was decoded, in the history or the canvas, and
// its length.
struct qvGifString {
  uint32_t at, length;
};

struct qvGifReader {
  qvVfsFile *file;
  int32_t width, height;
  int32_t depth;
  int32_t global_depth;
  int32_t bpp;
  uint32_t global[256];
  uint32_t local[256];
  const uint32_t *current;
  uint8_t *canvas;
  uint8_t *backup;
  int32_t background;
  int32_t transparent;
  int32_t next_frame;
  int32_t frames;
  int64_t first_position;
  qvGifFrameEntry *index;
  int32_t capacity;
  int32_t disposal, left, top, frame_width, frame_height;
  uint32_t flags;
  // Palette pixels: the colours the canvas's pens stand for and the depth
  // they need. A frame whose colour table is another one has its pens
  // moved into these colours (`pens`, while `remap` is set), so that a
  // frame drawn over parts of earlier ones keeps their colours.
  uint32_t canvas_palette[256];
  int32_t canvas_depth;
  bool remap;
  uint8_t pens[256];
  // The pen a canvas filled anew holds everywhere until a frame is drawn
  // over it, else -1: such a canvas takes the next frame's colours.
  int32_t fill_pen;
  // The last frame read was lent on the canvas: its disposal waits for the
  // next read.
  bool lent;
  // The indices of a frame in the order they are decoded, where the LZW
  // strings are copied from (made on first use, canvas-sized with a front
  // and a back: kHistoryFront), and the table: where each code's string
  // was decoded and its length, with one entry past the last code, which
  // the decoding may fill and never reads.
  uint8_t *history;
  size_t history_size;
  qvGifString strings[4097];
  // Frames written into the caller's rows (codec_gif_read_frame_into):
  // the frame the caller's last rows hold, else -1, and whether the canvas
  // was left behind (those rows hold the state it would). While a frame is
  // written, `into` is where, and `base` the rows it is drawn over (the
  // caller's rows of the frame before), or NULL once they were copied into
  // `into`, which then stands in for the canvas.
  int32_t written;
  bool canvas_behind;
  uint32_t *into;
  const uint32_t *base;
};

namespace {

constexpr int32_t kIndexStep = 4096;
constexpr int kMaxCode = 4096;

// The graphic control extension waiting for the next image.
struct Control {
  int32_t delay = 0, transparent = -1, disposal = 0;
};

int read_u16(qvVfsFile *file, int32_t *out) {
  uint8_t b[2];
  if (vfs_read(file, b, 2) != 2) return 0;
  *out = b[0] | (b[1] << 8);
  return 1;
}

bool read_table(qvVfsFile *file, int32_t depth, uint32_t *palette) {
  uint8_t rgb[768];
  const size_t count = size_t{1} << depth;
  if (vfs_read(file, rgb, count * 3) != count * 3) return false;
  for (size_t i = 0; i < count; ++i)
    palette[i] = (uint32_t{rgb[i * 3]} << 16) | (uint32_t{rgb[i * 3 + 1]} << 8) | rgb[i * 3 + 2];
  return true;
}

int64_t position(qvVfsFile *file) { return vfs_seek(file, 0, VFS_SEEK_CURRENT); }

// Skips data sub-blocks to their terminator; end of file is no error here
// (the scan for the next block ends there).
void skip_sub_blocks(qvVfsFile *file) {
  // Read, not sought over: a seek drops the file's read-ahead, and the
  // next sub-block is never more than 255 bytes away.
  uint8_t passed[255];
  for (;;) {
    const int length = vfs_getc(file);
    if (length <= 0 || vfs_read(file, passed, static_cast<size_t>(length)) != static_cast<size_t>(length)) return;
  }
}

// A canvas of whole huge pages where it fills most of one or more: it is
// written from end to end by every read, one page fault at a time
// otherwise. Freed with std::free like any other (the last frame hands it
// out).
uint8_t *new_canvas(size_t bytes) {
  constexpr size_t kHuge = size_t{2} << 20;
  if (bytes < kHuge / 8 * 7) return static_cast<uint8_t *>(std::malloc(bytes));
  const size_t rounded = (bytes + kHuge - 1) / kHuge * kHuge;
  void *p = std::aligned_alloc(kHuge, rounded);
  if (p != nullptr) madvise(p, rounded, MADV_HUGEPAGE);
  return static_cast<uint8_t *>(p);
}

// Writes a canvas value: an index, or a colour word.
void put_pixel(qvGifReader *r, int32_t x, int32_t y, uint32_t value) {
  if (r->bpp == 1)
    r->canvas[static_cast<size_t>(y) * r->width + x] = static_cast<uint8_t>(value);
  else
    reinterpret_cast<uint32_t *>(r->canvas)[static_cast<size_t>(y) * r->width + x] = value;
}

// The pixel value that stands for "nothing here": the index, or its colour
// with alpha 0.
uint32_t empty_value(const qvGifReader *r, int32_t index) {
  return r->bpp == 1 ? static_cast<uint32_t>(index) : r->current[index & 0xFF] & 0x00FFFFFFu;
}

// A screen with a side of 0 has no canvas (nor backup) to fill or copy.
void fill_all(qvGifReader *r, uint32_t value) {
  if (r->canvas == nullptr) return;
  const size_t count = static_cast<size_t>(r->width) * r->height;
  if (r->bpp == 1) {
    std::memset(r->canvas, static_cast<int>(value), count);
  } else {
    auto *p = reinterpret_cast<uint32_t *>(r->canvas);
    for (size_t i = 0; i < count; ++i) p[i] = value;
  }
}

void fill_background(qvGifReader *r) {
  fill_all(r, r->bpp == 1 ? static_cast<uint32_t>(r->background) : r->global[r->background] & 0x00FFFFFFu);
  std::memcpy(r->canvas_palette, r->global, sizeof r->canvas_palette);
  r->canvas_depth = r->global_depth;
  r->fill_pen = r->background;
}

int32_t bits_for(int32_t pen) {
  int32_t bits = 1;
  while (bits < 8 && (pen >> bits) != 0) ++bits;
  return bits;
}

// Palette pixels: the pens of a frame with the colour table `table` of
// `depth` bits, in the canvas's colours. A frame that repaints the whole
// screen, or the first over a canvas filled anew, brings its table along
// (the filled pen then shows that table's colour); otherwise each of its
// table's colours
// keeps its pen where the canvas does not use that pen for another colour,
// else takes a pen of that colour or one the canvas does not use, else
// the nearest colour. The transparent index keeps its pen: its pixels are
// not drawn, and what stands on the canvas under that pen stays
// transparent.
void merge_palette(qvGifReader *r, const uint32_t *table, int32_t depth, bool key) {
  r->remap = false;
  const int32_t count = 1 << depth;
  if (key || r->fill_pen >= 0) {
    std::memcpy(r->canvas_palette, table, sizeof r->canvas_palette);
    r->canvas_depth = key || bits_for(r->fill_pen) < depth ? depth : bits_for(r->fill_pen);
    return;
  }
  if (r->canvas_depth < depth) r->canvas_depth = depth;
  if (std::memcmp(r->canvas_palette, table, static_cast<size_t>(count) * sizeof(uint32_t)) == 0) return;
  bool used[256] = {};
  const size_t pixels = static_cast<size_t>(r->width) * r->height;
  for (size_t i = 0; i < pixels; ++i) used[r->canvas[i]] = true;
  if (r->transparent >= 0) used[r->transparent & 0xFF] = true;
  bool taken[256] = {};  // pens given a colour of this table
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t colour = table[i];
    int32_t pen = -1;
    if (i == r->transparent) {
      r->pens[i] = static_cast<uint8_t>(i);
      continue;
    }
    if (r->canvas_palette[i] == colour || (!used[i] && !taken[i])) pen = i;
    for (int32_t j = 0; pen < 0 && j < 256; ++j)
      if ((used[j] || taken[j]) && r->canvas_palette[j] == colour) pen = j;
    // Free pens from the top: the table's own pens below are likelier free.
    for (int32_t j = 255; pen < 0 && j >= 0; --j)
      if (!used[j] && !taken[j]) pen = j;
    if (pen < 0) {
      int64_t best = INT64_MAX;
      for (int32_t j = 0; j < 256; ++j) {
        const uint32_t c = r->canvas_palette[j];
        const int64_t dr = int64_t(c >> 16 & 0xFF) - (colour >> 16 & 0xFF),
                      dg = int64_t(c >> 8 & 0xFF) - (colour >> 8 & 0xFF), db = int64_t(c & 0xFF) - (colour & 0xFF);
        const int64_t d = dr * dr + dg * dg + db * db;
        if (d < best) best = d, pen = j;
      }
    } else {
      r->canvas_palette[pen] = colour;
      taken[pen] = true;
    }
    r->pens[i] = static_cast<uint8_t>(pen);
    if (pen != i) r->remap = true;
    if (bits_for(pen) > r->canvas_depth) r->canvas_depth = bits_for(pen);
  }
  for (int32_t i = count; i < 256; ++i) r->pens[i] = static_cast<uint8_t>(i);
}

// The frame's rectangle clipped to the canvas: x0, y0, x1, y1.
struct Clip {
  int32_t x0, y0, x1, y1;
};
Clip clip_of(const qvGifReader *r) {
  Clip c{r->left, r->top, r->left + r->frame_width, r->top + r->frame_height};
  if (c.x1 > r->width) c.x1 = r->width;
  if (c.y1 > r->height) c.y1 = r->height;
  if (c.x0 > c.x1) c.x0 = c.x1;
  if (c.y0 > c.y1) c.y0 = c.y1;
  return c;
}

// Copies the clipped rectangle between canvas and backup (both with the
// canvas pitch; the backup holds it at its top-left corner).
void copy_rect(qvGifReader *r, bool to_backup) {
  if (r->canvas == nullptr) return;
  const Clip c = clip_of(r);
  const size_t pitch = static_cast<size_t>(r->width) * r->bpp;
  const size_t bytes = static_cast<size_t>(c.x1 - c.x0) * r->bpp;
  for (int32_t y = c.y0; y < c.y1; ++y) {
    uint8_t *canvas = r->canvas + y * pitch + static_cast<size_t>(c.x0) * r->bpp;
    uint8_t *backup = r->backup + (y - c.y0) * pitch;
    if (to_backup)
      std::memcpy(backup, canvas, bytes);
    else
      std::memcpy(canvas, backup, bytes);
  }
}

void dispose(qvGifReader *r) {
  if (r->canvas == nullptr) return;
  if (r->disposal == 2) {
    const uint32_t value = empty_value(r, r->transparent >= 0 ? r->transparent : r->background);
    const Clip c = clip_of(r);
    for (int32_t y = c.y0; y < c.y1; ++y)
      for (int32_t x = c.x0; x < c.x1; ++x) put_pixel(r, x, y, value);
  } else if (r->disposal == 3) {
    copy_rect(r, false);
  }
}

// A frame written over the caller's rows: screen rows y0 to y1 copied from
// the base as they are.
void copy_base_rows(qvGifReader *r, int32_t y0, int32_t y1) {
  const size_t at = static_cast<size_t>(y0) * r->width;
  std::memcpy(r->into + at, r->base + at, static_cast<size_t>(y1 - y0) * r->width * 4);
}

// A frame written over the caller's rows, before a step that works on a
// whole canvas (a disposal, the backup of disposal 3, the decoding walk):
// the base copied into the rows written, which then stand in for the
// canvas.
void write_in_place(qvGifReader *r) {
  if (r->base == nullptr) return;
  copy_base_rows(r, 0, r->height);
  r->base = nullptr;
  r->canvas = reinterpret_cast<uint8_t *>(r->into);
}

// LZW codes from the data sub-blocks, least significant bit first.
struct CodeReader {
  qvVfsFile *file;
  uint8_t block[256];
  int length = 0, at = 0;
  uint32_t bits = 0;
  int count = 0;
  bool ended = false;  // the terminator (or the end of the file) was read

  bool next(int size, int *code) {
    while (count < size) {
      if (at == length) {
        const int n = vfs_getc(file);
        if (n <= 0) {
          ended = true;
          return false;
        }
        if (vfs_read(file, block, static_cast<size_t>(n)) != static_cast<size_t>(n)) {
          ended = true;
          return false;
        }
        length = n;
        at = 0;
      }
      bits |= uint32_t{block[at++]} << count;
      count += 8;
    }
    *code = static_cast<int>(bits & ((1u << size) - 1));
    bits >>= size;
    count -= size;
    return true;
  }
};

enum class NextCode { kFail, kClear, kCode };

// The next code of a frame's stream for every decoding walk: a clear code
// resets the code width, the free codes and the previous code; the end
// code, a code past the next free one, or a string code with no previous
// code to follow end the frame as broken.
inline NextCode read_code(CodeReader &in, int m, int &size, int &free_code, int &prev, int *code) {
  const int clear = 1 << m, end = clear + 1;
  if (!in.next(size, code)) return NextCode::kFail;
  if (*code == clear) {
    size = m + 1;
    free_code = clear + 2;
    prev = -1;
    return NextCode::kClear;
  }
  if (*code == end || *code > free_code || (prev < 0 && *code > clear)) return NextCode::kFail;
  return NextCode::kCode;
}

struct Lzw {
  uint16_t prefix[kMaxCode];
  uint8_t suffix[kMaxCode];
  uint8_t stack[kMaxCode + 1];
};

// decode_image for frames larger than the screen, whose indices would not
// fit the history: each string is walked back from its last index.
bool decode_image_walk(qvGifReader *r, bool interlaced, int m) {
  auto *t = static_cast<Lzw *>(std::calloc(1, sizeof(Lzw)));
  if (t == nullptr) return false;
  CodeReader in{r->file, {}};
  const int clear = 1 << m;
  int size = m + 1, free_code = clear + 2, prev = -1, first = 0;
  const int64_t total = static_cast<int64_t>(r->frame_width) * r->frame_height;
  int64_t done = 0;
  int32_t x = 0, row = 0, pass = 0;
  static const int32_t kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
  int32_t step = interlaced ? 8 : 1;
  uint32_t opaque[256];
  if (r->bpp == 4)
    for (int i = 0; i < 256; ++i) opaque[i] = r->current[i] | 0xFF000000u;
  bool ok = true;
  while (done < total) {
    int code = 0;
    const NextCode got = read_code(in, m, size, free_code, prev, &code);
    if (got == NextCode::kFail) {
      ok = false;
      break;
    }
    if (got == NextCode::kClear) continue;
    int sp = 0;
    if (prev < 0) {
      t->stack[sp++] = static_cast<uint8_t>(code);
      first = code;
    } else {
      int walk = code;
      if (code == free_code) {
        t->stack[sp++] = static_cast<uint8_t>(first);
        walk = prev;
      }
      while (walk >= clear) {
        if (sp >= kMaxCode || walk >= kMaxCode) {
          ok = false;
          break;
        }
        t->stack[sp++] = t->suffix[walk];
        walk = t->prefix[walk];
      }
      if (!ok) break;
      first = walk;
      t->stack[sp++] = static_cast<uint8_t>(first);
      if (free_code < kMaxCode) {
        t->prefix[free_code] = static_cast<uint16_t>(prev);
        t->suffix[free_code] = static_cast<uint8_t>(first);
        ++free_code;
        if (free_code >= (1 << size) && size < 12) ++size;
      }
    }
    prev = code;
    // The string lies reversed on the stack; it is drawn a row's span at a
    // time, clipped to the canvas.
    while (sp > 0 && done < total) {
      int32_t n = r->frame_width - x;
      if (n > sp) n = sp;
      if (n > total - done) n = static_cast<int32_t>(total - done);
      const int32_t cy = r->top + row, cx = r->left + x;
      if (cy < r->height && cx < r->width) {
        const int32_t visible = n < r->width - cx ? n : r->width - cx;
        const uint8_t *from = t->stack + sp - 1;
        if (r->bpp == 1) {
          uint8_t *to = r->canvas + static_cast<size_t>(cy) * r->width + cx;
          for (int32_t i = 0; i < visible; ++i)
            if (from[-i] != r->transparent) to[i] = r->remap ? r->pens[from[-i]] : from[-i];
        } else {
          uint32_t *to = reinterpret_cast<uint32_t *>(r->canvas) + static_cast<size_t>(cy) * r->width + cx;
          for (int32_t i = 0; i < visible; ++i)
            if (from[-i] != r->transparent) to[i] = opaque[from[-i]];
        }
      }
      sp -= n;
      done += n;
      x += n;
      if (x == r->frame_width) {
        x = 0;
        row += step;
        while (interlaced && row >= r->frame_height && pass < 3) {
          ++pass;
          row = kStart[pass];
          step = kStep[pass];
        }
      }
    }
  }
  std::free(t);
  // What remains of the data, its terminator included, is passed over.
  if (ok && !in.ended) skip_sub_blocks(r->file);
  return ok;
}

// The data sub-blocks of a frame read ahead into one run of bytes: codes
// are taken from it eight bytes at a time, where a reader of one block at
// a time would take them a byte at a time and ask at each byte whether its
// block is used up.
struct BlockRun {
  static constexpr size_t kBytes = 16384;
  qvVfsFile *file;
  size_t filled = 0;   // bytes of data in `bytes`
  uint64_t bit = 0;    // where the next code starts
  bool ended = false;  // the terminator (or the end of the file) was read
  uint8_t bytes[kBytes + 8];

  explicit BlockRun(qvVfsFile *from) : file(from) {}

  // Moves the bytes not yet used to the front and reads whole sub-blocks
  // behind them while one more fits; a sub-block cut short by the end of
  // the file ends the data before it. Eight zero bytes follow the data.
  void refill() {
    const size_t used = static_cast<size_t>(bit >> 3);
    std::memmove(bytes, bytes + used, filled - used);
    filled -= used;
    bit &= 7;
    while (!ended && filled + 255 <= kBytes) {
      const int n = vfs_getc(file);
      if (n <= 0 || vfs_read(file, bytes + filled, static_cast<size_t>(n)) != static_cast<size_t>(n)) {
        ended = true;
        break;
      }
      filled += static_cast<size_t>(n);
    }
    std::memset(bytes + filled, 0, 8);
  }

  // Reads on from `*at`, a decoding loop's own copy of `bit`, which then
  // names the same code in the refilled run; false when the data had
  // already ended.
  bool read_on(uint64_t *at) {
    if (ended) return false;
    bit = *at;
    refill();
    *at = bit;
    return true;
  }

  // Codes ending by this bit are in the run, with eight bytes to read from
  // where they start (the zeros behind the data, at its end).
  uint64_t stop_bit() const { return ended ? uint64_t{filled} * 8 : filled >= 8 ? (uint64_t{filled} - 7) * 8 : 0; }

  // The code of `size` bits (under `mask`) starting at `at`, which moves
  // past it.
  [[gnu::always_inline]] uint32_t take(uint64_t &at, int size, uint32_t mask) const {
    uint64_t word;
    std::memcpy(&word, bytes + (at >> 3), 8);
    const uint32_t code = static_cast<uint32_t>(word >> (at & 7)) & mask;
    at += static_cast<uint64_t>(size);
    return code;
  }
};

// What a clear code does: codes as wide as at the start, the free codes
// after the end code, and no string before the next.
[[gnu::always_inline]] inline void clear_codes(int m, uint32_t clear, int &size, uint32_t &mask, uint32_t &free_code,
                                               bool &fresh) {
  size = m + 1;
  mask = (1u << size) - 1;
  free_code = clear + 2;
  fresh = true;
}

// Sixteen bytes read before any is written: a short string's source may
// reach into where it is copied to.
inline void copy16(uint8_t *to, const uint8_t *from) {
  uint64_t a, b;
  std::memcpy(&a, from, 8);
  std::memcpy(&b, from + 8, 8);
  std::memcpy(to, &a, 8);
  std::memcpy(to + 8, &b, 8);
}

// Indices of opaque pixels as their colours, eight indices taken at once.
inline void expand_opaque(uint32_t *to, const uint8_t *from, int32_t count, const uint32_t *colours) {
  int32_t i = 0;
  for (; i + 8 <= count; i += 8) {
    uint64_t eight;
    std::memcpy(&eight, from + i, 8);
    to[i] = colours[eight & 0xFF];
    to[i + 1] = colours[eight >> 8 & 0xFF];
    to[i + 2] = colours[eight >> 16 & 0xFF];
    to[i + 3] = colours[eight >> 24 & 0xFF];
    to[i + 4] = colours[eight >> 32 & 0xFF];
    to[i + 5] = colours[eight >> 40 & 0xFF];
    to[i + 6] = colours[eight >> 48 & 0xFF];
    to[i + 7] = colours[eight >> 56];
  }
  for (; i < count; ++i) to[i] = colours[from[i]];
}

// Indices as their colours where they are not `pen`, the pixels of `old`
// where they are (`old` may be `to` itself, for a row drawn in place).
// Eight transparent indices in a row are passed over at once: a delta
// frame is mostly such runs. Elsewhere a select, not a branch: delta
// frames scatter their transparent pixels, which a branch would mispredict.
inline void expand_keyed(uint32_t *to, const uint32_t *old, const uint8_t *from, int32_t count, const uint32_t *colours,
                         int32_t pen) {
  const uint64_t all_clear = 0x0101010101010101u * static_cast<uint8_t>(pen);
  const bool in_place = to == old;
  int32_t i = 0;
  for (; i + 8 <= count; i += 8) {
    uint64_t eight;
    std::memcpy(&eight, from + i, 8);
    if (eight == all_clear) {
      if (!in_place) std::memcpy(to + i, old + i, 32);
      continue;
    }
    for (int32_t k = i; k < i + 8; ++k) {
      const uint32_t index = from[k], colour = colours[index];
      to[k] = index != static_cast<uint32_t>(pen) ? colour : old[k];
    }
  }
  for (; i < count; ++i) {
    const uint32_t index = from[i], colour = colours[index];
    to[i] = index != static_cast<uint32_t>(pen) ? colour : old[i];
  }
}

// Where decoded rows go: the frame's rows (in interlace order) drawn into
// the canvas, clipped, with the transparent index left out.
struct RowWriter {
  qvGifReader *r;
  bool interlaced;
  int32_t row = 0, pass = 0, step;
  uint32_t opaque[256];

  RowWriter(qvGifReader *reader, bool lace) : r(reader), interlaced(lace), step(lace ? 8 : 1) {
    if (r->bpp == 4)
      for (int i = 0; i < 256; ++i) opaque[i] = r->current[i] | 0xFF000000u;
  }

  // Draws `count` indices from column 0 of the frame's next row.
  void draw(const uint8_t *from, int32_t count) {
    const int32_t cy = r->top + row, cx = r->left;
    if (cy < r->height && cx < r->width) {
      const int32_t visible = count < r->width - cx ? count : r->width - cx;
      const int32_t pen = r->transparent;
      if (r->bpp == 1) {
        uint8_t *to = r->canvas + static_cast<size_t>(cy) * r->width + cx;
        if (r->remap) {
          for (int32_t i = 0; i < visible; ++i)
            if (from[i] != pen) to[i] = r->pens[from[i]];
        } else if (pen < 0) {
          std::memcpy(to, from, static_cast<size_t>(visible));
        } else {
          for (int32_t i = 0; i < visible; ++i)
            if (from[i] != pen) to[i] = from[i];
        }
      } else if (r->base != nullptr) {
        draw_over(from, visible, cy, cx);
      } else {
        uint32_t *to = reinterpret_cast<uint32_t *>(r->canvas) + static_cast<size_t>(cy) * r->width + cx;
        if (pen < 0) {
          expand_opaque(to, from, visible, opaque);
        } else {
          expand_keyed(to, to, from, visible, opaque, pen);
        }
      }
    } else if (r->base != nullptr && cy < r->height) {
      copy_base_rows(r, cy, cy + 1);
    }
  }
  // draw for a frame written over the caller's rows of the frame before:
  // the whole screen row goes to `into` at once, the frame's pixels where
  // it has them and the base's elsewhere, so that the row is written once.
  void draw_over(const uint8_t *from, int32_t visible, int32_t cy, int32_t cx) {
    const size_t at = static_cast<size_t>(cy) * r->width;
    uint32_t *to = r->into + at;
    const uint32_t *old = r->base + at;
    std::memcpy(to, old, static_cast<size_t>(cx) * 4);
    to += cx;
    old += cx;
    const int32_t pen = r->transparent;
    if (pen < 0) {
      expand_opaque(to, from, visible, opaque);
    } else {
      expand_keyed(to, old, from, visible, opaque, pen);
    }
    std::memcpy(to + visible, old + visible, static_cast<size_t>(r->width - cx - visible) * 4);
  }
  void next_row() {
    static const int32_t kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
    row += step;
    while (interlaced && row >= r->frame_height && pass < 3) {
      ++pass;
      row = kStart[pass];
      step = kStep[pass];
    }
  }
};

// Palette pixels decoded straight into the canvas (no transparent index,
// a rectangle as wide as the screen, not interlaced): the indices in order
// from `out` on, with no byte written past the frame's last. Each code's
// string is a copy of indices decoded before, the one of the code before
// it and the first index after, so the table keeps only where that was
// and its length, and a string is copied forwards.
bool decode_direct(qvGifReader *r, int m, uint8_t *out, uint64_t total) {
  BlockRun in(r->file);
  in.refill();
  const uint32_t clear = 1u << m, end = clear + 1;
  int size = m + 1;
  uint32_t mask = (1u << size) - 1, free_code = clear + 2;
  bool fresh = true;  // no code since the start or the last clear code
  uint64_t pos = 0, prev_pos = 0, bit = 0;
  uint32_t prev_length = 0;
  bool ok = true;
  // A string is copied sixteen bytes at a time where the frame allows:
  // what lands past its end is written over by the strings after it.
  auto copy = [&](uint64_t from, uint32_t length) {
    uint8_t *to = out + pos;
    const uint8_t *src = out + from;
    if (pos + length + 16 <= total) {
      for (uint32_t i = 0; i < length; i += 16) copy16(to + i, src + i);
    } else {
      const uint64_t fits = length < total - pos ? length : total - pos;
      std::memmove(to, src, static_cast<size_t>(fits));
    }
  };
  while (ok && pos < total) {
    const uint64_t stop = in.stop_bit();
    while (pos < total && bit + static_cast<uint64_t>(size) <= stop) {
      const uint32_t code = in.take(bit, size, mask);
      if (code == clear) {
        clear_codes(m, clear, size, mask, free_code, fresh);
        continue;
      }
      if (code == end || code > free_code || (fresh && code > clear)) {
        ok = false;
        break;
      }
      uint32_t length = 1;
      if (code < clear) {
        out[pos] = static_cast<uint8_t>(code);
      } else if (code < free_code) {
        length = r->strings[code].length;
        copy(r->strings[code].at, length);
      } else {
        // The code being made: the string before and its own first index.
        length = prev_length + 1;
        copy(prev_pos, prev_length);
        if (pos + prev_length < total) out[pos + prev_length] = out[prev_pos];
      }
      if (!fresh && free_code < kMaxCode) {
        r->strings[free_code] = {static_cast<uint32_t>(prev_pos), prev_length + 1};
        ++free_code;
        if (free_code > mask && size < 12) mask = (1u << ++size) - 1;
      }
      fresh = false;
      prev_pos = pos;
      prev_length = length;
      pos += length;
    }
    if (!ok || pos >= total) break;
    if (!in.read_on(&bit)) {
      ok = false;
      break;
    }
  }
  // What remains of the data, its terminator included, is passed over.
  if (ok && !in.ended) skip_sub_blocks(r->file);
  return ok;
}

// The history's front: each index as a string of one, so that a code of
// one index is copied as any other string is, and room behind them for a
// copy's reading ahead. A frame's indices follow; behind them, room for
// the longest string and a copy's writing ahead.
constexpr size_t kHistoryFront = 256 + 32;
constexpr size_t kHistoryBack = kMaxCode + 64;

// Thirty-two bytes read before any is written (as copy16).
[[gnu::always_inline]] inline void copy32(uint8_t *to, const uint8_t *from) {
  uint64_t a, b, c, d;
  std::memcpy(&a, from, 8);
  std::memcpy(&b, from + 8, 8);
  std::memcpy(&c, from + 16, 8);
  std::memcpy(&d, from + 24, 8);
  std::memcpy(to, &a, 8);
  std::memcpy(to + 8, &b, 8);
  std::memcpy(to + 16, &c, 8);
  std::memcpy(to + 24, &d, 8);
}

// The state of a frame's codes decoded into the history, between the
// calls of decode_codes. The string before ends where the next begins.
struct LzwState {
  uint32_t clear;
  int size;
  uint32_t mask, free_code;
  uint64_t pos, prev_pos;  // in the history
  bool fresh;              // no code since the start or the last clear code
};

constexpr uint32_t kNoCode = UINT32_MAX;

// The codes of the run from `bit` on, each string copied in the history
// from where its code's string was decoded before (a code of one index
// from the history's front), while `pos` is short of `upto` and a whole
// code is in the run before `stop`; not after a clear code (state.fresh).
// The new code is entered before the lookup, so that the code being made
// is found as any other; its last index, the first of the string before
// it, is put right after the copy (a clear or end code has entered a
// code too, which the next clear code or the end of the frame drops).
// Gives the first clear, end or unknown code (read: `bit` is past it), or
// kNoCode. Not inlined: its state stays
// in registers.
[[gnu::noinline]] uint32_t decode_codes(LzwState &state, uint8_t *out, qvGifString *strings, const uint8_t *bytes,
                                        uint64_t &bit_at, uint64_t stop, uint64_t upto) {
  int size = state.size;
  uint32_t mask = state.mask, free_code = state.free_code;
  uint64_t pos = state.pos, prev_pos = state.prev_pos, bit = bit_at;
  // Codes start up to here: `stop` less the code width.
  int64_t last_start = static_cast<int64_t>(stop) - size;
  uint32_t left = kNoCode;
  while (pos < upto && static_cast<int64_t>(bit) <= last_start) {
    uint64_t word;
    std::memcpy(&word, bytes + (bit >> 3), 8);
    const uint32_t code = static_cast<uint32_t>(word >> (bit & 7)) & mask;
    bit += static_cast<uint64_t>(size);
    if (code > free_code) {
      left = code;
      break;
    }
    strings[free_code] = {static_cast<uint32_t>(prev_pos), static_cast<uint32_t>(pos - prev_pos + 1)};
    const qvGifString string = strings[code];
    // The clear and end codes have strings of no index.
    if (string.length == 0) {
      left = code;
      break;
    }
    const uint8_t *from = out + string.at;
    uint8_t *to = out + pos;
    copy32(to, from);
    for (uint32_t i = 32; i < string.length; i += 32) copy32(to + i, from + i);
    if (code == free_code) to[string.length - 1] = from[0];
    prev_pos = pos;
    pos += string.length;
    // A full table stays full: its next free code is one past its last.
    if (++free_code > mask) {
      if (size < 12) {
        mask = (1u << ++size) - 1;
        last_start = static_cast<int64_t>(stop) - size;
      } else {
        free_code = kMaxCode;
      }
    }
  }
  state.size = size;
  state.mask = mask;
  state.free_code = free_code;
  state.pos = pos;
  state.prev_pos = prev_pos;
  bit_at = bit;
  return left;
}

// Decodes the image data of the frame in the reader's rectangle onto the
// canvas. False for a damaged or truncated stream.
//
// The indices are decoded in order into the history (or straight into the
// canvas, for palette pixels without a transparent index in a rectangle as
// wide as the screen), and whole rows go to the canvas as they are done.
bool decode_image(qvGifReader *r, bool interlaced) {
  const int m = vfs_getc(r->file);
  if (m < 0 || m > 8) return false;
  const uint64_t total = static_cast<uint64_t>(r->frame_width) * static_cast<uint64_t>(r->frame_height);
  const uint64_t screen = static_cast<uint64_t>(r->width) * static_cast<uint64_t>(r->height);
  const bool direct = r->bpp == 1 && !r->remap && r->transparent < 0 && !interlaced && r->left == 0 &&
                      r->frame_width == r->width && r->top + int64_t{r->frame_height} <= r->height;
  if (direct) return decode_direct(r, m, r->canvas + static_cast<size_t>(r->top) * r->width, total);
  if (total > screen || !codec_size_fits(r->width, r->height, uint64_t{2} * r->bpp + 1)) {
    write_in_place(r);
    return decode_image_walk(r, interlaced, m);
  }
  if (r->history == nullptr && total > 0) {
    r->history_size = kHistoryFront + static_cast<size_t>(screen) + kHistoryBack;
    r->history = new_canvas(r->history_size);
    if (r->history == nullptr) return false;
    for (size_t i = 0; i < kHistoryFront; ++i) r->history[i] = static_cast<uint8_t>(i < 256 ? i : 0);
  }
  uint8_t *out = r->history;
  RowWriter rows(r, interlaced);
  const uint64_t width = static_cast<uint64_t>(r->frame_width);
  const uint64_t end_pos = kHistoryFront + total;
  uint64_t drawn = kHistoryFront;  // indices handed to the canvas end here
  auto draw_rows = [&](uint64_t upto) {
    for (; drawn + width <= upto && width > 0; drawn += width) {
      rows.draw(out + drawn, r->frame_width);
      rows.next_row();
    }
  };

  BlockRun in(r->file);
  in.refill();
  LzwState s{};
  s.clear = 1u << m;
  clear_codes(m, s.clear, s.size, s.mask, s.free_code, s.fresh);
  s.pos = kHistoryFront;
  for (uint32_t i = 0; i < s.clear; ++i) r->strings[i] = {i, 1};
  r->strings[s.clear] = r->strings[s.clear + 1] = {0, 0};
  uint64_t bit = 0;
  bool ok = true;
  // The codes are taken in decode_codes up to the end of each row, and the
  // rows done are drawn between its calls; the run is filled again between
  // the rounds of this loop. A clear code resets the code width, the free
  // codes and the string before; the end code, a code past the next free
  // one, or a string code with no string before it end the frame as
  // broken, as does data that ends before the frame's last index.
  while (ok && s.pos < end_pos) {
    const uint64_t stop = in.stop_bit();
    while (s.pos < end_pos && bit + static_cast<uint64_t>(s.size) <= stop) {
      uint32_t code = kNoCode;
      if (s.fresh) {
        code = in.take(bit, s.size, s.mask);
        if (code < s.clear) {
          // One index, and no code made.
          out[s.pos] = static_cast<uint8_t>(code);
          s.prev_pos = s.pos++;
          s.fresh = false;
          code = kNoCode;
        }
      } else {
        const uint64_t row_end = drawn + width < end_pos ? drawn + width : end_pos;
        code = decode_codes(s, out, r->strings, in.bytes, bit, stop, row_end);
      }
      if (code == s.clear) {
        clear_codes(m, s.clear, s.size, s.mask, s.free_code, s.fresh);
      } else if (code != kNoCode) {
        ok = false;
        break;
      }
      draw_rows(s.pos < end_pos ? s.pos : end_pos);
    }
    if (!ok || s.pos >= end_pos) break;
    if (!in.read_on(&bit)) {
      ok = false;
      break;
    }
  }
  // A stream cut short leaves its last row part drawn.
  const uint64_t done = s.pos < end_pos ? s.pos : end_pos;
  if (done > drawn && width > 0) rows.draw(out + drawn, static_cast<int32_t>(done - drawn));
  // What remains of the data, its terminator included, is passed over.
  if (ok && !in.ended) skip_sub_blocks(r->file);
  return ok;
}

// The image data checked and passed over as decode_image reads it, with
// no index drawn: decode_image's checks on its codes, and the lengths of
// their strings, up to the frame's last index. The codes are taken in a
// loop that calls nothing, so that its state stays in registers, and the
// run is filled again between its rounds.
bool pass_image(qvGifReader *r) {
  const int m = vfs_getc(r->file);
  if (m < 0 || m > 8) return false;
  int64_t left = int64_t{r->frame_width} * r->frame_height;  // indices still to come
  BlockRun in(r->file);
  in.refill();
  const uint32_t clear = 1u << m, end = clear + 1;
  // The lengths of the codes' strings; a full table still stores one past
  // its last code, never read.
  uint16_t lengths[kMaxCode + 1];
  for (uint32_t i = 0; i < clear; ++i) lengths[i] = 1;
  int size = m + 1;
  uint32_t mask = (1u << size) - 1, free_code = clear + 2, prev_length = 0;
  bool fresh = true;  // no code since the start or the last clear code
  uint64_t bit = 0;
  while (left > 0) {
    const uint64_t stop = in.stop_bit();
    while (left > 0 && bit + static_cast<uint64_t>(size) <= stop) {
      const uint32_t code = in.take(bit, size, mask);
      if (code == clear) {
        clear_codes(m, clear, size, mask, free_code, fresh);
        continue;
      }
      if (fresh) {
        // One index, and no code made.
        if (code > clear) return false;
        fresh = false;
        prev_length = 1;
        --left;
        continue;
      }
      if (code == end || code > free_code) return false;
      // The new code's length is stored before the lookup, which so
      // answers the code being made too.
      lengths[free_code] = static_cast<uint16_t>(prev_length + 1);
      prev_length = lengths[code];
      if (free_code < kMaxCode) ++free_code;
      if (free_code > mask && size < 12) mask = (1u << ++size) - 1;
      left -= prev_length;
    }
    if (left <= 0) break;
    // The data ended before the frame's last index.
    if (!in.read_on(&bit)) return false;
  }
  if (!in.ended) skip_sub_blocks(r->file);
  return true;
}

// The image data passed over unchecked (GIF_CHECK_ON_READ): its code
// size and its sub-blocks.
bool pass_blocks(qvGifReader *r) {
  const int m = vfs_getc(r->file);
  if (m < 0 || m > 8) return false;
  skip_sub_blocks(r->file);
  return true;
}

bool grow_index(qvGifReader *r) {
  if (r->frames < r->capacity) return true;
  const size_t capacity = static_cast<size_t>(r->capacity) + kIndexStep;
  if (capacity > INT32_MAX) return false;
  void *grown = std::realloc(r->index, capacity * sizeof(qvGifFrameEntry));
  if (grown == nullptr) return false;
  r->index = static_cast<qvGifFrameEntry *>(grown);
  r->capacity = static_cast<int32_t>(capacity);
  return true;
}

bool read_control(qvVfsFile *file, Control *control) {
  uint8_t block[256];
  int last = 0;
  for (;;) {
    const int length = vfs_getc(file);
    if (length < 0) return false;
    if (length == 0) break;
    if (vfs_read(file, block, static_cast<size_t>(length)) != static_cast<size_t>(length)) return false;
    last = length;
  }
  // Fewer than the four bytes of the extension: nothing is set.
  if (last < 4) return true;
  control->disposal = block[0] >> 2 & 7;
  control->delay = block[1] | (block[2] << 8);
  control->transparent = (block[0] & 1) != 0 ? block[3] : -1;
  return true;
}

// Decodes from the file's position, frame number r->next_frame on, up to
// the wanted frame; wanted -1 decodes all of them and builds the index.
bool decode(qvGifReader *r, int32_t wanted) {
  const bool indexing = wanted < 0;
  int32_t frame = indexing ? 0 : r->next_frame;
  // Only the index needs the frames' positions: asking for one drops the
  // file's read-ahead.
  int64_t frame_position = indexing ? position(r->file) : 0;
  r->current = r->global;
  Control control;
  for (;;) {
    const int byte = vfs_getc(r->file);
    if (byte < 0 || byte == 0x3B) return !indexing ? false : true;
    if (byte == 0x21) {
      const int label = vfs_getc(r->file);
      if (label < 0) return false;
      if (label == 0xF9) {
        if (!read_control(r->file, &control)) return false;
      } else {
        skip_sub_blocks(r->file);
      }
      continue;
    }
    if (byte != 0x2C) continue;
    int32_t left = 0, top = 0, width = 0, height = 0;
    if (!read_u16(r->file, &left) || !read_u16(r->file, &top) || !read_u16(r->file, &width) ||
        !read_u16(r->file, &height))
      return false;
    const int packed = vfs_getc(r->file);
    if (packed < 0) return false;
    // The rectangle must repaint the whole screen opaquely.
    const bool key = left == 0 && top == 0 && width == r->width && height == r->height && control.transparent < 0 &&
                     control.disposal != 3;
    if (indexing) {
      if (!grow_index(r)) return false;
      r->index[frame] = {control.delay, key ? 1 : 0, frame_position};
    }
    int32_t table_depth = r->global_depth;
    if ((packed & 0x80) != 0) {
      r->depth = table_depth = (packed & 7) + 1;
      if (!read_table(r->file, r->depth, r->local)) return false;
      r->current = r->local;
    }
    r->transparent = control.transparent;
    r->disposal = control.disposal;
    r->left = left;
    r->top = top;
    r->frame_width = width;
    r->frame_height = height;
    if ((r->flags & CODEC_PALETTE_ONLY) != 0) {
      if (vfs_getc(r->file) < 0) return false;
      skip_sub_blocks(r->file);
    } else if (indexing) {
      // The index only needs the stream checked (or, with
      // GIF_CHECK_ON_READ, its blocks passed): every read starts afresh
      // from a key frame or the background, whatever the canvas holds.
      if (!((r->flags & GIF_CHECK_ON_READ) != 0 ? pass_blocks(r) : pass_image(r))) return false;
    } else {
      if (frame == 0 && r->transparent >= 0 && r->disposal == 2) {
        fill_all(r, empty_value(r, r->transparent));
        r->fill_pen = r->transparent;
      } else if (r->disposal == 3) {
        write_in_place(r);
        copy_rect(r, true);
      }
      if (r->bpp == 1 && r->canvas != nullptr) merge_palette(r, r->current, table_depth, key);
      r->fill_pen = -1;
      if (!decode_image(r, (packed & 0x40) != 0)) return false;
    }
    if (!indexing && frame == wanted) {
      r->next_frame = frame + 1;
      return true;
    }
    ++frame;
    if (indexing) r->frames = frame;
    if (!indexing) dispose(r);
    control = Control{};
    if (indexing) frame_position = position(r->file);
    r->current = r->global;
  }
}

void free_reader(qvGifReader *r) {
  std::free(r->history);
  std::free(r->index);
  std::free(r->canvas);
  std::free(r->backup);
  if ((r->flags & GIF_KEEP_FILE) == 0 && r->file != nullptr) vfs_close(r->file);
  std::free(r);
}

}  // namespace

qvGifReader *codec_gif_open(qvVfsFile *file, uint32_t flags, int32_t *out_width, int32_t *out_height,
                            int32_t *out_depth, int32_t *out_frames) {
  auto *r = static_cast<qvGifReader *>(std::calloc(1, sizeof(qvGifReader)));
  if (r == nullptr) {
    if ((flags & GIF_KEEP_FILE) == 0) vfs_close(file);
    return nullptr;
  }
  r->file = file;
  r->flags = flags;
  r->transparent = -1;
  r->fill_pen = -1;
  r->written = -1;
  r->current = r->global;
  uint8_t head[13];
  // "GIF89" takes any sixth byte here; the loader's sniff is stricter.
  if (vfs_read(file, head, sizeof head) != sizeof head ||
      (std::memcmp(head, "GIF87", 5) != 0 && std::memcmp(head, "GIF89", 5) != 0)) {
    free_reader(r);
    return nullptr;
  }
  r->width = head[6] | (head[7] << 8);
  r->height = head[8] | (head[9] << 8);
  r->depth = r->global_depth = (head[10] & 7) + 1;
  r->background = head[11];
  if ((flags & PICREQ_PROBE) != 0) {
    *out_width = r->width;
    *out_height = r->height;
    *out_depth = r->depth;
    r->flags |= GIF_KEEP_FILE;
    free_reader(r);
    return nullptr;
  }
  bool ok = (head[10] & 0x80) == 0 || read_table(file, r->depth, r->global);
  r->index = static_cast<qvGifFrameEntry *>(std::malloc(kIndexStep * sizeof(qvGifFrameEntry)));
  r->capacity = kIndexStep;
  ok = ok && r->index != nullptr;
  if (ok && (flags & CODEC_PALETTE_ONLY) == 0) {
    r->bpp = (flags & PICREQ_PALETTE) != 0 ? 1 : 4;
    // Canvas and backup together stay within what one picture may take.
    ok = codec_size_fits(r->width, r->height, uint64_t{2} * r->bpp);
    const size_t bytes = static_cast<size_t>(r->width) * r->height * r->bpp;
    if (ok && bytes > 0) {
      r->canvas = new_canvas(bytes);
      r->backup = static_cast<uint8_t *>(std::malloc(bytes));
      ok = r->canvas != nullptr && r->backup != nullptr;
    }
    // No fill here: the first read starts from a key frame, which paints
    // every pixel, or fills the background first.
  }
  r->first_position = position(file);
  if (!ok || !decode(r, -1)) {
    free_reader(r);
    return nullptr;
  }
  r->next_frame = -1;
  *out_width = r->width;
  *out_height = r->height;
  *out_depth = r->depth;
  *out_frames = r->frames;
  return r;
}

namespace {

// How a frame read hands out its pixels: a copy of the canvas; the canvas
// itself, for a reader closed right after (a picture's one frame needs no
// copy); or the canvas lent until the next read.
enum class Handout { kCopy, kTake, kLend };

// What a screen of no pixels lends: a pointer to none.
constexpr uint8_t kNoPixels = 0;

// codec_gif_read_frame and its kin. A copy of the last frame is the canvas
// taken too: nothing follows it, and a later read starts afresh on a new
// canvas.
void *read_frame(qvGifReader *r, int32_t frame, uint32_t **out_palette, int32_t *out_depth, int32_t *out_pen,
                 Handout handout) {
  if (out_palette != nullptr) *out_palette = nullptr;
  // A canvas left behind by frames written into the caller's rows holds
  // none of them: the read starts afresh.
  if (r->canvas_behind) {
    r->canvas_behind = false;
    r->lent = false;
    r->next_frame = -1;
  }
  r->written = -1;
  // The lent frame is disposed of as a copied one is right after its copy.
  if (r->lent) dispose(r);
  r->lent = false;
  if (frame < 0 || frame >= r->frames) return nullptr;
  const size_t bytes = (r->flags & CODEC_PALETTE_ONLY) == 0 ? static_cast<size_t>(r->width) * r->height * r->bpp : 0;
  if (bytes > 0 && r->canvas == nullptr) {
    r->canvas = new_canvas(bytes);
    if (r->canvas == nullptr) return nullptr;
    r->next_frame = -1;
  }
  if (frame != r->next_frame) {
    int32_t key = frame;
    while (key >= 0 && r->index[key].key == 0) --key;
    if (key >= 0) {
      vfs_seek(r->file, r->index[key].position, VFS_SEEK_BEGIN);
      r->next_frame = key;
    } else {
      if (r->canvas != nullptr) fill_background(r);
      vfs_seek(r->file, r->first_position, VFS_SEEK_BEGIN);
      r->next_frame = 0;
    }
  }
  if (!decode(r, frame)) {
    // The position is unknown now: the next request starts afresh.
    r->next_frame = -1;
    return nullptr;
  }
  void *pixels = nullptr;
  if ((r->flags & CODEC_PALETTE_ONLY) == 0) {
    if (handout == Handout::kLend) {
      pixels = bytes > 0 ? r->canvas : const_cast<uint8_t *>(&kNoPixels);
      r->lent = true;
    } else if (bytes > 0 && (handout == Handout::kTake || frame == r->frames - 1)) {
      pixels = r->canvas;
      r->canvas = nullptr;
      r->next_frame = -1;
    } else {
      pixels = std::malloc(bytes > 0 ? bytes : 1);
      if (pixels == nullptr) {
        // The frame stays undisposed: the next request starts afresh.
        r->next_frame = -1;
        return nullptr;
      }
      if (bytes > 0) std::memcpy(pixels, r->canvas, bytes);
      dispose(r);
    }
  }
  // Palette pixels stand for the canvas's colours.
  const bool pens = r->bpp == 1 && bytes > 0;
  if (out_palette != nullptr && (r->flags & CODEC_WANT_PALETTE) != 0) {
    *out_palette = static_cast<uint32_t *>(std::malloc(256 * sizeof(uint32_t)));
    if (*out_palette != nullptr)
      std::memcpy(*out_palette, pens ? r->canvas_palette : r->current, 256 * sizeof(uint32_t));
  }
  if (out_depth != nullptr) *out_depth = pens ? r->canvas_depth : r->depth;
  if (out_pen != nullptr) {
    *out_pen = -1;
    if ((r->flags & PICREQ_PEN) != 0 && r->transparent >= 0) *out_pen = r->bpp == 4 ? -2 : r->transparent;
  }
  return pixels;
}

}  // namespace

void *codec_gif_read_frame(qvGifReader *r, int32_t frame, uint32_t **out_palette, int32_t *out_depth,
                           int32_t *out_pen) {
  return read_frame(r, frame, out_palette, out_depth, out_pen, Handout::kCopy);
}

const void *codec_gif_lend_frame(qvGifReader *r, int32_t frame, uint32_t **out_palette, int32_t *out_depth,
                                 int32_t *out_pen) {
  return read_frame(r, frame, out_palette, out_depth, out_pen, Handout::kLend);
}

bool codec_gif_read_frame_into(qvGifReader *r, int32_t frame, uint32_t *pixels, int32_t pitch,
                               const uint32_t *previous) {
  if (pixels == nullptr || r->bpp != 4 || frame < 0 || frame >= r->frames || pitch < r->width) return false;
  const bool over = previous != nullptr && frame >= 1 && r->written == frame - 1 && r->next_frame == frame &&
                    pitch == r->width && r->width > 0 && r->height > 0;
  // A key frame read afresh is decoded straight into the rows too: it
  // paints every pixel, and the canvas is passed by as it is below.
  const bool key = !over && pitch == r->width && r->width > 0 && r->height > 0 && r->index[frame].key != 0;
  if (!over && !key) {
    const auto *canvas = static_cast<const uint32_t *>(read_frame(r, frame, nullptr, nullptr, nullptr, Handout::kLend));
    if (canvas == nullptr) return false;
    for (int32_t y = 0; y < r->height; ++y)
      std::memcpy(pixels + static_cast<size_t>(y) * pitch, canvas + static_cast<size_t>(y) * r->width,
                  static_cast<size_t>(r->width) * 4);
    r->written = frame;
    return true;
  }
  // The frame before is in the caller's rows, its disposal not yet done:
  // the canvas is passed by from here on (the rows stand in for it), and
  // a lent canvas is no longer disposed of.
  r->lent = false;
  r->canvas_behind = true;
  uint8_t *canvas = r->canvas;
  r->into = pixels;
  r->base = previous;
  // Rows written over themselves are the canvas at once, as are the rows
  // of a key frame.
  if (previous == pixels || key) {
    r->base = nullptr;
    r->canvas = reinterpret_cast<uint8_t *>(pixels);
  }
  if (key) {
    vfs_seek(r->file, r->index[frame].position, VFS_SEEK_BEGIN);
    r->next_frame = frame;
  } else if (r->disposal == 2 || r->disposal == 3) {
    write_in_place(r);
    dispose(r);
  }
  bool ok = decode(r, frame);
  if (ok && r->base != nullptr) {
    // The rows the frame's rectangle does not reach.
    const int32_t y0 = r->top < r->height ? r->top : r->height;
    const int32_t bottom = r->top + r->frame_height;
    const int32_t y1 = r->frame_width == 0 ? y0 : bottom < r->height ? bottom : r->height;
    copy_base_rows(r, 0, y0);
    copy_base_rows(r, y1, r->height);
  }
  r->canvas = canvas;
  r->into = nullptr;
  r->base = nullptr;
  if (!ok) {
    r->next_frame = -1;
    r->written = -1;
    return false;
  }
  r->written = frame;
  return true;
}

int32_t codec_gif_frame_delay(qvGifReader *r, int32_t frame) {
  if (frame < 0 || frame >= r->frames) return 0;
  return r->index[frame].delay * 10;
}

void codec_gif_close(qvGifReader *r) {
  if (r != nullptr) free_reader(r);
}

int32_t codec_gif_index_capacity(const qvGifReader *r) { return r->capacity; }

int32_t codec_gif_load_picture(qvVfsFile *file, qvPictureRequest *request, qvLoadedPicture *picture, int32_t *out_width,
                               int32_t *out_height) {
  const uint32_t flags = request->flags | GIF_ZERO_CANVAS | GIF_KEEP_FILE;
  int32_t depth = 0, frames = 0;
  qvGifReader *r = codec_gif_open(file, flags, out_width, out_height, &depth, &frames);
  request->depth = depth;
  if (r == nullptr) return (flags & PICREQ_PROBE) != 0 ? 0 : ERR_LOADPICTURE2;
  uint32_t *palette = nullptr;
  int32_t pen = -1;
  void *pixels = read_frame(r, 0, &palette, &depth, &pen, Handout::kTake);
  codec_gif_close(r);
  if (pixels == nullptr && ((flags & CODEC_PALETTE_ONLY) == 0 || palette == nullptr)) {
    std::free(palette);
    return ERR_LOADPICTURE2;
  }
  picture->pixels = pixels;
  request->depth = depth;
  request->pen = pen;
  if (palette != nullptr) {
    std::free(request->palette);
    request->palette = palette;
  }
  return 0;
}
