// The ILBM writer: the file is built in memory and written in one piece.
#include <algorithm>
#include <vector>

#include "gfx/store/bitmap.h"
#include "media/file_bytes.h"
#include "media/ilbm_codec.h"
#include "media/picture_codecs.h"
#include "quorvanta/error_codes.h"

// Turns one picture into an interchange file: sizes and depth are settled first, then the header
// goes into a byte vector, the pixels become zeroed bit-planes, and the body is packed from those
// planes. True colour is split into 24 planes here, while palette pens get a colour map and go
// through codec_pixels_to_planes. The outer chunk's length is known only at the end, so it is
// patched in just before the file is written.
int32_t codec_save_ilbm(const char *file, const uint32_t *argb, const uint32_t *palette, int32_t width, int32_t height,
                        qvBitmap *pens, int32_t depth, int32_t pen) {
  // BMHD holds 16-bit sides.
  if (width > 65535 || height > 65535) return ERR_WRONGUSAGE;
  if (width <= 0 || height <= 0 || !codec_size_fits(static_cast<uint64_t>(width), static_cast<uint64_t>(height), 4))
    return ERR_MEM;
  if (pens == nullptr) depth = 24;
  depth = std::clamp(depth, 1, 24);
  // Depths 9 to 24 all become 24, so pens with depth 12 and no argb end in ERR_SAVEIMAGE.
  if (depth > 8) depth = 24;
  if (depth == 24 && argb == nullptr) return ERR_SAVEIMAGE;
  if (depth == 24 || pen < 0 || pen > 255) pen = -1;
  std::vector<uint8_t> out;
  auto put16 = [&](uint32_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
  };
  out.insert(out.end(), {'F', 'O', 'R', 'M', 0, 0, 0, 0, 'I', 'L', 'B', 'M', 'B', 'M', 'H', 'D', 0, 0, 0, 20});
  put16(static_cast<uint32_t>(width));
  put16(static_cast<uint32_t>(height));
  put16(0);
  put16(0);
  out.push_back(static_cast<uint8_t>(depth));
  // Masking 2 marks the transparent pen; 0 means none.
  out.push_back(pen < 0 ? 0 : 2);
  // Compression 1 is ByteRun1, which must match what codec_ilbm_write_body emits.
  out.push_back(1);
  out.push_back(0);
  put16(pen < 0 ? 0 : static_cast<uint32_t>(pen));
  out.push_back(1);
  out.push_back(1);
  put16(static_cast<uint32_t>(width));
  put16(static_cast<uint32_t>(height));
  const int32_t rb = codec_ilbm_row_bytes(width);
  std::vector<uint8_t> planes;
  try {
    // Zeroed because the loop below only ORs bits in.
    planes.assign(static_cast<size_t>(rb) * depth * height, 0);
  } catch (const std::bad_alloc &) {
    return ERR_MEM;
  }
  if (depth == 24) {
    for (int32_t r = 0; r < height; r++)
      for (int32_t x = 0; x < width; x++) {
        const uint32_t colour = argb[static_cast<size_t>(r) * width + x];
        // Plane 0 takes bit 16 (lowest red), plane 8 bit 8, plane 23 bit 7; the top byte is
        // ignored.
        for (int32_t p = 0; p < 24; p++)
          if (((colour >> ((2 - p / 8) * 8 + p % 8)) & 1) != 0)
            codec_ilbm_plane_row(planes.data(), p, r, 24, height, rb)[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
      }
  } else {
    const uint32_t colours = 1u << depth;
    out.insert(out.end(), {'C', 'M', 'A', 'P'});
    // High half of the 32-bit chunk size; at most 256 x 3 = 768, always even, so no pad byte.
    put16(0);
    put16(colours * 3);
    for (uint32_t i = 0; i < colours; i++) {
      const uint32_t c = palette != nullptr ? palette[i] : 0;
      out.insert(out.end(), {static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c)});
    }
    qvScopedPlane plane(pens, false);
    if (!plane) return ERR_LOCKBMAP;
    codec_pixels_to_planes(plane.data, plane.row_bytes, width, height, depth, planes.data());
  }
  if (int32_t rc = codec_ilbm_write_body(&out, planes.data(), width, height, depth)) return rc;
  // No CAMG chunk: the pictures written are neither HAM nor half-brite.
  const size_t form = out.size() - 8;
  // Big-endian, and excludes the eight bytes of "FORM" and the size itself.
  for (int i = 0; i < 4; i++) out[4 + i] = static_cast<uint8_t>(form >> (24 - 8 * i));
  return codec_write_file(file, out);
}
