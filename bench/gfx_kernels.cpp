// The pixel kernels beside their plain peers, in GB/s of destination
// pixels, at 1920x1080 and 640x480 in formats 10 (ARGB32) and 4 (RGB565):
// the rectangle copy beside memcpy of the same rows, the fill beside memset,
// the kind-0 blend through an alpha plane beside pixman's OVER with an a8
// mask (when pixman is there; the results round differently, only the time
// compares), and palette drawing beside a plain 256-entry lookup loop.
#include <benchmark/benchmark.h>

#include "gfx/kernels/gfx_blend.h"
#include "gfx/kernels/gfx_copy.h"
#include "gfx/store/gfx_formats.h"

#ifdef QV_HAVE_PIXMAN
#include <pixman.h>
#endif

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// A picture of either width with a seeded pattern, its alpha plane (every
// weight 0-255 occurs, most of them partial) and its pens.
struct Picture {
  int width, height, format, bytes;
  std::vector<uint8_t> pixels, alpha, pens;
  Picture(int w, int h, int f, uint32_t seed)
      : width(w),
        height(h),
        format(f),
        bytes(gfx_format_bytes(f)),
        pixels(size_t(w) * h * bytes),
        alpha(size_t(w) * h),
        pens(size_t(w) * h) {
    uint32_t x = seed;
    for (auto &b : pixels) b = static_cast<uint8_t>((x = x * 1664525u + 1013904223u) >> 24);
    for (auto &b : alpha) b = static_cast<uint8_t>((x = x * 1664525u + 1013904223u) >> 24);
    for (auto &b : pens) b = static_cast<uint8_t>((x = x * 1664525u + 1013904223u) >> 24);
  }
  size_t row_bytes(void) const { return size_t(width) * bytes; }
  size_t total(void) const { return row_bytes() * height; }
};

void label(benchmark::State &state, const Picture &p) {
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(p.total()));
  state.SetLabel(p.format == PIXFMT_ARGB32 ? "ARGB32" : "RGB565");
}

Picture picture(const benchmark::State &state, uint32_t seed) {
  return Picture(int(state.range(0)), int(state.range(1)), int(state.range(2)), seed);
}

void BM_CopyRect(benchmark::State &state) {
  Picture src = picture(state, 1), dst = picture(state, 2);
  for (auto _ : state) {
    if (src.bytes == 4) {
      gfx_copy_rect32(reinterpret_cast<const uint32_t *>(src.pixels.data()), 0, 0,
                      reinterpret_cast<uint32_t *>(dst.pixels.data()), 0, 0, src.width, src.height, src.width,
                      dst.width);
    } else {
      gfx_copy_rect16(reinterpret_cast<const uint16_t *>(src.pixels.data()), 0, 0,
                      reinterpret_cast<uint16_t *>(dst.pixels.data()), 0, 0, src.width, src.height, src.width,
                      dst.width);
    }
    benchmark::ClobberMemory();
  }
  label(state, dst);
}

void BM_CopyRect_PeerMemcpy(benchmark::State &state) {
  Picture src = picture(state, 1), dst = picture(state, 2);
  for (auto _ : state) {
    for (int row = 0; row < src.height; ++row) {
      std::memcpy(dst.pixels.data() + row * dst.row_bytes(), src.pixels.data() + row * src.row_bytes(),
                  src.row_bytes());
    }
    benchmark::ClobberMemory();
  }
  label(state, dst);
}

void BM_FillRect(benchmark::State &state) {
  Picture dst = picture(state, 2);
  for (auto _ : state) {
    if (dst.bytes == 4) {
      gfx_fill_rect32(reinterpret_cast<uint32_t *>(dst.pixels.data()), dst.width, 0, 0, dst.width, dst.height,
                      0x5A5A5A5A);
    } else {
      gfx_fill_rect16(reinterpret_cast<uint16_t *>(dst.pixels.data()), dst.width, 0, 0, dst.width, dst.height, 0x5A5A);
    }
    benchmark::ClobberMemory();
  }
  label(state, dst);
}

void BM_FillRect_PeerMemset(benchmark::State &state) {
  Picture dst = picture(state, 2);
  for (auto _ : state) {
    for (int row = 0; row < dst.height; ++row)
      std::memset(dst.pixels.data() + row * dst.row_bytes(), 0x5A, dst.row_bytes());
    benchmark::ClobberMemory();
  }
  label(state, dst);
}

