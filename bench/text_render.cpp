// TextOut through the VM: 10,000 calls of 80 Latin-1 characters in Vera
// Sans 16, anti-aliased, into a 1920x1080 brush target.
// - on the direct path, beside the plain FreeType loop blending the same
//   glyphs into the same bitmap: target 1.2x;
// - beside cairo drawing the same lines with cairo_show_glyphs through a
//   FreeType font face of Vera on an image surface: reported;
// - the full path (the direct path switched off), beside the same loop:
//   target 1.6x.
// Each pair is measured in one run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench_brush_libs.h"
#include "bench_commands.h"
#include "bench_freetype.h"
#include "display/pictures/bgpic.h"
#include "display/window/display.h"
#include "gfx/store/bitmap.h"
#include "gfx/store/gfx_state.h"
#include "libs/bgpic/lib_bgpic.h"
#include "libs/brush/brush.h"
#include "libs/brush/lib_brush.h"
#include "libs/display/lib_display.h"
#include "libs/graphics/lib_graphics.h"
#include "libs/text/lib_text.h"
#include "text/fonts/font.h"
#include "text/fonts/font_tt.h"
#include "text/render/text_render.h"
#include "vm/vm.h"

#ifdef QV_HAVE_CAIRO
#include <cairo-ft.h>
#include <cairo.h>
#endif

namespace {

// kSize is both the font size and the step between lines in line_y.
constexpr int kWidth = 1920, kHeight = 1080, kLines = 10000, kColumns = 80, kSize = 16;
constexpr uint32_t kColour = 0xFFFFFF;

std::string latin1_line() {
  // Printable Latin-1: 32..126 and 160..255.
  std::string line;
  // 191 codes are 95 from 32..126 plus 96 from 160..255. As 37 and 191 share no factor, the 80
  // characters are all different: i = 1 gives k = 37 and code 69, i = 3 gives k = 111 and code
  // 176.
  for (int i = 0; i < kColumns; i++) {
    const int k = (i * 37) % 191;
    line += static_cast<char>(k < 95 ? 32 + k : 160 + (k - 95));
  }
  return line;
}

int line_y(int i) { return (i * kSize) % (kHeight - 2 * kSize); }

// The libraries; brush 1 of 1920x1080 selected as the target; Vera Sans 16
// anti-aliased; ISO-8859-1 text.
struct qvTextBench {
  qvVmState *L = vm_open();
  std::string line = latin1_line();

