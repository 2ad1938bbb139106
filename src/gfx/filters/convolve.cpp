#include "gfx/filters/convolve.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

#include <immintrin.h>

#include "gfx/kernels/cpu_clones.h"
#include "gfx/store/gfx_formats.h"
#include "gfx/store/gfx_plain.h"
#include "quorvanta/error_codes.h"
#include "vm/vm_number.h"

namespace {

constexpr double kTiny = 1e-10;
constexpr double kPi = 3.14159265358979323846;

// A padded copy owned by the pass that made it.
struct FreeDeleter {
  void operator()(void *p) const { std::free(p); }
};
template <typename P>
using PadBuffer = std::unique_ptr<P, FreeDeleter>;

template <typename P>
P *pad_copy(const P *src, int width, int height, int pitch, int border, P *buffer, int *out_row_length) {
  int row_length = (width + border + 3) & ~3;
  *out_row_length = row_length;
  if (width <= 0 || height <= 0 || border < 0) return nullptr;
  int rows = height + border, half = border / 2;
  if (buffer == nullptr) {
    buffer = static_cast<P *>(std::malloc(sizeof(P) * static_cast<size_t>(row_length) * rows));
    if (buffer == nullptr) return nullptr;
  }
  for (int r = 0; r < rows; ++r) {
    int sr = r < half ? 0 : r < height + half ? r - half : height - 1;
    const P *from = gfx_at(src, 0, sr, pitch);
    P *to = gfx_at(buffer, 0, r, row_length);
    for (int c = 0; c < width + border; ++c) to[c] = from[c < half ? 0 : c < width + half ? c - half : width - 1];
  }
  return buffer;
}

// The element codecs: 8-bit channels of a pixel, or the byte of a plane in
// the first channel.
struct Codec32 {
  int format;
  qvRgb8 split(uint32_t p) const { return gfx_split32(format, p); }
  uint32_t pack(qvRgb8 c) const { return gfx_pack32(format, c); }
  static constexpr int channels = 3;
};
struct Codec16 {
  int format;
  qvRgb8 split(uint16_t p) const { return gfx_split16(format, p); }
  uint16_t pack(qvRgb8 c) const { return gfx_pack16(format, c); }
  static constexpr int channels = 3;
};
struct Codec8 {
  qvRgb8 split(uint8_t p) const { return {p, 0, 0}; }
  uint8_t pack(qvRgb8 c) const { return static_cast<uint8_t>(c.r); }
  static constexpr int channels = 1;
};

int channel(double v) {
  if (!(v > 0)) return 0;
  return v >= 255 ? 255 : vm_double_to_int32(v);
}

// One weighted sum per output element over a window of the padded copy:
// the window of (x, y) starts at (x + dx, y + dy) of the copy and walks
// `rows` rows of `across` weights. The plain loop sums pixel by pixel.
template <typename P, typename C>
void sum_plain(const P *copy, int row_length, P *data, int width, int height, int pitch, C codec, const double *weights,
               int rows, int across, int dx, int dy) {
  for (int y = 0; y < height; ++y) {
    P *out = gfx_at(data, 0, y, pitch);
    for (int x = 0; x < width; ++x) {
      double acc[3] = {0, 0, 0};
      for (int k = 0; k < rows * across; ++k) {
        qvRgb8 c = codec.split(*gfx_at(copy, x + dx + k % across, y + dy + k / across, row_length));
        acc[0] += weights[k] * c.r;
        if constexpr (C::channels == 3) {
          acc[1] += weights[k] * c.g;
          acc[2] += weights[k] * c.b;
        }
      }
      out[x] = codec.pack({channel(acc[0]), channel(acc[1]), channel(acc[2])});
    }
  }
}

// acc[x] += w * src[x] over a run of elements. Built for several vector
// widths and picked for the processor on first use: each element is still
// one multiplication and one addition in doubles (no fused multiply-adds
// in this library), so every build gives the plain loop's bits.
QV_CPU_BODY void add_tap_body(double *acc, const double *src, double w, int count) {
  for (int x = 0; x < count; ++x) acc[x] += w * src[x];
}
QV_CPU_DISPATCH(add_tap, (double *acc, const double *src, double w, int count), (acc, src, w, count))

// out[x] = sum of weights[k] * taps[k][x] for k = 0 .. n - 1, added in that
// order from 0; with `cut`, each sum is stored as the value channel() gives
// (NaN and negative sums 0, large ones 255, the rest truncated). Blocks of
// 64 elements are held in eight registers' worth of lanes, enough
// independent additions to keep the adders busy.
typedef double Lanes __attribute__((vector_size(64)));
typedef int32_t Ints __attribute__((vector_size(32)));
QV_CPU_BODY void sum_taps_body(double *out, const double *const *taps, const double *weights, int n, int count,
                               bool cut) {
  constexpr int kLanes = 8, kBlocks = 8;
  int x = 0;
  for (; x + kBlocks * kLanes <= count; x += kBlocks * kLanes) {
    // Fully unrolled, the accumulators stay in registers.
    Lanes acc[kBlocks];
#pragma GCC unroll 8
    for (int j = 0; j < kBlocks; ++j) acc[j] = Lanes{};
    for (int k = 0; k < n; ++k) {
      double weight = weights[k];
      Lanes w = {weight, weight, weight, weight, weight, weight, weight, weight};
      const double *t = taps[k] + x;
#pragma GCC unroll 8
      for (int j = 0; j < kBlocks; ++j) {
        Lanes v;
        std::memcpy(&v, t + j * kLanes, sizeof v);
        acc[j] += w * v;
      }
    }
#pragma GCC unroll 8
    for (int j = 0; j < kBlocks; ++j) {
      Lanes v = acc[j];
      if (cut) {
        v = v > 0 ? v : Lanes{};
        v = v < 255 ? v : Lanes{} + 255;
        v = __builtin_convertvector(__builtin_convertvector(v, Ints), Lanes);
      }
      std::memcpy(out + x + j * kLanes, &v, sizeof v);
    }
  }
  for (; x < count; ++x) {
    double acc = 0;
    for (int k = 0; k < n; ++k) acc += weights[k] * taps[k][x];
    out[x] = cut ? channel(acc) : acc;
  }
}
QV_CPU_DISPATCH(sum_taps, (double *out, const double *const *taps, const double *weights, int n, int count, bool cut),
                (out, taps, weights, n, count, cut))

// Clamps sums to 0..255 and truncates them, as channel() does (NaN gives
// 0), in a form the vectoriser takes.
QV_CPU_BODY void to_channels_body(const double *acc, int32_t *out, int count) {
  for (int x = 0; x < count; ++x) {
    double v = acc[x] > 0 ? acc[x] : 0.0;
    out[x] = static_cast<int32_t>(v < 255 ? v : 255.0);
  }
}
QV_CPU_DISPATCH(to_channels, (const double *acc, int32_t *out, int count), (acc, out, count))

// sum_taps with `cut` for processors with 512-bit vectors: the clamp and
// the truncation are one instruction each (max and min return their second
// operand for NaN, which gives channel()'s 0), where the generic vectors
// make a round trip through integers.
__attribute__((target("avx512f"))) void sum_taps_cut512(double *out, const double *const *taps, const double *weights,
                                                        int n, int count) {
  constexpr int kLanes = 8, kBlocks = 8;
  int x = 0;
  for (; x + kBlocks * kLanes <= count; x += kBlocks * kLanes) {
    __m512d acc[kBlocks];
#pragma GCC unroll 8
    for (int j = 0; j < kBlocks; ++j) acc[j] = _mm512_setzero_pd();
    for (int k = 0; k < n; ++k) {
      __m512d w = _mm512_set1_pd(weights[k]);
      const double *t = taps[k] + x;
#pragma GCC unroll 8
      for (int j = 0; j < kBlocks; ++j)
        acc[j] = _mm512_add_pd(acc[j], _mm512_mul_pd(w, _mm512_loadu_pd(t + j * kLanes)));
    }
#pragma GCC unroll 8
    for (int j = 0; j < kBlocks; ++j) {
      __m512d v =
          _mm512_maskz_min_pd(0xFF, _mm512_maskz_max_pd(0xFF, acc[j], _mm512_setzero_pd()), _mm512_set1_pd(255));
      _mm512_storeu_pd(out + x + j * kLanes,
                       _mm512_maskz_roundscale_pd(0xFF, v, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC));
    }
  }
  for (; x < count; ++x) {
    double acc = 0;
    for (int k = 0; k < n; ++k) acc += weights[k] * taps[k][x];
    out[x] = channel(acc);
  }
}

// outs[i][x] = sum of weights[k] * rows[i + k][x] for k = 0 .. n - 1, for
// kDownRows outputs at once, each added in tap order from 0. The windows of
// neighbouring output rows overlap, so each row loaded serves every output
// it is a tap of.
constexpr int kDownRows = 4;
QV_CPU_BODY void sum_rows_body(double *const *outs, const double *const *rows, const double *weights, int n,
                               int count) {
  constexpr int kLanes = 8, kBlocks = 4;
  int x = 0;
  for (; x + kBlocks * kLanes <= count; x += kBlocks * kLanes) {
    Lanes acc[kDownRows][kBlocks];
#pragma GCC unroll 4
    for (int i = 0; i < kDownRows; ++i)
#pragma GCC unroll 4
      for (int b = 0; b < kBlocks; ++b) acc[i][b] = Lanes{};
    for (int j = 0; j < n + kDownRows - 1; ++j) {
      Lanes v[kBlocks];
#pragma GCC unroll 4
      for (int b = 0; b < kBlocks; ++b) std::memcpy(&v[b], rows[j] + x + b * kLanes, sizeof v[b]);
#pragma GCC unroll 4
      for (int i = 0; i < kDownRows; ++i) {
        int k = j - i;
        if (k < 0 || k >= n) continue;
        double weight = weights[k];
        Lanes w = {weight, weight, weight, weight, weight, weight, weight, weight};
#pragma GCC unroll 4
        for (int b = 0; b < kBlocks; ++b) acc[i][b] += w * v[b];
      }
    }
#pragma GCC unroll 4
    for (int i = 0; i < kDownRows; ++i)
#pragma GCC unroll 4
      for (int b = 0; b < kBlocks; ++b) std::memcpy(outs[i] + x + b * kLanes, &acc[i][b], sizeof acc[i][b]);
  }
  for (; x < count; ++x) {
    for (int i = 0; i < kDownRows; ++i) {
      double acc = 0;
      for (int k = 0; k < n; ++k) acc += weights[k] * rows[i + k][x];
      outs[i][x] = acc;
    }
  }
}
QV_CPU_DISPATCH(sum_rows, (double *const *outs, const double *const *rows, const double *weights, int n, int count),
                (outs, rows, weights, n, count))

QV_CPU_BODY void split_argb_body(const uint32_t *src, int count, double *r, double *g, double *b,
                                 const uint32_t *next) {
  // A cache line at a time, fetching the same line of the next row, which
  // the next call splits: rows come from memory the hardware does not yet
  // stream, and a row of sums gives the fetch time to land.
  int i = 0;
  for (; i + 16 <= count; i += 16) {
    if (next != nullptr) __builtin_prefetch(next + i);
    for (int j = i; j < i + 16; ++j) {
      r[j] = (src[j] >> 16) & 0xFF;
      g[j] = (src[j] >> 8) & 0xFF;
      b[j] = src[j] & 0xFF;
    }
  }
  for (; i < count; ++i) {
    r[i] = (src[i] >> 16) & 0xFF;
    g[i] = (src[i] >> 8) & 0xFF;
    b[i] = src[i] & 0xFF;
  }
}
QV_CPU_DISPATCH(split_argb, (const uint32_t *src, int count, double *r, double *g, double *b, const uint32_t *next),
                (src, count, r, g, b, next))

QV_CPU_BODY void pack_argb_body(const double *r, const double *g, const double *b, uint32_t *out, int count) {
  auto cut = [](double v) {
    v = v > 0 ? v : 0.0;
    return static_cast<uint32_t>(static_cast<int32_t>(v < 255 ? v : 255.0));
  };
  for (int x = 0; x < count; ++x) out[x] = cut(r[x]) << 16 | cut(g[x]) << 8 | cut(b[x]);
}
QV_CPU_DISPATCH(pack_argb, (const double *r, const double *g, const double *b, uint32_t *out, int count),
                (r, g, b, out, count))

// pack_argb for processors with 512-bit vectors, the clamp as in
// sum_taps_cut512.
__attribute__((target("avx512f"), always_inline)) inline __m256i cut_to_int512(const double *p) {
  __m512d v = _mm512_maskz_min_pd(0xFF, _mm512_maskz_max_pd(0xFF, _mm512_loadu_pd(p), _mm512_setzero_pd()),
                                  _mm512_set1_pd(255));
  return _mm512_maskz_cvttpd_epi32(0xFF, v);
}

__attribute__((target("avx512f"))) void pack_argb512(const double *r, const double *g, const double *b, uint32_t *out,
                                                     int count) {
  int x = 0;
  for (; x + 8 <= count; x += 8) {
    __m256i v = _mm256_or_si256(
        _mm256_or_si256(_mm256_slli_epi32(cut_to_int512(r + x), 16), _mm256_slli_epi32(cut_to_int512(g + x), 8)),
        cut_to_int512(b + x));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + x), v);
  }
  pack_argb(r + x, g + x, b + x, out + x, count - x);
}

