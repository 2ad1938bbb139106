#include "gfx/kernels/scale_kernel.h"

#include "gfx/store/gfx_formats.h"
#include "platform/os/os_thread.h"
#include "vm/vm_number.h"

#include <cstddef>
#include <cstring>

#include <emmintrin.h>

namespace {

// The 16.16 column step of a single-precision ratio.
int64_t step16(float ratio) { return vm_double_to_int64(static_cast<double>(ratio) * 65536.0); }

// The source row of an accumulator value. Summing a small ratio over a very
// tall destination drifts upward in single precision, so the row is kept
// inside the source.
int row_of(float accumulator, int height) {
  int32_t row = vm_double_to_int32(accumulator);
  return row < height ? row : height - 1;
}

// Destination column k's source column under a 16.16 step, kept inside the
// source for the same reason.
int column_of(int64_t k, int64_t step, int width) {
  int64_t column = (k * step) >> 16;
  return column < width ? static_cast<int>(column) : width - 1;
}

template <typename P>
const P *row_at(const void *base, int row, int pitch) {
  return static_cast<const P *>(base) + static_cast<ptrdiff_t>(row) * pitch;
}
template <typename P>
P *row_at(void *base, int row, int pitch) {
  return static_cast<P *>(base) + static_cast<ptrdiff_t>(row) * pitch;
}

bool has_pixels(const qvScaleJob &job) {
  return job.src != nullptr && job.dst != nullptr && (job.bytes_per_pixel == 2 || job.bytes_per_pixel == 4);
}

bool has_mask(const qvScaleJob &job) { return job.src_mask != nullptr && job.dst_mask != nullptr; }
bool has_plane(const qvScaleJob &job) { return job.src_plane != nullptr && job.dst_plane != nullptr; }

// Nearest neighbour, pixel by pixel in the plain form.
template <typename P>
void nearest_pixels_plain(const qvScaleJob &job, float x_step, float y_step) {
  const int64_t step = step16(x_step);
  float accumulator = 0.0f;
  for (int i = 0; i < job.dst_height; ++i) {
    const P *in = row_at<P>(job.src, row_of(accumulator, job.src_height), job.src_pitch);
    P *out = row_at<P>(job.dst, i, job.dst_pitch);
    for (int k = 0; k < job.dst_width; ++k) out[k] = in[column_of(k, step, job.src_width)];
    accumulator += y_step;
  }
}

// The tuned nearest loop: the source column of every destination column
// taken once into the job's column table, and a destination row that
// samples the same source row as the one before copied from it.
template <typename P>
void nearest_pixels_tuned(const qvScaleJob &shared, float x_step, float y_step) {
  // A private copy: the pixel stores cannot change it.
  const qvScaleJob job = shared;
  const int64_t step = step16(x_step);
  int64_t *columns = job.columns;
  for (int k = 0; k < job.dst_width; ++k) columns[k] = column_of(k, step, job.src_width);
  float accumulator = 0.0f;
  int previous = -1;
  const P *previous_out = nullptr;
  for (int i = 0; i < job.dst_height; ++i) {
    const int row = row_of(accumulator, job.src_height);
    P *out = row_at<P>(job.dst, i, job.dst_pitch);
    if (row == previous) {
      std::memcpy(out, previous_out, static_cast<size_t>(job.dst_width) * sizeof(P));
    } else {
      const P *in = row_at<P>(job.src, row, job.src_pitch);
      for (int k = 0; k < job.dst_width; ++k) out[k] = in[columns[k]];
    }
    previous = row;
    previous_out = out;
    accumulator += y_step;
  }
}

// The rows of a nearest mask or plane scale: each destination row from
// the source row of the single-precision accumulator.
template <typename Row>
void nearest_rows(const qvScaleJob &job, float y_step, const uint8_t *src, int src_row_bytes, uint8_t *dst,
                  int dst_row_bytes, Row row) {
  float accumulator = 0.0f;
  for (int i = 0; i < job.dst_height; ++i) {
    row(src + static_cast<ptrdiff_t>(row_of(accumulator, job.src_height)) * src_row_bytes,
        dst + static_cast<ptrdiff_t>(i) * dst_row_bytes);
    accumulator += y_step;
  }
}

// 8-bit interpolation of one byte: a + ((f x (b - a)) >> 16), the shift
// arithmetic.
int lerp16(int a, int b, int64_t f) { return (a + static_cast<int>((f * (b - a)) >> 16)) & 0xFF; }

// The bilinear position table: 0, then steps of u kept below the source's
// last position.
void fill_positions(int64_t *table, int count, int source, int dest) {
  // dest = 1 uses only entry 0; the step is then never divided out.
  const int64_t step = dest > 1 ? vm_double_to_int64((source - 1.0) * 65536.0 / (dest - 1.0)) : 0;
  const int64_t last = (static_cast<int64_t>(source) << 16) - 1;
  table[0] = 0;
  for (int k = 1; k < count; ++k) table[k] = step > last - table[k - 1] ? last : table[k - 1] + step;
}

void bilinear_plain(const qvScaleJob &job) {
  const int bytes = job.bytes_per_pixel;
  const bool plane = has_plane(job), mask = !plane && has_mask(job);
  for (int i = 0; i < job.dst_height; ++i) {
    const int y = static_cast<int>(job.rows[i] >> 16);
    const int64_t fy = job.rows[i] & 0xFFFF;
    const int y1 = y < job.src_height - 1 ? y + 1 : y;
    const auto *top = row_at<uint8_t>(job.src, y, job.src_pitch * bytes);
    const auto *bottom = row_at<uint8_t>(job.src, y1, job.src_pitch * bytes);
    const uint8_t *plane_top = plane ? job.src_plane + static_cast<ptrdiff_t>(y) * job.src_plane_row_bytes : nullptr;
    const uint8_t *plane_bottom =
        plane ? job.src_plane + static_cast<ptrdiff_t>(y1) * job.src_plane_row_bytes : nullptr;
    auto *out = row_at<uint8_t>(job.dst, i, job.dst_pitch * bytes);
    for (int k = 0; k < job.dst_width; ++k) {
      const int x = static_cast<int>(job.columns[k] >> 16);
      const int64_t fx = job.columns[k] & 0xFFFF;
      const int x1 = x < job.src_width - 1 ? x + 1 : x;
      uint8_t c00[4] = {}, c10[4] = {}, c01[4] = {}, c11[4] = {};
      gfx_unpack_pixel_rgba(top + x * bytes, job.format, c00);
      gfx_unpack_pixel_rgba(top + x1 * bytes, job.format, c10);
      gfx_unpack_pixel_rgba(bottom + x * bytes, job.format, c01);
      gfx_unpack_pixel_rgba(bottom + x1 * bytes, job.format, c11);
      if (plane) {
        c00[3] = plane_top[x], c10[3] = plane_top[x1];
        c01[3] = plane_bottom[x], c11[3] = plane_bottom[x1];
      }
      uint8_t result[4];
      for (int c = 0; c < 4; ++c) {
        int upper = lerp16(c00[c], c10[c], fx), lower = lerp16(c01[c], c11[c], fx);
        result[c] = static_cast<uint8_t>(lerp16(upper, lower, fy));
      }
      gfx_pack_pixel_rgba(out + k * bytes, job.format, result);
      if (plane) job.dst_plane[static_cast<ptrdiff_t>(i) * job.dst_plane_row_bytes + k] = result[3];
    }
    // The mask follows the integer part of the positions. With a plane the
    // mask is left as the caller allocated it: the plane carries the
    // transparency of a smoothly scaled image.
    if (mask) {
      const uint8_t *in = job.src_mask + static_cast<ptrdiff_t>(y) * job.src_mask_row_bytes;
      uint8_t *bits = job.dst_mask + static_cast<ptrdiff_t>(i) * job.dst_mask_row_bytes;
      for (int k = 0; k < job.dst_width; ++k) {
        if (gfx_mask_bit(in, job.src_x + static_cast<int>(job.columns[k] >> 16)))
          gfx_mask_set(bits, k);
        else
          gfx_mask_clear(bits, k);
      }
    }
  }
}

uint16_t load16(const void *pixel, int format) {
  uint16_t v;
  std::memcpy(&v, pixel, 2);
  // Formats 2, 3, 6 and 7 hold their words byte-swapped.
  if (format & 2) v = static_cast<uint16_t>(v << 8 | v >> 8);
  return v;
}

void store16(void *pixel, int format, uint32_t v) {
  auto word = static_cast<uint16_t>(v);
  if (format & 2) word = static_cast<uint16_t>(word << 8 | word >> 8);
  std::memcpy(pixel, &word, 2);
}

// Byte positions (as shifts) of R, G, B and A in the 32-bit words of
// formats 10-13.
struct Layout32 {
  int r, g, b, a;
};
constexpr Layout32 kLayouts32[] = {{16, 8, 0, 24}, {8, 16, 24, 0}, {24, 16, 8, 0}, {0, 8, 16, 24}};

void run_nearest(const qvScaleJob &job, bool pixels_too, bool tuned) {
  const float x_step = static_cast<float>(job.src_width) / static_cast<float>(job.dst_width);
  const float y_step = static_cast<float>(job.src_height) / static_cast<float>(job.dst_height);
  if (pixels_too) {
    if (job.bytes_per_pixel == 4)
      (tuned ? nearest_pixels_tuned<uint32_t> : nearest_pixels_plain<uint32_t>)(job, x_step, y_step);
    else
      (tuned ? nearest_pixels_tuned<uint16_t> : nearest_pixels_plain<uint16_t>)(job, x_step, y_step);
  }
  gfx_scale_mask_rows(job, x_step, y_step);
  gfx_scale_plane_rows(job, x_step, y_step);
}

bool empty(const qvScaleJob &job) {
  return job.src_width <= 0 || job.src_height <= 0 || job.dst_width <= 0 || job.dst_height <= 0;
}

// ---------------------------------------------------------------- tuned bilinear

// One column of the bilinear pass: its two source columns and weight.
struct Column {
  int32_t x, x1;
  int64_t fx;
};

// The horizontal pass of one source row: every destination column's four
// bytes, interpolated between its two source columns. Destination rows that
// share a source row share this pass.
// Four bytes as four lanes, for the per-byte interpolation of whole pixels
// and runs of bytes (the lanes compute exactly what lerp16 does).
typedef uint8_t qvBytes4 __attribute__((vector_size(4)));
typedef int32_t qvLanes4 __attribute__((vector_size(16)));
typedef uint8_t qvBytes16 __attribute__((vector_size(16)));
typedef int32_t qvLanes16 __attribute__((vector_size(64)));

template <typename Bytes, typename Lanes>
Bytes lerp_lanes(Bytes a, Bytes b, int32_t f) {
  const Lanes wa = __builtin_convertvector(a, Lanes), wb = __builtin_convertvector(b, Lanes);
  return __builtin_convertvector(wa + ((f * (wb - wa)) >> 16), Bytes);
}

// The horizontal pass of one source row: every destination column's four
// bytes, interpolated between its two source columns. Destination rows that
// share a source row share this pass. ARGB32 rows are kept in the pixels'
// own byte order (B, G, R, A in memory), so that the vertical pass writes
// the pixels directly; other formats as R, G, B, A.
void horizontal_pass(const qvScaleJob &job, const Column *columns, int y, uint8_t *out) {
  const int bytes = job.bytes_per_pixel;
  const auto *row = row_at<uint8_t>(job.src, y, job.src_pitch * bytes);
  const uint8_t *plane = has_plane(job) ? job.src_plane + static_cast<ptrdiff_t>(y) * job.src_plane_row_bytes : nullptr;
  if (job.format == PIXFMT_ARGB32) {
    const auto fx32 = [&](int k) { return static_cast<int32_t>(columns[k].fx); };
    for (int k = 0; k < job.dst_width; ++k, out += 4) {
      const Column &c = columns[k];
      const uint8_t *a = row + c.x * 4, *b = row + c.x1 * 4;
      const int32_t f = fx32(k);
      for (int i = 0; i < 3; ++i) out[i] = static_cast<uint8_t>(a[i] + ((f * (b[i] - a[i])) >> 16));
      const int32_t a3 = plane != nullptr ? plane[c.x] : a[3], b3 = plane != nullptr ? plane[c.x1] : b[3];
      out[3] = static_cast<uint8_t>(a3 + ((f * (b3 - a3)) >> 16));
    }
    return;
  }
  for (int k = 0; k < job.dst_width; ++k, out += 4) {
    const Column &c = columns[k];
    uint8_t a[4] = {}, b[4] = {};
    gfx_unpack_pixel_rgba(row + c.x * bytes, job.format, a);
    gfx_unpack_pixel_rgba(row + c.x1 * bytes, job.format, b);
    if (plane != nullptr) a[3] = plane[c.x], b[3] = plane[c.x1];
    for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(lerp16(a[i], b[i], c.fx));
  }
}

// The vertical pass over a row of bytes: the interpolation of every byte
// is the same whatever channel it holds.
void vertical_pass(const uint8_t *top, const uint8_t *bottom, int32_t fy, uint8_t *out, size_t count) {
  // SSE2 has no 32-bit multiply: fy x d is taken as d x (fy - 32768) +
  // (-d) x (-32768), two products of 16-bit pairs that pmaddwd sums exactly.
  const __m128i zero = _mm_setzero_si128();
  const __m128i weights =
      _mm_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(fy - 32768)) | 0x80000000u));
  size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(top + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bottom + i));
    __m128i halves[2];
    for (int h = 0; h < 2; ++h) {
      const __m128i wa = h == 0 ? _mm_unpacklo_epi8(a, zero) : _mm_unpackhi_epi8(a, zero);
      const __m128i wb = h == 0 ? _mm_unpacklo_epi8(b, zero) : _mm_unpackhi_epi8(b, zero);
      const __m128i d = _mm_sub_epi16(wb, wa), nd = _mm_sub_epi16(zero, d);
      const __m128i low = _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(d, nd), weights), 16);
      const __m128i high = _mm_srai_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(d, nd), weights), 16);
      halves[h] = _mm_add_epi16(wa, _mm_packs_epi32(low, high));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm_packus_epi16(halves[0], halves[1]));
  }
  for (; i < count; ++i) out[i] = static_cast<uint8_t>(lerp16(top[i], bottom[i], fy));
}

