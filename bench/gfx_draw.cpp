// The draw-picture routine's cost. A 256x256 picture with an alpha channel
// drawn 1,000 times at spread positions onto a 1920x1080 buffer, beside
// pixman compositing the same picture OVER the same buffer (target: within
// 2x); a plain RGB picture the same way beside memcpy of its rows (target:
// within 1.3x, so the routine's fixed cost stays small).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "display/window/display.h"
#include "display/window/draw_image.h"
#include "gfx/store/bitmap.h"
#include "gfx/store/gfx_state.h"

#ifdef QV_HAVE_PIXMAN
#include <pixman.h>
#endif

namespace {

constexpr int kWidth = 1920, kHeight = 1080, kSize = 256, kDraws = 1000;

uint32_t next_random(uint32_t *x) { return *x = *x * 1664525u + 1013904223u; }

qvBitmap *random_bitmap(int width, int height) {
  qvBitmap *b = bmp_alloc_rgb(width, height, 0, nullptr);
  qvScopedLock lock(b, 0);
  auto *pixels = static_cast<uint32_t *>(lock.lock.pixels);
  uint32_t x = 7;
  for (int y = 0; y < height; ++y)
    for (int i = 0; i < width; ++i)
      pixels[static_cast<size_t>(y) * lock.lock.pitch + i] = next_random(&x) | 0xFF000000u;
  return b;
}

// Alpha that varies over the picture, with fully clear and opaque parts.
qvBitmap *alpha_plane(int size) {
  qvBitmap *a = bmp_alloc_alpha(size, size, 0, nullptr, 0);
  qvScopedPlane p(a, true);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      const int v = (x + y) * 255 / (2 * size - 2) * 3 / 2;
      p.data[y * p.row_bytes + x] = static_cast<uint8_t>(v > 255 ? 255 : v);
    }
  return a;
}

// Spread positions, the same for every contender.
const std::vector<std::pair<int, int>> &positions() {
  static const std::vector<std::pair<int, int>> list = [] {
    std::vector<std::pair<int, int>> out;
    uint32_t x = 3;
    for (int i = 0; i < kDraws; ++i)
      out.emplace_back(next_random(&x) % (kWidth - kSize), next_random(&x) % (kHeight - kSize));
    return out;
  }();
  return list;
}

// Draws through the off-screen display into an explicit destination, as
// drawing into a brush does while no display is open.
void draw_loop(benchmark::State &state, bool with_alpha) {
  auto *offscreen = static_cast<qvDisplay *>(std::calloc(1, sizeof(qvDisplay)));
  offscreen->target_type = 3;
  gfx_state().offscreen = offscreen;
  qvBitmap *dst = random_bitmap(kWidth, kHeight);
  qvBitmap *src = random_bitmap(kSize, kSize);
  qvBitmap *alpha = with_alpha ? alpha_plane(kSize) : nullptr;
  qvDrawImage a{};
  a.src.rgb = src;
  a.src.alpha = alpha;
  a.dst.rgb = dst;
  a.width = a.height = a.src.width = a.src.height = kSize;
  a.dst.width = kWidth;
  a.dst.height = kHeight;
  a.flags = DRAWF_OFFSCREEN;
  a.transparent_pen = -1;
  a.palette_mode = a.pen = a.dither_mode = -1;
  for (auto _ : state) {
    for (const auto &[x, y] : positions()) {
      a.x = x;
      a.y = y;
      disp_draw_image(a);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kDraws);
  bmp_free_alpha(alpha);
  bmp_free_rgb(src);
  bmp_free_rgb(dst);
  gfx_state().offscreen = nullptr;
  std::free(offscreen);
}

void BM_DrawImageAlpha(benchmark::State &state) { draw_loop(state, true); }
void BM_DrawImagePlain(benchmark::State &state) { draw_loop(state, false); }

void BM_MemcpyRows(benchmark::State &state) {
  std::vector<uint32_t> dst(static_cast<size_t>(kWidth) * kHeight), src(static_cast<size_t>(kSize) * kSize, 0x123456);
  for (auto _ : state) {
    for (const auto &[x, y] : positions())
      for (int row = 0; row < kSize; ++row)
        std::memcpy(&dst[static_cast<size_t>(y + row) * kWidth + x], &src[static_cast<size_t>(row) * kSize],
                    kSize * sizeof(uint32_t));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kDraws);
}

#ifdef QV_HAVE_PIXMAN
void BM_PixmanOver(benchmark::State &state) {
  std::vector<uint32_t> dst(static_cast<size_t>(kWidth) * kHeight, 0xFF204060u);
  std::vector<uint32_t> src(static_cast<size_t>(kSize) * kSize);
  uint32_t r = 7;
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      // The same alpha as the routine's picture, premultiplied as pixman wants.
      int v = (x + y) * 255 / (2 * kSize - 2) * 3 / 2;
      const uint32_t a = static_cast<uint32_t>(v > 255 ? 255 : v);
      const uint32_t c = next_random(&r);
      const uint32_t red = ((c >> 16) & 255) * a / 255, green = ((c >> 8) & 255) * a / 255, blue = (c & 255) * a / 255;
      src[static_cast<size_t>(y) * kSize + x] = a << 24 | red << 16 | green << 8 | blue;
    }
  pixman_image_t *d = pixman_image_create_bits(PIXMAN_x8r8g8b8, kWidth, kHeight, dst.data(), kWidth * 4);
  pixman_image_t *s = pixman_image_create_bits(PIXMAN_a8r8g8b8, kSize, kSize, src.data(), kSize * 4);
  for (auto _ : state) {
    for (const auto &[x, y] : positions())
      pixman_image_composite32(PIXMAN_OP_OVER, s, nullptr, d, 0, 0, 0, 0, x, y, kSize, kSize);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kDraws);
  pixman_image_unref(s);
  pixman_image_unref(d);
}
BENCHMARK(BM_PixmanOver)->Unit(benchmark::kMillisecond);
#endif

BENCHMARK(BM_DrawImageAlpha)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawImagePlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyRows)->Unit(benchmark::kMillisecond);

}  // namespace
