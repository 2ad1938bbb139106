// Threshold reveal, wave lines and keyed rectangle copies.
#include "gfx/kernels/transition_kernels.h"

#include <array>
#include <cstddef>
#include <cstring>

#include "gfx/kernels/blit.h"
#include "gfx/kernels/reversed_bits.h"
#include "gfx/store/gfx_formats.h"
#include "vm/vm_number.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Both outcomes are written, so a mask bit left from an earlier frame can't survive, while the
// other bits of its byte belong to neighbouring columns. The column counts from the start of the
// row, not from the copied rectangle.
void put_mask(uint8_t *row, int column, bool on) {
  if (on) {
    gfx_mask_set(row, column);
  } else {
    gfx_mask_clear(row, column);
  }
}

// Hands the wave job's buffers, pitches and keys to gfx_copy_part32, which does the keying. The
// part starts zeroed, so a field not assigned below stays zero or null.
int copy_rect32_keyed(const qvWaveJob &job, int sx, int sy, int width, int height, int dx, int dy) {
  qvImagePart part{};
  part.src = job.src;
  part.src_pitch = job.src_pitch;
  part.src_bytes_per_pixel = job.src_bytes_per_pixel;
  part.dst = static_cast<uint32_t *>(job.dst);
  part.dst_pitch = job.dst_pitch;
  part.src_mask = job.src_mask;
  part.src_mask_row_bytes = job.src_mask_row_bytes;
  part.dst_mask = job.dst_mask;
  part.dst_mask_row_bytes = job.dst_mask_row_bytes;
  part.src_alpha = job.src_plane;
  part.src_alpha_row_bytes = job.src_plane_row_bytes;
  part.dst_alpha = job.dst_plane;
  part.dst_alpha_row_bytes = job.dst_plane_row_bytes;
  part.palette = job.src_palette;
  part.transparent_pen = job.transparent_pen;
  part.dst_format = job.format;
  return gfx_copy_part32(part, sx, sy, width, height, dx, dy);
}

// A mask row's whole bytes, sixteen map bytes at a time: each byte's eight
// columns become its eight bits, the first column the highest. Returns the
// first column left to the caller.
int reveal_mask_bytes(const uint8_t *map, uint8_t *out, const uint8_t *in, int width, int level, bool invert) {
  int x = 0;
#if defined(__SSE2__)
  // Which map bytes lie below the level, as a compare of unsigned bytes:
  // v < level exactly when min(v, level - 1) == v, for levels 1 to 255.
  const bool none = level <= 0, all = level > 255;
  // SSE2 has no unsigned byte compare, hence the minimum. With level 100 the top is 99: a map byte
  // of 99 equals its minimum and is below, 100 becomes 99 and is not. Levels outside 1 to 255
  // would wrap in the cast, so they use a dummy 0 and the none and all flags decide.
  const __m128i top = _mm_set1_epi8(static_cast<char>(none || all ? 0 : level - 1));
  const unsigned flip = invert ? 0xFFFFu : 0u;
  // x stays a multiple of 16, so every store covers two whole mask bytes. A width of 37 takes two
  // passes and returns 32, leaving five columns that share a byte with row padding to the caller.
  for (; x + 16 <= width; x += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(map + x));
    unsigned below = none  ? 0u
                     : all ? 0xFFFFu
                           : static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, top), v)));
    below ^= flip;
    // The movemask puts the first column in bit 0, but a mask byte keeps it in bit 7, hence the
    // reversal: if only column 0 is visible, 0x01 must be stored as 0x80.
    uint8_t b0 = kGfxReversedBits[below & 0xFF], b1 = kGfxReversedBits[below >> 8];
    if (in != nullptr) {
      b0 &= in[x >> 3];
      b1 &= in[(x >> 3) + 1];
    }
    out[x >> 3] = b0;
    out[(x >> 3) + 1] = b1;
  }
#else
  (void)map;
  (void)out;
  (void)in;
  (void)level;
  (void)invert;
#endif
  // Without SSE2 this is still 0, and the caller's loop does the entire row.
  return x;
}

}  // namespace

void gfx_threshold_reveal(const qvRevealJob &job, int level) {
  const bool invert = job.invert != 0;
  for (int y = 0; y < job.height; ++y) {
    const uint8_t *map = job.map + static_cast<ptrdiff_t>(y) * job.width;
    uint8_t *out = gfx_at(job.dst, 0, y, job.dst_row_bytes);
    const uint8_t *in = job.src != nullptr ? gfx_at(job.src, 0, y, job.src_row_bytes) : nullptr;
    // Plane mode holds a byte per pixel, so the bit-packing helper doesn't apply and the loop
    // below starts at column 0.
    const int first = job.plane_mode != 0 ? 0 : reveal_mask_bytes(map, out, in, job.width, level, invert);
    for (int x = first; x < job.width; ++x) {
      const bool visible = (map[x] < level) != invert;
      if (job.plane_mode != 0) {
        out[x] = visible && in != nullptr ? in[x] : 0;
      } else {
        // A missing source mask counts as fully set, whereas in plane mode a missing source gives
        // zeros.
        put_mask(out, x, visible && (in == nullptr || gfx_mask_bit(in, x)));
      }
    }
  }
}