void BM_BlendAlpha(benchmark::State &state) {
  Picture src = picture(state, 1), dst = picture(state, 2);
  const std::vector<uint8_t> start = dst.pixels;
  qvBlendJob job{};
  job.src = src.pixels.data();
  job.src_pitch = src.width;
  job.dst = dst.pixels.data();
  job.dst_pitch = dst.width;
  job.width = dst.width;
  job.height = dst.height;
  job.alpha = src.alpha.data();
  job.alpha_pitch = src.width;
  job.format = dst.format;
  const qvBlendKernel kernel = (dst.bytes == 4 ? gfx_blend_kernels32 : gfx_blend_kernels16)[0];
  for (auto _ : state) {
    kernel(job);
    benchmark::ClobberMemory();
  }
  label(state, dst);
}

#ifdef QV_HAVE_PIXMAN
void BM_BlendAlpha_PeerPixmanOver(benchmark::State &state) {
  Picture src = picture(state, 1), dst = picture(state, 2);
  const pixman_format_code_t code = dst.bytes == 4 ? PIXMAN_x8r8g8b8 : PIXMAN_r5g6b5;
  pixman_image_t *s = pixman_image_create_bits(code, src.width, src.height,
                                               reinterpret_cast<uint32_t *>(src.pixels.data()), int(src.row_bytes()));
  pixman_image_t *d = pixman_image_create_bits(code, dst.width, dst.height,
                                               reinterpret_cast<uint32_t *>(dst.pixels.data()), int(dst.row_bytes()));
  // a8 rows are padded to 4 bytes; both widths here are multiples of 4.
  pixman_image_t *m = pixman_image_create_bits(PIXMAN_a8, src.width, src.height,
                                               reinterpret_cast<uint32_t *>(src.alpha.data()), src.width);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_OVER, s, m, d, 0, 0, 0, 0, 0, 0, dst.width, dst.height);
    benchmark::ClobberMemory();
  }
  pixman_image_unref(s);
  pixman_image_unref(m);
  pixman_image_unref(d);
  label(state, dst);
}
#endif

qvPaletteJob palette_job(const Picture &pens, Picture &dst, const uint32_t *palette) {
  qvPaletteJob job{};
  job.pens = pens.pens.data();
  job.pixels = dst.pixels.data();
  job.width = dst.width;
  job.height = dst.height;
  job.pitch = dst.width;
  job.pen_row_bytes = pens.width;
  job.transparent_pen = -1;
  job.format = dst.format;
  job.palette = palette;
  return job;
}

void BM_PaletteToRgb(benchmark::State &state) {
  Picture pens = picture(state, 3), dst = picture(state, 2);
  uint32_t palette[256];
  for (int i = 0; i < 256; ++i) palette[i] = 0x010203u * i;
  const qvPaletteJob job = palette_job(pens, dst, palette);
  for (auto _ : state) {
    if (dst.bytes == 4) {
      gfx_palette_to_rgb32(job);
    } else {
      gfx_palette_to_rgb16(job);
    }
    benchmark::ClobberMemory();
  }
  label(state, dst);
}

template <typename P>
void lookup_loop(const Picture &pens, Picture &dst, const P *table) {
  for (int row = 0; row < dst.height; ++row) {
    const uint8_t *in = pens.pens.data() + size_t(row) * pens.width;
    P *out = reinterpret_cast<P *>(dst.pixels.data()) + size_t(row) * dst.width;
    for (int column = 0; column < dst.width; ++column) out[column] = table[in[column]];
  }
}

void BM_PaletteToRgb_PeerLookup(benchmark::State &state) {
  Picture pens = picture(state, 3), dst = picture(state, 2);
  uint32_t table32[256];
  uint16_t table16[256];
  for (int i = 0; i < 256; ++i) table32[i] = 0x010203u * i, table16[i] = uint16_t(0x0841 * i);
  for (auto _ : state) {
    if (dst.bytes == 4) {
      lookup_loop(pens, dst, table32);
    } else {
      lookup_loop(pens, dst, table16);
    }
    benchmark::ClobberMemory();
  }
  label(state, dst);
}

void sizes(benchmark::internal::Benchmark *b) {
  for (int format : {PIXFMT_ARGB32, PIXFMT_RGB565}) {
    b->Args({1920, 1080, format});
    b->Args({640, 480, format});
  }
  b->ArgNames({"w", "h", "fmt"});
}

}  // namespace

BENCHMARK(BM_CopyRect)->Apply(sizes);
BENCHMARK(BM_CopyRect_PeerMemcpy)->Apply(sizes);
BENCHMARK(BM_FillRect)->Apply(sizes);
BENCHMARK(BM_FillRect_PeerMemset)->Apply(sizes);
BENCHMARK(BM_BlendAlpha)->Apply(sizes);
#ifdef QV_HAVE_PIXMAN
BENCHMARK(BM_BlendAlpha_PeerPixmanOver)->Apply(sizes);
#endif
BENCHMARK(BM_PaletteToRgb)->Apply(sizes);
BENCHMARK(BM_PaletteToRgb_PeerLookup)->Apply(sizes);