// Splits elements into one array of doubles per channel; format 10 gets a
// loop free of the per-element format test.
template <typename P, typename C>
void split_run(const P *src, int count, C codec, double *const *out, const P *next = nullptr) {
  if constexpr (std::is_same_v<C, Codec32>) {
    if (codec.format == PIXFMT_ARGB32) {
      split_argb(src, count, out[0], out[1], out[2], next);
      return;
    }
  }
  for (int i = 0; i < count; ++i) {
    qvRgb8 c = codec.split(src[i]);
    out[0][i] = c.r;
    if constexpr (C::channels == 3) {
      out[1][i] = c.g;
      out[2][i] = c.b;
    }
  }
}

// Packs the sums of a run; `ints` has room for channels x count values.
template <typename P, typename C>
void pack_run(P *out, int count, C codec, double *const *acc, int32_t *ints) {
  if constexpr (std::is_same_v<C, Codec32>) {
    if (codec.format == PIXFMT_ARGB32) {
      if (gfx_tuned_wide_vectors())
        pack_argb512(acc[0], acc[1], acc[2], out, count);
      else
        pack_argb(acc[0], acc[1], acc[2], out, count);
      return;
    }
  }
  for (int c = 0; c < C::channels; ++c) to_channels(acc[c], ints + c * count, count);
  const int32_t *r = ints, *g = C::channels == 3 ? ints + count : ints, *b = C::channels == 3 ? ints + 2 * count : ints;
  for (int x = 0; x < count; ++x) {
    if constexpr (C::channels == 3)
      out[x] = codec.pack({r[x], g[x], b[x]});
    else
      out[x] = codec.pack({r[x], 0, 0});
  }
}

