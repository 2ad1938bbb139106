// BMP pictures, parsed and built in memory.
#include "media/bmp_codec.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "media/file_bytes.h"
#include "media/picture_codecs.h"
#include "media/pictures/picture_load.h"
#include "quorvanta/error_codes.h"

namespace {

uint32_t le32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t le16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

struct Header {
  uint32_t data_offset, header_size, compression, colours_used;
  int32_t width, height, bits;
};

// Plain rows of 1, 4 or 8 bits into pens; rows cut short by the file's
// end keep their zeros.
void decode_plain_pens(const std::vector<uint8_t> &f, const Header &h, uint8_t *pens) {
  const size_t w = static_cast<size_t>(h.width);
  const size_t row_bytes = ((w * h.bits + 7) / 8 + 3) & ~size_t{3};
  for (int32_t y = 0; y < h.height; y++) {
    const size_t at = h.data_offset + static_cast<size_t>(y) * row_bytes;
    uint8_t *row = pens + static_cast<size_t>(h.height - 1 - y) * w;
    for (size_t x = 0; x < w; x++) {
      const size_t byte = at + x * h.bits / 8;
      if (byte >= f.size()) return;
      const int shift = 8 - h.bits - static_cast<int>(x * h.bits % 8);
      row[x] = static_cast<uint8_t>((f[byte] >> shift) & ((1u << h.bits) - 1));
    }
  }
}

// RLE8: the data run from the pixel offset to the smaller of the header's
// file size and the real one; every run is clipped to the row buffer and
// rows RLE8 never reaches stay pen 0.
void decode_rle8(const std::vector<uint8_t> &f, uint32_t file_size, const Header &h, uint8_t *pens) {
  const size_t w = static_cast<size_t>(h.width);
  std::vector<uint8_t> row((w + 3) & ~size_t{3}, 0);
  size_t end = f.size();
  if (file_size < end) end = file_size;
  size_t at = h.data_offset;
  int64_t y = h.height - 1;
  size_t x = 0;
  auto flush = [&] {
    std::memcpy(pens + static_cast<size_t>(y) * w, row.data(), w);
    std::fill(row.begin(), row.end(), 0);
  };
  auto put = [&](uint8_t v) {
    if (x < row.size()) row[x] = v;
    x++;
  };
  // y is the pen row: the file's first (bottom) row is pen row height - 1.
  while (y >= 0 && at + 2 <= end) {
    const uint8_t n = f[at], v = f[at + 1];
    at += 2;
    if (n > 0) {
      for (int i = 0; i < n; i++) put(v);
    } else if (v == 0) {
      flush();
      y--;
      x = 0;
    } else if (v == 1) {
      flush();
      return;
    } else if (v == 2) {
      if (at + 2 > end) break;
      const uint8_t dx = f[at], dy = f[at + 1];
      at += 2;
      x += dx;
      if (dy > 0) {
        flush();
        y -= dy;
      }
    } else {
      for (int i = 0; i < v && at < end; i++) put(f[at++]);
      if ((v & 1) != 0) at++;
    }
  }
  if (y >= 0) flush();
}

void decode_true_colour(const std::vector<uint8_t> &f, const Header &h, uint32_t *words) {
  const size_t w = static_cast<size_t>(h.width);
  const size_t bytes = static_cast<size_t>(h.bits / 8);
  // 32-bit rows are whole words already; the fourth byte is ignored.
  const size_t row_bytes = (w * bytes + 3) & ~size_t{3};
  for (int32_t y = 0; y < h.height; y++) {
    const size_t at = h.data_offset + static_cast<size_t>(y) * row_bytes;
    uint32_t *row = words + static_cast<size_t>(h.height - 1 - y) * w;
    for (size_t x = 0; x < w; x++) {
      const size_t p = at + x * bytes;
      if (p + bytes > f.size()) return;
      if (h.bits == 16) {
        // Read as 5-6-5 whatever the compression field says.
        const uint32_t v = le16(&f[p]);
        row[x] = ((v >> 8) & 0xF8) << 16 | ((v >> 3) & 0xFC) << 8 | ((v << 3) & 0xF8);
      } else {
        row[x] = static_cast<uint32_t>(f[p + 2]) << 16 | f[p + 1] << 8 | f[p];
      }
    }
  }
}

}  // namespace

