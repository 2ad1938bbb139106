// Anim frames as the layers and playback fetch them, beside what they must
// cost. In memory: anim_get_frame without a copy over every frame of a
// 100-frame 640x480 anim, next to an empty loop over the frame array
// (target: under 50 ns a frame, lookup cost only). Disk-based, on the same
// GIF: anim_get_frame of every frame next to the GIF codec's
// codec_gif_read_frame plus bmp_from_argb alone (target within 1.1x: the
// handle and the anim add no copies).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "anim/anim.h"
#include "anim/anim_build.h"
#include "anim/anim_reader.h"
#include "bench_pictures.h"
#include "gfx/kernels/blit.h"
#include "media/gif_reader.h"
#include "runtime/vfs/vfs_file.h"

namespace {

// Anim 1 (in memory) or 2 (disk-based) of the benchmark GIF.
qvAnim *bench_anim(bool disk) {
  static qvAnim *anims[2] = {nullptr, nullptr};
  qvAnim *&anim = anims[disk ? 1 : 0];
  if (anim != nullptr) return anim;
  const std::string &file = bench_gif_anim_file();
  qvAnimBuildSpec spec{};
  spec.target = {disk ? 2 : 1, nullptr};
  spec.source_kind = ANIM_SOURCE_ANIM;
  spec.target_type = ANIM_TARGET_ANIM;
  spec.arg_mode = ANIM_ARGS_WHOLE;
  spec.transparent = -1;
  spec.disk = disk ? 1 : 0;
  spec.file_name = file.c_str();
  if (anim_reader_open(file.c_str(), "inbuilt", nullptr, false, false, false, &spec.reader, &spec.pic_width,
                       &spec.pic_height, &spec.frame_count, nullptr, &spec.reader_vector, &spec.loader) != 0 ||
      anim_build(nullptr, spec) != 0 || anim_get(nullptr, spec.target, &anim, 0) != 0)
    anim = nullptr;
  return anim;
}

void BM_AnimGetFrameInMemory(benchmark::State &state) {
  qvAnim *anim = bench_anim(false);
  if (anim == nullptr || anim->count != kBenchAnimFrames) {
    state.SkipWithError("no anim");
    return;
  }
  for (auto _ : state) {
    for (int32_t n = 0; n < anim->count; n++) {
      qvImage image{};
      int32_t depth = 0;
      anim_get_frame(nullptr, anim, n, false, false, &image, &depth, nullptr, nullptr);
      benchmark::DoNotOptimize(image.rgb);
      benchmark::DoNotOptimize(depth);
    }
  }
  state.SetItemsProcessed(state.iterations() * anim->count);
}

void BM_FrameArrayLoop(benchmark::State &state) {
  qvAnim *anim = bench_anim(false);
  if (anim == nullptr) {
    state.SkipWithError("no anim");
    return;
  }
  for (auto _ : state) {
    for (int32_t n = 0; n < anim->count; n++) {
      qvImage image = anim->frames[n].image;
      benchmark::DoNotOptimize(image.rgb);
      benchmark::DoNotOptimize(anim->frames[n].depth);
    }
  }
  state.SetItemsProcessed(state.iterations() * anim->count);
}

void BM_AnimGetFrameDiskGif(benchmark::State &state) {
  qvAnim *anim = bench_anim(true);
  if (anim == nullptr || anim->count != kBenchAnimFrames) {
    state.SkipWithError("no anim");
    return;
  }
  for (auto _ : state) {
    for (int32_t n = 0; n < anim->count; n++) {
      qvImage image{};
      anim_get_frame(nullptr, anim, n, false, false, &image, nullptr, nullptr, nullptr);
      benchmark::DoNotOptimize(image.rgb);
      img_free(&image);
    }
  }
  state.SetItemsProcessed(state.iterations() * anim->count);
}

void BM_GifCodecFramesToBitmaps(benchmark::State &state) {
  bench_gif_codec_frames(state, kBenchAnimFrames, bench_gif_frame_to_bitmap);
}

}  // namespace

BENCHMARK(BM_AnimGetFrameInMemory)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_FrameArrayLoop)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_AnimGetFrameDiskGif)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GifCodecFramesToBitmaps)->Unit(benchmark::kMillisecond);
