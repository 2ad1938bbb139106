// The layer compositor. A full recompose of a 1920x1080 picture under 10
// full-size layers with alpha channels, beside pixman compositing the same
// stack OVER (when pixman is there). Target: at most 0.25x pixman; beside
// them the floor of only reading the layers' pixels and alpha planes once,
// the memory's share of the row. One opaque layer over the whole picture, beside a frame
// copy: within 1.1x of it. Then 50 layers of 64x64 each moved by 3 pixels: the
// damaged boxes recomposed (old and new bounds, merged) against a full
// recompose of the picture; the ratio of the two is the point. Last, a
// stack built up to 20,000 small layers, each shown as a display command
// shows it (the layer inserted on top, its box recomposed): the time per
// stack size should grow in step with the number of layers. The same for
// opaque 8x8 layers all at one place, where every layer meets the box of
// the next: only the top one shows, so the time per layer should not grow
// with the layers below it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "display/layers/layer_compose.h"
#include "display/layers/layer_dirty.h"
#include "display/window/display_refresh.h"
#include "gfx/kernels/gfx_copy.h"
#include "layers_bench_env.h"

#ifdef QV_HAVE_PIXMAN
#include <pixman.h>
#endif

namespace {

constexpr int kWidth = kBenchWidth, kHeight = kBenchHeight, kFullLayers = 10, kSmallLayers = 50, kSmall = 64, kStep = 3;

using qvBench = qvLayersBench;

// The 64-bit words of `bytes` bytes summed in two lanes.
uint64_t sum_words(const void *data, size_t bytes) {
  const auto *words = static_cast<const uint64_t *>(data);
  uint64_t a = 0, b = 0;
  for (size_t i = 0; i + 2 <= bytes / 8; i += 2) {
    a += words[i];
    b += words[i + 1];
  }
  return a + b;
}

// Argument: the compose flags (0, or LAYER_COMPOSE_PER_LAYER for the
// plain way, one pass over the picture per layer).
void BM_LayersFullRecompose10(benchmark::State &state) {
  qvBench b;
  for (int i = 0; i < kFullLayers; ++i) b.add(0, 0, kWidth, kHeight, 0x101010u * static_cast<uint32_t>(i + 1), 100);
  const auto flags = static_cast<int32_t>(state.range(0));
  for (auto _ : state) {
    layer_compose_rect(b.L, b.display, b.pic, nullptr, 0, 0, kWidth, kHeight, flags);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

#ifdef QV_HAVE_PIXMAN
// The same work for pixman: the background copied (SRC), then 10 layers
// OVER through their a8 alpha planes.
void BM_LayersFullRecompose10_PeerPixmanOver(benchmark::State &state) {
  const size_t pixels = static_cast<size_t>(kWidth) * kHeight;
  std::vector<uint32_t> background(pixels, 0x204060), target(pixels);
  std::vector<std::vector<uint32_t>> layers;
  std::vector<uint8_t> alpha(pixels, 100);
  for (int i = 0; i < kFullLayers; ++i) layers.emplace_back(pixels, 0x101010u * static_cast<uint32_t>(i + 1));
  const int stride = kWidth * 4;
  pixman_image_t *bg = pixman_image_create_bits(PIXMAN_x8r8g8b8, kWidth, kHeight, background.data(), stride);
  pixman_image_t *dst = pixman_image_create_bits(PIXMAN_x8r8g8b8, kWidth, kHeight, target.data(), stride);
  pixman_image_t *mask =
      pixman_image_create_bits(PIXMAN_a8, kWidth, kHeight, reinterpret_cast<uint32_t *>(alpha.data()), kWidth);
  std::vector<pixman_image_t *> srcs;
  for (auto &l : layers) srcs.push_back(pixman_image_create_bits(PIXMAN_x8r8g8b8, kWidth, kHeight, l.data(), stride));
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_SRC, bg, nullptr, dst, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
    for (pixman_image_t *s : srcs)
      pixman_image_composite32(PIXMAN_OP_OVER, s, mask, dst, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
    benchmark::ClobberMemory();
  }
  for (pixman_image_t *s : srcs) pixman_image_unref(s);
  pixman_image_unref(mask);
  pixman_image_unref(dst);
  pixman_image_unref(bg);
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
#endif

// The memory floor of the ten-layer row: the layers' pixels and alpha
// planes (about 100 MB) only read, summed sixteen bytes at a time, as the
// compose row holds them.
void BM_LayersFullRecompose10_ReadFloor(benchmark::State &state) {
  qvBench b;
  std::vector<qvLayer *> layers;
  for (int i = 0; i < kFullLayers; ++i)
    layers.push_back(b.add(0, 0, kWidth, kHeight, 0x101010u * static_cast<uint32_t>(i + 1), 100));
  for (auto _ : state) {
    uint64_t sum = 0;
    for (qvLayer *l : layers) {
      qvScopedLock pixels(l->base->image.rgb, BMP_LOCK_READ);
      qvScopedPlane alpha(l->base->image.alpha, false);
      if (!pixels || !alpha) {
        state.SkipWithError("a layer did not lock");
        return;
      }
      sum += sum_words(pixels.lock.pixels, static_cast<size_t>(pixels.lock.pitch) * 4 * kHeight);
      sum += sum_words(alpha.data, static_cast<size_t>(alpha.row_bytes) * kHeight);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

// One opaque layer over the whole picture: nothing below it is composed,
// so a recompose is one copy of its pixels, beside the frame copy kernel
// copying a 1080p frame.
void BM_LayersOpaqueFullRecompose(benchmark::State &state) {
  qvBench b;
  b.add(0, 0, kWidth, kHeight, 0x336699, 255, true);
  for (auto _ : state) {
    layer_compose_rect(b.L, b.display, b.pic, nullptr, 0, 0, kWidth, kHeight, 0);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void BM_LayersOpaqueFullRecompose_PeerFrameCopy(benchmark::State &state) {
  const size_t pixels = static_cast<size_t>(kWidth) * kHeight;
  std::vector<uint32_t> src(pixels, 0x336699), dst(pixels);
  for (auto _ : state) {
    gfx_copy_rect32(src.data(), 0, 0, dst.data(), 0, 0, kWidth, kHeight, kWidth, kWidth);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

// 50 small opaque layers spread over the picture.
std::vector<qvLayer *> spread(qvBench &b) {
  std::vector<qvLayer *> out;
  uint32_t seed = 7;
  for (int i = 0; i < kSmallLayers; ++i) {
    seed = seed * 1664525u + 1013904223u;
    const int x = static_cast<int>(seed % (kWidth - kSmall - 2 * kStep)) + kStep;
    seed = seed * 1664525u + 1013904223u;
    const int y = static_cast<int>(seed % (kHeight - kSmall - 2 * kStep)) + kStep;
    out.push_back(b.add(x, y, kSmall, kSmall, 0xC08040, 255));
  }
  return out;
}

// Each layer moves by 3 pixels (back and forth): old and new bounds are
// collected, merged and recomposed.
void BM_LayersMoved50Partial(benchmark::State &state) {
  qvBench b;
  std::vector<qvLayer *> layers = spread(b);
  qvBoxList *boxes = layer_library_boxes();
  int step = kStep;
  for (auto _ : state) {
    boxes->count = 0;
    for (qvLayer *l : layers) {
      layer_add_dirty_bounds(b.L, boxes, l, l->shown);
      layer_place_at(l, l->base, l->base->x + step, l->base->y);
      layer_add_dirty_bounds(b.L, boxes, l, l->shown);
    }
    layer_merge_dirty_rects(boxes);
    for (int32_t i = 0; i < boxes->count; ++i) {
      const qvBox &box = boxes->boxes[i];
      if (box.x1 == LAYER_BOX_DEAD) continue;
      layer_compose_rect(b.L, b.display, b.pic, nullptr, box.x1, box.y1, box.x2 - box.x1 + 1, box.y2 - box.y1 + 1, 0);
    }
    step = -step;
    benchmark::ClobberMemory();
  }
}

void BM_LayersMoved50Full(benchmark::State &state) {
  qvBench b;
  std::vector<qvLayer *> layers = spread(b);
  int step = kStep;
  for (auto _ : state) {
    for (qvLayer *l : layers) layer_place_at(l, l->base, l->base->x + step, l->base->y);
    layer_compose_rect(b.L, b.display, b.pic, nullptr, 0, 0, kWidth, kHeight, 0);
    step = -step;
    benchmark::ClobberMemory();
  }
}

// N layers of 16x16 at spread positions (so that some overlap), each
// inserted and its box recomposed as DisplayBrush does with layers on.
void BM_LayersBuildStack(benchmark::State &state) {
  constexpr int kSide = 16;
  const int count = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    {
      qvBench b;
      uint32_t seed = 11;
      state.ResumeTiming();
      for (int i = 0; i < count; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const int x = static_cast<int>(seed % (kWidth - kSide));
        seed = seed * 1664525u + 1013904223u;
        const int y = static_cast<int>(seed % (kHeight - kSide));
        b.add(x, y, kSide, kSide, 0x3060C0u + static_cast<uint32_t>(i), 200);
        layer_compose_rect(b.L, b.display, b.pic, nullptr, x, y, kSide, kSide, 0);
      }
      benchmark::ClobberMemory();
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * count);
}

// N opaque 8x8 layers at one place, each inserted and its box recomposed
// as BM_LayersBuildStack does.
void BM_LayersBuildStackOnePlace(benchmark::State &state) {
  constexpr int kSide = 8, kX = 600, kY = 400;
  const int count = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    {
      qvBench b;
      state.ResumeTiming();
      for (int i = 0; i < count; ++i) {
        b.add(kX, kY, kSide, kSide, 0x3060C0u + static_cast<uint32_t>(i), 255, true);
        layer_compose_rect(b.L, b.display, b.pic, nullptr, kX, kY, kSide, kSide, 0);
      }
      benchmark::ClobberMemory();
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * count);
}

}  // namespace

BENCHMARK(BM_LayersFullRecompose10)->Arg(0)->Arg(LAYER_COMPOSE_PER_LAYER)->Unit(benchmark::kMillisecond);
#ifdef QV_HAVE_PIXMAN
BENCHMARK(BM_LayersFullRecompose10_PeerPixmanOver)->Unit(benchmark::kMillisecond);
#endif
BENCHMARK(BM_LayersFullRecompose10_ReadFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayersOpaqueFullRecompose)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayersOpaqueFullRecompose_PeerFrameCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayersMoved50Partial)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LayersMoved50Full)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LayersBuildStack)->Arg(1000)->Arg(2000)->Arg(5000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayersBuildStackOnePlace)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(4000)
    ->Arg(8000)
    ->Arg(16000)
    ->Unit(benchmark::kMillisecond);