int32_t codec_load_bmp(qvVfsFile *file, uint32_t flags, int32_t *out_width, int32_t *out_height, int32_t *out_depth,
                       void **out_pixels, uint32_t **out_palette) {
  const std::vector<uint8_t> f = codec_read_all(file);
  if (f.size() < 2) return ERR_READ;
  if (f[0] != 'B' || f[1] != 'M') return ERR_LOADPICTURE2;
  if (f.size() < 18) return ERR_READ;
  Header h{};
  h.header_size = le32(&f[14]);
  // A header shorter than the 40-byte information header is a format this
  // reader does not know (the 12-byte one has 16-bit sizes).
  if (h.header_size < 40) return ERR_LOADPICTURE2;
  if (f.size() < 54) return ERR_READ;
  const uint32_t file_size = le32(&f[2]);
  h.data_offset = le32(&f[10]);
  h.width = static_cast<int32_t>(le32(&f[18]));
  h.height = static_cast<int32_t>(le32(&f[22]));
  h.bits = le16(&f[28]);
  h.compression = le32(&f[30]);
  h.colours_used = le32(&f[46]);
  if ((flags & PICREQ_PROBE) != 0) {
    if (out_width != nullptr) *out_width = h.width;
    if (out_height != nullptr) *out_height = h.height;
    if (out_depth != nullptr) *out_depth = h.bits;
    return 0;
  }
  // Top-down pictures (negative heights) are refused.
  if (h.width < 1 || h.height < 1) return ERR_LOADPICTURE2;
  if (!codec_size_fits(static_cast<uint64_t>(h.width), static_cast<uint64_t>(h.height), 4)) return ERR_MEM;
  const size_t count = static_cast<size_t>(h.width) * static_cast<size_t>(h.height);
  void *pixels = nullptr;
  uint32_t *palette = nullptr;
  if (h.bits <= 8) {
    if (h.bits != 1 && h.bits != 4 && h.bits != 8) return ERR_LOADPICTURE2;
    // Compressed palette rows other than RLE8 would decode as plain rows.
    if (h.compression != 0 && !(h.bits == 8 && h.compression == 1)) return ERR_LOADPICTURE2;
    uint32_t table[256] = {};
    size_t entries = h.colours_used != 0 ? h.colours_used : size_t{1} << h.bits;
    if (entries > 256) entries = 256;
    // The table follows whatever information header the file has.
    const size_t table_at = 14 + static_cast<size_t>(h.header_size);
    for (size_t i = 0; i < entries && table_at + i * 4 + 3 <= f.size(); i++) {
      const uint8_t *e = &f[table_at + i * 4];
      table[i] = static_cast<uint32_t>(e[2]) << 16 | e[1] << 8 | e[0];
    }
    if ((flags & CODEC_PALETTE_ONLY) == 0) {
      auto *pens = static_cast<uint8_t *>(std::calloc(count, 1));
      if (pens == nullptr) return ERR_MEM;
      if (h.compression == 1)
        decode_rle8(f, file_size, h, pens);
      else
        decode_plain_pens(f, h, pens);
      if ((flags & PICREQ_PALETTE) != 0) {
        pixels = pens;
      } else {
        auto *words = static_cast<uint32_t *>(std::malloc(count * 4));
        if (words == nullptr) {
          std::free(pens);
          return ERR_MEM;
        }
        for (size_t i = 0; i < count; i++) words[i] = table[pens[i]];
        std::free(pens);
        pixels = words;
      }
    }
    if ((flags & CODEC_WANT_PALETTE) != 0) {
      palette = static_cast<uint32_t *>(std::malloc(sizeof table));
      if (palette == nullptr) {
        std::free(pixels);
        return ERR_MEM;
      }
      std::memcpy(palette, table, sizeof table);
    }
  } else {
    if ((flags & PICREQ_PALETTE) != 0) return ERR_NOPALETTE;
    if (h.bits != 16 && h.bits != 24 && h.bits != 32) return ERR_LOADPICTURE2;
    auto *words = static_cast<uint32_t *>(std::calloc(count, 4));
    if (words == nullptr) return ERR_MEM;
    decode_true_colour(f, h, words);
    pixels = words;
  }
  if (out_width != nullptr) *out_width = h.width;
  if (out_height != nullptr) *out_height = h.height;
  if (out_depth != nullptr) *out_depth = h.bits;
  if (out_pixels != nullptr)
    *out_pixels = pixels;
  else
    std::free(pixels);
  if (out_palette != nullptr)
    *out_palette = palette;
  else
    std::free(palette);
  return 0;
}
