// The plain FreeType peer of the text benchmarks: a face of the built-in
// Vera Sans data opened by FreeType at a pixel size, its glyphs 0..255
// rendered once into an array, and lines of them blended into a bitmap
// with the same coverage kernel the font dispatch uses.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H

#include <string>

#include "gfx/kernels/blit.h"
#include "gfx/kernels/gfx_blend.h"
#include "gfx/kernels/palette_blit.h"
#include "gfx/store/bitmap.h"
#include "text/fonts/builtin_fonts.h"

struct qvBenchFreeTypeFace {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  explicit qvBenchFreeTypeFace(int32_t pixels) {
    const qvBuiltinFont *vera = text_builtin_font(TEXT_BUILTIN_SANS);
    FT_Init_FreeType(&library);
    FT_New_Memory_Face(library, vera->data, static_cast<FT_Long>(vera->size), 0, &face);
    FT_Set_Pixel_Sizes(face, static_cast<FT_UInt>(pixels - 1), 0);
  }
  ~qvBenchFreeTypeFace() {
    FT_Done_Face(face);
    FT_Done_FreeType(library);
  }
};

inline void qv_bench_blend_glyph(qvBitmap *dst, const FT_Bitmap &bitmap, int x, int y, uint32_t colour) {
  qvCoverageArgs args{};
  args.colour = colour;
  args.mode = COVERAGE_8BIT;
  args.raw = bitmap.buffer;
  args.raw_row_bytes = bitmap.pitch;
  bmp_blend_color_through_alpha_clipped(nullptr, 0, 0, dst, x, y, static_cast<int>(bitmap.width),
                                        static_cast<int>(bitmap.rows), static_cast<int>(bitmap.width),
                                        static_cast<int>(bitmap.rows), dst->width, dst->height, args);
}

// The 256 glyphs rendered once, with their advances.
struct qvBenchGlyphArray {
  FT_Glyph glyphs[256] = {};
  int advances[256] = {};
  explicit qvBenchGlyphArray(FT_Face face) {
    for (int c = 0; c < 256; c++) {
      if (FT_Load_Char(face, static_cast<FT_ULong>(c), FT_LOAD_NO_AUTOHINT | FT_LOAD_RENDER) != 0) continue;
      FT_Get_Glyph(face->glyph, &glyphs[c]);
      advances[c] = static_cast<int>(face->glyph->advance.x >> 6);
    }
  }
  ~qvBenchGlyphArray() {
    for (FT_Glyph g : glyphs)
      if (g != nullptr) FT_Done_Glyph(g);
  }
  // One line with its top at y (baseline 13 pixels lower).
  void draw_line(qvBitmap *dst, const std::string &line, int y, uint32_t colour) const {
    int pen = 0;
    for (char ch : line) {
      const auto c = static_cast<uint8_t>(ch);
      if (glyphs[c] == nullptr) continue;
      auto *g = reinterpret_cast<FT_BitmapGlyph>(glyphs[c]);
      qv_bench_blend_glyph(dst, g->bitmap, pen + g->left, y + 13 - g->top, colour);
      pen += advances[c];
    }
  }
};
