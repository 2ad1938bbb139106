// Plane and mask kernels.
#include "gfx/store/gfx_planes.h"

#include "gfx/store/gfx_formats.h"
#include "gfx/store/mask_spans.h"
#include "vm/vm_number.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "gfx/kernels/cpu_clones.h"
#include "gfx/store/gfx_plain.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// Each plane mode is its own loop: the rule is inlined into the walk, no
// per-pixel dispatch on the mode.
template <typename Rule>
void combine(const uint8_t *src, int sx, int sy, uint8_t *dst, int dx, int dy, int width, int height, int src_pitch,
             int dst_pitch, Rule rule) {
  for (int row = 0; row < height; ++row) {
    const uint8_t *in = gfx_at(src, sx, sy + row, src_pitch);
    uint8_t *out = gfx_at(dst, dx, dy + row, dst_pitch);
    for (int column = 0; column < width; ++column) rule(in[column], out[column], column, row);
  }
}

uint8_t byte(int v) { return static_cast<uint8_t>(v); }

// Whether the bytes a rectangle spans in one plane meet those in the other.
bool spans_overlap(const uint8_t *src, int sx, int sy, int src_pitch, const uint8_t *dst, int dx, int dy, int dst_pitch,
                   int width, int height) {
  const auto first = [&](const uint8_t *p, int x, int y, int pitch) {
    return reinterpret_cast<uintptr_t>(gfx_at(p, x, y, pitch));
  };
  const uintptr_t sa = first(src, sx, sy, src_pitch), sb = first(src, sx, sy + height - 1, src_pitch);
  const uintptr_t da = first(dst, dx, dy, dst_pitch), db = first(dst, dx, dy + height - 1, dst_pitch);
  const uintptr_t s0 = std::min(sa, sb), s1 = std::max(sa, sb) + static_cast<uintptr_t>(width);
  const uintptr_t d0 = std::min(da, db), d1 = std::max(da, db) + static_cast<uintptr_t>(width);
  return s0 < d1 && d0 < s1;
}

// The alpha union: what compositing leaves of destination alpha d under
// source alpha s (0 < s < 255).
uint8_t alpha_union(int d, int s) { return byte(std::min(255, (d * (255 - s) + 255 * s + 127) / 255)); }

}  // namespace

void gfx_plane_combine(const uint8_t *src, int sx, int sy, uint8_t *dst, int dx, int dy, int width, int height,
                       int src_pitch, int dst_pitch, int mode, uint32_t param, const uint8_t *second,
                       int second_pitch) {
  if (width <= 0 || height <= 0) return;
  const uint8_t pk = byte(param & 0xFF);
  const uint8_t high = byte((param >> 8) & 0xFF);
  const int p = static_cast<int>(param);
  auto run = [&](auto rule) { combine(src, sx, sy, dst, dx, dy, width, height, src_pitch, dst_pitch, rule); };
  switch (mode) {
    case PLANE_COPY_SET:
      // A plane copied onto itself keeps the byte-by-byte order.
      if (spans_overlap(src, sx, sy, src_pitch, dst, dx, dy, dst_pitch, width, height)) {
        return run([](uint8_t s, uint8_t &d, int, int) {
          if (s != 0) d = s;
        });
      }
      return gfx_plane_copy_nonzero(gfx_at(src, sx, sy, src_pitch), src_pitch, gfx_at(dst, dx, dy, dst_pitch),
                                    dst_pitch, width, height);
    case PLANE_INVERT_SET:
      return run([](uint8_t s, uint8_t &d, int, int) {
        if (s != 0) d = byte(255 - s);
      });
    case PLANE_FULL_SET:
      return run([](uint8_t s, uint8_t &d, int, int) {
        if (s != 0) d = 255;
      });
    case PLANE_SCALE_SET:
      // The product is taken in 64 bits: the parameter is a whole 32-bit word.
      return run([p](uint8_t s, uint8_t &d, int, int) {
        if (s != 0) d = byte(static_cast<int64_t>(p) * s / 255);
      });
    case PLANE_INVERT_BOTH:
      return run([](uint8_t s, uint8_t &d, int, int) {
        if (s != 0 && d != 0) d = byte(255 - s);
      });
    case PLANE_CONST_SET:
      return run([pk](uint8_t s, uint8_t &d, int, int) {
        if (s != 0) d = pk;
      });
    case PLANE_AND:
      return run([](uint8_t s, uint8_t &d, int, int) { d = (s != 0 && d != 0) ? s : 0; });
    case PLANE_MATCH_KEY:
      return run([pk](uint8_t s, uint8_t &d, int, int) {
        if (s == pk) d = pk;
      });
    case PLANE_ALPHA_UNION:
      return run([](uint8_t s, uint8_t &d, int, int) {
        if (s == 255) {
          d = 255;
        } else if (s != 0) {
          d = alpha_union(d, s);
        }
      });
    case PLANE_KEYED_COPY:
      return run([pk](uint8_t s, uint8_t &d, int, int) {
        if (s != pk) d = s;
      });
    case PLANE_KEYED_CONST:
      return run([pk, high](uint8_t s, uint8_t &d, int, int) {
        if (s != pk) d = high;
      });
    case PLANE_SECOND_SET:
      return run([second, second_pitch](uint8_t s, uint8_t &d, int column, int row) {
        if (s != 0) d = gfx_at(second, 0, row, second_pitch)[column];
      });
    default:  // 0 and every unknown mode
      return run([](uint8_t s, uint8_t &d, int, int) { d = s; });
  }
}

