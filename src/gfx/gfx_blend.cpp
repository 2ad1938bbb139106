// Alpha and coverage blending kernels.
#include "gfx/gfx_blend.h"

#include "gfx/gfx_formats.h"

#include <algorithm>
#include <cstddef>

namespace {

// The pitch counts elements of P, not bytes. Widening y first keeps the product from overflowing
// int on large images.
template <typename P>
P *at(P *base, int x, int y, int pitch) {
  return base + static_cast<ptrdiff_t>(y) * pitch + x;
}

// The working form of one pixel width: split to 8-bit channels and pack back.
template <typename P>
struct Work;
template <>
struct Work<uint16_t> {
  static qvRgb8 split(int format, uint16_t p) { return gfx_split16(format, p); }
  static uint16_t pack(int format, qvRgb8 c) { return gfx_pack16(format, c); }
  // Kind 2 limits: the largest 8-bit values that survive truncation.
  static constexpr int kMaxRB = 248, kMaxG = 252;
};
template <>
struct Work<uint32_t> {
  static qvRgb8 split(int format, uint32_t p) { return gfx_split32(format, p); }
  static uint32_t pack(int format, qvRgb8 c) { return gfx_pack32(format, c); }
  static constexpr int kMaxRB = 255, kMaxG = 255;
};

// a is the share of s. Callers handle 0 and 255 themselves, so a full pixel is copied exactly
// instead of going through split and pack.
template <typename P>
P blend_pixel(int format, P d, P s, int a) {
  return Work<P>::pack(format, gfx_mix_rgb(Work<P>::split(format, d), Work<P>::split(format, s), a));
}

template <typename P>
void blend_alpha(const qvBlendJob &job) {
  const int format = job.format;
  for (int row = 0; row < job.height; ++row) {
    const P *in = at(static_cast<const P *>(job.src), job.sx, job.sy + row, job.src_pitch);
    P *out = at(static_cast<P *>(job.dst), job.dx, job.dy + row, job.dst_pitch);
    // Alpha is addressed by the source position, so it must be laid out like the source image.
    const uint8_t *alpha = at(job.alpha, job.sx, job.sy + row, job.alpha_pitch);
    for (int column = 0; column < job.width; ++column) {
      const int a = alpha[column];
      if (a == 0) continue;
      out[column] = a == 255 ? in[column] : blend_pixel(format, out[column], in[column], a);
    }
  }
}

template <typename P>
void copy_where_alpha(const qvBlendJob &job) {
  // The colour is already a pixel value in the destination's format; it is used when there is no
  // source image.
  const P colour = static_cast<P>(job.colour);
  for (int row = 0; row < job.height; ++row) {
    const P *in =
        job.src != nullptr ? at(static_cast<const P *>(job.src), job.sx, job.sy + row, job.src_pitch) : nullptr;
    P *out = at(static_cast<P *>(job.dst), job.dx, job.dy + row, job.dst_pitch);
    const uint8_t *alpha = at(job.alpha, job.sx, job.sy + row, job.alpha_pitch);
    for (int column = 0; column < job.width; ++column) {
      if (alpha[column] != 0) out[column] = in != nullptr ? in[column] : colour;
    }
  }
}

// Mixes source and destination by their coverage, where d is the destination's alpha. wd is what
// remains of the destination under the source, ao the combined alpha. With d and a both 128, wd is
// 64 and ao 192, so channels 100 and 200 give (6400 + 25600 + 127) / 192 = 167. a must not be 0:
// with d also 0, ao would be 0 and the division would fail.
template <typename P>
P composite_pixel(int format, P dst, P src, int a, int d) {
  const int wd = (d * (255 - a) + 127) / 255;
  const int ao = std::min(255, (d * (255 - a) + a * 255 + 127) / 255);
  const qvRgb8 dc = Work<P>::split(format, dst), sc = Work<P>::split(format, src);
  // The limit is needed because the added 127 weighs heavily when ao is small: ao 1 with a source
  // channel of 255 gives 382.
  auto channel = [&](int dv, int sv, int limit) { return std::min(limit, (wd * dv + a * sv + 127) / ao); };
  return Work<P>::pack(format, {channel(dc.r, sc.r, Work<P>::kMaxRB), channel(dc.g, sc.g, Work<P>::kMaxG),
                                channel(dc.b, sc.b, Work<P>::kMaxRB)});
}

template <typename P>
void composite_alpha(const qvBlendJob &job) {
  const int format = job.format;
  const P colour = static_cast<P>(job.colour);
  for (int row = 0; row < job.height; ++row) {
    const P *in =
        job.src != nullptr ? at(static_cast<const P *>(job.src), job.sx, job.sy + row, job.src_pitch) : nullptr;
    P *out = at(static_cast<P *>(job.dst), job.dx, job.dy + row, job.dst_pitch);
    const uint8_t *alpha = at(job.alpha, job.sx, job.sy + row, job.alpha_pitch);
    // The destination's alpha is only read here; its new coverage is not stored.
    const uint8_t *dst_alpha = at(job.dst_alpha, job.dx, job.dy + row, job.dst_alpha_pitch);
    for (int column = 0; column < job.width; ++column) {
      const int a = alpha[column];
      if (a == 0) continue;
      const P s = in != nullptr ? in[column] : colour;
      out[column] = a == 255 ? s : composite_pixel(format, out[column], s, a, dst_alpha[column]);
    }
  }
}

// Paints one colour, or the pixels of a second image, through a coverage plane. The mode sets the
// scale of the coverage and whether the destination's alpha is updated as well; intensity affects
// only that alpha, not the colour mix.
template <typename P>
void coverage_color(const qvCoverageJob &job) {
  const int format = job.format;
  const int mode = job.mode;
  const int intensity = job.intensity;
  for (int row = 0; row < job.height; ++row) {
    const uint8_t *cover = at(job.coverage, job.sx, job.sy + row, job.coverage_pitch);
    const uint16_t *words = mode == COVERAGE_ARRAY16 ? at(job.words, job.sx, job.sy + row, job.words_pitch) : nullptr;
    const P *second = job.second != nullptr
                          ? at(static_cast<const P *>(job.second), job.sx, job.sy + row, job.second_pitch)
                          : nullptr;
    P *out = at(static_cast<P *>(job.dst), job.dx, job.dy + row, job.dst_pitch);
    uint8_t *dst_alpha = mode == COVERAGE_DEST_ALPHA || mode == COVERAGE_ARRAY16
                             ? at(job.dst_alpha, job.dx, job.dy + row, job.dst_alpha_pitch)
                             : nullptr;
    for (int column = 0; column < job.width; ++column) {
      // The zero test uses the whole word but mixing uses its low byte, so a word such as 256
      // passes the test with c equal to 0.
      const int whole = words != nullptr ? words[column] : cover[column];
      if (whole == 0) continue;
      const P colour = second != nullptr ? second[column] : static_cast<P>(job.colour);
      int c = whole & 0xFF;
      switch (mode) {
        case COVERAGE_HARD:
          out[column] = colour;
          break;
        case COVERAGE_6BIT:
          // 64 is full coverage and needs its own case, since 64 * 4 masked to a byte is 0. Below
          // it, 32 becomes 128.
          if (c == 64) {
            out[column] = colour;
            break;
          }
          c = (c * 4) & 0xFF;
          if (c != 0) out[column] = blend_pixel(format, out[column], colour, c);
          break;
        case COVERAGE_DEST_ALPHA:
        case COVERAGE_ARRAY16: {
          uint8_t &d = dst_alpha[column];
          // Nothing is there to mix with, so the colour is stored in full and the coverage goes
          // into the alpha: intensity 128 and coverage 100 give 50.
          if (d == 0) {
            out[column] = colour;
            // The whole word enters here; a word above 255 saturates the byte.
            d = static_cast<uint8_t>(std::min(255, intensity * whole / 255));
          } else {
            if (c == 255) {
              out[column] = colour;
            } else if (c != 0) {
              out[column] = blend_pixel(format, out[column], colour, c);
            }
            // The alpha moves towards c by c/256 of the gap and is then scaled by intensity. From
            // d 100 and c 200 it becomes 100 + 78 = 178, and intensity 128 makes that 89. This
            // runs even when c is 0 and the colour stayed the same.
            d = static_cast<uint8_t>(intensity * (d + (((c - d) * c) >> 8)) / 255);
          }
          break;
        }
        default:  // COVERAGE_8BIT
          // c cannot be 0 here: without words it equals the coverage byte, which was tested above.
          out[column] = c == 255 ? colour : blend_pixel(format, out[column], colour, c);
          break;
      }
    }
  }
}

}  // namespace