// The same sums a chunk of a row at a time: each window row is split into
// channel arrays once and every tap then runs over the whole chunk. Each
// output still adds its products in tap order, so the bits are the plain
// loop's.
constexpr int kChunk = 256, kMaxAcross = 257;

template <typename P, typename C>
void sum_tuned(const P *copy, int row_length, P *data, int width, int height, int pitch, C codec, const double *weights,
               int rows, int across, int dx, int dy) {
  constexpr int channels = C::channels;
  double acc[channels][kChunk];
  double seg[channels][kChunk + kMaxAcross];
  int32_t ints[channels * kChunk];
  double *acc_rows[channels];
  double *seg_rows[channels];
  for (int c = 0; c < channels; ++c) {
    acc_rows[c] = acc[c];
    seg_rows[c] = seg[c];
  }
  for (int y = 0; y < height; ++y) {
    P *out = gfx_at(data, 0, y, pitch);
    for (int x0 = 0; x0 < width; x0 += kChunk) {
      int count = std::min(kChunk, width - x0);
      for (auto &a : acc) std::fill(a, a + count, 0.0);
      for (int v = 0; v < rows; ++v) {
        split_run(gfx_at(copy, x0 + dx, y + dy + v, row_length), count + across - 1, codec, seg_rows);
        for (int u = 0; u < across; ++u)
          for (int c = 0; c < channels; ++c) add_tap(acc[c], seg[c] + u, weights[v * across + u], count);
      }
      pack_run(out + x0, count, codec, acc_rows, ints);
    }
  }
}

// The blur's two passes in one sweep without padded copies. Across: each
// row is split a chunk at a time into channel arrays with its edge
// elements repeated, every tap runs over the whole chunk, and the sums are
// cut to the values the image would hold between the passes; they go into
// a ring of rows. Down: kDownRows output rows at a time sum their windows
// of ring rows. A row is read before any row at or below it is written, so
// the sweep works in place. The products are added in tap order, as in the
// plain passes. Its memory, blur_tuned_bytes of it, comes from the caller.
template <int channels>
size_t blur_tuned_doubles(int width, int n) {
  // A chunk's window of elements, the sums of a chunk across, and the ring
  // holding the rows the windows of kDownRows output rows span.
  return channels * (static_cast<size_t>(kChunk) + n + kChunk + static_cast<size_t>(n + kDownRows - 1) * width);
}
template <int channels>
size_t blur_tuned_bytes(int width, int n) {
  return blur_tuned_doubles<channels>(width, n) * sizeof(double) + sizeof(double *) * (n + kDownRows - 1);
}

