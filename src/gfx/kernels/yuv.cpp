#include "gfx/kernels/yuv.h"

#include <cstddef>

#include "gfx/store/gfx_formats.h"
#include "vm/vm_number.h"

namespace {

int limit(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

uint16_t swap16(uint32_t v) { return static_cast<uint16_t>((v & 0xFF) << 8 | (v >> 8 & 0xFF)); }

// Stores pixel x of a destination row in the format. The format is a
// template argument: each frame picks its instance once, and the switch
// folds away inside the row loops.
template <int format>
void store(uint8_t *row, int x, int r, int g, int b) {
  uint32_t R = static_cast<uint32_t>(r), G = static_cast<uint32_t>(g), B = static_cast<uint32_t>(b);
  auto put16 = [row, x](uint32_t v) { reinterpret_cast<uint16_t *>(row)[x] = static_cast<uint16_t>(v); };
  auto put32 = [row, x](uint32_t v) { reinterpret_cast<uint32_t *>(row)[x] = v; };
  uint32_t rgb555 = (R & 0xF8) << 7 | (G & 0xF8) << 2 | B >> 3, bgr555 = (B & 0xF8) << 7 | (G & 0xF8) << 2 | R >> 3;
  uint32_t rgb565 = (R & 0xF8) << 8 | (G & 0xFC) << 3 | B >> 3, bgr565 = (B & 0xF8) << 8 | (G & 0xFC) << 3 | R >> 3;
  switch (format) {
    case PIXFMT_RGB555:
      return put16(rgb555);
    case PIXFMT_BGR555:
      return put16(bgr555);
    case PIXFMT_RGB555_SWAPPED:
      return put16(swap16(rgb555));
    case PIXFMT_BGR555_SWAPPED:
      return put16(swap16(bgr555));
    case PIXFMT_RGB565:
      return put16(rgb565);
    case PIXFMT_BGR565:
      return put16(bgr565);
    case PIXFMT_RGB565_SWAPPED:
      return put16(swap16(rgb565));
    case PIXFMT_BGR565_SWAPPED:
      return put16(swap16(bgr565));
    case PIXFMT_RGB24:
    case PIXFMT_BGR24: {
      uint8_t *p = row + static_cast<ptrdiff_t>(x) * 3;
      p[0] = static_cast<uint8_t>(format == PIXFMT_RGB24 ? R : B);
      p[1] = static_cast<uint8_t>(G);
      p[2] = static_cast<uint8_t>(format == PIXFMT_RGB24 ? B : R);
      return;
    }
    case PIXFMT_ARGB32:
      return put32(R << 16 | G << 8 | B);
    case PIXFMT_BGRA32:
      return put32(B << 24 | G << 16 | R << 8);
    case PIXFMT_RGBA32:
      return put32(R << 24 | G << 16 | B << 8);
    case PIXFMT_ABGR32:
      return put32(B << 16 | G << 8 | R);
    default:
      return;
  }
}

template <int format>
void convert(uint8_t *row, int x, int y, int u, int v) {
  int r, g, b;
  gfx_yuv_to_rgb(y, u, v, &r, &g, &b);
  store<format>(row, x, r, g, b);
}

template <int format>
void unscaled_frame(const qvYuvPlanes &planes, void *dst, int dst_pitch, int bytes_per_pixel, int width, int height) {
  for (int y = 0; y < height; ++y) {
    const uint8_t *ly = planes.y + static_cast<ptrdiff_t>(y) * planes.y_stride;
    const uint8_t *lu = planes.u + static_cast<ptrdiff_t>(y / 2) * planes.u_stride;
    const uint8_t *lv = planes.v + static_cast<ptrdiff_t>(y / 2) * planes.v_stride;
    uint8_t *row = static_cast<uint8_t *>(dst) + static_cast<ptrdiff_t>(y) * dst_pitch * bytes_per_pixel;
    for (int x = 0; x < width; ++x) convert<format>(row, x, ly[x], lu[x / 2], lv[x / 2]);
  }
}

// One scaled row: destination column k reads source column (k x step) >> 16.
template <int format>
void scaled_row(const uint8_t *ly, const uint8_t *lu, const uint8_t *lv, uint8_t *row, int64_t step, int src_width,
                int dst_width) {
  for (int k = 0; k < dst_width; ++k) {
    int column = static_cast<int>(k * step >> 16);
    if (column > src_width - 1) column = src_width - 1;
    convert<format>(row, k, ly[column], lu[column / 2], lv[column / 2]);
  }
}

template <template <int> class Use, typename... A>
void by_format(int format, A &&...args) {
  switch (format) {
    case 0:
      return Use<0>::run(args...);
    case 1:
      return Use<1>::run(args...);
    case 2:
      return Use<2>::run(args...);
    case 3:
      return Use<3>::run(args...);
    case 4:
      return Use<4>::run(args...);
    case 5:
      return Use<5>::run(args...);
    case 6:
      return Use<6>::run(args...);
    case 7:
      return Use<7>::run(args...);
    case 8:
      return Use<8>::run(args...);
    case 9:
      return Use<9>::run(args...);
    case 10:
      return Use<10>::run(args...);
    case 11:
      return Use<11>::run(args...);
    case 12:
      return Use<12>::run(args...);
    case 13:
      return Use<13>::run(args...);
    default:
      return;
  }
}

template <int format>
struct Unscaled {
  static void run(const qvYuvPlanes &planes, void *dst, int dst_pitch, int bytes_per_pixel, int width, int height) {
    unscaled_frame<format>(planes, dst, dst_pitch, bytes_per_pixel, width, height);
  }
};
template <int format>
struct ScaledRow {
  static void run(const uint8_t *ly, const uint8_t *lu, const uint8_t *lv, uint8_t *row, int64_t step, int src_width,
                  int dst_width) {
    scaled_row<format>(ly, lu, lv, row, step, src_width, dst_width);
  }
};

}  // namespace

void gfx_yuv_to_rgb(int y, int u, int v, int *r, int *g, int *b) {
  *r = limit((1904000 * y + 2609823 * v - 363703744) / 1635200);
  *g = limit((3827562 * y - 1287801 * u - 2672387 * v + 447306710) / 3287200);
  *b = limit((952000 * y + 1649289 * u - 225932192) / 817600);
}

void gfx_yuv420_to_rgb(const qvYuvPlanes &planes, void *dst, int dst_pitch, int format, int bytes_per_pixel, int width,
                       int height) {
  by_format<Unscaled>(format, planes, dst, dst_pitch, bytes_per_pixel, width, height);
}

void gfx_yuv420_to_rgb_scaled(const qvYuvPlanes &planes, void *dst, int dst_pitch, int format, int src_width,
                              int src_height, int dst_width, int dst_height) {
  if (src_width <= 0 || src_height <= 0 || dst_width <= 0 || dst_height <= 0) return;
  int bytes = gfx_format_bytes(format);
  // The column step and the row accumulator are single precision: the
  // source rows and columns chosen follow from exactly these steps.
  int64_t step = vm_double_to_int32(static_cast<float>(src_width) / static_cast<float>(dst_width) * 65536.0f);
  float row_step = static_cast<float>(src_height) / static_cast<float>(dst_height);
  float accumulator = 0;
  for (int i = 0; i < dst_height; ++i, accumulator += row_step) {
    int r = vm_double_to_int32(accumulator);
    if (r > src_height - 1) r = src_height - 1;  // float rounding never reads past the frame
    const uint8_t *ly = planes.y + static_cast<ptrdiff_t>(r) * planes.y_stride;
    const uint8_t *lu = planes.u + static_cast<ptrdiff_t>(r / 2) * planes.u_stride;
    const uint8_t *lv = planes.v + static_cast<ptrdiff_t>(r / 2) * planes.v_stride;
    uint8_t *row = static_cast<uint8_t *>(dst) + static_cast<ptrdiff_t>(i) * dst_pitch * bytes;
    by_format<ScaledRow>(format, ly, lu, lv, row, step, src_width, dst_width);
  }
}
