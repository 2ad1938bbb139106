// Filling a path of 1,000 segments into a 512 x 512 coverage plane with the
// built-in vector engine, which rebuilds the outline from the command
// stream at every operation, beside cairo filling the same path (target:
// within 2x) and beside FreeType rendering the same outline built once
// (the cost of the rebuild). The star's outline reaches the rasteriser
// tile by tile from the engine, and in one piece in the built-once row.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "text/fonts/font_tt.h"
#include "vector/vector_builtin.h"
#include "vector/vector_engine.h"
#include "vector/vector_path.h"

#include FT_OUTLINE_H

#ifdef QV_HAVE_CAIRO
#include <cairo.h>
#endif

namespace {

constexpr int kSize = 512;
constexpr int kSegments = 1000;

// Closed polygons round the plane's centre: a wavy circle (range 0), and a
// star whose 500 spikes cross most of the plane (range 1), which gives the
// rasterisers about a hundred times the edge length.
std::vector<double> star_points(bool spiky) {
  std::vector<double> points;
  for (int i = 0; i < kSegments; i++) {
    const double a = 2 * M_PI * i / kSegments;
    const double r = spiky ? (i % 2 == 0 ? 250.0 : 120.0) : 240 + 8 * std::sin(24 * a);
    points.push_back(256 + r * std::cos(a));
    points.push_back(256 + r * std::sin(a));
  }
  return points;
}

struct Fixture {
  qvPath *path = nullptr;
  qvVectorState state{};
  std::vector<uint8_t> plane = std::vector<uint8_t>(kSize * kSize);

  explicit Fixture(bool spiky) {
    font_tt_init();
    vec_init_engines();
    path = vec_new_path(1, false);
    const std::vector<double> p = star_points(spiky);
    const qvObjectRef ref{1, nullptr};
    for (int i = 0; i < kSegments; i++)
      vec_add_item(ref, i == 0 ? VEC_ITEM_MOVETO : VEC_ITEM_LINETO,
                   {qvPathField::of_int(0), qvPathField::of_double(p[2 * i]), qvPathField::of_double(p[2 * i + 1])});
    vec_add_item(ref, VEC_ITEM_CLOSEPATH, {});
    state = vec_make_state(vec_lib_state().style, 1);
  }
  ~Fixture() {
    vec_free_all_paths(nullptr);
    font_tt_done();
  }
};

void BM_BuiltinEngineFill(benchmark::State &st) {
  Fixture f(st.range(0) != 0);
  qvVectorDrawRequest request{};
  request.stream = f.path->stream;
  request.state = &f.state;
  request.fillonly = 1;
  request.linewidth = 1;
  request.buffer = f.plane.data();
  request.pitch = request.width = request.height = kSize;
  for (auto _ : st) {
    std::memset(f.plane.data(), 0, f.plane.size());
    benchmark::DoNotOptimize(vec_bi_draw(&request));
  }
}
BENCHMARK(BM_BuiltinEngineFill)->Arg(0)->Arg(1);

void BM_FreeTypeRenderOutlineBuiltOnce(benchmark::State &st) {
  Fixture f(st.range(0) != 0);
  FT_Outline outline{};
  if (!vec_bi_build_outline(VEC_BI_BUILD, f.path->stream, &f.state, 1, 0, 0, 1, &outline, nullptr, nullptr)) {
    st.SkipWithError("no outline");
    return;
  }
  FT_Bitmap bitmap{};
  bitmap.rows = bitmap.width = kSize;
  bitmap.pitch = -kSize;
  bitmap.buffer = f.plane.data();
  bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
  bitmap.num_grays = 256;
  for (auto _ : st) {
    std::memset(f.plane.data(), 0, f.plane.size());
    benchmark::DoNotOptimize(FT_Outline_Get_Bitmap(font_tt_library(), &outline, &bitmap));
  }
  FT_Outline_Done(font_tt_library(), &outline);
}
BENCHMARK(BM_FreeTypeRenderOutlineBuiltOnce)->Arg(0)->Arg(1);

#ifdef QV_HAVE_CAIRO
void BM_CairoFill(benchmark::State &st) {
  const std::vector<double> p = star_points(st.range(0) != 0);
  std::vector<uint8_t> plane(static_cast<size_t>(cairo_format_stride_for_width(CAIRO_FORMAT_A8, kSize)) * kSize);
  cairo_surface_t *surface = cairo_image_surface_create_for_data(plane.data(), CAIRO_FORMAT_A8, kSize, kSize,
                                                                 cairo_format_stride_for_width(CAIRO_FORMAT_A8, kSize));
  cairo_t *cr = cairo_create(surface);
  for (auto _ : st) {
    std::memset(plane.data(), 0, plane.size());
    cairo_new_path(cr);
    cairo_move_to(cr, p[0], p[1]);
    for (int i = 1; i < kSegments; i++) cairo_line_to(cr, p[2 * i], p[2 * i + 1]);
    cairo_close_path(cr);
    cairo_fill(cr);
    cairo_surface_flush(surface);
    benchmark::DoNotOptimize(plane.data());
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}
BENCHMARK(BM_CairoFill)->Arg(0)->Arg(1);
#endif

}  // namespace
