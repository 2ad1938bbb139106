// Plane operations of the run drawing.
#include "text/render/text_planes.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "gfx/kernels/gfx_blend.h"
#include "gfx/store/gfx_formats.h"
#include "gfx/store/gfx_planes.h"
#include "gfx/store/masks.h"

namespace {

// Clips a rectangle whose source starts at (sx, sy) inside a source of
// the given size and whose destination is (dx, dy).
bool clip(int32_t &sx, int32_t &sy, int32_t &dx, int32_t &dy, int32_t &width, int32_t &height, int32_t src_width,
          int32_t src_height, int32_t dst_width, int32_t dst_height) {
  // A negative source start is folded in first, so that bmp_clip_plane_rect gets a source position
  // of at least 0. The destination moves by as much as the source is cut: sx = -3, dx = 5, width =
  // 10 becomes sx = 0, dx = 8, width = 7. dx and width must change before sx is reset, since both
  // read its old value.
  if (sx < 0) {
    dx -= sx;
    width += sx;
    sx = 0;
  }
  if (sy < 0) {
    dy -= sy;
    height += sy;
    sy = 0;
  }
  return bmp_clip_plane_rect(sx, sy, dx, dy, width, height, src_width, src_height, dst_width, dst_height);
}

}  // namespace

void text_combine_mask_clipped(const qvTextPlane &src, int32_t sx, int32_t sy, const qvTextPlane &dst, int32_t dx,
                               int32_t dy, int32_t width, int32_t height) {
  if (!clip(sx, sy, dx, dy, width, height, src.width, src.height, dst.width, dst.height)) return;
  for (int32_t row = 0; row < height; row++) {
    // Only whole rows are stepped over here. The column stays a bit index, passed as sx + column,
    // because a mask rectangle may start in the middle of a byte.
    const uint8_t *in = src.data + static_cast<size_t>(sy + row) * static_cast<size_t>(src.row_bytes);
    uint8_t *out = dst.data + static_cast<size_t>(dy + row) * static_cast<size_t>(dst.row_bytes);
    // Clear source bits write nothing, so bits already set in the destination survive.
    for (int32_t column = 0; column < width; column++)
      if (gfx_mask_bit(in, sx + column)) gfx_mask_set(out, dx + column);
  }
}

void text_fill_plane_masked_clipped(const qvTextPlane &mask, int32_t sx, int32_t sy, const qvTextPlane &plane,
                                    int32_t dx, int32_t dy, int32_t width, int32_t height, uint8_t value) {
  if (!clip(sx, sy, dx, dy, width, height, mask.width, mask.height, plane.width, plane.height)) return;
  // The fill receives pointers, pitches and a size but no plane dimensions, so the clipping above
  // is what keeps it inside both planes.
  gfx_plane_fill_masked(mask.data, sx, sy, mask.row_bytes, plane.data, dx, dy, plane.row_bytes, width, height, value);
}

void text_accumulate_plane(const qvTextPlane &coverage, int32_t width, int32_t height, qvTextAccumulator &acc,
                           int32_t ox, int32_t oy) {
  // The copy starts at the coverage origin, but clip may advance sx and sy when ox or oy is
  // negative, so the row pointers below must add them.
  int32_t sx = 0, sy = 0;
  if (!clip(sx, sy, ox, oy, width, height, coverage.width, coverage.height, acc.width, acc.height)) return;
  for (int32_t row = 0; row < height; row++) {
    const uint8_t *in = coverage.data + static_cast<size_t>(sy + row) * static_cast<size_t>(coverage.row_bytes) + sx;
    uint32_t *out = acc.cells + static_cast<size_t>(oy + row) * static_cast<size_t>(acc.pitch) + ox;
    for (int32_t column = 0; column < width; column++) out[column] += in[column];
  }
}

