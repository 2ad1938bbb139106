// SaveAnim beside the writers it dispatches to, in one run: 100 true-colour
// 320x240 frames as GIF, against the same frames put through
// gfx_quantize_image and the GIF writer called directly (target within
// 1.1x: the dispatch adds no copies); and as Motion-JPEG, against the AVI
// writer called directly with bmp_to_argb_array's output (target within
// 1.05x).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "anim/anim.h"
#include "anim/anim_save.h"
#include "bench_commands.h"
#include "bench_pictures.h"
#include "gfx/filters/quantize.h"
#include "gfx/kernels/blit.h"
#include "libs/anim/lib_anim.h"
#include "media/avi_writer.h"
#include "media/gif_writer.h"
#include "platform/os/os_thread.h"
#include "vm/vm.h"

namespace {

// These set the load for both rows of each pair: 100 frames of 76,800 pixels an iteration.
constexpr int kWidth = 320, kHeight = 240, kFrames = 100;
constexpr int32_t kQuality = 90, kFps = 25;

qvBitmap *frame_bitmap(int n) {
  std::vector<uint32_t> px(size_t{kWidth} * kHeight);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      // Red reaches 254 at x = 319 (319 * 255 / 320) and green 253 at y = 239, so both stay within
      // a byte.
      const uint32_t r = static_cast<uint32_t>(x * 255 / kWidth);
      const uint32_t g = static_cast<uint32_t>(y * 255 / kHeight);
      // The sine keeps blue between 8 and 248, so the cast to unsigned never meets a negative
      // value. Only this channel depends on n: each frame shifts the wave by 7/19 radian, so
      // neighbouring frames differ.
      const uint32_t b = static_cast<uint32_t>(128 + 120 * std::sin((x + 2 * y + 7 * n) / 19.0));
      px[static_cast<size_t>(y) * kWidth + x] = 0xFF000000u | r << 16 | g << 8 | (b & 0xFF);
    }
  qvBitmap *bitmap = bmp_alloc_rgb(kWidth, kHeight, 0, nullptr);
  // The stride is in bytes: 320 pixels of 4 bytes are 1,280.
  bmp_write_argb(px.data(), 0, 0, kWidth * 4, bitmap, 0, 0, kWidth, kHeight);
  return bitmap;
}

// The VM with the anim library and anim 1 of the frames.
struct Saver {
  // The VM is opened by the member initializer, before the constructor body registers the library
  // in it.
  qvVmState *L = vm_open();
  qvAnim *anim = nullptr;
  Saver() {
    // Setup failures abort, since no row could measure anything without the command and its anim.
    if (qv_bench_add_library(L, anim_register) != 0) std::abort();
    qvAnimFrame *frames = anim_alloc_frames(kFrames);
    for (int n = 0; n < kFrames; ++n) {
      frames[n].image.rgb = frame_bitmap(n);
      frames[n].image.width = kWidth;
      frames[n].image.height = kHeight;
      frames[n].depth = 24;
      frames[n].delay = 40;
    }
    // Value-initialized, so the fields not set below are zero.
    qvAnimFields fields{};
    fields.width = kWidth;
    fields.height = kHeight;
    fields.frames = frames;
    fields.count = kFrames;
    // The 1 is the number save_command pushes as SaveAnim's first argument, so the command finds
    // this anim.
    qvObjectRef ref{1, nullptr};
    // The anim pointer filled in here lets the direct rows read the very frames that SaveAnim
    // reads.
    if (anim_insert(L, &ref, fields, &anim) != 0) std::abort();
  }
};

// Built once, on the first call, and shared by the rows. Each row calls it ahead of its loop, so
// drawing the frames is not timed.
Saver &saver() {
  static Saver s;
  return s;
}

// Only the first letter of the extension is looked at: 'g' gives the GIF name, anything else the
// AVI one. The names are static, so the reference stays valid and each iteration writes to the
// same path.
const std::string &out_file(const char *ext) {
  static const BenchTempName gif(".gif"), avi(".avi");
  return ext[0] == 'g' ? gif.path : avi.path;
}