namespace {

// A word of bytes at a time: the top bit of each byte tells whether the
// byte is not 0 (its low seven bits plus 0x7F carry into it, or it is set).
template <typename W>
W copy_nonzero_word(W s, W d) {
  constexpr W kLow7 = static_cast<W>(0x7F7F7F7F7F7F7F7Full);
  const W set = static_cast<W>(((((s & kLow7) + kLow7) | s) & ~kLow7) >> 7) * 0xFF;
  return (d & ~set) | s;
}

// A row of at least one word and at most two: the two words may overlap,
// and both are read before either is written (a read of what was just
// written in part waits for the write).
template <typename W>
void copy_nonzero_two_words(const uint8_t *src, uint8_t *dst, int width) {
  W s0, s1, d0, d1;
  std::memcpy(&s0, src, sizeof s0);
  std::memcpy(&s1, src + width - sizeof s1, sizeof s1);
  if ((s0 | s1) == 0) return;
  std::memcpy(&d0, dst, sizeof d0);
  std::memcpy(&d1, dst + width - sizeof d1, sizeof d1);
  d0 = copy_nonzero_word(s0, d0);
  d1 = copy_nonzero_word(s1, d1);
  std::memcpy(dst, &d0, sizeof d0);
  std::memcpy(dst + width - sizeof d1, &d1, sizeof d1);
}

#if defined(__x86_64__)
bool masked_bytes() {
  static const bool masks = CPU_FEATURE_ACTIVE(AVX512BW) && CPU_FEATURE_ACTIVE(AVX512VL);
  return masks && gfx_tuned_wide_vectors();
}

// Only the set bytes are stored, 64 at a time, the tail under a mask; a
// row of glyph width in one 16-byte step.
__attribute__((target("avx512f,avx512bw,avx512vl"))) void copy_nonzero_row_avx512(const uint8_t *src, uint8_t *dst,
                                                                                  int width) {
  if (width <= 16) {
    const auto in = static_cast<__mmask16>((1u << width) - 1);
    const __m128i s = _mm_maskz_loadu_epi8(in, src);
    _mm_mask_storeu_epi8(dst, _mm_test_epi8_mask(s, s), s);
    return;
  }
  for (int column = 0; column < width; column += 64) {
    const int rest = width - column;
    const __mmask64 in = rest >= 64 ? ~__mmask64{0} : (__mmask64{1} << rest) - 1;
    const __m512i s = _mm512_maskz_loadu_epi8(in, src + column);
    _mm512_mask_storeu_epi8(dst + column, _mm512_test_epi8_mask(s, s), s);
  }
}
#endif

// Every byte of a step is written back (a 0 in the source keeps the
// destination's, and an overlapped byte gets the same value twice), so the
// last step may overlap the one before it: rows of glyph width take no
// byte-by-byte tail.
void copy_nonzero_row(const uint8_t *src, uint8_t *dst, int width, [[maybe_unused]] bool wide) {
#if defined(__x86_64__)
  if (wide) return copy_nonzero_row_avx512(src, dst, width);
#endif
#if defined(__SSE2__)
  if (width > 16) {
    const __m128i zero = _mm_setzero_si128();
    auto step = [&](const __m128i s, const __m128i d) {
      return _mm_or_si128(_mm_and_si128(d, _mm_cmpeq_epi8(s, zero)), s);
    };
    // The last step's result is taken before the steps that overlap it are written.
    const int last = width - 16;
    const __m128i tail = step(_mm_loadu_si128(reinterpret_cast<const __m128i *>(src + last)),
                              _mm_loadu_si128(reinterpret_cast<const __m128i *>(dst + last)));
    for (int column = 0; column < last; column += 16) {
      const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + column));
      if (_mm_movemask_epi8(_mm_cmpeq_epi8(s, zero)) == 0xFFFF) continue;
      auto *d = reinterpret_cast<__m128i *>(dst + column);
      _mm_storeu_si128(d, step(s, _mm_loadu_si128(d)));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + last), tail);
    return;
  }