void text_alpha_from_accumulator(const qvTextAccumulator &acc, const qvTextPlane &alpha, int32_t x, int32_t y,
                                 int32_t width, int32_t height, uint32_t transparency) {
  int32_t sx = 0, sy = 0;
  if (!clip(sx, sy, x, y, width, height, acc.width, acc.height, alpha.width, alpha.height)) return;
  // Limiting the transparency to 255 keeps the unsigned subtraction from wrapping.
  const uint32_t opacity = 255 - std::min<uint32_t>(transparency, 255);
  for (int32_t row = 0; row < height; row++) {
    // The input is the words, not the cells, so text_accumulator_divide must have run over this
    // area first. Its limit of 255 also makes the narrowing to a byte below lossless.
    const uint16_t *in = acc.words + static_cast<size_t>(sy + row) * static_cast<size_t>(acc.pitch) + sx;
    uint8_t *out = alpha.data + static_cast<size_t>(y + row) * static_cast<size_t>(alpha.row_bytes) + x;
    for (int32_t column = 0; column < width; column++) {
      const uint32_t v = in[column];
      // Empty cells leave the existing alpha alone; nonzero ones replace it and do not blend with
      // it. With transparency 128 the opacity is 127, and a word of 200 stores 127 * 200 / 255 =
      // 99.
      if (v == 0) continue;
      out[column] = static_cast<uint8_t>(transparency == 0 ? v : opacity * v / 255);
    }
  }
}

void text_accumulate_box_plain(const qvTextPlane &coverage, int32_t width, int32_t height, int32_t n,
                               qvTextAccumulator &acc) {
  // One clipped pass per offset, so a coverage pixel at column p reaches cells p to p + 2n. The
  // cost grows with the square of 2n + 1, which the running sums of text_accumulate_box avoid.
  for (int32_t j = 0; j <= 2 * n; j++)
    for (int32_t i = 0; i <= 2 * n; i++) text_accumulate_plane(coverage, width, height, acc, i, j);
}

void text_accumulate_box(const qvTextPlane &coverage, int32_t width, int32_t height, int32_t n, qvTextAccumulator &acc,
                         bool add) {
  // The size is cut to the coverage before the grown size is derived from it, because the row sums
  // read the coverage without further clipping.
  width = std::min(width, coverage.width);
  height = std::min(height, coverage.height);
  if (width <= 0 || height <= 0 || n < 0) return;
  const int32_t side = 2 * n + 1;
  const int32_t out_width = std::min(width + 2 * n, acc.width);
  const int32_t out_height = std::min(height + 2 * n, acc.height);
  if (out_width <= 0 || out_height <= 0) return;
  // Horizontal box sums of every coverage row, then vertical running sums
  // of those rows: cell (c, r) sums coverage columns c - 2n..c and rows
  // r - 2n..r, the same as adding the shifted copies one by one.
  static thread_local std::vector<uint32_t> rows, column_sums;
  const size_t stride = static_cast<size_t>(out_width);
  // The buffer is kept per thread and only grows. Old contents do no harm, because the loop below
  // writes all out_width entries of each row before the vertical pass reads them.
  if (rows.size() < static_cast<size_t>(height) * stride) rows.resize(static_cast<size_t>(height) * stride);
  for (int32_t r = 0; r < height; r++) {
    const uint8_t *in = coverage.data + static_cast<size_t>(r) * static_cast<size_t>(coverage.row_bytes);
    uint32_t *out = rows.data() + static_cast<size_t>(r) * stride;
    uint32_t sum = 0;
    const int32_t grow = std::min(width, side), full = std::min(out_width, width);
    int32_t c = 0;
    // Four stretches make up a row: the window grows, slides, stands still while it is wider than
    // the whole coverage, then shrinks. With n = 1, coverage 1 2 3 4 gives 1 3 6 9 7 4. Coverage
    // 10 20 is narrower than the window of 3 and gives 10 30 30 20, the second 30 coming from the
    // third stretch.
    for (; c < grow && c < out_width; c++) out[c] = sum += in[c];
    for (; c < full; c++) out[c] = sum += static_cast<uint32_t>(in[c]) - in[c - side];
    for (; c < std::min(out_width, side); c++) out[c] = sum;
    for (; c < out_width; c++) out[c] = sum -= in[c - side];
  }
  // Unlike the row buffer, the column sums carry over from row to row, so they must start at zero
  // on every call.
  column_sums.assign(stride, 0);
  uint32_t *sums = column_sums.data();
  for (int32_t r = 0; r < out_height; r++) {
    // Row r enters the window and row r - side leaves it. Either may be missing: nothing leaves
    // during the first side rows, and nothing enters below the coverage. When both are missing the
    // sums stand unchanged. A difference below zero wraps in unsigned arithmetic, but the running
    // sum still comes out right.
    const uint32_t *plus = r < height ? rows.data() + static_cast<size_t>(r) * stride : nullptr;
    const uint32_t *minus =
        r - side >= 0 && r - side < height ? rows.data() + static_cast<size_t>(r - side) * stride : nullptr;
    if (plus != nullptr && minus != nullptr)
      for (int32_t c = 0; c < out_width; c++) sums[c] += plus[c] - minus[c];
    else if (plus != nullptr)
      for (int32_t c = 0; c < out_width; c++) sums[c] += plus[c];
    else if (minus != nullptr)
      for (int32_t c = 0; c < out_width; c++) sums[c] -= minus[c];
    uint32_t *out = acc.cells + static_cast<size_t>(r) * static_cast<size_t>(acc.pitch);
    if (add)
      for (int32_t c = 0; c < out_width; c++) out[c] += sums[c];
    else
      std::memcpy(out, sums, stride * sizeof(uint32_t));
  }
}

