// CDXL chunks: header checks, frame rate, palette, picture and sound
// conversion.
#include "media/cdxl_codec.h"

#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "gfx/kernels/cpu_clones.h"
#include "media/ilbm_codec.h"

namespace {

uint32_t be16(const uint8_t *p) { return uint32_t{p[0]} << 8 | p[1]; }
uint32_t be32(const uint8_t *p) { return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]; }

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "eight pens are stored as one word, the first lowest");

// A plane byte's eight bits spread over eight pens: the byte's bit 7 - i
// as bit 0 of the word's byte i (the pen of pixel i of the eight).
struct qvPlaneSpread {
  uint64_t pens[256];
};

const qvPlaneSpread &plane_spread() {
  static const qvPlaneSpread table = [] {
    qvPlaneSpread t{};
    for (uint32_t b = 0; b < 256; b++)
      for (uint32_t i = 0; i < 8; i++) t.pens[b] |= uint64_t{(b >> (7 - i)) & 1} << (8 * i);
    return t;
  }();
  return table;
}

// Thirty-two pixels at a time from four bytes of each plane: each byte
// copied to its eight pixels, the pixel's bit picked by a mask, and the
// plane's bit set where it is on. The groups of eight it did; the rest is
// left to the plain loop.
[[gnu::target("avx2")]] int32_t row_pens_avx2(const uint8_t *const *rows, int32_t planes, int32_t groups,
                                              uint8_t *pens) {
  // Within each half the shuffle reads the half's own copy of the four
  // bytes: bytes 0 and 1 for the low sixteen pixels, 2 and 3 for the high.
  const __m256i spread =
      _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3);
  const __m256i bits = _mm256_set1_epi64x(static_cast<int64_t>(0x0102040810204080ull));
  int32_t g = 0;
  for (; g + 4 <= groups; g += 4) {
    __m256i pen = _mm256_setzero_si256();
    for (int32_t p = 0; p < planes; p++) {
      uint32_t four = 0;
      std::memcpy(&four, rows[p] + g, sizeof four);
      const __m256i bytes = _mm256_shuffle_epi8(_mm256_set1_epi32(static_cast<int32_t>(four)), spread);
      const __m256i on = _mm256_cmpeq_epi8(_mm256_and_si256(bytes, bits), bits);
      pen = _mm256_or_si256(pen, _mm256_and_si256(on, _mm256_set1_epi8(static_cast<char>(1 << p))));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(pens + 8 * g), pen);
  }
  return g;
}

// One row's pens from the chunk's planes (1 to 8, as the header check
// allows): eight pixels at a time, a table look-up a plane (thirty-two at
// a time with AVX2, `level` 1), and the last width % 8 bit by bit. The same
// pens as the picture codec's plane conversion, which takes a pass over the
// row's pixels for each plane.
void row_pens(const qvCdxlHeader &h, const uint8_t *planes, int32_t r, uint8_t *pens, int32_t level) {
  const uint64_t *spread = plane_spread().pens;
  const uint8_t *rows[8];
  for (int32_t p = 0; p < h.planes; p++)
    rows[p] = codec_ilbm_plane_row(const_cast<uint8_t *>(planes), p, r, h.planes, h.height, h.row_bytes);
  const int32_t groups = h.width / 8;
  const int32_t done = level >= 1 ? row_pens_avx2(rows, h.planes, groups, pens) : 0;
  for (int32_t g = done; g < groups; g++) {
    uint64_t eight = 0;
    for (int32_t p = 0; p < h.planes; p++) eight |= spread[rows[p][g]] << p;
    std::memcpy(pens + 8 * g, &eight, sizeof eight);
  }
  for (int32_t x = groups * 8; x < h.width; x++) {
    uint32_t pen = 0;
    for (int32_t p = 0; p < h.planes; p++) pen |= ((uint32_t{rows[p][x >> 3]} >> (7 - (x & 7))) & 1) << p;
    pens[x] = static_cast<uint8_t>(pen);
  }
}

// A row's colours eight pixels a step, each eight gathered from the
// palette at once; the pixels it did (the rest is left to the plain loop).
[[gnu::target("avx2")]] int32_t row_colours_avx2(const uint8_t *pens, const uint32_t *palette, uint32_t *out,
                                                 int32_t width) {
  int32_t x = 0;
  for (; x + 8 <= width; x += 8) {
    const __m256i index = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(pens + x)));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + x),
                        _mm256_i32gather_epi32(reinterpret_cast<const int *>(palette), index, 4));
  }
  return x;
}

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
                      uint8_t *chunky, uint8_t *destination, int32_t level) {
  level = (level < 0 ? qv_vector_level() : level) >= 1 && qv_vector_level_usable(1) ? 1 : 0;
  const size_t count = static_cast<size_t>(header.width) * static_cast<size_t>(header.height);
  auto *words = reinterpret_cast<uint32_t *>(destination);
  if (header.encoding == CDXL_ENCODING_HAM) {
    for (int32_t r = 0; r < header.height; r++)
      row_pens(header, planes, r, chunky + static_cast<size_t>(r) * static_cast<size_t>(header.width), level);
    if (header.planes > 6)
      codec_ham8_to_argb(chunky, words, palette, header.width, header.height);
    else
      codec_ham6_to_argb(chunky, words, palette, header.width, header.height);
    // 0x00RRGGBB words byte-swapped: memory holds 0, RR, GG, BB.
    for (size_t i = 0; i < count; i++) words[i] = __builtin_bswap32(words[i]);
    return;
  }
  // A row's pens and then its colours, while the row is in the caches.
  uint32_t swapped[CDXL_PALETTE_ENTRIES];
  for (int32_t i = 0; i < CDXL_PALETTE_ENTRIES; i++) swapped[i] = __builtin_bswap32(palette[i]);
  for (int32_t r = 0; r < header.height; r++) {
    const size_t first = static_cast<size_t>(r) * static_cast<size_t>(header.width);
    uint8_t *pens = chunky + first;
    row_pens(header, planes, r, pens, level);
    const int32_t done = level >= 1 ? row_colours_avx2(pens, swapped, words + first, header.width) : 0;
    for (int32_t x = done; x < header.width; x++) words[first + static_cast<size_t>(x)] = swapped[pens[x]];
  }
}

void codec_cdxl_sound(const uint8_t *samples, size_t count, int16_t *out) {
  for (size_t i = 0; i < count; i++) out[i] = static_cast<int16_t>(static_cast<int8_t>(samples[i]) * 256);
}
