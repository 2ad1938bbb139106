// Text in the built-in font through the font dispatch beside the same glyph
// rectangles drawn straight from the strip: 10,000 lines of 80 characters
// into a 640x480 RGB bitmap (the cost of the dispatch and the Latin-1
// conversion; target: within 1.2x). Each pair is measured in one run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "gfx/kernels/blit.h"
#include "gfx/store/bitmap.h"
#include "gfx/store/masks.h"
#include "text/fonts/font.h"
#include "text/fonts/font_bitmap.h"

namespace {

constexpr int kWidth = 640, kHeight = 480, kLines = 10000, kColumns = 80;

struct Setup {
  qvBitmap *dst = bmp_alloc_rgb(kWidth, kHeight, 0, nullptr);
  std::string line;
  Setup() {
    font_init_default();
    bmp_fill_rect(dst, 0, 0, kWidth, kHeight, 0);
    for (int i = 0; i < kColumns; i++) line += static_cast<char>(32 + (i * 7) % 95);
  }
  ~Setup() { bmp_free_rgb(dst); }
};

void BM_DispatchLines(benchmark::State &state) {
  Setup s;
  for (auto _ : state) {
    for (int i = 0; i < kLines; i++)
      font_render_text(font_default(), s.dst, 0, (i * 8) % (kHeight - 8), s.line.data(), s.line.size(), 1, 1, nullptr,
                       0xFFFFFF);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kLines * kColumns);
}

void BM_StripLines(benchmark::State &state) {
  Setup s;
  auto *d = static_cast<qvBitmapFontData *>(font_default()->driver);
  for (auto _ : state) {
    for (int i = 0; i < kLines; i++) {
      const int y = (i * 8) % (kHeight - 8);
      for (int c = 0; c < kColumns; c++) {
        const uint32_t loc = d->charloc[static_cast<uint8_t>(s.line[c]) - d->lochar];
        bmp_draw_mask_colored(d->glyphmask, static_cast<int>(loc >> 16), 0, s.dst, c * 8, y, 8, 8, 0xFFFFFF, nullptr,
                              0);
      }
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kLines * kColumns);
}

}  // namespace

BENCHMARK(BM_DispatchLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StripLines)->Unit(benchmark::kMillisecond);
