// The scaler and transform kernels beside pixman on the same ARGB32
// buffers (when pixman is there; the results round differently, only the
// time compares): nearest 640x480 to 1920x1080 (target within 1.5x),
// bilinear the same and 1920x1080 down to 960x540 (at or under pixman's
// time), and a 30-degree rotation of 1024x768, nearest (within 2x) and
// smooth (at or under pixman's time).
#include <benchmark/benchmark.h>

#include "gfx/image/image_transform.h"
#include "gfx/kernels/scale_kernel.h"
#include "gfx/kernels/transform_kernel.h"
#include "gfx/store/gfx_formats.h"

#ifdef QV_HAVE_PIXMAN
#include <pixman.h>
#endif

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

struct Buffer {
  int width, height;
  std::vector<uint32_t> pixels;
  Buffer(int w, int h, uint32_t seed) : width(w), height(h), pixels(size_t(w) * h) {
    uint32_t x = seed;
    for (auto &p : pixels) p = (x = x * 1664525u + 1013904223u);
  }
};

constexpr int kSrcW = 640, kSrcH = 480, kDstW = 1920, kDstH = 1080;
constexpr int kDownW = 960, kDownH = 540;
constexpr int kRotW = 1024, kRotH = 768;
constexpr double kAngle = 30.0;

void scale_ours(benchmark::State &state, bool smooth, int sw = kSrcW, int sh = kSrcH, int dw = kDstW, int dh = kDstH) {
  Buffer src(sw, sh, 1), dst(dw, dh, 2);
  std::vector<int64_t> columns(dw + 1), rows(dh + 1);
  qvScaleJob job{};
  job.src = src.pixels.data();
  job.dst = dst.pixels.data();
  job.src_width = sw, job.src_height = sh, job.dst_width = dw, job.dst_height = dh;
  job.src_pitch = sw, job.dst_pitch = dw;
  job.smooth = smooth;
  job.format = PIXFMT_ARGB32;
  job.bytes_per_pixel = 4;
  job.columns = columns.data();
  job.rows = rows.data();
  for (auto _ : state) {
    gfx_scale_kernel(job);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * dw * dh);
}

void BM_ScaleNearest(benchmark::State &state) { scale_ours(state, false); }
void BM_ScaleBilinear(benchmark::State &state) { scale_ours(state, true); }
void BM_ScaleBilinearDown(benchmark::State &state) { scale_ours(state, true, kDstW, kDstH, kDownW, kDownH); }

// The rotation of the transform driver: the matrix, its bounding box and
// the offsets that move it to the origin.
struct Rotation {
  qvTransform m;
  int width, height;
  double block[6];
  Rotation() {
    gfx_make_transform(&m, 0, 0, 0, 1.0, 1.0, kAngle, 0);
    double min_x, min_y;
    gfx_transformed_extent(m, kRotW, kRotH, &width, &height, &min_x, &min_y);
    const double b[6] = {m.sx, m.rx, m.ry, m.sy, -min_x, -min_y};
    for (int i = 0; i < 6; ++i) block[i] = b[i];
  }
};

void rotate_ours(benchmark::State &state, bool smooth) {
  Rotation r;
  Buffer src(kRotW, kRotH, 3), dst(r.width, r.height, 4);
  qvTransformJob job{};
  job.src = src.pixels.data();
  job.dst = dst.pixels.data();
  job.src_width = kRotW, job.src_height = kRotH, job.src_pitch = kRotW;
  job.dst_width = r.width, job.dst_height = r.height, job.dst_pitch = r.width;
  job.matrix = r.block;
  job.smooth = smooth;
  job.format = PIXFMT_ARGB32;
  job.bytes_per_pixel = 4;
  for (auto _ : state) {
    gfx_transform_kernel(job);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * r.width * r.height);
}

void BM_RotateNearest(benchmark::State &state) { rotate_ours(state, false); }
void BM_RotateSmooth(benchmark::State &state) { rotate_ours(state, true); }

BENCHMARK(BM_ScaleNearest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScaleBilinear)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScaleBilinearDown)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RotateNearest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RotateSmooth)->Unit(benchmark::kMillisecond);

#ifdef QV_HAVE_PIXMAN
// One composite of src into dst under the transform (destination to source
// mapping, as pixman wants it) and the filter.
void pixman_run(benchmark::State &state, Buffer &src, Buffer &dst, const pixman_transform_t &t,
                pixman_filter_t filter) {
  pixman_image_t *s =
      pixman_image_create_bits(PIXMAN_a8r8g8b8, src.width, src.height, src.pixels.data(), src.width * 4);
  pixman_image_t *d =
      pixman_image_create_bits(PIXMAN_a8r8g8b8, dst.width, dst.height, dst.pixels.data(), dst.width * 4);
  pixman_image_set_transform(s, &t);
  pixman_image_set_filter(s, filter, nullptr, 0);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_SRC, s, nullptr, d, 0, 0, 0, 0, 0, 0, dst.width, dst.height);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * dst.width * dst.height);
  pixman_image_unref(s);
  pixman_image_unref(d);
}

void pixman_scale(benchmark::State &state, pixman_filter_t filter, int sw = kSrcW, int sh = kSrcH, int dw = kDstW,
                  int dh = kDstH) {
  Buffer src(sw, sh, 1), dst(dw, dh, 2);
  pixman_transform_t t;
  pixman_transform_init_scale(&t, pixman_double_to_fixed(double(sw) / dw), pixman_double_to_fixed(double(sh) / dh));
  pixman_run(state, src, dst, t, filter);
}

void pixman_rotate(benchmark::State &state, pixman_filter_t filter) {
  Rotation r;
  Buffer src(kRotW, kRotH, 3), dst(r.width, r.height, 4);
  // The inverse of the forward mapping: destination minus the offsets,
  // turned back.
  const double det = r.m.sx * r.m.sy - r.m.ry * r.m.rx;
  pixman_transform_t t;
  pixman_transform_init_identity(&t);
  const double a = r.m.sy / det, b = -r.m.ry / det, c = -r.m.rx / det, d = r.m.sx / det;
  t.matrix[0][0] = pixman_double_to_fixed(a);
  t.matrix[0][1] = pixman_double_to_fixed(b);
  t.matrix[0][2] = pixman_double_to_fixed(-(a * r.block[4] + b * r.block[5]));
  t.matrix[1][0] = pixman_double_to_fixed(c);
  t.matrix[1][1] = pixman_double_to_fixed(d);
  t.matrix[1][2] = pixman_double_to_fixed(-(c * r.block[4] + d * r.block[5]));
  pixman_run(state, src, dst, t, filter);
}

void BM_PixmanScaleNearest(benchmark::State &state) { pixman_scale(state, PIXMAN_FILTER_NEAREST); }
void BM_PixmanScaleBilinear(benchmark::State &state) { pixman_scale(state, PIXMAN_FILTER_BILINEAR); }
void BM_PixmanScaleBilinearDown(benchmark::State &state) {
  pixman_scale(state, PIXMAN_FILTER_BILINEAR, kDstW, kDstH, kDownW, kDownH);
}
void BM_PixmanRotateNearest(benchmark::State &state) { pixman_rotate(state, PIXMAN_FILTER_NEAREST); }
void BM_PixmanRotateSmooth(benchmark::State &state) { pixman_rotate(state, PIXMAN_FILTER_BILINEAR); }

BENCHMARK(BM_PixmanScaleNearest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PixmanScaleBilinear)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PixmanScaleBilinearDown)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PixmanRotateNearest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PixmanRotateSmooth)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