#endif
  if (width > 16) {
    int column = 0;
    for (; column + 16 <= width; column += 16) copy_nonzero_two_words<uint64_t>(src + column, dst + column, 16);
    if (column < width) copy_nonzero_two_words<uint64_t>(src + width - 16, dst + width - 16, 16);
  } else if (width >= 8) {
    copy_nonzero_two_words<uint64_t>(src, dst, width);
  } else if (width >= 4) {
    copy_nonzero_two_words<uint32_t>(src, dst, width);
  } else {
    for (int column = 0; column < width; ++column)
      if (src[column] != 0) dst[column] = src[column];
  }
}

}  // namespace

void gfx_plane_copy_nonzero(const uint8_t *src, int src_pitch, uint8_t *dst, int dst_pitch, int width, int height) {
#if defined(__x86_64__)
  const bool wide = masked_bytes();
#else
  const bool wide = false;
#endif
  for (int row = 0; row < height; ++row)
    copy_nonzero_row(gfx_at(src, 0, row, src_pitch), gfx_at(dst, 0, row, dst_pitch), width, wide);
}

void gfx_plane_fill_rect(uint8_t *plane, int x, int y, int width, int height, int pitch, uint8_t value) {
  if (width <= 0) return;
  for (int row = 0; row < height; ++row) std::fill_n(gfx_at(plane, x, y + row, pitch), width, value);
}

void gfx_plane_fill_masked(const uint8_t *mask, int mx, int my, int mask_row_bytes, uint8_t *plane, int px, int py,
                           int plane_pitch, int width, int height, uint8_t value) {
  for (int row = 0; row < height; ++row) {
    const uint8_t *bits = gfx_at(mask, 0, my + row, mask_row_bytes);
    uint8_t *out = gfx_at(plane, px, py + row, plane_pitch);
    for (int column = 0; column < width; ++column) {
      if (gfx_mask_bit(bits, mx + column)) out[column] = value;
    }
  }
}

void gfx_plane_scale(const uint8_t *src, uint8_t *dst, uint8_t intensity, int pitch, int height) {
  if (pitch <= 0 || height <= 0) return;
  const ptrdiff_t count = static_cast<ptrdiff_t>(pitch) * height;
  for (ptrdiff_t i = 0; i < count; ++i) dst[i] = byte(intensity * src[i] / 255);
}

