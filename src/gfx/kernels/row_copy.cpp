// The row copies of rectangles: streaming stores for large ones, the lines
// of the rows ahead asked for first for narrow ones.
#include "gfx/kernels/row_copy.h"

#include <cstring>

#include "gfx/kernels/cpu_clones.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && !defined(QV_NO_CPU_CLONES)
#include <immintrin.h>
#define QV_STREAM_WIDE 1
#endif

namespace {

// The bytes up to the destination's next vector boundary go by ordinary
// stores, then whole vectors by streaming stores, four a turn, and the rest
// by ordinary stores again: a streaming store must be aligned, and the
// partial lines at both ends are shared with whatever lies beside the
// block. One build per vector width, each compiled for its instruction set
// (a template cannot carry the target of the intrinsics it inlines).
#define QV_STREAM_BUILD(name, target, Vector, kSize, load, stream)                          \
  target void name(void *dst, const void *src, size_t bytes) {                              \
    auto *out = static_cast<unsigned char *>(dst);                                          \
    const auto *in = static_cast<const unsigned char *>(src);                               \
    size_t head = (kSize - (reinterpret_cast<uintptr_t>(out) & (kSize - 1))) & (kSize - 1); \
    if (head > bytes) head = bytes;                                                         \
    std::memcpy(out, in, head);                                                             \
    out += head;                                                                            \
    in += head;                                                                             \
    bytes -= head;                                                                          \
    for (; bytes >= 4 * kSize; bytes -= 4 * kSize, out += 4 * kSize, in += 4 * kSize) {     \
      const Vector v0 = load(reinterpret_cast<const Vector *>(in));                         \
      const Vector v1 = load(reinterpret_cast<const Vector *>(in + kSize));                 \
      const Vector v2 = load(reinterpret_cast<const Vector *>(in + 2 * kSize));             \
      const Vector v3 = load(reinterpret_cast<const Vector *>(in + 3 * kSize));             \
      stream(reinterpret_cast<Vector *>(out), v0);                                          \
      stream(reinterpret_cast<Vector *>(out + kSize), v1);                                  \
      stream(reinterpret_cast<Vector *>(out + 2 * kSize), v2);                              \
      stream(reinterpret_cast<Vector *>(out + 3 * kSize), v3);                              \
    }                                                                                       \
    for (; bytes >= kSize; bytes -= kSize, out += kSize, in += kSize)                       \
      stream(reinterpret_cast<Vector *>(out), load(reinterpret_cast<const Vector *>(in)));  \
    std::memcpy(out, in, bytes);                                                            \
  }

#if defined(__SSE2__)
QV_STREAM_BUILD(stream_sse2, , __m128i, size_t{16}, _mm_loadu_si128, _mm_stream_si128)
#endif
#if defined(QV_STREAM_WIDE)
QV_STREAM_BUILD(stream_avx2, [[gnu::target("avx2")]], __m256i, size_t{32}, _mm256_loadu_si256, _mm256_stream_si256)
QV_STREAM_BUILD(stream_avx512, [[gnu::target("avx512f")]], __m512i, size_t{64}, _mm512_loadu_si512, _mm512_stream_si512)
#endif
#undef QV_STREAM_BUILD

using StreamCopy = void (*)(void *, const void *, size_t);

StreamCopy stream_build(int level) {
#if defined(QV_STREAM_WIDE)
  if (level == 2) return stream_avx512;
  if (level == 1) return stream_avx2;
#endif
#if defined(__SSE2__)
  if (level == 0) return stream_sse2;
#endif
  (void)level;
  return nullptr;
}

bool overlaps(const unsigned char *a, const unsigned char *b, ptrdiff_t a_pitch, ptrdiff_t b_pitch, size_t row_bytes,
              int height) {
  // The first and last rows bound each rectangle whichever way its rows run.
  auto span = [&](const unsigned char *p, ptrdiff_t pitch, const unsigned char **lo, const unsigned char **hi) {
    const unsigned char *last = p + pitch * (height - 1);
    *lo = pitch < 0 ? last : p;
    *hi = (pitch < 0 ? p : last) + row_bytes;
  };
  const unsigned char *alo, *ahi, *blo, *bhi;
  span(a, a_pitch, &alo, &ahi);
  span(b, b_pitch, &blo, &bhi);
  return alo < bhi && blo < ahi;
}

// The narrow rows' copy (row_copy.h): the lines of the row
// kNarrowAheadRows ahead are asked for, source and destination, before the
// current row is copied, and those of the first rows before any is.
constexpr uintptr_t kLineBytes = 64;  // a cache line

// Asks for every cache line of the row `row` of both rectangles; a hint,
// which never faults. Inlined by force: GCC takes a function made of
// prefetches alone for one without effects, and drops its calls.
[[gnu::always_inline]] inline void prefetch_row(unsigned char *out, ptrdiff_t dst_pitch, const unsigned char *in,
                                                ptrdiff_t src_pitch, size_t row_bytes, int row) {
  const uintptr_t from = reinterpret_cast<uintptr_t>(in + src_pitch * row);
  const uintptr_t to = reinterpret_cast<uintptr_t>(out + dst_pitch * row);
  const uintptr_t from_line = from & ~(kLineBytes - 1), to_line = to & ~(kLineBytes - 1);
  const size_t from_lines = (from + row_bytes - 1 - from_line) / kLineBytes + 1;
  const size_t to_lines = (to + row_bytes - 1 - to_line) / kLineBytes + 1;
  for (size_t line = 0; line < from_lines; ++line)
    __builtin_prefetch(reinterpret_cast<const void *>(from_line + line * kLineBytes), 0, 3);
  for (size_t line = 0; line < to_lines; ++line)
    __builtin_prefetch(reinterpret_cast<const void *>(to_line + line * kLineBytes), 1, 3);
}

void copy_narrow_rows(unsigned char *out, ptrdiff_t dst_pitch, const unsigned char *in, ptrdiff_t src_pitch,
                      size_t row_bytes, int height) {
  for (int row = 0; row < kNarrowAheadRows && row < height; ++row)
    prefetch_row(out, dst_pitch, in, src_pitch, row_bytes, row);
  for (int row = 0; row < height; ++row) {
    if (row + kNarrowAheadRows < height) prefetch_row(out, dst_pitch, in, src_pitch, row_bytes, row + kNarrowAheadRows);
    std::memcpy(out + dst_pitch * row, in + src_pitch * row, row_bytes);
  }
}

}  // namespace