// Two cached horizontal passes, by source row.
struct RowCache {
  uint8_t *rows[2];
  int y[2] = {-1, -1};
  const uint8_t *get(const qvScaleJob &job, const Column *columns, int want, int keep) {
    for (int i = 0; i < 2; ++i) {
      if (y[i] == want) return rows[i];
    }
    // Refill the slot that does not hold the row still needed.
    const int slot = y[0] == keep ? 1 : 0;
    horizontal_pass(job, columns, want, rows[slot]);
    y[slot] = want;
    return rows[slot];
  }
};

// false when the working memory cannot be had (the plain loop runs then).
bool bilinear_tuned(const qvScaleJob &job) {
  const size_t row_bytes = static_cast<size_t>(job.dst_width) * 4;
  void *memory = os_alloc(static_cast<size_t>(job.dst_width) * sizeof(Column) + 2 * row_bytes, 0);
  if (memory == nullptr) return false;
  auto *columns = static_cast<Column *>(memory);
  for (int k = 0; k < job.dst_width; ++k) {
    const int x = static_cast<int>(job.columns[k] >> 16);
    columns[k] = Column{x, x < job.src_width - 1 ? x + 1 : x, job.columns[k] & 0xFFFF};
  }
  RowCache cache;
  cache.rows[0] = reinterpret_cast<uint8_t *>(columns + job.dst_width);
  cache.rows[1] = cache.rows[0] + row_bytes;
  const bool plane = has_plane(job), mask = !plane && has_mask(job);
  const int bytes = job.bytes_per_pixel;
  for (int i = 0; i < job.dst_height; ++i) {
    const int y = static_cast<int>(job.rows[i] >> 16);
    const int64_t fy = job.rows[i] & 0xFFFF;
    const int y1 = y < job.src_height - 1 ? y + 1 : y;
    const uint8_t *top = cache.get(job, columns, y, y1);
    const uint8_t *bottom = cache.get(job, columns, y1, y);
    auto *out = row_at<uint8_t>(job.dst, i, job.dst_pitch * bytes);
    uint8_t *alpha = plane ? job.dst_plane + static_cast<ptrdiff_t>(i) * job.dst_plane_row_bytes : nullptr;
    if (job.format == PIXFMT_ARGB32) {
      vertical_pass(top, bottom, static_cast<int32_t>(fy), out, row_bytes);
      if (alpha != nullptr) {
        for (int k = 0; k < job.dst_width; ++k) alpha[k] = out[k * 4 + 3];
      }
    } else {
      for (int k = 0; k < job.dst_width; ++k) {
        const uint8_t *t = top + k * 4, *b = bottom + k * 4;
        uint8_t result[4];
        for (int c = 0; c < 4; ++c) result[c] = static_cast<uint8_t>(lerp16(t[c], b[c], fy));
        gfx_pack_pixel_rgba(out + k * bytes, job.format, result);
        if (alpha != nullptr) alpha[k] = result[3];
      }
    }
    if (mask) {
      const uint8_t *in = job.src_mask + static_cast<ptrdiff_t>(y) * job.src_mask_row_bytes;
      uint8_t *bits = job.dst_mask + static_cast<ptrdiff_t>(i) * job.dst_mask_row_bytes;
      for (int k = 0; k < job.dst_width; ++k) {
        if (gfx_mask_bit(in, job.src_x + columns[k].x))
          gfx_mask_set(bits, k);
        else
          gfx_mask_clear(bits, k);
      }
    }
  }
  os_free(memory);
  return true;
}