void gfx_mask_from_pens(const uint8_t *pens, int px, int py, int pen_pitch, uint8_t *mask, int mx, int my,
                        int mask_row_bytes, int width, int height, int mask_mode, int key_pen, bool invert) {
  // What a visible and an other pixel do to their bit: 1 set, -1 clear,
  // 2 toggle, 0 leave.
  int on_visible, on_other;
  switch (mask_mode) {
    case MASKVISIBLE:
    case MASKVANILLACOPY:
      on_visible = 1, on_other = -1;
      break;
    case MASKINVISIBLE:
      on_visible = -1, on_other = 1;
      break;
    case MASKXOR:
      on_visible = 2, on_other = 0;
      break;
    case MASKOR:
      on_visible = 1, on_other = 0;
      break;
    default:  // MASKAND and unknown modes leave every bit
      return;
  }
  for (int row = 0; row < height; ++row) {
    const uint8_t *in = gfx_at(pens, px, py + row, pen_pitch);
    uint8_t *bits = gfx_at(mask, 0, my + row, mask_row_bytes);
    for (int column = 0; column < width; ++column) {
      const bool visible = (in[column] == key_pen) == invert;
      const int action = visible ? on_visible : on_other;
      if (action == 1) {
        gfx_mask_set(bits, mx + column);
      } else if (action == -1) {
        gfx_mask_clear(bits, mx + column);
      } else if (action == 2) {
        gfx_mask_toggle(bits, mx + column);
      }
    }
  }
}

void gfx_fill_polygon_mask(uint8_t *mask, int row_bytes, int rows, int32_t *crossings, const qvPoint *points,
                           int count) {
  if (count <= 0 || row_bytes <= 0 || rows <= 0) return;
  int ymin = points[0].y, ymax = points[0].y;
  for (int i = 1; i < count; ++i) {
    ymin = std::min(ymin, points[i].y);
    ymax = std::max(ymax, points[i].y);
  }
  // Rows outside the mask are never walked: their spans would be dropped.
  const int first = std::max(ymin, 0), last = std::min(ymax, rows - 1);
  const int64_t columns = static_cast<int64_t>(row_bytes) * 8;
  for (int y = first; y <= last; ++y) {
    int n = 0;
    for (int i = 0; i < count; ++i) {
      const qvPoint &a = points[i == 0 ? count - 1 : i - 1], &b = points[i];
      if (a.y == b.y) continue;
      const qvPoint &lo = a.y < b.y ? a : b, &hi = a.y < b.y ? b : a;
      const bool crosses = (lo.y <= y && y < hi.y) || (y == ymax && lo.y < y && y <= hi.y);
      if (!crosses) continue;
      const float num = static_cast<float>(static_cast<int64_t>(y - lo.y) * (static_cast<int64_t>(hi.x) - lo.x));
      const float den = static_cast<float>(static_cast<int64_t>(hi.y) - lo.y);
      const int32_t x = vm_double_to_int32(static_cast<double>(lo.x) + static_cast<double>(num / den) + 0.5);
      // Insertion sort into the caller's buffer.
      int j = n++;
      while (j > 0 && crossings[j - 1] > x) {
        crossings[j] = crossings[j - 1];
        --j;
      }
      crossings[j] = x;
    }
    uint8_t *bits = gfx_at(mask, 0, y, row_bytes);
    for (int k = 0; k + 1 < n; k += 2) {
      const int64_t x0 = std::max<int64_t>(crossings[k], 0), x1 = std::min<int64_t>(crossings[k + 1], columns - 1);
      gfx_mask_fill_span(bits, static_cast<int>(x0), static_cast<int>(x1), true);
    }
  }
}

void gfx_apply_clip_mask(const qvClipMaskJob &job) {
  for (int row = 0; row < job.height; ++row) {
    const uint8_t *clip = gfx_at(job.clip, 0, row + job.clip_dy, job.clip_row_bytes);
    if (job.src != nullptr) {
      const uint8_t *in = gfx_at(job.src, job.x, job.y + row, job.src_pitch);
      uint8_t *out = gfx_at(job.dst, job.x, job.y + row, job.dst_pitch);
      for (int column = 0; column < job.width; ++column) {
        out[column] = gfx_mask_bit(clip, column + job.clip_dx) ? in[column] : job.fill;
      }
      continue;
    }
    uint8_t *bits = gfx_at(job.dst, 0, job.y + row, job.dst_pitch);
    const uint8_t *second =
        job.second_mask != nullptr ? gfx_at(job.second_mask, 0, job.y + row, job.dst_pitch) : nullptr;
    for (int column = 0; column < job.width; ++column) {
      const int x = job.x + column;
      const bool on = gfx_mask_bit(clip, column + job.clip_dx) && (second == nullptr || gfx_mask_bit(second, x));
      if (on) {
        gfx_mask_set(bits, x);
      } else {
        gfx_mask_clear(bits, x);
      }
    }
  }
}
