// Colour cycling of a shown 1920x1080 8-bit palette picture: each frame
// rotates a palette object's colours (CyclePalette) and sets them onto the
// picture (SetPalette), which refreshes the display through its software
// path to a recording satellite. Beside it pixman doing the same frame (the
// pens as a c8 image with the cycled colours composited into x8r8g8b8 and
// handed to the same satellite) and the graphics core's own pen conversion
// alone. Target: the commands within 1.3x of pixman.
//
// Then SetDepth from 8 to 4 bits with dithering on a 1920x1080 brush (a new
// 16-colour palette and Floyd-Steinberg remapping) beside libimagequant at
// speed 10 doing the same on the same pixels as RGBA. Target: no slower.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

#include "bench_brush_libs.h"
#include "display/pictures/bgpic.h"
#include "display/window/bgpic_display.h"
#include "display/window/display.h"
#include "display/window/display_present.h"
#include "display/window/display_route.h"
#include "gfx/filters/colour_filters.h"
#include "gfx/image/image.h"
#include "gfx/store/bitmap.h"
#include "gfx/store/gfx_state.h"
#include "libs/bgpic/lib_bgpic.h"
#include "libs/brush/brush.h"
#include "libs/brush/lib_brush.h"
#include "libs/display/lib_display.h"
#include "libs/graphics/lib_graphics.h"
#include "libs/palette/lib_palette.h"
#include "palette/palette.h"
#include "vm/vm.h"
#include "vm/vm_api.h"

#ifdef QV_HAVE_PIXMAN
#include <pixman.h>
#endif
#ifdef QV_HAVE_IMAGEQUANT
#include <libimagequant.h>
#endif

namespace {

constexpr int kWidth = 1920, kHeight = 1080;
constexpr int kTypeBGPic = 1, kTypeBrush = 3;

void keep_present(qvDisplayListener *, int32_t, const void *, void *user) { ++*static_cast<int64_t *>(user); }

// Calls a global command with numbers and, when given, one table of
// string keys and numbers last.
void call(qvVmState *L, const char *name, std::initializer_list<double> args,
          std::initializer_list<std::pair<const char *, double>> table = {}) {
  vm_get_global(L, name);
  for (double a : args) vm_push_number(L, a);
  int n = static_cast<int>(args.size());
  if (table.size() != 0) {
    vm_new_table(L);
    for (const auto &[key, value] : table) {
      vm_push_string(L, key);
      vm_push_number(L, value);
      vm_set_table(L, -3);
    }
    ++n;
  }
  vm_call(L, n, 0);
}

// The same pens every contender draws: diagonal bands over all 256 pens.
void fill_pens(uint8_t *pens, int pitch) {
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) pens[static_cast<size_t>(y) * pitch + x] = static_cast<uint8_t>((x + y) & 255);
}

std::vector<uint32_t> ramp() {
  std::vector<uint32_t> colors(256);
  for (uint32_t i = 0; i < 256; ++i) colors[i] = (i << 16) | ((255 - i) << 8) | ((i * 7) & 255);
  return colors;
}

// Display 1 of 1920x1080 showing palette picture 2, palette object 1 with
// the same colours, the pen commands aimed at the picture.
struct qvBench {
  qvVmState *L = vm_open();
  qvDisplay *display = nullptr;
  qvBGPic *own = nullptr;
  qvDisplayListener *satellite = nullptr;
  int64_t presents = 0;

  qvBench() {
    qv_bench_add_library(L, display_register);
    qv_bench_add_library(L, bgpic_register);
    qv_bench_add_library(L, graphics_register);
    qv_bench_add_library(L, brush_register);
    qv_bench_add_library(L, palette_register);
    call(L, "createdisplay", {1}, {{"width", kWidth}, {"height", kHeight}});
    call(L, "selectdisplay", {1});
    disp_find(qvObjectRef{1, nullptr}, &display);

    qvBitmap *pixels = bmp_alloc_palette(kWidth, kHeight, 1);
    {
      qvScopedPlane plane(pixels, true);
      fill_pens(plane.data, plane.row_bytes);
    }
    qvBGPic *pic = nullptr;
    bgpic_new(nullptr, pixels, kWidth, kHeight, &pic);
    const std::vector<uint32_t> colors = ramp();
    pic->palette = static_cast<uint32_t *>(std::calloc(256, sizeof(uint32_t)));
    std::memcpy(pic->palette, colors.data(), 256 * sizeof(uint32_t));
    pic->depth = 8;
    pic->transparent_pen = -1;
    bgpic_insert(L, pic, 2, false);
    own = display->bgpic;
    display->bgpic = pic;
    bgpic_set_display_background(display, pic);
    satellite = disp_add_listener(display, keep_present, &presents, nullptr, 0);

    qvObjectRef ref{1, nullptr};
    qvPaletteInit init{colors.data(), 8, -1, nullptr, 0, nullptr};
    qvPalette *palette = nullptr;
    pal_create(&ref, false, init, &palette);
    call(L, "selectpalette", {kTypeBGPic, 2});
  }
  ~qvBench() {
    disp_remove_listener(satellite);
    bgpic_set_display_background(display, own);
    display->bgpic = own;
    palette_free_all(L);
    qv_bench_close_brush_libs(L);
  }
};

