// Slot words into a bitmap's pixel format (video_convert.h).
#include "video/video_convert.h"

#include <immintrin.h>

#include <cstring>
#include <new>
#include <vector>

#include "gfx/kernels/cpu_clones.h"
#include "gfx/kernels/scale_kernel.h"
#include "gfx/store/gfx_formats.h"

namespace {

// Byte-swaps a row of words: the one conversion of every picture drawn in
// the usual display format, which the compiler leaves scalar and which
// then took more than three times a plain copy of the frame.
void swap_row_sse2(const uint32_t *from, uint32_t *out, int32_t width) {
  int32_t i = 0;
  for (; i + 4 <= width; i += 4) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + i));
    x = _mm_or_si128(_mm_slli_epi16(x, 8), _mm_srli_epi16(x, 8));
    x = _mm_shufflehi_epi16(_mm_shufflelo_epi16(x, 0xB1), 0xB1);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), x);
  }
  for (; i < width; i++) out[i] = __builtin_bswap32(from[i]);
}

[[gnu::target("avx2")]] void swap_row_avx2(const uint32_t *from, uint32_t *out, int32_t width) {
  const __m256i order = _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12, 3, 2, 1, 0, 7, 6, 5, 4,
                                         11, 10, 9, 8, 15, 14, 13, 12);
  int32_t i = 0;
  for (; i + 8 <= width; i += 8) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(from + i));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i), _mm256_shuffle_epi8(x, order));
  }
  for (; i < width; i++) out[i] = __builtin_bswap32(from[i]);
}

void swap_row(const uint32_t *from, uint32_t *out, int32_t width) {
  if (qv_vector_level() >= 1) {
    swap_row_avx2(from, out, width);
  } else {
    swap_row_sse2(from, out, width);
  }
}

// A row of converted source pixels picked by the column table; `in` holds
// the converted source from column `first` on.
template <typename P>
void gather(const P *in, const int32_t *columns, int32_t first, P *out, int32_t width) {
  for (int32_t k = 0; k < width; k++) out[k] = in[columns[k] - first];
}

// Where each eight destination pixels of a row find their sources: the
// first source of the eight (-1 when they lie more than eight pixels apart,
// as some do when the picture shrinks), and each one's place from it. The
// same for every row of a draw.
struct qvGatherPlan {
  std::vector<int32_t> first;  // per eight, relative to the row's first source
  std::vector<int32_t> lanes;  // eight per eight
};

void plan_gather(const int32_t *columns, int32_t first, int32_t width, qvGatherPlan *plan) {
  const int32_t blocks = width / 8;
  plan->first.resize(static_cast<size_t>(blocks));
  plan->lanes.resize(static_cast<size_t>(blocks) * 8);
  for (int32_t b = 0; b < blocks; b++) {
    const int32_t *eight = columns + 8 * b;
    const bool near = eight[7] - eight[0] < 8;
    plan->first[static_cast<size_t>(b)] = near ? eight[0] - first : -1;
    for (int32_t i = 0; i < 8; i++) plan->lanes[static_cast<size_t>(8 * b + i)] = near ? eight[i] - eight[0] : 0;
  }
}

// The same for 32-bit pixels, eight at a time by the plan: one permutation
// of the eight loaded from the first source. The row may be read up to
// seven pixels past its last source.
[[gnu::target("avx2")]] void gather32_avx2(const uint32_t *in, const int32_t *columns, int32_t first,
                                           const qvGatherPlan &plan, uint32_t *out, int32_t width) {
  const int32_t blocks = width / 8;
  for (int32_t b = 0; b < blocks; b++) {
    const int32_t from = plan.first[static_cast<size_t>(b)];
    if (from < 0) {
      gather(in, columns + 8 * b, first, out + 8 * b, 8);
      continue;
    }
    const __m256i lanes = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(plan.lanes.data() + 8 * b));
    const __m256i eight = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + from));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 8 * b), _mm256_permutevar8x32_epi32(eight, lanes));
  }
  gather(in, columns + 8 * blocks, first, out + 8 * blocks, width - 8 * blocks);
}

}  // namespace

