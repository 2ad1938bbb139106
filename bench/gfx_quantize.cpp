// Colour reduction and the displacement effects at 1920x1080. The palette
// builder reduces a picture of smooth gradients and noise to 256 colours
// with dithering beside libimagequant at speed 10 (the algorithms differ:
// the rows compare time only; the peer's row is left out when `make bench`
// has not installed it). Swirl, ripple and pixelate each render one frame,
// which must take less than 16.7 ms (one frame at 60 fps). The ripple's
// largest shift is about amplitude x wavelength pixels (48 here); its time
// grows with the shift as its reads leave the cache.
#include <benchmark/benchmark.h>

#include "gfx/filters/displace.h"
#include "gfx/filters/palette_builder.h"
#include "gfx/store/gfx_formats.h"

#ifdef QV_HAVE_IMAGEQUANT
#include <libimagequant.h>
#endif

#include <cstdint>
#include <vector>

namespace {

constexpr int kWidth = 1920, kHeight = 1080;

// Gradients across the frame with a little noise on top.
std::vector<uint32_t> picture(void) {
  std::vector<uint32_t> px(size_t(kWidth) * kHeight);
  uint32_t seed = 1;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      seed = seed * 1664525u + 1013904223u;
      int noise = int(seed >> 28) - 8;
      auto clamp = [](int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); };
      int r = clamp(x * 255 / kWidth + noise), g = clamp(y * 255 / kHeight + noise);
      int b = clamp((x + y) * 255 / (kWidth + kHeight) - noise);
      px[size_t(y) * kWidth + x] = 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
    }
  return px;
}

void BM_BuildPalette(benchmark::State &state) {
  std::vector<uint32_t> px = picture();
  std::vector<uint8_t> pens(px.size());
  uint32_t palette[256];
  for (auto _ : state) {
    int count = 256;
    qvQuantizeJob job{};
    job.src = px.data();
    job.src_format = PIXFMT_ARGB32;
    job.src_bpp = 4;
    job.width = kWidth, job.height = kHeight;
    job.src_modulo = kWidth, job.dst_modulo = kWidth;
    job.dst = pens.data();
    job.palette = palette;
    job.color_count = &count;
    job.dither = 1;
    gfx_build_palette(&job);
    benchmark::DoNotOptimize(pens.data());
  }
}
BENCHMARK(BM_BuildPalette)->Unit(benchmark::kMillisecond);

#ifdef QV_HAVE_IMAGEQUANT
void BM_ImageQuant(benchmark::State &state) {
  std::vector<uint32_t> argb = picture();
  std::vector<uint8_t> rgba(argb.size() * 4), pens(argb.size());
  for (size_t i = 0; i < argb.size(); ++i) {
    rgba[i * 4] = uint8_t(argb[i] >> 16);
    rgba[i * 4 + 1] = uint8_t(argb[i] >> 8);
    rgba[i * 4 + 2] = uint8_t(argb[i]);
    rgba[i * 4 + 3] = 255;
  }
  for (auto _ : state) {
    liq_attr *attr = liq_attr_create();
    liq_set_speed(attr, 10);
    liq_set_max_colors(attr, 256);
    liq_image *image = liq_image_create_rgba(attr, rgba.data(), kWidth, kHeight, 0);
    liq_result *result = nullptr;
    if (liq_image_quantize(image, attr, &result) == LIQ_OK) {
      liq_set_dithering_level(result, 1.0f);
      liq_write_remapped_image(result, image, pens.data(), pens.size());
      liq_result_destroy(result);
    }
    liq_image_destroy(image);
    liq_attr_destroy(attr);
    benchmark::DoNotOptimize(pens.data());
  }
}
BENCHMARK(BM_ImageQuant)->Unit(benchmark::kMillisecond);
#endif

void BM_Swirl(benchmark::State &state) {
  std::vector<uint32_t> src = picture(), dst(src.size());
  std::vector<double> sine(kGfxTrigEntries), cosine(kGfxTrigEntries);
  qvSwirlJob job{};
  job.src = src.data(), job.dst = dst.data();
  job.src_pitch = job.dst_pitch = kWidth;
  job.sine = sine.data(), job.cosine = cosine.data();
  job.format = PIXFMT_ARGB32;
  job.width = kWidth, job.height = kHeight;
  gfx_swirl_setup(&job);
  for (auto _ : state) {
    gfx_swirl_render32(job, 270);
    benchmark::DoNotOptimize(dst.data());
  }
}
BENCHMARK(BM_Swirl)->Unit(benchmark::kMillisecond);

void BM_Ripple(benchmark::State &state) {
  std::vector<uint32_t> src = picture(), dst(src.size());
  std::vector<int32_t> distance(src.size());
  std::vector<double> sine(kGfxTrigEntries);
  qvRippleJob job{};
  job.src = src.data(), job.dst = dst.data();
  job.src_pitch = job.dst_pitch = kWidth;
  job.distance = distance.data(), job.sine = sine.data();
  job.width = kWidth, job.height = kHeight, job.format = PIXFMT_ARGB32;
  job.cx = kWidth / 2, job.cy = kHeight / 2, job.decay = kWidth / 2;
  job.wavelength = 16, job.amplitude = 3, job.phase = 1;
  gfx_ripple_setup(&job);
  for (auto _ : state) {
    gfx_ripple_render32(&job, -1);
    benchmark::DoNotOptimize(dst.data());
  }
}
BENCHMARK(BM_Ripple)->Unit(benchmark::kMillisecond);

void BM_Pixelate(benchmark::State &state) {
  std::vector<uint32_t> src = picture(), dst(src.size());
  qvPixelateJob job{};
  job.src = src.data(), job.dst = dst.data();
  job.src_pitch = job.dst_pitch = kWidth;
  job.bytes_per_pixel = 4;
  job.width = kWidth, job.height = kHeight;
  job.block = int(state.range(0));
  job.format = PIXFMT_ARGB32;
  job.transparent_pen = -1;
  for (auto _ : state) {
    gfx_pixelate32(job);
    benchmark::DoNotOptimize(dst.data());
  }
}
BENCHMARK(BM_Pixelate)->Arg(2)->Arg(16)->Unit(benchmark::kMillisecond);

}  // namespace