template <typename P, typename C>
void blur_tuned(P *data, int width, int height, int pitch, C codec, const double *weights, int n, void *scratch) {
  constexpr int channels = C::channels;
  int half = n / 2;
  size_t window = static_cast<size_t>(kChunk) + n;
  int ring_rows = n + kDownRows - 1;
  auto *elements = static_cast<double *>(scratch);
  auto **taps = reinterpret_cast<const double **>(elements + blur_tuned_doubles<channels>(width, n));
  double *seg[channels], *across_sums[channels];
  for (int c = 0; c < channels; ++c) {
    seg[c] = elements + c * window;
    across_sums[c] = elements + channels * window + c * kChunk;
  }
  double *ring = elements + channels * (window + kChunk);
  auto ring_row = [&](int r, int c) { return ring + (static_cast<size_t>(r % ring_rows) * channels + c) * width; };
  // Where splitting a packed value gives back its channels, the sums are
  // cut straight into the ring; the others make the round trip through a
  // packed chunk.
  bool direct = C::channels == 1;
  if constexpr (std::is_same_v<C, Codec32>) direct = codec.format == PIXFMT_ARGB32;
  bool avx512 = gfx_tuned_wide_vectors();
  // Down sums a chunk of a row at a time, so that they are packed while
  // they are still in the nearest cache.
  double sums[kDownRows][channels][kChunk];
  int32_t ints[channels * kChunk];
  P between[kChunk];

  // Across runs a chunk at a time too, its window of elements (edge
  // elements repeated) split where the taps read it from the nearest cache.
  auto across = [&](int r) {
    const P *src = gfx_at(data, 0, r, pitch);
    const P *next_row = r + 1 < height ? gfx_at(data, 0, r + 1, pitch) : nullptr;
    for (int x0 = 0; x0 < width; x0 += kChunk) {
      int count = std::min(kChunk, width - x0);
      int from = x0 - half, to = x0 + count + (n - 1 - half);  // the window, [from, to)
      int lo = std::max(from, 0), hi = std::min(to, width);
      double *inner[channels];
      for (int c = 0; c < channels; ++c) inner[c] = seg[c] + (lo - from);
      split_run(src + lo, hi - lo, codec, inner, next_row != nullptr ? next_row + lo : nullptr);
      double *out[channels];
      for (int c = 0; c < channels; ++c) {
        std::fill(seg[c], inner[c], inner[c][0]);
        std::fill(inner[c] + (hi - lo), seg[c] + (to - from), inner[c][hi - lo - 1]);
        for (int k = 0; k < n; ++k) taps[k] = seg[c] + k;
        out[c] = ring_row(r, c) + x0;
        if (direct && avx512)
          sum_taps_cut512(out[c], taps, weights, n, count);
        else
          sum_taps(direct ? out[c] : across_sums[c], taps, weights, n, count, direct);
      }
      if (!direct) {
        pack_run(between, count, codec, across_sums, ints);
        split_run(between, count, codec, out);
      }
    }
  };

  int next = 0;
  for (int y = 0; y < height; y += kDownRows) {
    for (; next <= std::min(y + kDownRows - 1 + half, height - 1); ++next) across(next);
    for (int x0 = 0; x0 < width; x0 += kChunk) {
      int count = std::min(kChunk, width - x0);
      for (int c = 0; c < channels; ++c) {
        double *outs[kDownRows];
        for (int i = 0; i < kDownRows; ++i) outs[i] = sums[i][c];
        for (int j = 0; j < ring_rows; ++j) taps[j] = ring_row(std::clamp(y - half + j, 0, height - 1), c) + x0;
        sum_rows(outs, taps, weights, n, count);
      }
      for (int i = 0; i < kDownRows && y + i < height; ++i) {
        double *channel_sums[channels];
        for (int c = 0; c < channels; ++c) channel_sums[c] = sums[i][c];
        pack_run(gfx_at(data, x0, y + i, pitch), count, codec, channel_sums, ints);
      }
    }
  }
}

// The blur of a few taps (radius 3 at most) on pixels of format 10 and on
// planes, where splitting an element gives its channels back. When every
// weight is a finite number of at least 0 and they add up to at most 1,
// the sums of 8-bit values lie in [0, 256): channel() of a sum is then its
// truncation, one conversion to integers, and a first product needs no
// addition to 0 (the two differ at most in the sign of a zero sum, which
// both cut to 0). The taps are known when the sweep is built, so both
// passes keep every sum of a block in registers: across, each row is split
// into channel arrays a chunk at a time and its cut sums go to a ring of
// integer rows; down, kSmallRows output rows at a time sum their windows of
// ring rows and are packed and stored straight away. The products are
// added in tap order, as in the plain passes, so the bits are theirs.
constexpr int kSmallRows = 4, kSmallMaxTaps = 7;

bool small_blur_weights(const double *weights, int n) {
  if (n < 3 || n > kSmallMaxTaps || n % 2 == 0) return false;
  double sum = 0;
  for (int k = 0; k < n; ++k) {
    if (!(weights[k] >= 0) || !std::isfinite(weights[k])) return false;
    sum += weights[k];
  }
  return sum <= 1 + 1e-9;
}

template <int channels>
size_t small_blur_bytes(int width, int n) {
  return channels * ((static_cast<size_t>(kChunk) + n) * sizeof(double) +
                     static_cast<size_t>(n + kSmallRows - 1) * width * sizeof(int32_t));
}

typedef uint8_t Bytes __attribute__((vector_size(8)));

template <int N>
QV_CPU_BODY void small_across(int32_t *out, const double *src, const double *w, int count) {
  constexpr int kLanes = 8, kBlocks = 4;
  int x = 0;
  for (; x + kBlocks * kLanes <= count; x += kBlocks * kLanes) {
    Lanes acc[kBlocks];
#pragma GCC unroll 4
    for (int b = 0; b < kBlocks; ++b) {
      Lanes v;
      std::memcpy(&v, src + x + b * kLanes, sizeof v);
      acc[b] = w[0] * v;
    }
#pragma GCC unroll 8
    for (int k = 1; k < N; ++k) {
#pragma GCC unroll 4
      for (int b = 0; b < kBlocks; ++b) {
        Lanes v;
        std::memcpy(&v, src + x + b * kLanes + k, sizeof v);
        acc[b] += w[k] * v;
      }
    }
#pragma GCC unroll 4
    for (int b = 0; b < kBlocks; ++b) {
      Ints cut = __builtin_convertvector(acc[b], Ints);
      std::memcpy(out + x + b * kLanes, &cut, sizeof cut);
    }
  }
  for (; x < count; ++x) {
    double acc = w[0] * src[x];
    for (int k = 1; k < N; ++k) acc += w[k] * src[x + k];
    out[x] = static_cast<int32_t>(acc);
  }
}