// The kernel with the tuned loops or the plain ones.
void scale(const qvScaleJob &job, bool tuned) {
  if (empty(job)) return;
  if (!has_pixels(job) || !job.smooth) {
    run_nearest(job, has_pixels(job), tuned);
    return;
  }
  fill_positions(job.columns, job.dst_width + 1, job.src_width, job.dst_width);
  fill_positions(job.rows, job.dst_height + 1, job.src_height, job.dst_height);
  if (!tuned || !bilinear_tuned(job)) bilinear_plain(job);
}

}  // namespace

void gfx_scale_kernel_plain(const qvScaleJob &job) { scale(job, false); }
void gfx_scale_kernel(const qvScaleJob &job) { scale(job, true); }

void gfx_scale_mask_rows(const qvScaleJob &job, float x_step, float y_step) {
  if (!has_mask(job) || empty(job)) return;
  nearest_rows(job, y_step, job.src_mask, job.src_mask_row_bytes, job.dst_mask, job.dst_mask_row_bytes,
               [&job, step = step16(x_step)](const uint8_t *in, uint8_t *out) {
                 for (int k = 0; k < job.dst_width; ++k) {
                   if (gfx_mask_bit(in, job.src_x + column_of(k, step, job.src_width)))
                     gfx_mask_set(out, k);
                   else
                     gfx_mask_clear(out, k);
                 }
               });
}