// Calls the command as a script would: the function is pushed first, then anim number, file and
// format, matching the 3 in vm_call. An error aborts, because a save that failed early would count
// as a fast one.
void save_command(qvVmState *L, const std::string &file, int format) {
  vm_get_global(L, "saveanim");
  vm_push_number(L, 1);
  vm_push_string(L, file.c_str());
  vm_push_number(L, format);
  if (const int32_t rc = vm_call(L, 3, 0)) {
    std::fprintf(stderr, "SaveAnim failed with error %d\n", static_cast<int>(rc));
    std::abort();
  }
}

void BM_SaveAnimGif(benchmark::State &state) {
  Saver &s = saver();
  for (auto _ : state) save_command(s.L, out_file("gif"), 0);
  state.SetItemsProcessed(state.iterations() * kFrames);
}

void BM_GifWriterDirect(benchmark::State &state) {
  Saver &s = saver();
  for (auto _ : state) {
    qvGifWriter *writer = nullptr;
    if (codec_gif_begin(out_file("gif").c_str(), kWidth, kHeight, &writer) != 0) std::abort();
    for (int n = 0; n < kFrames; ++n) {
      // The quantizer gets these four by address, so they are set afresh for every frame and
      // nothing carries over from the one before.
      int colours = 256;
      qvBitmap *pens = nullptr;
      uint32_t *palette = nullptr;
      int pen = -1;
      // The || runs the writer only once the quantizer has succeeded, so pens and palette are
      // filled in by then.
      if (gfx_quantize_image(s.anim->frames[n].image.rgb, nullptr, nullptr, -1, nullptr, 0, kWidth, kHeight, &colours,
                             false, 0xFFFFFFFFu, nullptr, -1, nullptr, nullptr, false, true, &pens, &palette, &pen,
                             256) != 0 ||
          codec_gif_write_frame(writer, pens, 40, palette, 8, -1, true, true) != 0)
        std::abort();
      // Both results belong to this loop and go back each frame, through different functions;
      // kept, they would pile up by 100 an iteration.
      bmp_free_palette(pens);
      os_free(palette);
    }
    // Finishing stays inside the timed loop, as a SaveAnim call also covers the whole file from
    // opening to finishing.
    if (codec_gif_finish(writer) != 0) std::abort();
  }
  state.SetItemsProcessed(state.iterations() * kFrames);
}

void BM_SaveAnimMjpeg(benchmark::State &state) {
  Saver &s = saver();
  for (auto _ : state) save_command(s.L, out_file("avi"), 1);
  state.SetItemsProcessed(state.iterations() * kFrames);
}

void BM_AviWriterDirect(benchmark::State &state) {
  Saver &s = saver();
  const std::string &file = out_file("avi");
  for (auto _ : state) {
    qvAviWriter *writer = nullptr;
    if (codec_avi_writer_open(file.c_str(), kFps, kWidth, kHeight, kQuality, "bench", &writer) != 0) std::abort();
    for (int n = 0; n < kFrames; ++n) {
      // The array covers the whole frame and is this loop's to free once the writer has taken it.
      uint32_t *argb = bmp_to_argb_array(s.anim->frames[n].image.rgb, 0, 0, kWidth, kHeight, nullptr, nullptr, nullptr,
                                         nullptr, -1, -1, 0);
      if (argb == nullptr || codec_avi_write_frame(writer, argb, kWidth, kHeight) != 0) std::abort();
      os_free(argb);
    }
    if (codec_avi_writer_finish(writer) != 0) std::abort();
  }
  state.SetItemsProcessed(state.iterations() * kFrames);
}

BENCHMARK(BM_SaveAnimGif)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GifWriterDirect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveAnimMjpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AviWriterDirect)->Unit(benchmark::kMillisecond);

}  // namespace
