// Pixel-exact collision of two 256x256 masked objects overlapping by half
// (128 columns), where no pixel meets so that the whole overlap is walked,
// beside a plain loop that ANDs the same mask bytes row by row. Target:
// within 2x.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "gfx/store/bitmap.h"
#include "gfx/store/gfx_planes.h"
#include "gfx/store/masks.h"
#include "libs/layers/layer_collision.h"

namespace {

constexpr int kSize = 256, kOffset = 128;

// Every other column visible, starting at `first`: the two masks never
// meet where they overlap.
struct qvMasks {
  qvBitmap *rgb = bmp_alloc_rgb(kSize, kSize, 0, nullptr);
  qvBitmap *a = bmp_alloc_mask(rgb, kSize, kSize, 1, nullptr, 0);
  qvBitmap *b = bmp_alloc_mask(rgb, kSize, kSize, 1, nullptr, 0);
  qvMasks() {
    for (int x = 0; x < kSize; x += 2) {
      bmp_mask_fill_rect(a, x, 0, 1, kSize, MASKVISIBLE);
      bmp_mask_fill_rect(b, x + 1, 0, 1, kSize, MASKVISIBLE);
    }
  }
  ~qvMasks() {
    bmp_free_mask(a);
    bmp_free_mask(b);
    bmp_free_rgb(rgb);
  }
};

void BM_Collision(benchmark::State &state) {
  qvMasks m;
  const qvCollisionObject a{0, 0, kSize, kSize, img_of_planes(nullptr, nullptr, m.a, nullptr), 0, 0, nullptr};
  const qvCollisionObject b{kOffset, 0, kSize, kSize, img_of_planes(nullptr, nullptr, m.b, nullptr), 0, 0, nullptr};
  for (auto _ : state) benchmark::DoNotOptimize(layer_pixel_collision(a, b));
}
BENCHMARK(BM_Collision);

void BM_PlainMaskAnd(benchmark::State &state) {
  qvMasks m;
  qvScopedPlane pa(m.a, false), pb(m.b, false);
  for (auto _ : state) {
    int hit = 0;
    for (int y = 0; y < kSize && hit == 0; ++y) {
      const uint8_t *ra = pa.data + static_cast<size_t>(y) * pa.row_bytes + kOffset / 8;
      const uint8_t *rb = pb.data + static_cast<size_t>(y) * pb.row_bytes;
      for (int i = 0; i < (kSize - kOffset) / 8; ++i) hit |= ra[i] & rb[i];
    }
    benchmark::DoNotOptimize(hit);
  }
}
BENCHMARK(BM_PlainMaskAnd);

}  // namespace