// The columns from `x` on of small_down, one element at a time.
template <int N, int channels, typename P>
QV_CPU_BODY void small_down_tail(P *const *outs, int x, int count, const int32_t *const (*rows)[N + kSmallRows - 1],
                                 const double *w) {
  for (; x < count; ++x) {
    for (int i = 0; i < kSmallRows; ++i) {
      if (outs[i] == nullptr) continue;
      uint32_t pixel = 0;
      for (int c = 0; c < channels; ++c) {
        double acc = w[0] * rows[c][i][x];
        for (int k = 1; k < N; ++k) acc += w[k] * rows[c][i + k][x];
        pixel |= static_cast<uint32_t>(static_cast<int32_t>(acc)) << (16 - 8 * c);
      }
      outs[i][x] = static_cast<P>(channels == 1 ? pixel >> 16 : pixel);
    }
  }
}

// rows[c][j] is ring row j of channel c for the group's window.
template <int N, int channels, typename P>
QV_CPU_BODY void small_down(P *const *outs, int count, const int32_t *const (*rows)[N + kSmallRows - 1],
                            const double *w) {
  constexpr int kLanes = 8, kWindow = N + kSmallRows - 1;
  int x = 0;
  for (; x + kLanes <= count; x += kLanes) {
    Ints packed[kSmallRows] = {};
#pragma GCC unroll 3
    for (int c = 0; c < channels; ++c) {
      Lanes acc[kSmallRows] = {};
#pragma GCC unroll 16
      for (int j = 0; j < kWindow; ++j) {
        Ints ints;
        std::memcpy(&ints, rows[c][j] + x, sizeof ints);
        Lanes v = __builtin_convertvector(ints, Lanes);
#pragma GCC unroll 8
        for (int i = 0; i < kSmallRows; ++i) {
          int k = j - i;
          if (k == 0)
            acc[i] = w[0] * v;
          else if (k > 0 && k < N)
            acc[i] += w[k] * v;
        }
      }
#pragma GCC unroll 8
      for (int i = 0; i < kSmallRows; ++i) packed[i] |= __builtin_convertvector(acc[i], Ints) << (16 - 8 * c);
    }
#pragma GCC unroll 8
    for (int i = 0; i < kSmallRows; ++i) {
      if (outs[i] == nullptr) continue;
      if constexpr (channels == 1) {
        Bytes bytes = __builtin_convertvector(packed[i] >> 16, Bytes);
        std::memcpy(outs[i] + x, &bytes, sizeof bytes);
      } else {
        std::memcpy(outs[i] + x, &packed[i], sizeof packed[i]);
      }
    }
  }
  small_down_tail<N, channels>(outs, x, count, rows, w);
}

// The two sums with AVX-512 intrinsics: the generic vectors widen 32-bit
// integers to doubles in halves, where AVX-512 does it in one step. (The
// masked forms with every lane set leave no lane undefined, which the
// compiler would otherwise warn of.)
template <int N>
[[gnu::target("avx512f")]] void small_across512(int32_t *out, const double *src, const double *w, int count) {
  constexpr int kLanes = 8, kBlocks = 4;
  __m512d wv[N];
  for (int k = 0; k < N; ++k) wv[k] = _mm512_set1_pd(w[k]);
  int x = 0;
  for (; x + kBlocks * kLanes <= count; x += kBlocks * kLanes) {
    __m512d acc[kBlocks];
#pragma GCC unroll 4
    for (int b = 0; b < kBlocks; ++b) acc[b] = _mm512_mul_pd(wv[0], _mm512_loadu_pd(src + x + b * kLanes));
#pragma GCC unroll 8
    for (int k = 1; k < N; ++k)
#pragma GCC unroll 4
      for (int b = 0; b < kBlocks; ++b)
        acc[b] = _mm512_add_pd(acc[b], _mm512_mul_pd(wv[k], _mm512_loadu_pd(src + x + b * kLanes + k)));
#pragma GCC unroll 4
    for (int b = 0; b < kBlocks; ++b)
      _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + x + b * kLanes), _mm512_maskz_cvttpd_epi32(0xFF, acc[b]));
  }
  for (; x < count; ++x) {
    double acc = w[0] * src[x];
    for (int k = 1; k < N; ++k) acc += w[k] * src[x + k];
    out[x] = static_cast<int32_t>(acc);
  }
}

template <int N, int channels, typename P>
[[gnu::target("avx512f")]] void small_down512(P *const *outs, int count,
                                              const int32_t *const (*rows)[N + kSmallRows - 1], const double *w) {
  constexpr int kLanes = 8, kWindow = N + kSmallRows - 1;
  __m512d wv[N];
  for (int k = 0; k < N; ++k) wv[k] = _mm512_set1_pd(w[k]);
  int x = 0;
  for (; x + kLanes <= count; x += kLanes) {
    __m256i packed[kSmallRows];
#pragma GCC unroll 8
    for (int i = 0; i < kSmallRows; ++i) packed[i] = _mm256_setzero_si256();
#pragma GCC unroll 3
    for (int c = 0; c < channels; ++c) {
      __m512d acc[kSmallRows];
#pragma GCC unroll 16
      for (int j = 0; j < kWindow; ++j) {
        __m512d v =
            _mm512_maskz_cvtepi32_pd(0xFF, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(rows[c][j] + x)));
#pragma GCC unroll 8
        for (int i = 0; i < kSmallRows; ++i) {
          int k = j - i;
          if (k == 0)
            acc[i] = _mm512_mul_pd(wv[0], v);
          else if (k > 0 && k < N)
            acc[i] = _mm512_add_pd(acc[i], _mm512_mul_pd(wv[k], v));
        }
      }
#pragma GCC unroll 8
      for (int i = 0; i < kSmallRows; ++i)
        packed[i] = _mm256_or_si256(packed[i], _mm256_slli_epi32(_mm512_maskz_cvttpd_epi32(0xFF, acc[i]), 16 - 8 * c));
    }
#pragma GCC unroll 8
    for (int i = 0; i < kSmallRows; ++i) {
      if (outs[i] == nullptr) continue;
      if constexpr (channels == 1) {
        Bytes bytes = __builtin_convertvector(reinterpret_cast<Ints>(packed[i]) >> 16, Bytes);
        std::memcpy(outs[i] + x, &bytes, sizeof bytes);
      } else {
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(outs[i] + x), packed[i]);
      }
    }
  }
  small_down_tail<N, channels>(outs, x, count, rows, w);
}