void gfx_wave_rows(qvWaveJob &job) {
  job.lines_copied = 0;
  job.first_line = WAVE_NO_LINE;
  job.front_out = job.front;
  const int n = job.line_count;
  if (n <= 0) return;
  // The angle step of one line, which turns an offset into a line count: with 8 lines the step is
  // about 0.785, so an offset of 1.6 gives 2.04 and the source lies 2 lines past the front.
  const double d = 6.283185307179586 / n;
  const int extent = job.columns != 0 ? job.width : job.height;
  for (int k = 0; k < n; ++k) {
    const int f = job.front - n + 1 + k;
    const int h = job.front + vm_double_to_int32(job.offsets[k] / d);
    // Skips instead of stopping, because a front near the edge has its early lines below zero and
    // later ones inside. The copies do no clipping of their own in the 8 and 16-bit cases, so both
    // lines must be in range here.
    if (f < 0 || h < 0 || f >= extent || h >= extent) continue;
    const int w = job.columns != 0 ? 1 : job.width, ht = job.columns != 0 ? job.height : 1;
    const int sx = job.columns != 0 ? h : 0, sy = job.columns != 0 ? 0 : h;
    const int dx = job.columns != 0 ? f : 0, dy = job.columns != 0 ? 0 : f;
    if (job.depth == 1) {
      gfx_copy_rect8_keyed(job, sx, sy, w, ht, dx, dy);
    } else if (job.depth == 2) {
      gfx_copy_rect16_keyed(job, sx, sy, w, ht, dx, dy);
    } else if (job.depth == 4) {
      copy_rect32_keyed(job, sx, sy, w, ht, dx, dy);
    } else {
      // An unknown depth is not counted, so first_line keeps WAVE_NO_LINE.
      continue;
    }
    // f rises with k, so the first line counted is also the lowest one copied.
    if (job.lines_copied++ == 0) job.first_line = f;
  }
}

// Keys on the pen alone; the source mask and plane are not consulted. A transparent pen outside 0
// to 255 matches no byte, so everything is copied.
int gfx_copy_rect8_keyed(const qvWaveJob &job, int sx, int sy, int width, int height, int dx, int dy) {
  if (height < 1) return 0;
  const auto *src = static_cast<const uint8_t *>(job.src);
  auto *dst = static_cast<uint8_t *>(job.dst);
  for (int row = 0; row < height; ++row) {
    const uint8_t *in = gfx_at(src, sx, sy + row, job.src_pitch);
    uint8_t *out = gfx_at(dst, dx, dy + row, job.dst_pitch);
    uint8_t *mask = job.dst_mask != nullptr ? gfx_at(job.dst_mask, 0, dy + row, job.dst_mask_row_bytes) : nullptr;
    for (int c = 0; c < width; ++c) {
      const bool shown = in[c] != job.transparent_pen;
      if (shown) out[c] = in[c];
      if (mask != nullptr) put_mask(mask, dx + c, shown);
    }
  }
  return 1;
}

int gfx_copy_rect16_keyed(const qvWaveJob &job, int sx, int sy, int width, int height, int dx, int dy) {
  if (height < 1) return 0;
  // Pens are assumed only when neither mask nor plane is present, since those take precedence as
  // keys and their pixels are read as 16-bit values.
  const bool pens = job.src_mask == nullptr && job.src_plane == nullptr && job.src_palette != nullptr;
  uint16_t colours[256];
  if (pens)
    for (int i = 0; i < 256; ++i)
      colours[i] = static_cast<uint16_t>(gfx_argb_to_pixel(job.src_palette[i], job.format, false));
  const int bytes = pens ? 1 : job.src_bytes_per_pixel;
  const auto *src = static_cast<const uint8_t *>(job.src);
  for (int row = 0; row < height; ++row) {
    // The pitch and sx are in pixels, so the sum is scaled to bytes: row 2, pitch 100, sx 3 and 2
    // bytes per pixel give byte 406.
    const uint8_t *in = src + (static_cast<ptrdiff_t>(sy + row) * job.src_pitch + sx) * bytes;
    uint16_t *out = gfx_at(static_cast<uint16_t *>(job.dst), dx, dy + row, job.dst_pitch);
    uint8_t *mask = job.dst_mask != nullptr ? gfx_at(job.dst_mask, 0, dy + row, job.dst_mask_row_bytes) : nullptr;
    for (int c = 0; c < width; ++c) {
      const uint8_t *at = in + static_cast<ptrdiff_t>(c) * bytes;
      uint16_t pixel = 0;
      // memcpy permits a source address that isn't aligned for 16 bits. Pens skip it, as a
      // two-byte read at the last pen would run past it.
      if (!pens) std::memcpy(&pixel, at, sizeof pixel);
      if (job.src_mask != nullptr) {
        const bool on = gfx_mask_bit(gfx_at(job.src_mask, 0, sy + row, job.src_mask_row_bytes), sx + c);
        if (on) out[c] = pixel;
        if (mask != nullptr) put_mask(mask, dx + c, on);
      } else if (job.src_plane != nullptr) {
        const uint8_t a = *gfx_at(job.src_plane, sx + c, sy + row, job.src_plane_row_bytes);
        if (a != 0) out[c] = pixel;
        // The alpha is stored even when it is 0 and the colour was kept, so the destination pixel
        // turns transparent too.
        if (job.dst_plane != nullptr) *gfx_at(job.dst_plane, dx + c, dy + row, job.dst_plane_row_bytes) = a;
      } else if (pens) {
        const bool shown = *at != job.transparent_pen;
        if (shown) out[c] = colours[*at];
        if (mask != nullptr) put_mask(mask, dx + c, shown);
      } else {
        // Without a key the destination mask and plane stay as they were.
        out[c] = pixel;
      }
    }
  }
  return 1;
}
