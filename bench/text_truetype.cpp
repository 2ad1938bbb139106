// TrueType text through the font dispatch beside plain FreeType loops that
// blend with the same coverage kernel: 10,000 lines of 80 Latin-1
// characters in Vera Sans at 16 pixels, anti-aliased, in a colour, into a
// 1920x1080 RGB bitmap.
// - glyph cache on, beside an array of 256 rendered FT_Glyphs: target 1.3x;
// - glyph cache off, beside FT_Load_Char with rendering per character:
//   target 1.1x;
// - opening the face in pixel mode (the scan of codes 33..255 at 100
//   pixels per em) beside FT_New_Memory_Face and FT_Set_Pixel_Sizes:
//   reported only.
// Each pair is measured in one run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "bench_freetype.h"
#include "gfx/store/bitmap.h"
#include "text/fonts/builtin_fonts.h"
#include "text/fonts/font.h"
#include "text/fonts/font_tt.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080, kLines = 10000, kColumns = 80, kSize = 16;
constexpr uint32_t kColour = 0xFFFFFF;

struct Setup {
  qvBitmap *dst = bmp_alloc_rgb(kWidth, kHeight, 0, nullptr);
  std::string line;
  qvFont *font = nullptr;
  explicit Setup(int32_t cache) {
    font_init_default();
    bmp_fill_rect(dst, 0, 0, kWidth, kHeight, 0);
    // Printable Latin-1: 32..126 and 160..255.
    for (int i = 0; i < kColumns; i++) {
      const int k = (i * 37) % 191;
      line += static_cast<char>(k < 95 ? 32 + k : 160 + (k - 95));
    }
    font_open("Bitstream Vera Sans", kSize, FONTENGINE_INBUILT, cache, 0, 0, 0, &font);
  }
  ~Setup() {
    font_close(font);
    bmp_free_rgb(dst);
  }
  int32_t pixel_size() const { return static_cast<qvTrueTypeFace *>(font->driver)->pixel_size; }
  int line_y(int i) const { return (i * kSize) % (kHeight - 2 * kSize); }
};

void render_lines(benchmark::State &state, int32_t cache) {
  Setup s(cache);
  for (auto _ : state) {
    for (int i = 0; i < kLines; i++)
      font_render_text(s.font, s.dst, 0, s.line_y(i), s.line.data(), s.line.size(), 0x10, 0, nullptr, kColour);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kLines * kColumns);
}

void BM_DispatchCached(benchmark::State &state) { render_lines(state, 1); }
void BM_DispatchUncached(benchmark::State &state) { render_lines(state, 0); }

void BM_FreeTypeGlyphArray(benchmark::State &state) {
  Setup s(1);
  qvBenchFreeTypeFace plain(s.pixel_size());
  const qvBenchGlyphArray glyphs(plain.face);
  for (auto _ : state) {
    for (int i = 0; i < kLines; i++) glyphs.draw_line(s.dst, s.line, s.line_y(i), kColour);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kLines * kColumns);
}

void BM_FreeTypeLoadChar(benchmark::State &state) {
  Setup s(0);
  qvBenchFreeTypeFace plain(s.pixel_size());
  for (auto _ : state) {
    for (int i = 0; i < kLines; i++) {
      const int y = s.line_y(i);
      int pen = 0;
      for (char ch : s.line) {
        if (FT_Load_Char(plain.face, static_cast<uint8_t>(ch), FT_LOAD_NO_AUTOHINT | FT_LOAD_RENDER) != 0) continue;
        const FT_GlyphSlot g = plain.face->glyph;
        qv_bench_blend_glyph(s.dst, g->bitmap, pen + g->bitmap_left, y + 13 - g->bitmap_top, kColour);
        pen += static_cast<int>(g->advance.x >> 6);
      }
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kLines * kColumns);
}

void BM_OpenFontPixelMode(benchmark::State &state) {
  font_init_default();
  for (auto _ : state) {
    qvFont *font = nullptr;
    font_open("Bitstream Vera Sans", kSize, FONTENGINE_INBUILT, 1, 0, 0, 0, &font);
    font_close(font);
  }
}

void BM_FreeTypeOpenFace(benchmark::State &state) {
  const qvBuiltinFont *vera = text_builtin_font(TEXT_BUILTIN_SANS);
  font_init_default();
  for (auto _ : state) {
    FT_Face face = nullptr;
    FT_New_Memory_Face(font_tt_library(), vera->data, static_cast<FT_Long>(vera->size), 0, &face);
    FT_Set_Pixel_Sizes(face, kSize, 0);
    FT_Done_Face(face);
  }
}

}  // namespace

BENCHMARK(BM_DispatchCached)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FreeTypeGlyphArray)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DispatchUncached)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FreeTypeLoadChar)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenFontPixelMode)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FreeTypeOpenFace)->Unit(benchmark::kMicrosecond);