void video_convert_row(const uint32_t *from, void *to, int32_t width, int32_t format) {
  switch (format) {
    case PIXFMT_ARGB32:
      swap_row(from, static_cast<uint32_t *>(to), width);
      break;
    case PIXFMT_ABGR32: {
      auto *out = static_cast<uint32_t *>(to);
      for (int32_t i = 0; i < width; i++) out[i] = from[i] >> 8;
      break;
    }
    case PIXFMT_RGB565: {
      auto *out = static_cast<uint16_t *>(to);
      for (int32_t i = 0; i < width; i++) {
        const uint32_t p = __builtin_bswap32(from[i]);
        out[i] = static_cast<uint16_t>((p >> 8 & 0xF800) | (p >> 5 & 0x07E0) | (p >> 3 & 0x001F));
      }
      break;
    }
    default:
      std::memcpy(to, from, static_cast<size_t>(width) * 4);
      break;
  }
}

bool video_convert_scaled(const uint32_t *pixels, int32_t pitch, int32_t source_width, int32_t source_height,
                          int32_t shown_width, int32_t shown_height, int32_t x, int32_t y, int32_t width,
                          int32_t height, uint8_t *out, size_t row_bytes, int32_t format, int32_t bytes_per_pixel,
                          int32_t level) {
  if (width <= 0 || height <= 0 || source_width <= 0 || source_height <= 0) return true;
  std::vector<int32_t> columns, rows;
  std::vector<uint32_t> converted;
  try {
    columns.resize(static_cast<size_t>(shown_width));
    rows.resize(static_cast<size_t>(shown_height));
  } catch (const std::bad_alloc &) {
    return false;
  }
  gfx_nearest_columns(source_width, shown_width, columns.data());
  gfx_nearest_rows(source_height, shown_height, rows.data());
  // The source columns the rectangle samples: the table never falls.
  const int32_t first = columns[static_cast<size_t>(x)];
  const int32_t span = columns[static_cast<size_t>(x + width - 1)] - first + 1;
  try {
    // Room for the eight-pixel loads past the last source.
    converted.resize(static_cast<size_t>(span) + 8);
  } catch (const std::bad_alloc &) {
    return false;
  }
  const bool vectors = (level < 0 ? qv_vector_level() : level) >= 1 && qv_vector_level_usable(1);
  qvGatherPlan plan;
  if (vectors && bytes_per_pixel != 2) {
    try {
      plan_gather(columns.data() + x, first, width, &plan);
    } catch (const std::bad_alloc &) {
      return false;
    }
  }
  const size_t out_bytes = static_cast<size_t>(width) * static_cast<size_t>(bytes_per_pixel);
  int32_t previous = -1;
  const uint8_t *previous_out = nullptr;
  for (int32_t r = 0; r < height; r++) {
    const int32_t row = rows[static_cast<size_t>(y + r)];
    uint8_t *o = out + static_cast<size_t>(r) * row_bytes;
    if (row == previous) {
      std::memcpy(o, previous_out, out_bytes);
    } else {
      video_convert_row(pixels + static_cast<size_t>(row) * static_cast<size_t>(pitch) + first, converted.data(), span,
                        format);
      const int32_t *picks = columns.data() + x;
      if (bytes_per_pixel == 2)
        gather(reinterpret_cast<const uint16_t *>(converted.data()), picks, first, reinterpret_cast<uint16_t *>(o),
               width);
      else if (vectors)
        gather32_avx2(converted.data(), picks, first, plan, reinterpret_cast<uint32_t *>(o), width);
      else
        gather(converted.data(), picks, first, reinterpret_cast<uint32_t *>(o), width);
    }
    previous = row;
    previous_out = o;
  }
  return true;
}
