// The scaled growers' and the streams' frames, 1920x1080, each beside its
// peer in one run. (a) The middle frame of ZOOMCENTER of a masked image
// (the scaled copy, the old picture under its holes, the opaque draw)
// beside pixman scaling the same image with PIXMAN_FILTER_NEAREST and
// compositing it PIXMAN_OP_OVER onto the old picture (when pixman is
// there); target: within 2x. (b) The first HFLOWTOP frame outside layer
// mode (the work image rewritten whole from row 0 and shown whole) beside
// two memcpys of the frame; target: within 2x. (c) A middle VSTRANGEPUSH
// frame of an opaque image (both parts through their interlaced masks into
// the work copy, then the work copy drawn) beside two memcpys; target:
// within 2x.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench_fx.h"
#include "display/window/display.h"
#include "display/window/draw_image.h"
#include "fx/effect_table.h"
#include "fx/transition.h"
#include "gfx/store/bitmap.h"
#include "gfx/store/gfx_state.h"

#ifdef QV_HAVE_PIXMAN
#include <pixman.h>
#endif

namespace {

constexpr int kWidth = 1920, kHeight = 1080;

// Whether the disc of the image's middle covers the pixel.
bool in_disc(int x, int y) {
  const int dx = x - kWidth / 2, dy = y - kHeight / 2;
  return dx * dx + dy * dy <= (kHeight / 2) * (kHeight / 2);
}

void add_disc_mask(qvImage *image) {
  image->mask = bmp_alloc_mask(image->rgb, kWidth, kHeight, 1, nullptr, 0);
  qvScopedPlane m(image->mask, true);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      if (in_disc(x, y)) m.data[y * m.row_bytes + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
}

struct Setting : BenchFxScene {
  explicit Setting(bool masked) : BenchFxScene(kWidth, kHeight, 7, 11, 11) {
    if (masked) add_disc_mask(&image);
  }
};

// Frame n of the effect per iteration: the record is brought to it by a
// jump outside the timing, and the frame is drawn as a run draws it.
void one_frame(benchmark::State &state, int32_t effect, bool masked, bool middle) {
  Setting s(masked);
  for (auto _ : state) {
    state.PauseTiming();
    qvTransition *t = s.start(effect);
    const int32_t n = middle ? t->frames / 2 : 0;
    int32_t done = 0;
    if (n > 0) {
      t->frame = n;
      t->state = 2;
      t->renderer(t, &done);
    }
    t->state = 1;
    state.ResumeTiming();
    t->renderer(t, &done);
    benchmark::ClobberMemory();
    state.PauseTiming();
    Setting::end(t);
    state.ResumeTiming();
  }
}

void BM_ZoomCenterMiddleMasked(benchmark::State &state) { one_frame(state, 61, true, true); }
void BM_HFlowTopFirst(benchmark::State &state) { one_frame(state, 70, false, false); }
void BM_VStrangePushMiddle(benchmark::State &state) { one_frame(state, 100, false, true); }

void BM_TwoMemcpys(benchmark::State &state) {
  std::vector<uint32_t> src(static_cast<size_t>(kWidth) * kHeight, 0x123456), dst(src.size()), out(src.size());
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size() * sizeof(uint32_t));
    std::memcpy(out.data(), dst.data(), dst.size() * sizeof(uint32_t));
    benchmark::ClobberMemory();
  }
}

#ifdef QV_HAVE_PIXMAN
// The middle ZOOMCENTER rectangle: 1024 x 576 at the centre.
void BM_PixmanScaleOver(benchmark::State &state) {
  constexpr int w = 1024, h = 576;
  std::vector<uint32_t> src(static_cast<size_t>(kWidth) * kHeight), dst(src.size());
  uint32_t seed = 7, other = 11;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const uint32_t c = bench_fx_random(&seed) & 0xFFFFFF;
      src[static_cast<size_t>(y) * kWidth + x] = in_disc(x, y) ? 0xFF000000u | c : 0;
      dst[static_cast<size_t>(y) * kWidth + x] = bench_fx_random(&other) | 0xFF000000u;
    }
  pixman_image_t *s = pixman_image_create_bits(PIXMAN_a8r8g8b8, kWidth, kHeight, src.data(), kWidth * 4);
  pixman_image_t *d = pixman_image_create_bits(PIXMAN_a8r8g8b8, kWidth, kHeight, dst.data(), kWidth * 4);
  pixman_transform_t t;
  pixman_transform_init_scale(&t, pixman_double_to_fixed(double(kWidth) / w),
                              pixman_double_to_fixed(double(kHeight) / h));
  pixman_image_set_transform(s, &t);
  pixman_image_set_filter(s, PIXMAN_FILTER_NEAREST, nullptr, 0);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_OVER, s, nullptr, d, 0, 0, 0, 0, (kWidth - w) / 2, (kHeight - h) / 2, w, h);
    benchmark::ClobberMemory();
  }
  pixman_image_unref(s);
  pixman_image_unref(d);
}
BENCHMARK(BM_PixmanScaleOver)->Unit(benchmark::kMillisecond);
#endif

BENCHMARK(BM_ZoomCenterMiddleMasked)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HFlowTopFirst)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VStrangePushMiddle)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TwoMemcpys)->Unit(benchmark::kMillisecond);

}  // namespace
