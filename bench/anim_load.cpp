// LoadAnim as a script calls it, on a 100-frame 640x480 GIF: every frame
// decoded into the anim's bitmaps, beside the GIF codec's
// codec_gif_read_frame plus bmp_from_argb of each frame alone (target
// within 1.1x: the library adds no copies).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "anim/anim.h"
#include "bench_commands.h"
#include "bench_pictures.h"
#include "libs/anim/lib_anim.h"
#include "runtime/console.h"
#include "vm/vm.h"

namespace {

// LoadAnim(1, file): the run stops on its error.
void load_anim(qvVmState *L, const char *file) {
  vm_get_global(L, "loadanim");
  vm_push_number(L, 1);
  vm_push_string(L, file);
  if (const int32_t rc = vm_call(L, 2, 0)) {
    std::fprintf(stderr, "LoadAnim failed with error %d\n", static_cast<int>(rc));
    std::abort();
  }
}

void BM_LoadAnimGif(benchmark::State &state) {
  rt_console_set_quiet(1);
  qvVmState *L = vm_open();
  qv_bench_add_library(L, anim_register);
  const char *file = bench_gif_anim_file().c_str();
  load_anim(L, file);
  qvAnim *anim = nullptr;
  if (anim_get(L, qvObjectRef{1, nullptr}, &anim, 0) != 0 || anim->count != kBenchAnimFrames) {
    state.SkipWithError("no anim");
  } else {
    // Each load frees the anim of the id before it.
    for (auto _ : state) load_anim(L, file);
    state.SetItemsProcessed(state.iterations() * kBenchAnimFrames);
  }
  anim_free_all(L);
  vm_close(L);
}

void BM_LoadAnimGif_PeerGifCodecFramesToBitmaps(benchmark::State &state) {
  bench_gif_codec_frames(state, kBenchAnimFrames, bench_gif_frame_to_bitmap);
}

}  // namespace

BENCHMARK(BM_LoadAnimGif)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadAnimGif_PeerGifCodecFramesToBitmaps)->Unit(benchmark::kMillisecond);
