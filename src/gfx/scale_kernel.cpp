/*
 * Scales a pixel rectangle with its bit mask and 8-bit plane, by nearest neighbour or by bilinear
 * interpolation. The nearest path derives one pair of float ratios in run_nearest and hands it to
 * the pixel, mask and plane loops, which must step alike to pick the same source positions. The
 * smooth path first fills the job's column and row tables with 16.16 positions, then
 * bilinear_plain reads them. Pixels pass through gfx_unpack_pixel_rgba and gfx_pack_pixel_rgba
 * there, while the nearest path copies them whole.
 */
#include "gfx/scale_kernel.h"

#include "gfx/gfx_formats.h"
#include "vm/vm_number.h"

#include <cstddef>
#include <cstring>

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
  // Doubling a width of 3 gives the step 32768, so k = 5 reads 163840 >> 16 = column 2.
  int64_t column = (k * step) >> 16;
  return column < width ? static_cast<int>(column) : width - 1;
}

// The pitch counts elements of P. Callers working in uint8_t must multiply a pixel pitch by the
// pixel size first, as bilinear_plain does.
template <typename P>
const P *row_at(const void *base, int row, int pitch) {
  return static_cast<const P *>(base) + static_cast<ptrdiff_t>(row) * pitch;
}
template <typename P>
P *row_at(void *base, int row, int pitch) {
  return static_cast<P *>(base) + static_cast<ptrdiff_t>(row) * pitch;
}

// Pixels of any other size count as absent, so a job with 3-byte pixels has just its mask and
// plane scaled.
bool has_pixels(const qvScaleJob &job) {
  return job.src != nullptr && job.dst != nullptr && (job.bytes_per_pixel == 2 || job.bytes_per_pixel == 4);
}

bool has_mask(const qvScaleJob &job) { return job.src_mask != nullptr && job.dst_mask != nullptr; }
bool has_plane(const qvScaleJob &job) { return job.src_plane != nullptr && job.dst_plane != nullptr; }

