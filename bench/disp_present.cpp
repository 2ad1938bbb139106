// Presents per second of a 64x64 damaged rectangle of a 960x540 picture on
// a display auto-scaled 2x to a satellite: every present rescales the
// whole picture into the cached copy. Beside it the scaler alone on the
// same sizes and, when pixman is there, pixman scaling the same picture 2x.
// Target: the present within 1.1x of the scaler alone.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "display/window/display.h"
#include "display/window/display_present.h"
#include "display/window/display_route.h"
#include "gfx/image/image.h"
#include "gfx/image/image_scale.h"
#include "gfx/store/bitmap.h"

#include "bench_present.h"

#ifdef QV_HAVE_PIXMAN
#include <pixman.h>
#endif

namespace {

// Each benchmark does its setup before the timed loop and its release after it, so that the loop
// holds only the scaling work. The contenders share these sizes, which makes their times per
// iteration directly comparable, one iteration being one full 2x enlargement. The pixman contender
// is compiled and registered only when QV_HAVE_PIXMAN is defined.
constexpr int kWidth = 960, kHeight = 540, kScaledWidth = 1920, kScaledHeight = 1080, kDamage = 64;

void BM_PresentDamagedAutoscaled(benchmark::State &state) {
  disp_init();
  qvDisplay *display = nullptr;
  disp_new(&display);
  display->scale_flags.autoscale = 1;
  display->scale_width = kScaledWidth;
  display->scale_height = kScaledHeight;
  qvSatellitePresent last{};
  qvDisplayListener *satellite = disp_add_listener(display, bench_record_present, &last, nullptr, 0);
  qvBitmap *picture = bench_filled_bitmap(kWidth, kHeight);
  int i = 0;
  for (auto _ : state) {
    // The modulus keeps the whole rectangle inside the picture: x stays in 0..895 and y in 0..475,
    // so the far edges reach at most 959 and 539. At i = 30, 1110 % 896 gives x = 214 and 1590 %
    // 476 gives y = 162.
    const int x = (i * 37) % (kWidth - kDamage), y = (i * 53) % (kHeight - kDamage);
    ++i;
    disp_present(picture, x, y, display, x, y, kDamage, kDamage, kScaledWidth, kScaledHeight, 0, nullptr, nullptr,
                 nullptr, nullptr, -1, nullptr);
    benchmark::DoNotOptimize(last);
  }
  state.SetItemsProcessed(state.iterations());
  // The listener was given the address of the local "last", so it has to go before this function
  // returns, and before the display it was added to.
  disp_remove_listener(satellite);
  bmp_free_rgb(picture);
  disp_free_scaled_cache();
  disp_free_record(display);
}

void BM_ScalerAlone(benchmark::State &state) {
  qvBitmap *picture = bench_filled_bitmap(kWidth, kHeight);
  qvBitmap *scaled = bmp_alloc_rgb(kScaledWidth, kScaledHeight, 0, nullptr);
  for (auto _ : state) {
    const qvImage into = img_of_planes(scaled, nullptr, nullptr, nullptr);
    gfx_scale_image(img_of_planes(picture, nullptr, nullptr, nullptr), 0, 0, &into, kWidth, kHeight, kScaledWidth,
                    kScaledHeight, false, nullptr, nullptr);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
  bmp_free_rgb(scaled);
  bmp_free_rgb(picture);
}

BENCHMARK(BM_PresentDamagedAutoscaled)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScalerAlone)->Unit(benchmark::kMillisecond);

#ifdef QV_HAVE_PIXMAN
void BM_PixmanScale(benchmark::State &state) {
  std::vector<uint32_t> src(static_cast<size_t>(kWidth) * kHeight, 0x80402010u);
  std::vector<uint32_t> dst(static_cast<size_t>(kScaledWidth) * kScaledHeight);
  pixman_image_t *s = pixman_image_create_bits(PIXMAN_a8r8g8b8, kWidth, kHeight, src.data(), kWidth * 4);
  pixman_image_t *d =
      pixman_image_create_bits(PIXMAN_a8r8g8b8, kScaledWidth, kScaledHeight, dst.data(), kScaledWidth * 4);
  pixman_transform_t t;
  // Pixman's transform maps destination coordinates back to the source, so a factor of 0.5
  // enlarges 2x: destination column 1919 reads source column 959.
  pixman_transform_init_scale(&t, pixman_double_to_fixed(0.5), pixman_double_to_fixed(0.5));
  pixman_image_set_transform(s, &t);
  pixman_image_set_filter(s, PIXMAN_FILTER_NEAREST, nullptr, 0);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_SRC, s, nullptr, d, 0, 0, 0, 0, 0, 0, kScaledWidth, kScaledHeight);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
  // The images only borrow the pixels of the two vectors, which therefore must outlive these
  // calls.
  pixman_image_unref(s);
  pixman_image_unref(d);
}
BENCHMARK(BM_PixmanScale)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