void gfx_scale_plane_rows(const qvScaleJob &job, float x_step, float y_step) {
  if (!has_plane(job) || empty(job)) return;
  nearest_rows(job, y_step, job.src_plane, job.src_plane_row_bytes, job.dst_plane, job.dst_plane_row_bytes,
               [&job, step = step16(x_step)](const uint8_t *in, uint8_t *out) {
                 for (int k = 0; k < job.dst_width; ++k) out[k] = in[column_of(k, step, job.src_width)];
               });
}

void gfx_unpack_pixel_rgba(const void *pixel, int format, uint8_t out[4]) {
  if (format >= PIXFMT_RGB555 && format <= PIXFMT_BGR565_SWAPPED) {
    const uint32_t v = load16(pixel, format);
    int top, middle, low;
    if (format < PIXFMT_RGB565) {
      top = static_cast<int>((v & 0x7C00) >> 7), middle = static_cast<int>((v & 0x3E0) >> 2);
    } else {
      top = static_cast<int>((v >> 11) << 3), middle = static_cast<int>((v & 0x7E0) >> 3);
    }
    low = static_cast<int>((v << 3) & 0xFF);
    // Formats 1, 3, 5 and 7 hold blue in the top field.
    const bool bgr = format & 1;
    out[0] = static_cast<uint8_t>(bgr ? low : top);
    out[1] = static_cast<uint8_t>(middle);
    out[2] = static_cast<uint8_t>(bgr ? top : low);
    return;
  }
  if (format >= PIXFMT_ARGB32 && format <= PIXFMT_ABGR32) {
    uint32_t v;
    std::memcpy(&v, pixel, 4);
    const Layout32 &l = kLayouts32[format - PIXFMT_ARGB32];
    out[0] = static_cast<uint8_t>(v >> l.r);
    out[1] = static_cast<uint8_t>(v >> l.g);
    out[2] = static_cast<uint8_t>(v >> l.b);
    out[3] = static_cast<uint8_t>(v >> l.a);
  }
}

void gfx_pack_pixel_rgba(void *pixel, int format, const uint8_t in[4]) {
  if (format >= PIXFMT_RGB555 && format <= PIXFMT_BGR565_SWAPPED) {
    const bool bgr = format & 1;
    const uint32_t top = (bgr ? in[2] : in[0]) >> 3, low = (bgr ? in[0] : in[2]) >> 3;
    const uint32_t v =
        format < PIXFMT_RGB565 ? (in[1] >> 3) << 5 | top << 10 | low : (in[1] >> 2) << 5 | top << 11 | low;
    store16(pixel, format, v);
    return;
  }
  if (format >= PIXFMT_ARGB32 && format <= PIXFMT_ABGR32) {
    const Layout32 &l = kLayouts32[format - PIXFMT_ARGB32];
    const uint32_t v = static_cast<uint32_t>(in[0]) << l.r | static_cast<uint32_t>(in[1]) << l.g |
                       static_cast<uint32_t>(in[2]) << l.b | static_cast<uint32_t>(in[3]) << l.a;
    std::memcpy(pixel, &v, 4);
  }
}