void gfx_blend_alpha16(const qvBlendJob &job) { blend_alpha<uint16_t>(job); }
void gfx_blend_alpha32(const qvBlendJob &job) { blend_alpha<uint32_t>(job); }
void gfx_copy_where_alpha16(const qvBlendJob &job) { copy_where_alpha<uint16_t>(job); }
void gfx_copy_where_alpha32(const qvBlendJob &job) { copy_where_alpha<uint32_t>(job); }
void gfx_composite_alpha16(const qvBlendJob &job) { composite_alpha<uint16_t>(job); }
void gfx_composite_alpha32(const qvBlendJob &job) { composite_alpha<uint32_t>(job); }

// Both tables list blend, copy and composite in the same order, so one index means the same
// operation at either pixel size. Keep them in step.
const qvBlendKernel gfx_blend_kernels16[3] = {gfx_blend_alpha16, gfx_copy_where_alpha16, gfx_composite_alpha16};
const qvBlendKernel gfx_blend_kernels32[3] = {gfx_blend_alpha32, gfx_copy_where_alpha32, gfx_composite_alpha32};

// These take a different job type and so cannot join the tables above.
void gfx_coverage_color16(const qvCoverageJob &job) { coverage_color<uint16_t>(job); }
void gfx_coverage_color32(const qvCoverageJob &job) { coverage_color<uint32_t>(job); }