  // The order matters: libraries and font engine come first, then the display, then the brush that
  // is selected as the target before the font is set.
  qvTextBench() {
    qv_bench_open_brush_libs(L);
    qv_bench_add_library(L, text_register);
    text_init_font_engine();
    qv_bench_display(L, 640, 480);
    qv_bench_call(L, "createbrush", {1, kWidth, kHeight, 0});
    qv_bench_call(L, "selectbrush", {1});
    // Called by hand because the font name is a string among the arguments.
    vm_get_global(L, "setfont");
    vm_push_string(L, ":::default_sans");
    vm_push_number(L, kSize);
    vm_call(L, 2, 0);
    // This 16 is the anti-aliasing style bit, not the font size.
    qv_bench_call(L, "setfontstyle", {16});
  }
  // Turns the direct path back on, since text_out_lines may have switched it off and the setting
  // outlives this object. The text library is freed while the VM state is still open.
  ~qvTextBench() {
    text_set_direct_path(true);
    qv_bench_call(L, "endselect", {});
    text_free_all(L);
    qv_bench_close_brush_libs(L);
  }
  // Pushes the function, then x, y, the text and an options table, which makes the four arguments
  // of vm_call. The text goes in with its length as raw Latin-1 bytes, and building the table is
  // part of each measured call.
  void text_out(int y) {
    vm_get_global(L, "textout");
    vm_push_number(L, 0);
    vm_push_number(L, y);
    vm_push_bytes(L, line.data(), line.size());
    vm_new_table(L);
    rt_set_field_int(L, "encoding", 0);
    vm_call(L, 4, 0);
  }
};

void text_out_lines(benchmark::State &state, bool direct) {
  qvTextBench b;
  text_set_direct_path(direct);
  // Taken after the setup, so the "direct" counter shows only what this run added, summed over all
  // its iterations. It tells whether the intended path was really used.
  const int64_t before = text_direct_path_count();
  for (auto _ : state) {
    for (int i = 0; i < kLines; i++) b.text_out(line_y(i));
    benchmark::ClobberMemory();
  }
  state.counters["direct"] = static_cast<double>(text_direct_path_count() - before);
  state.SetItemsProcessed(int64_t(state.iterations()) * kLines * kColumns);
}

void BM_TextOutDirect(benchmark::State &state) { text_out_lines(state, true); }
void BM_TextOutFullPath(benchmark::State &state) { text_out_lines(state, false); }

void BM_FreeTypeLoop(benchmark::State &state) {
  font_init_default();
  qvFont *font = nullptr;
  font_open("Bitstream Vera Sans", kSize, FONTENGINE_INBUILT, 1, 0, 0, 0, &font);
  // The engine's own pixel size is read while the font is open and handed to the plain face, so
  // both loops draw glyphs of the same size.
  const int32_t pixels = static_cast<qvTrueTypeFace *>(font->driver)->pixel_size;
  font_close(font);
  qvBitmap *dst = bmp_alloc_rgb(kWidth, kHeight, 0, nullptr);
  const std::string line = latin1_line();
  {
    // The glyph array is built from plain.face, so it is declared second and destroyed first.
    // Rendering the glyphs happens before the timed loop.
    qvBenchFreeTypeFace plain(pixels);
    const qvBenchGlyphArray glyphs(plain.face);
    for (auto _ : state) {
      for (int i = 0; i < kLines; i++) glyphs.draw_line(dst, line, line_y(i), kColour);
      benchmark::ClobberMemory();
    }
  }
  bmp_free_rgb(dst);
  state.SetItemsProcessed(int64_t(state.iterations()) * kLines * kColumns);
}

#ifdef QV_HAVE_CAIRO
void BM_CairoShowGlyphs(benchmark::State &state) {
  cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
  cairo_t *cr = cairo_create(surface);
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  FT_Init_FreeType(&library);
  const qvBuiltinFont *vera = text_builtin_font(TEXT_BUILTIN_SANS);
  // FreeType does not copy the font data, so vera->data has to stay in place until the face is
  // done.
  FT_New_Memory_Face(library, vera->data, static_cast<FT_Long>(vera->size), 0, &face);
  cairo_font_face_t *cface = cairo_ft_font_face_create_for_ft_face(face, 0);
  cairo_set_font_face(cr, cface);
  cairo_set_font_size(cr, kSize);
  cairo_set_source_rgb(cr, 1, 1, 1);
  const std::string line = latin1_line();
  // Must follow the setting of face and size, which determine it. The context owns the result, so
  // it is not destroyed below.
  cairo_scaled_font_t *scaled = cairo_get_scaled_font(cr);
  std::vector<cairo_glyph_t> glyphs(line.size());
  double pen = 0;
  for (size_t i = 0; i < line.size(); i++) {
    // The cast keeps codes above 127 from turning negative. Latin-1 codes equal their Unicode code
    // points, so no conversion is needed.
    const unsigned long index = FT_Get_Char_Index(face, static_cast<uint8_t>(line[i]));
    glyphs[i] = cairo_glyph_t{index, pen, 0};
    cairo_glyph_t one{index, 0, 0};
    cairo_text_extents_t extents;
    cairo_scaled_font_glyph_extents(scaled, &one, 1, &extents);
    // Adds up the advances, so x positions are worked out once and the timed loop only changes y.
    pen += extents.x_advance;
  }
  std::vector<cairo_glyph_t> placed(glyphs.size());
  for (auto _ : state) {
    for (int i = 0; i < kLines; i++) {
      // cairo places glyphs by their baseline, so 13 pixels are added to the top of the line.
      const double y = line_y(i) + 13;
      for (size_t g = 0; g < glyphs.size(); g++) placed[g] = cairo_glyph_t{glyphs[g].index, glyphs[g].x, y};
      cairo_show_glyphs(cr, placed.data(), static_cast<int>(placed.size()));
    }
    // Makes cairo finish pending drawing inside the measured time.
    cairo_surface_flush(surface);
    benchmark::ClobberMemory();
  }
  // The cairo objects go first, because the font face made from the FT_Face uses it until then.
  cairo_font_face_destroy(cface);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  state.SetItemsProcessed(int64_t(state.iterations()) * kLines * kColumns);
}
#endif

}  // namespace

BENCHMARK(BM_TextOutDirect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FreeTypeLoop)->Unit(benchmark::kMillisecond);
#ifdef QV_HAVE_CAIRO
BENCHMARK(BM_CairoShowGlyphs)->Unit(benchmark::kMillisecond);
#endif
BENCHMARK(BM_TextOutFullPath)->Unit(benchmark::kMillisecond);