void text_accumulator_divide(qvTextAccumulator &acc, int32_t width, int32_t height, int32_t divisor) {
  width = std::min(width, acc.width);
  height = std::min(height, acc.height);
  if (divisor <= 0) divisor = 1;
  for (int32_t r = 0; r < height; r++) {
    // Cells and words share one pitch. The cells are only read, so later accumulation can go on
    // from the undivided sums.
    const uint32_t *in = acc.cells + static_cast<size_t>(r) * static_cast<size_t>(acc.pitch);
    uint16_t *out = acc.words + static_cast<size_t>(r) * static_cast<size_t>(acc.pitch);
    for (int32_t c = 0; c < width; c++)
      out[c] = static_cast<uint16_t>(std::min<uint32_t>(in[c] / static_cast<uint32_t>(divisor), 255));
  }
}

void text_blend_coverage(const qvTextRgb *rgb, const qvTextPlane *alpha, const qvTextPlane &coverage,
                         const qvTextAccumulator *words, int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t width,
                         int32_t height, uint32_t colour, int32_t mode, int32_t intensity) {
  const bool uses_alpha = mode == COVERAGE_DEST_ALPHA || mode == COVERAGE_ARRAY16;
  // Without an alpha plane the two alpha modes fall back to the plain 8-bit blend. uses_alpha
  // keeps the answer for the requested mode, which is why later tests check the pointer as well.
  if (uses_alpha && alpha == nullptr) mode = COVERAGE_8BIT;
  const int32_t src_width = words != nullptr ? words->width : coverage.width;
  const int32_t src_height = words != nullptr ? words->height : coverage.height;
  int32_t dst_width = rgb != nullptr ? rgb->width : (alpha != nullptr ? alpha->width : 0);
  int32_t dst_height = rgb != nullptr ? rgb->height : (alpha != nullptr ? alpha->height : 0);
  // When both destinations are written, the rectangle must fit the smaller of them in each
  // direction.
  if (uses_alpha && alpha != nullptr) {
    dst_width = std::min(dst_width, alpha->width);
    dst_height = std::min(dst_height, alpha->height);
  }
  if (!clip(sx, sy, dx, dy, width, height, src_width, src_height, dst_width, dst_height)) return;
  if (rgb != nullptr) {
    qvCoverageJob job{};
    job.coverage = coverage.data;
    job.coverage_pitch = coverage.row_bytes;
    job.sx = sx;
    job.sy = sy;
    job.dst = rgb->pixels;
    job.dx = dx;
    job.dy = dy;
    job.dst_pitch = rgb->pitch;
    job.width = width;
    job.height = height;
    job.format = rgb->format;
    // The top byte is masked off, so a colour of 0xFF102030 is converted as 0x102030.
    job.colour = gfx_argb_to_pixel(colour & 0xFFFFFF, rgb->format, false);
    job.mode = mode;
    job.intensity = intensity;
    if (words != nullptr) {
      job.words = words->words;
      job.words_pitch = words->pitch;
    }
    if (alpha != nullptr) {
      job.dst_alpha = alpha->data;
      job.dst_alpha_pitch = alpha->row_bytes;
    }
    // Any pixel size other than 4 bytes goes to the 16-bit kernel.
    if (rgb->bytes_per_pixel == 4)
      gfx_coverage_color32(job);
    else
      gfx_coverage_color16(job);
    return;
  }
  if (!uses_alpha || alpha == nullptr) return;
  // No RGB pixels: the alpha channel changes as the blend would change it.
  for (int32_t row = 0; row < height; row++) {
    const uint8_t *cover = coverage.data + static_cast<size_t>(sy + row) * static_cast<size_t>(coverage.row_bytes) + sx;
    const uint16_t *w = words != nullptr
                            ? words->words + static_cast<size_t>(sy + row) * static_cast<size_t>(words->pitch) + sx
                            : nullptr;
    uint8_t *d = alpha->data + static_cast<size_t>(dy + row) * static_cast<size_t>(alpha->row_bytes) + dx;
    for (int32_t column = 0; column < width; column++) {
      const int whole = w != nullptr ? w[column] : cover[column];
      if (whole == 0) continue;
      const int c = whole & 0xFF;
      // Alpha of zero takes the coverage scaled by the intensity. Otherwise the coverage is both
      // target and weight: alpha 100 under coverage 200 becomes 100 + (100 * 200 >> 8) = 178. The
      // intensity then scales that whole result, so 128 leaves 128 * 178 / 255 = 89.
      if (d[column] == 0)
        d[column] = static_cast<uint8_t>(std::min(255, intensity * whole / 255));
      else
        d[column] = static_cast<uint8_t>(intensity * (d[column] + (((c - d[column]) * c) >> 8)) / 255);
    }
  }
}

