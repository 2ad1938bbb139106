// CDXL chunks: header checks, frame rate, palette, picture and sound
// conversion.
#include "media/cdxl_codec.h"

#include <cstring>

#include "media/ilbm_codec.h"

namespace {

uint32_t be16(const uint8_t *p) { return uint32_t{p[0]} << 8 | p[1]; }
uint32_t be32(const uint8_t *p) { return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]; }

}  // namespace

bool codec_cdxl_read_header(const uint8_t *bytes, qvCdxlHeader *out) {
  qvCdxlHeader h;
  h.type = bytes[0];
  h.encoding = bytes[1] & 0xF;
  h.chunk_size = be32(bytes + 2);
  h.width = static_cast<int32_t>(be16(bytes + 14));
  h.height = static_cast<int32_t>(be16(bytes + 16));
  h.planes = bytes[19];
  h.palette_bytes = static_cast<int32_t>(be16(bytes + 20));
  h.sound_bytes = static_cast<int32_t>(be16(bytes + 22));
  // A chunk without planes would have a picture of any size in 32 bytes;
  // with them the picture's pixels are bounded by the chunk's bytes.
  if (h.width == 0 || h.height == 0 || h.planes == 0 || h.planes > CDXL_MAX_PLANES ||
      h.palette_bytes > CDXL_MAX_PALETTE_BYTES)
    return false;
  h.row_bytes = codec_ilbm_row_bytes(h.width);
  // At most 8 x 8,192 x 65,535 bytes: the sums stay far inside 64 bits.
  h.image_bytes = int64_t{h.planes} * h.row_bytes * h.height;
  h.padding = int64_t{h.chunk_size} - CDXL_HEADER_BYTES - h.palette_bytes - h.image_bytes - h.sound_bytes;
  // A chunk that cannot hold its parts would make the padding negative, and
  // a size of 0 would divide the frame count and rate.
  if (h.padding < 0) return false;
  *out = h;
  return true;
}

double codec_cdxl_frame_rate(uint32_t chunk_size) {
  const double size = chunk_size;
  if (chunk_size > 40000) return 614400.0 / size;
  if (chunk_size > 13000) return 307200.0 / size;
  return 153600.0 / size;
}

void codec_cdxl_palette(const uint8_t *data, int32_t palette_bytes, uint32_t palette[CDXL_PALETTE_ENTRIES]) {
  std::memset(palette, 0, CDXL_PALETTE_ENTRIES * sizeof(uint32_t));
  const int32_t entries = palette_bytes / 2 < CDXL_PALETTE_ENTRIES ? palette_bytes / 2 : CDXL_PALETTE_ENTRIES;
  for (int32_t i = 0; i < entries; i++) {
    const uint32_t word = be16(data + 2 * i);
    palette[i] = ((word >> 8) & 0xF) * 17 << 16 | ((word >> 4) & 0xF) * 17 << 8 | (word & 0xF) * 17;
  }
}

void codec_cdxl_frame(const qvCdxlHeader &header, const uint8_t *planes, const uint32_t palette[CDXL_PALETTE_ENTRIES],
                      uint8_t *chunky, uint8_t *destination) {
  const size_t count = static_cast<size_t>(header.width) * static_cast<size_t>(header.height);
  std::memset(chunky, 0, count);
  codec_planes_to_pixels(planes, header.width, header.height, header.planes, header.row_bytes, chunky, header.width);
  auto *words = reinterpret_cast<uint32_t *>(destination);
  if (header.encoding == CDXL_ENCODING_HAM) {
    if (header.planes > 6)
      codec_ham8_to_argb(chunky, words, palette, header.width, header.height);
    else
      codec_ham6_to_argb(chunky, words, palette, header.width, header.height);
    // 0x00RRGGBB words byte-swapped: memory holds 0, RR, GG, BB.
    for (size_t i = 0; i < count; i++) words[i] = __builtin_bswap32(words[i]);
    return;
  }
  uint32_t swapped[CDXL_PALETTE_ENTRIES];
  for (int32_t i = 0; i < CDXL_PALETTE_ENTRIES; i++) swapped[i] = __builtin_bswap32(palette[i]);
  for (size_t i = 0; i < count; i++) words[i] = swapped[chunky[i]];
}

void codec_cdxl_sound(const uint8_t *samples, size_t count, int16_t *out) {
  for (size_t i = 0; i < count; i++) out[i] = static_cast<int16_t>(static_cast<int8_t>(samples[i]) * 256);
}