void BM_CycleCommands(benchmark::State &state) {
  qvBench b;
  for (auto _ : state) {
    call(b.L, "cyclepalette", {1, 0, 255});
    call(b.L, "setpalette", {1});
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["presents"] = static_cast<double>(b.presents);
}

// The graphics core's conversion of the pens alone, without the commands
// and the present.
void BM_CorePensToRGB(benchmark::State &state) {
  qvBench b;
  qvBGPic *pic = b.display->bgpic;
  qvImage pens = img_of_planes(nullptr, pic->base->pixels, nullptr, nullptr);
  pens.palette = pic->palette;
  for (auto _ : state) {
    qvImage made{};
    gfx_palette_to_rgb(pens, 0, 0, kWidth, kHeight, -1, false, &made);
    img_free(&made);
  }
  state.SetItemsProcessed(state.iterations());
}

#ifdef QV_HAVE_PIXMAN
void BM_PixmanCycle(benchmark::State &state) {
  qvBench b;
  std::vector<uint8_t> pens(static_cast<size_t>(kWidth) * kHeight);
  fill_pens(pens.data(), kWidth);
  std::vector<uint32_t> colors = ramp();
  auto *indexed = static_cast<pixman_indexed_t *>(std::calloc(1, sizeof(pixman_indexed_t)));
  pixman_image_t *src =
      pixman_image_create_bits(PIXMAN_c8, kWidth, kHeight, reinterpret_cast<uint32_t *>(pens.data()), kWidth);
  pixman_image_set_indexed(src, indexed);
  qvBitmap *frame = bmp_alloc_rgb(kWidth, kHeight, 0, nullptr);
  qvScopedLock lock(frame, 0);
  pixman_image_t *dst = pixman_image_create_bits(PIXMAN_x8r8g8b8, kWidth, kHeight,
                                                 static_cast<uint32_t *>(lock.lock.pixels), lock.lock.pitch * 4);
  for (auto _ : state) {
    // The same rotation CyclePalette makes over pens 0..255.
    const uint32_t last = colors[255];
    std::memmove(&colors[1], &colors[0], 255 * sizeof(uint32_t));
    colors[0] = last;
    for (int i = 0; i < 256; ++i) indexed->rgba[i] = 0xFF000000u | colors[i];
    pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
    disp_present(frame, 0, 0, b.display, 0, 0, kWidth, kHeight, kWidth, kHeight, 0, nullptr, nullptr, nullptr, nullptr,
                 -1, nullptr);
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["presents"] = static_cast<double>(b.presents);
  pixman_image_unref(dst);
  pixman_image_unref(src);
  std::free(indexed);
}
#endif

// Brush 5: the same pens and colours as an 8-bit palette brush.
void make_palette_brush(const std::vector<uint32_t> &colors) {
  qvObjectRef ref{5, nullptr};
  qvBrushSpec spec{};
  spec.width = kWidth;
  spec.height = kHeight;
  spec.depth = 8;
  spec.palette = colors.data();
  spec.transparent = 0xFFFFFFFFu;
  brush_create(&ref, spec);
  qvBrush *brush = nullptr;
  brush_get(ref, 0, &brush);
  qvScopedPlane plane(brush->image.pixels, true);
  fill_pens(plane.data, plane.row_bytes);
}

void BM_SetDepthDithered(benchmark::State &state) {
  qvBench b;
  const std::vector<uint32_t> colors = ramp();
  call(b.L, "selectpalette", {kTypeBrush, 5});
  for (auto _ : state) {
    state.PauseTiming();
    make_palette_brush(colors);
    state.ResumeTiming();
    call(b.L, "setdepth", {4});
    state.PauseTiming();
    brush_free_by_id(b.L, qvObjectRef{5, nullptr}, false);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations());
}

#ifdef QV_HAVE_IMAGEQUANT
void BM_ImagequantTo16(benchmark::State &state) {
  std::vector<uint8_t> pens(static_cast<size_t>(kWidth) * kHeight);
  fill_pens(pens.data(), kWidth);
  const std::vector<uint32_t> colors = ramp();
  std::vector<uint8_t> rgba(pens.size() * 4), out(pens.size());
  for (size_t i = 0; i < pens.size(); ++i) {
    const uint32_t c = colors[pens[i]];
    rgba[i * 4] = static_cast<uint8_t>(c >> 16);
    rgba[i * 4 + 1] = static_cast<uint8_t>(c >> 8);
    rgba[i * 4 + 2] = static_cast<uint8_t>(c);
    rgba[i * 4 + 3] = 255;
  }
  for (auto _ : state) {
    liq_attr *attr = liq_attr_create();
    liq_set_speed(attr, 10);
    liq_set_max_colors(attr, 16);
    liq_image *image = liq_image_create_rgba(attr, rgba.data(), kWidth, kHeight, 0);
    liq_result *result = nullptr;
    if (liq_image_quantize(image, attr, &result) == LIQ_OK) {
      liq_set_dithering_level(result, 1.0f);
      liq_write_remapped_image(result, image, out.data(), out.size());
      liq_result_destroy(result);
    }
    liq_image_destroy(image);
    liq_attr_destroy(attr);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
#endif

BENCHMARK(BM_CycleCommands)->Unit(benchmark::kMillisecond);
#ifdef QV_HAVE_PIXMAN
BENCHMARK(BM_PixmanCycle)->Unit(benchmark::kMillisecond);
#endif
BENCHMARK(BM_CorePensToRGB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetDepthDithered)->Unit(benchmark::kMillisecond);
#ifdef QV_HAVE_IMAGEQUANT
BENCHMARK(BM_ImagequantTo16)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