// Nearest neighbour, pixel by pixel in the plain form.
template <typename P>
void nearest_pixels_plain(const qvScaleJob &job, float x_step, float y_step) {
  // P is as wide as a pixel and is copied untouched, so this path needs neither the format nor its
  // byte order.
  const int64_t step = step16(x_step);
  float accumulator = 0.0f;
  for (int i = 0; i < job.dst_height; ++i) {
    const P *in = row_at<P>(job.src, row_of(accumulator, job.src_height), job.src_pitch);
    P *out = row_at<P>(job.dst, i, job.dst_pitch);
    for (int k = 0; k < job.dst_width; ++k) out[k] = in[column_of(k, step, job.src_width)];
    // The mask and plane loops add the same step in the same order. Computing i x y_step in one of
    // them would round differently and could pick another row than the others.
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
  // The largest position whose integer part is still the last source index: for a source of 4 it
  // is 262143, just under 4.0.
  const int64_t last = (static_cast<int64_t>(source) << 16) - 1;
  table[0] = 0;
  // The comparison caps the sum before it is formed. Scaling 4 to 7 steps by 32768, so entry 6 is
  // 196608, exactly column 3. Scaling 4 to 4, the extra entry 4 would be 262144 and becomes
  // 262143.
  for (int k = 1; k < count; ++k) table[k] = step > last - table[k - 1] ? last : table[k - 1] + step;
}

void bilinear_plain(const qvScaleJob &job) {
  const int bytes = job.bytes_per_pixel;
  // A plane takes precedence over a mask when the job has both.
  const bool plane = has_plane(job), mask = !plane && has_mask(job);
  for (int i = 0; i < job.dst_height; ++i) {
    const int y = static_cast<int>(job.rows[i] >> 16);
    const int64_t fy = job.rows[i] & 0xFFFF;
    // On the last row the lower neighbour is the row itself, so the blend leaves it unchanged and
    // nothing beyond the source is read.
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
      // Zeroed because unpacking a 16-bit format does not write the fourth byte, which is
      // interpolated all the same.
      uint8_t c00[4] = {}, c10[4] = {}, c01[4] = {}, c11[4] = {};
      gfx_unpack_pixel_rgba(top + x * bytes, job.format, c00);
      gfx_unpack_pixel_rgba(top + x1 * bytes, job.format, c10);
      gfx_unpack_pixel_rgba(bottom + x * bytes, job.format, c01);
      gfx_unpack_pixel_rgba(bottom + x1 * bytes, job.format, c11);
      // Plane values take the place of the pixels' own fourth byte and so go through the same
      // interpolation as the colours.
      if (plane) {
        c00[3] = plane_top[x], c10[3] = plane_top[x1];
        c01[3] = plane_bottom[x], c11[3] = plane_bottom[x1];
      }
      uint8_t result[4];
      for (int c = 0; c < 4; ++c) {
        // Blends along both rows first, then between them. With a = 200, b = 100 and f = 0x8000
        // the product is -3276800, shifted -50, so the result is 150.
        int upper = lerp16(c00[c], c10[c], fx), lower = lerp16(c01[c], c11[c], fx);
        result[c] = static_cast<uint8_t>(lerp16(upper, lower, fy));
      }
      gfx_pack_pixel_rgba(out + k * bytes, job.format, result);
      // The interpolated fourth byte goes to the plane; a 32-bit format has also received it in
      // its alpha byte.
      if (plane) job.dst_plane[static_cast<ptrdiff_t>(i) * job.dst_plane_row_bytes + k] = result[3];
    }
    // The mask follows the integer part of the positions. With a plane the
    // mask is left as the caller allocated it: the plane carries the
    // transparency of a smoothly scaled image.
    if (mask) {
      const uint8_t *in = job.src_mask + static_cast<ptrdiff_t>(y) * job.src_mask_row_bytes;
      uint8_t *bits = job.dst_mask + static_cast<ptrdiff_t>(i) * job.dst_mask_row_bytes;
      for (int k = 0; k < job.dst_width; ++k) {
        // Bits cannot be reached by a pointer to the first column, so mask reads add src_x. Pixel
        // and plane pointers are used as given.
        if (gfx_mask_bit(in, job.src_x + static_cast<int>(job.columns[k] >> 16)))
          gfx_mask_set(bits, k);
        else
          gfx_mask_clear(bits, k);
      }
    }
  }
}

// memcpy allows a pixel at any address.
uint16_t load16(const void *pixel, int format) {
  uint16_t v;
  std::memcpy(&v, pixel, 2);
  // Formats 2, 3, 6 and 7 hold their words byte-swapped.
  if (format & 2) v = static_cast<uint16_t>(v << 8 | v >> 8);
  return v;
}

// Inverse of load16. The test of bit 1 has meaning for formats 0-7 alone, to which both callers
// restrict it.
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
// Indexed by format - PIXFMT_ARGB32, so the order of the rows is that of the format numbers.
constexpr Layout32 kLayouts32[] = {{16, 8, 0, 24}, {8, 16, 24, 0}, {24, 16, 8, 0}, {0, 8, 16, 24}};

// Both destination sizes must be positive, which the caller has checked through empty, as they are
// divisors here.
void run_nearest(const qvScaleJob &job, bool pixels_too) {
  const float x_step = static_cast<float>(job.src_width) / static_cast<float>(job.dst_width);
  const float y_step = static_cast<float>(job.src_height) / static_cast<float>(job.dst_height);
  if (pixels_too) {
    if (job.bytes_per_pixel == 4)
      nearest_pixels_plain<uint32_t>(job, x_step, y_step);
    else
      nearest_pixels_plain<uint16_t>(job, x_step, y_step);
  }
  gfx_scale_mask_rows(job, x_step, y_step);
  gfx_scale_plane_rows(job, x_step, y_step);
}

bool empty(const qvScaleJob &job) {
  return job.src_width <= 0 || job.src_height <= 0 || job.dst_width <= 0 || job.dst_height <= 0;
}

}  // namespace