template <int N, int channels, bool wide, typename P>
QV_CPU_BODY void small_blur_body(P *data, int width, int height, int pitch, const double *weights, void *scratch) {
  constexpr int half = N / 2, ring_rows = N + kSmallRows - 1;
  double w[N];
  for (int k = 0; k < N; ++k) w[k] = weights[k];
  double *seg[channels];
  for (int c = 0; c < channels; ++c) seg[c] = static_cast<double *>(scratch) + c * (kChunk + N);
  auto *ring = reinterpret_cast<int32_t *>(static_cast<double *>(scratch) + channels * (kChunk + N));
  auto ring_row = [&](int r, int c) __attribute__((always_inline)) {
    return ring + (static_cast<size_t>(r % ring_rows) * channels + c) * width;
  };

  // The lambdas are inlined so that they are built for the sweep's
  // instruction set.
  auto across = [&](int r) __attribute__((always_inline)) {
    const P *src = gfx_at(data, 0, r, pitch);
    const P *next_row = r + 1 < height ? gfx_at(data, 0, r + 1, pitch) : nullptr;
    for (int x0 = 0; x0 < width; x0 += kChunk) {
      int count = std::min(kChunk, width - x0);
      int from = x0 - half, to = x0 + count + half;  // the window, [from, to)
      int lo = std::max(from, 0), hi = std::min(to, width);
      double *inner[channels];
      for (int c = 0; c < channels; ++c) inner[c] = seg[c] + (lo - from);
      if constexpr (channels == 3) {
        split_argb_body(src + lo, hi - lo, inner[0], inner[1], inner[2], next_row != nullptr ? next_row + lo : nullptr);
      } else {
        for (int i = 0; i < hi - lo; ++i) inner[0][i] = src[lo + i];
      }
      for (int c = 0; c < channels; ++c) {
        std::fill(seg[c], inner[c], inner[c][0]);
        std::fill(inner[c] + (hi - lo), seg[c] + (to - from), inner[c][hi - lo - 1]);
        if constexpr (wide)
          small_across512<N>(ring_row(r, c) + x0, seg[c], w, count);
        else
          small_across<N>(ring_row(r, c) + x0, seg[c], w, count);
      }
    }
  };

  int next = 0;
  for (int y = 0; y < height; y += kSmallRows) {
    for (; next <= std::min(y + kSmallRows - 1 + half, height - 1); ++next) across(next);
    const int32_t *rows[channels][ring_rows];
    for (int c = 0; c < channels; ++c)
      for (int j = 0; j < ring_rows; ++j) rows[c][j] = ring_row(std::clamp(y - half + j, 0, height - 1), c);
    P *outs[kSmallRows];
    for (int i = 0; i < kSmallRows; ++i) outs[i] = y + i < height ? gfx_at(data, 0, y + i, pitch) : nullptr;
    if constexpr (wide)
      small_down512<N, channels>(outs, width, rows, w);
    else
      small_down<N, channels>(outs, width, rows, w);
  }
}

// The sweep for each tap count and element, built for each instruction set
// the processor may have: level 2 (AVX-512), 1 (AVX2) or 0.
template <int N, int channels, typename P>
[[gnu::target("avx512f")]] void small_blur_avx512(P *data, int width, int height, int pitch, const double *weights,
                                                  void *scratch) {
  small_blur_body<N, channels, true>(data, width, height, pitch, weights, scratch);
}
template <int N, int channels, typename P>
[[gnu::target("avx2")]] void small_blur_avx2(P *data, int width, int height, int pitch, const double *weights,
                                             void *scratch) {
  small_blur_body<N, channels, false>(data, width, height, pitch, weights, scratch);
}
template <int N, int channels, typename P>
void small_blur_plain(P *data, int width, int height, int pitch, const double *weights, void *scratch) {
  small_blur_body<N, channels, false>(data, width, height, pitch, weights, scratch);
}

template <int N, int channels, typename P>
void small_blur_at(int level, P *data, int width, int height, int pitch, const double *weights, void *scratch) {
#if defined(QV_NO_CPU_CLONES)
  level = 0;
#endif
  if (level == 2)
    small_blur_avx512<N, channels>(data, width, height, pitch, weights, scratch);
  else if (level == 1)
    small_blur_avx2<N, channels>(data, width, height, pitch, weights, scratch);
  else
    small_blur_plain<N, channels>(data, width, height, pitch, weights, scratch);
}

template <int channels, typename P>
void small_blur(int level, P *data, int width, int height, int pitch, const double *weights, int n, void *scratch) {
  if (n == 3)
    small_blur_at<3, channels>(level, data, width, height, pitch, weights, scratch);
  else if (n == 5)
    small_blur_at<5, channels>(level, data, width, height, pitch, weights, scratch);
  else
    small_blur_at<7, channels>(level, data, width, height, pitch, weights, scratch);
}

// The bytes of a padded copy with the kernel width as border.
template <typename P>
size_t pad_bytes(int width, int height, int n) {
  return sizeof(P) * ((static_cast<size_t>(width) + n + 3) & ~static_cast<size_t>(3)) *
         (static_cast<size_t>(height) + n);
}