void text_dilate_plane(const qvTextPlane &coverage, qvTextAccumulator &acc, const qvTextRgb *rgb,
                       const qvTextPlane *alpha, int32_t n, int32_t x, int32_t y, int32_t width, int32_t height,
                       uint32_t colour, uint32_t transparency, bool clear) {
  // With n = 0 the loops run once and the divisor is 1, so the coverage passes through
  // unthickened.
  if (n < 0) n = 0;
  const int32_t grown_width = std::min(width + 2 * n, acc.width);
  const int32_t grown_height = std::min(height + 2 * n, acc.height);
  // The alpha plane is withheld from these blends, since it is written once at the end from the
  // accumulated sums.
  if (rgb != nullptr)
    for (int32_t j = 0; j <= 2 * n; j++)
      for (int32_t i = 0; i <= 2 * n; i++)
        text_blend_coverage(rgb, nullptr, coverage, nullptr, 0, 0, x + i, y + j, width, height, colour, COVERAGE_HARD,
                            255);
  // A cleared accumulator is written, not added to: the sums cover the
  // whole grown area.
  text_accumulate_box(coverage, width, height, n, acc, !clear);
  // The divisor is one side of the square, not its area, so the shape thickens instead of fading:
  // for n = 1 a lone pixel of 255 gives 85 in each of nine cells, while three full pixels in the
  // square already reach 255. The division has to come after the accumulation and before the alpha
  // step, which reads the words.
  text_accumulator_divide(acc, grown_width, grown_height, 2 * n + 1);
  if (alpha != nullptr) text_alpha_from_accumulator(acc, *alpha, x, y, grown_width, grown_height, transparency);
}