void gfx_scale_kernel_plain(const qvScaleJob &job) {
  if (empty(job)) return;
  // Without usable pixels a smooth job also takes the nearest path, and the position tables are
  // then left alone.
  if (!has_pixels(job) || !job.smooth) {
    run_nearest(job, has_pixels(job));
    return;
  }
  // The tables belong to the job and must hold one entry more than the destination size. They have
  // to be filled before bilinear_plain runs.
  fill_positions(job.columns, job.dst_width + 1, job.src_width, job.dst_width);
  fill_positions(job.rows, job.dst_height + 1, job.src_height, job.dst_height);
  bilinear_plain(job);
}

void gfx_scale_kernel(const qvScaleJob &job) { gfx_scale_kernel_plain(job); }

void gfx_scale_mask_rows(const qvScaleJob &job, float x_step, float y_step) {
  // Checked here too, because this function has external linkage and can be called apart from
  // run_nearest.
  if (!has_mask(job) || empty(job)) return;
  const int64_t step = step16(x_step);
  float accumulator = 0.0f;
  for (int i = 0; i < job.dst_height; ++i) {
    const uint8_t *in =
        job.src_mask + static_cast<ptrdiff_t>(row_of(accumulator, job.src_height)) * job.src_mask_row_bytes;
    uint8_t *out = job.dst_mask + static_cast<ptrdiff_t>(i) * job.dst_mask_row_bytes;
    for (int k = 0; k < job.dst_width; ++k) {
      // Each bit is either set or cleared, so the destination mask need not be zeroed beforehand.
      if (gfx_mask_bit(in, job.src_x + column_of(k, step, job.src_width)))
        gfx_mask_set(out, k);
      else
        gfx_mask_clear(out, k);
    }
    accumulator += y_step;
  }
}

void gfx_scale_plane_rows(const qvScaleJob &job, float x_step, float y_step) {
  if (!has_plane(job) || empty(job)) return;
  // Uses the same step and clamping as the pixels, so each plane byte stays with its pixel.
  const int64_t step = step16(x_step);
  float accumulator = 0.0f;
  for (int i = 0; i < job.dst_height; ++i) {
    const uint8_t *in =
        job.src_plane + static_cast<ptrdiff_t>(row_of(accumulator, job.src_height)) * job.src_plane_row_bytes;
    uint8_t *out = job.dst_plane + static_cast<ptrdiff_t>(i) * job.dst_plane_row_bytes;
    for (int k = 0; k < job.dst_width; ++k) out[k] = in[column_of(k, step, job.src_width)];
    accumulator += y_step;
  }
}

void gfx_unpack_pixel_rgba(const void *pixel, int format, uint8_t out[4]) {
  // Formats 0-7 leave out[3] alone, and formats in neither range, the 24-bit ones among them,
  // leave all of out unchanged.
  if (format >= PIXFMT_RGB555 && format <= PIXFMT_BGR565_SWAPPED) {
    const uint32_t v = load16(pixel, format);
    int top, middle, low;
    // Fields are moved to the top of a byte with zeros below, so a full five-bit field gives 248
    // and a full six-bit field 252, not 255.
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
    // Low bits are cut off without rounding, so a value that came from gfx_unpack_pixel_rgba packs
    // back to the same field: 248 >> 3 is 31.
    const uint32_t top = (bgr ? in[2] : in[0]) >> 3, low = (bgr ? in[0] : in[2]) >> 3;
    // Green is the field that differs in width, and it moves the top field from bit 10 to bit 11.
    // White becomes 0x7FFF in the 15-bit layouts and 0xFFFF in the 16-bit ones.
    const uint32_t v =
        format < PIXFMT_RGB565 ? (in[1] >> 3) << 5 | top << 10 | low : (in[1] >> 2) << 5 | top << 11 | low;
    store16(pixel, format, v);
    return;
  }
  if (format >= PIXFMT_ARGB32 && format <= PIXFMT_ABGR32) {
    const Layout32 &l = kLayouts32[format - PIXFMT_ARGB32];
    // With shifts 24, 16, 8 and 0 the input 1, 2, 3, 4 packs to 0x01020304.
    const uint32_t v = static_cast<uint32_t>(in[0]) << l.r | static_cast<uint32_t>(in[1]) << l.g |
                       static_cast<uint32_t>(in[2]) << l.b | static_cast<uint32_t>(in[3]) << l.a;
    std::memcpy(pixel, &v, 4);
  }
}