// One pass through a padded copy made in `buffer` (pad_bytes of it).
template <typename P, typename C>
void convolve_pass(P *data, int width, int height, int pitch, C codec, const double *weights, int n, int rows,
                   int across, int dx, int dy, bool tuned, void *buffer) {
  int row_length = 0;
  P *copy = pad_copy<P>(data, width, height, pitch, n, static_cast<P *>(buffer), &row_length);
  if (tuned && across <= kMaxAcross)
    sum_tuned(copy, row_length, data, width, height, pitch, codec, weights, rows, across, dx, dy);
  else
    sum_plain(copy, row_length, data, width, height, pitch, codec, weights, rows, across, dx, dy);
}

// Runs f(data, pitch, codec) on the pixels of the job's depth and on its
// plane.
template <typename F>
void visit_buffers(const qvConvolveJob &job, F f) {
  if (job.pixels != nullptr && job.bytes_per_pixel == 4)
    f(static_cast<uint32_t *>(job.pixels), job.pitch, Codec32{job.format});
  else if (job.pixels != nullptr && job.bytes_per_pixel == 2)
    f(static_cast<uint16_t *>(job.pixels), job.pitch, Codec16{job.format});
  if (job.plane != nullptr) f(job.plane, job.plane_row_bytes, Codec8{});
}

// Runs run(data, pitch, codec, scratch) on each buffer of the job, with
// need(data, codec) bytes of scratch memory for each. All of it is taken
// before the first pass, so that a job short of memory leaves the image as
// it was. 0 or ERR_MEM.
template <typename Need, typename Run>
int32_t each_buffer(const qvConvolveJob &job, Need need, Run run) {
  PadBuffer<void> scratch[2];
  int count = 0;
  bool short_of_memory = false;
  visit_buffers(job, [&](auto *data, int, auto codec) {
    scratch[count].reset(std::malloc(need(data, codec)));
    short_of_memory = short_of_memory || !scratch[count++];
  });
  if (short_of_memory) return ERR_MEM;
  count = 0;
  visit_buffers(job, [&](auto *data, int pitch, auto codec) { run(data, pitch, codec, scratch[count++].get()); });
  return 0;
}

// A kernel wider or taller than the image leaves it unchanged, as an even
// width does; this also keeps the cost of a pass within the image's size
// whatever the radius.
bool kernel_fits(const qvConvolveJob &job, int n) { return n % 2 == 1 && job.width >= n && job.height >= n; }

int32_t blur(const qvConvolveJob &job, bool tuned, int level) {
  if (std::fabs(job.sigma) <= kTiny) return 0;
  int n = gfx_kernel_width_1d(job.radius, job.sigma);
  if (!kernel_fits(job, n)) return 0;
  std::unique_ptr<double[]> weights(new (std::nothrow) double[n]());
  if (!weights) return ERR_MEM;
  // Each tap sums the curve at three sub-positions.
  int g = 3 * n / 2;
  for (int i = -g; i <= g; ++i)
    weights[(g + i) / 3] +=
        std::exp(-static_cast<double>(i) * i / (18 * job.sigma * job.sigma)) / (job.sigma * std::sqrt(2 * kPi));
  double sum = 0;
  for (int k = 0; k < n; ++k) sum += weights[k];
  for (int k = 0; k < n; ++k) weights[k] /= sum;
  int half = n / 2;
  bool small = tuned && small_blur_weights(weights.get(), n);
  // The small sweep takes the elements whose split gives their channels.
  auto small_for = [&](auto codec) {
    if constexpr (std::is_same_v<decltype(codec), Codec32>) return small && codec.format == PIXFMT_ARGB32;
    return small && std::is_same_v<decltype(codec), Codec8>;
  };
  auto need = [&](auto *data, auto codec) {
    using P = std::remove_pointer_t<decltype(data)>;
    constexpr int channels = decltype(codec)::channels;
    if (small_for(codec)) return small_blur_bytes<channels>(job.width, n);
    return tuned ? blur_tuned_bytes<channels>(job.width, n) : pad_bytes<P>(job.width, job.height, n);
  };
  return each_buffer(job, need, [&](auto *data, int pitch, auto codec, void *scratch) {
    if constexpr (!std::is_same_v<decltype(codec), Codec16>) {
      if (small_for(codec)) {
        small_blur<decltype(codec)::channels>(level, data, job.width, job.height, pitch, weights.get(), n, scratch);
        return;
      }
    }
    if (tuned) {
      blur_tuned(data, job.width, job.height, pitch, codec, weights.get(), n, scratch);
      return;
    }
    convolve_pass(data, job.width, job.height, pitch, codec, weights.get(), n, 1, n, 0, half, false, scratch);
    convolve_pass(data, job.width, job.height, pitch, codec, weights.get(), n, n, 1, half, 0, false, scratch);
  });
}

int32_t matrix(const qvConvolveJob &job, bool tuned) {
  int n = job.kind == CONVOLVE_EDGE ? gfx_kernel_width_1d(job.radius, 0.5) : gfx_kernel_width_2d(job.radius, job.sigma);
  if (!kernel_fits(job, n)) return 0;
  std::unique_ptr<double[]> weights(new (std::nothrow) double[static_cast<size_t>(n) * n]());
  if (!weights) return ERR_MEM;
  double sigma = std::fabs(job.sigma) <= kTiny ? 1.0 : job.sigma;
  int half = n / 2;
  auto gauss = [sigma](int u, int v) {
    return std::exp(-static_cast<double>(u * u + v * v) / (2 * sigma * sigma)) / (2 * kPi * sigma * sigma);
  };
  double sum = 0;
  for (int v = -half; v <= half; ++v) {
    for (int u = -half; u <= half; ++u) {
      double &w = weights[static_cast<size_t>(v + half) * n + (u + half)];
      if (job.kind == CONVOLVE_EDGE)
        w = u == 0 && v == 0 ? n * n - 1 : -1;
      else if (job.kind == CONVOLVE_SHARPEN)
        w = -gauss(u, v);
      else if (u == -v)
        w = (u < 0 || v < 0 ? -8 : 8) * gauss(u, v);
      sum += w;
    }
  }
  double &centre = weights[static_cast<size_t>(half) * n + half];
  if (job.kind == CONVOLVE_SHARPEN) {
    centre = -2 * sum;
    sum = 0;
    for (int k = 0; k < n * n; ++k) sum += weights[k];
  }
  if (std::fabs(sum) > kTiny) {
    double scale = 1 / sum;
    for (int k = 0; k < n * n; ++k) weights[k] *= scale;
  }
  auto need = [&](auto *data, auto) {
    return pad_bytes<std::remove_pointer_t<decltype(data)>>(job.width, job.height, n);
  };
  return each_buffer(job, need, [&](auto *data, int pitch, auto codec, void *scratch) {
    convolve_pass(data, job.width, job.height, pitch, codec, weights.get(), n, n, n, 0, 0, tuned, scratch);
  });
}

