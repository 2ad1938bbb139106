// The move engine's two costs beside their peers. A software-mode step of a
// masked 64x64 brush over a 640x480 display (the path lookup, the union box
// restored from the clean copy, the brush drawn into the work buffer and
// the box shown) beside the DisplayBrush command of the same brush plus
// one bmp_blit_any of the union box: target within 1.3x. Preparing the
// path of a 10,000-pixel diagonal beside a plain Bresenham loop filling a
// table of the same size: target within 1.2x.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "anim/move.h"
#include "bench_brush_libs.h"
#include "display/window/display.h"
#include "gfx/kernels/blit.h"
#include "gfx/store/bitmap.h"
#include "gfx/store/masks.h"
#include "libs/brush/brush.h"

namespace {

constexpr int32_t kSize = 64, kSteps = 400;
constexpr int32_t kX2 = 576, kY2 = 416;  // the diagonal the brush travels

// Display 1 (640x480) current, brush 2 a masked 64x64 brush.
struct qvMoveBench {
  qvVmState *L = vm_open();
  qvDisplay *display = nullptr;
  qvBrush *brush = nullptr;

  qvMoveBench() {
    qv_bench_open_brush_libs(L);
    qv_bench_call(L, "createdisplay", {1});
    qv_bench_call(L, "selectdisplay", {1});
    disp_find(qvObjectRef{1, nullptr}, &display);
    qvBrushParts parts{};
    parts.image.width = parts.image.height = kSize;
    parts.image.depth = 32;
    parts.image.rgb = bmp_alloc_rgb(kSize, kSize, 0, nullptr);
    bmp_fill_rect(parts.image.rgb, 0, 0, kSize, kSize, 0x336699);
    parts.image.mask = bmp_alloc_mask(parts.image.rgb, kSize, kSize, 1, nullptr, 0);
    bmp_mask_fill_rect(parts.image.mask, 0, 0, kSize, kSize, MASKVISIBLE);
    bmp_mask_fill_rect(parts.image.mask, 16, 16, 32, 32, MASKINVISIBLE);
    parts.transparent = BRUSH_NO_TRANSPARENT;
    qvObjectRef ref{2, nullptr};
    brush_insert(&ref, parts, &brush);
  }
  ~qvMoveBench() { qv_bench_close_brush_libs(L); }

  // An embedded job over the brush's image along the diagonal at 1 pixel
  // a frame, prepared (path and background copies) and not yet stepped.
  qvMoveJob *job() {
    qvMoveJob *j = sprite_new_move_job();
    j->vm = L;
    j->type = MOVEOBJ_IMAGE;
    j->embedded = 1;
    j->image = brush->image;
    j->target_x = kX2;
    j->target_y = kY2;
    j->speed = 1;
    if (sprite_run_move(j, nullptr) != 0) std::abort();
    return j;
  }
};

void BM_MoveStepSoftware(benchmark::State &state) {
  qvMoveBench b;
  qvMoveJob *j = b.job();
  for (auto _ : state) {
    int32_t done = 0;
    for (int32_t i = 0; i < kSteps; ++i) j->frame_step(j, &done);
    benchmark::ClobberMemory();
    state.PauseTiming();
    j->free_step(j, 1);
    std::free(j);
    j = b.job();
    state.ResumeTiming();
  }
  j->free_step(j, 1);
  std::free(j);
  state.SetItemsProcessed(state.iterations() * kSteps);
}

// The peer: the brush drawn at the same places by its command, and the
// union box of the step copied once from a clean copy of the picture.
void BM_DisplayBrushPlusBoxBlit(benchmark::State &state) {
  qvMoveBench b;
  qvMoveJob *path = b.job();  // the same positions
  std::vector<std::pair<int32_t, int32_t>> at;
  int32_t done = 0;
  for (int32_t i = 0; i < kSteps; ++i) {
    move_advance(path, &done);
    at.emplace_back(path->x, path->y);
  }
  path->free_step(path, 1);
  std::free(path);
  qvDisplay *d = b.display;
  qvBitmap *clean = bmp_alloc_rgb(d->pic.width, d->pic.height, 0, nullptr);
  bmp_blit_any(d->pic.rgb, nullptr, 0, 0, clean, nullptr, 0, 0, d->pic.width, d->pic.height);
  for (auto _ : state) {
    int32_t px = 0, py = 0;
    for (const auto &[x, y] : at) {
      const int32_t bx = std::min(px, x), by = std::min(py, y);
      bmp_blit_any(clean, nullptr, bx, by, d->pic.rgb, nullptr, bx, by, kSize + std::abs(x - px),
                   kSize + std::abs(y - py));
      qv_bench_call(b.L, "displaybrush", {2, double(x), double(y)});
      px = x;
      py = y;
    }
    benchmark::ClobberMemory();
  }
  bmp_free_rgb(clean);
  state.SetItemsProcessed(state.iterations() * kSteps);
}

constexpr int32_t kRun = 10000, kRise = 3700;

void BM_PreparePath10000(benchmark::State &state) {
  for (auto _ : state) {
    qvMoveJob j{};
    j.target_x = kRun;
    j.target_y = kRise;
    j.speed = 10;
    if (move_prepare_path(&j) != 0) std::abort();
    benchmark::DoNotOptimize(j.path);
    move_free_path(&j);
  }
  state.SetItemsProcessed(state.iterations() * (kRun + 1));
}

// The peer: the same table by a plain integer Bresenham walk.
void BM_PlainBresenham10000(benchmark::State &state) {
  for (auto _ : state) {
    auto *table = static_cast<int32_t *>(std::calloc(kRun + 1, sizeof(int32_t)));
    int32_t y = 0, e = 2 * kRise - kRun;
    for (int32_t x = 0; x <= kRun; ++x) {
      table[x] = y;
      if (e > 0) {
        ++y;
        e += 2 * (kRise - kRun);
      } else {
        e += 2 * kRise;
      }
    }
    benchmark::DoNotOptimize(table);
    std::free(table);
  }
  state.SetItemsProcessed(state.iterations() * (kRun + 1));
}

BENCHMARK(BM_MoveStepSoftware)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DisplayBrushPlusBoxBlit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreparePath10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainBresenham10000)->Unit(benchmark::kMicrosecond);

}  // namespace