void gfx_stream_copy_build(void *dst, const void *src, size_t bytes, int level) {
  if (StreamCopy copy = stream_build(level)) {
    copy(dst, src, bytes);
    return;
  }
  std::memcpy(dst, src, bytes);
}

void gfx_stream_fence(void) {
#if defined(__SSE2__)
  _mm_sfence();
#endif
}

void gfx_copy_rows(void *dst, ptrdiff_t dst_pitch, const void *src, ptrdiff_t src_pitch, size_t row_bytes, int height) {
  if (row_bytes == 0 || height <= 0) return;
  auto *out = static_cast<unsigned char *>(dst);
  const auto *in = static_cast<const unsigned char *>(src);
  StreamCopy stream = nullptr;
#if defined(QV_STREAM_WIDE)
  // The widest build writes a whole cache line a store.
  if (row_bytes >= kStreamRowBytes && row_bytes * static_cast<size_t>(height) >= kStreamRectBytes &&
      !overlaps(out, in, dst_pitch, src_pitch, row_bytes, height))
    stream = stream_build(qv_vector_level());
#endif
  if (stream == nullptr) {
    if (row_bytes <= kNarrowRowBytes && height > kNarrowAheadRows) {
      copy_narrow_rows(out, dst_pitch, in, src_pitch, row_bytes, height);
      return;
    }
    for (int row = 0; row < height; ++row) std::memcpy(out + dst_pitch * row, in + src_pitch * row, row_bytes);
    return;
  }
  for (int row = 0; row < height; ++row) stream(out + dst_pitch * row, in + src_pitch * row, row_bytes);
  // Streaming stores are weakly ordered: whoever reads the rectangle next
  // (another thread, the X server through shared memory) sees them all.
  gfx_stream_fence();
}
