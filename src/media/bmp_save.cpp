// The BMP writer: the file is built in memory and written in one piece.
#include <vector>

#include "gfx/store/bitmap.h"
#include "media/bmp_codec.h"
#include "media/file_bytes.h"
#include "media/picture_codecs.h"
#include "media/png_codec.h"
#include "quorvanta/error_codes.h"

// Lays out header, optional colour table and bottom-up rows in one byte vector, then hands it to
// codec_write_file, so a failure before that call leaves the target file untouched. Pens with a
// depth other than 24 take the palette path; everything else is written as 24-bit colour from the
// ARGB words.
int32_t codec_save_bmp(const char *file, const uint32_t *argb, const uint32_t *palette, int32_t width, int32_t height,
                       qvBitmap *pens, int32_t depth) {
  if (width <= 0 || height <= 0 || !codec_size_fits(static_cast<uint64_t>(width), static_cast<uint64_t>(height), 4))
    return ERR_MEM;
  int bits = 24, colours = 0;
  if (pens != nullptr && depth != 24) {
    // BMP has no 2- or 3-bit rows, so depth 3 is stored in 4 bits and depth 5 in 8.
    bits = depth <= 1 ? 1 : depth <= 4 ? 4 : 8;
    colours = 1 << bits;
  }
  const size_t w = static_cast<size_t>(width);
  // Rows are padded to four bytes: 5 pixels of 24 bits take 15 bytes, stored as 16.
  const size_t row_bytes = ((w * bits + 7) / 8 + 3) & ~size_t{3};
  const size_t data_offset = static_cast<size_t>(colours) * 4 + 54;
  // The extra 2 counts the zero bytes appended after the last row.
  const size_t file_size = static_cast<size_t>(height) * row_bytes + data_offset + 2;
  std::vector<uint8_t> out;
  out.reserve(file_size);
  auto put32 = [&](uint32_t v) {
    for (int i = 0; i < 4; i++) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  out.push_back('B');
  out.push_back('M');
  put32(static_cast<uint32_t>(file_size));
  put32(0);
  put32(static_cast<uint32_t>(data_offset));
  put32(40);
  put32(static_cast<uint32_t>(width));
  put32(static_cast<uint32_t>(height));
  // Planes (1) and bits share this word: 24 bits gives 0x00180001.
  put32(1 | static_cast<uint32_t>(bits) << 16);
  // Zero compression means plain rows; zero colours used means the full 1 << bits table.
  for (int i = 0; i < 6; i++) put32(0);
  std::vector<uint8_t> row(row_bytes, 0);
  if (colours != 0) {
    for (int i = 0; i < colours; i++) put32(palette != nullptr ? palette[i] & 0xFFFFFF : 0);
    qvScopedPlane plane(pens, false);
    if (!plane) return ERR_LOCKBMAP;
    for (int32_t y = height - 1; y >= 0; y--) {
      codec_pack_pens(plane.data + static_cast<intptr_t>(y) * plane.row_bytes, row.data(), w, bits);
      out.insert(out.end(), row.begin(), row.end());
    }
  } else {
    if (argb == nullptr) return ERR_SAVEIMAGE;
    for (int32_t y = height - 1; y >= 0; y--) {
      const uint32_t *words = argb + static_cast<size_t>(y) * w;
      for (size_t x = 0; x < w; x++) {
        // Blue goes first; alpha is dropped.
        row[3 * x] = static_cast<uint8_t>(words[x]);
        row[3 * x + 1] = static_cast<uint8_t>(words[x] >> 8);
        row[3 * x + 2] = static_cast<uint8_t>(words[x] >> 16);
      }
      out.insert(out.end(), row.begin(), row.end());
    }
  }
  out.push_back(0);
  out.push_back(0);
  return codec_write_file(file, out);
}