template <typename P, typename C>
void oil_paint(P *pixels, int width, int height, int pitch, C codec, double radius) {
  int n = gfx_kernel_width_2d(radius, 0.5);
  int row_length = 0;
  PadBuffer<P> copy(pad_copy<P>(pixels, width, height, pitch, n, nullptr, &row_length));
  if (!copy) return;
  uint32_t histogram[256];
  for (int y = 0; y < height; ++y) {
    P *out = gfx_at(pixels, 0, y, pitch);
    for (int x = 0; x < width; ++x) {
      std::memset(histogram, 0, sizeof histogram);
      uint32_t most = 0;
      P best = 0;
      for (int v = 0; v < n; ++v) {
        const P *row = gfx_at(copy.get(), x, y + v, row_length);
        for (int u = 0; u < n; ++u) {
          qvRgb8 c = codec.split(row[u]);
          uint32_t count = ++histogram[vm_double_to_int32(0.299 * c.r + 0.587 * c.g + 0.114 * c.b)];
          if (count > most) {
            most = count;
            best = row[u];
          }
        }
      }
      out[x] = best;
    }
  }
}

int32_t convolve(const qvConvolveJob &job, bool tuned, int level) {
  if (job.width <= 0 || job.height <= 0) return 0;
  if (job.kind == CONVOLVE_BLUR) return blur(job, tuned, level);
  if (job.kind == CONVOLVE_SHARPEN || job.kind == CONVOLVE_EDGE || job.kind == CONVOLVE_EMBOSS)
    return matrix(job, tuned);
  return 0;
}

// A radius too large for any image still gives an odd width that fits an
// int; its padded copy then fails and the pass is skipped.
int radius_width(double radius) { return 2 * vm_double_to_int32(std::fmin(std::ceil(radius), 1 << 24)) + 1; }

}  // namespace

int32_t gfx_convolve_kernel(const qvConvolveJob &job) { return convolve(job, true, qv_vector_level()); }
int32_t gfx_convolve_kernel_plain(const qvConvolveJob &job) { return convolve(job, false, 0); }

bool gfx_convolve_kernel_build(const qvConvolveJob &job, int level, int32_t *result) {
  if (!qv_vector_level_usable(level)) return false;
  *result = convolve(job, true, level);
  return true;
}

int gfx_kernel_width_1d(double radius, double sigma) {
  if (radius > 0) return radius_width(radius);
  if (std::fabs(sigma) <= kTiny) return 1;
  for (int width = 5;; width += 2) {
    double norm = sigma * std::sqrt(2 * kPi), sum = 0;
    for (int i = -(width / 2); i <= width / 2; ++i)
      sum += std::exp(-static_cast<double>(i) * i / (2 * sigma * sigma)) / norm;
    double edge = static_cast<double>(width / 2);
    double value = std::exp(-edge * edge / (2 * sigma * sigma)) / norm;
    if (vm_double_to_int32(value / sum * 255) == 0) return width - 2;
  }
}

int gfx_kernel_width_2d(double radius, double sigma) {
  if (radius > 0) return radius_width(radius);
  // A zero, tiny or NaN sigma ends the search at its first width; deciding
  // it here keeps the sums below free of divisions by zero.
  if (!(std::fabs(sigma) > kTiny)) return 3;
  for (int width = 5;; width += 2) {
    double sum = 0;
    for (int i = -(width / 2); i <= width / 2; ++i)
      for (int j = -(width / 2); j <= width / 2; ++j)
        sum += std::exp(-static_cast<double>(i * i + j * j) / (2 * sigma * sigma)) / (2 * kPi * sigma * sigma);
    double edge = static_cast<double>(width / 2);
    double value = std::exp(-edge * edge / (2 * sigma * sigma)) / (sigma * std::sqrt(2 * kPi));
    // Written so that a NaN (a zero sigma) also ends the search.
    if (!(value / sum >= 0.00392156862745098)) return width - 2;
  }
}

uint32_t *gfx_pad_copy32(const uint32_t *pixels, int width, int height, int pitch, int border, uint32_t *buffer,
                         int *out_row_length) {
  return pad_copy(pixels, width, height, pitch, border, buffer, out_row_length);
}
uint16_t *gfx_pad_copy16(const uint16_t *pixels, int width, int height, int pitch, int border, uint16_t *buffer,
                         int *out_row_length) {
  return pad_copy(pixels, width, height, pitch, border, buffer, out_row_length);
}
uint8_t *gfx_pad_copy8(const uint8_t *data, int width, int height, int row_bytes, int border, uint8_t *buffer,
                       int *out_row_length) {
  return pad_copy(data, width, height, row_bytes, border, buffer, out_row_length);
}

void gfx_oil_paint32(uint32_t *pixels, int width, int height, int pitch, int format, double radius) {
  oil_paint(pixels, width, height, pitch, Codec32{format}, radius);
}
void gfx_oil_paint16(uint16_t *pixels, int width, int height, int pitch, int format, double radius) {
  oil_paint(pixels, width, height, pitch, Codec16{format}, radius);
}
