// The ILBM and BMP readers on 1920x1080 pictures: an 8-plane ByteRun1 ILBM
// through the picture loader beside netpbm's ilbmtoppm of the same file
// into /dev/null (target no slower), the plane conversion beside a memcpy
// of the resulting pen bytes (reported), and a 24-bit BMP through the
// loader beside stb_image's stbi_load_from_memory (target within 1.2x; the
// stb row only when libstb is installed).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench_pictures.h"
#include "bench_process.h"
#include "media/bmp_codec.h"
#include "media/ilbm_codec.h"
#include "media/picture_codecs.h"
#include "runtime/vfs/vfs_file.h"

#ifdef QV_HAVE_STB
#include <stb/stb_image.h>
#endif

namespace {

// Feeds one synthetic 1920x1080 picture per format to each reader and to its yardstick. Pens are
// generated, turned into bitplanes and packed into an ILBM file, while the BMP gets its own
// pixels. Each stage is a function-local static that pulls in the stage before it, so it is built
// once per process, on first use, and every row works on identical data.
constexpr int kWidth = 1920, kHeight = 1080;

// Pens in broad bands with some noise: runs for ByteRun1 to pack and
// literal stretches between them.
const std::vector<uint8_t> &pens() {
  static const std::vector<uint8_t> p = [] {
    std::vector<uint8_t> v(static_cast<size_t>(kWidth) * kHeight);
    uint32_t seed = 54;
    for (size_t i = 0; i < v.size(); i++) {
      // A fixed seed makes the picture repeat from run to run. The bands give pens 0 to 29, and
      // about one pixel in sixteen, where the top four bits are zero, adds noise of 0 to 255. The
      // sum wraps to a byte.
      seed = seed * 1664525 + 1013904223;
      v[i] = static_cast<uint8_t>((i % kWidth) / 64 + ((seed >> 28) == 0 ? seed >> 20 : 0));
    }
    return v;
  }();
  return p;
}

const std::vector<uint8_t> &planes() {
  static const std::vector<uint8_t> p = [] {
    std::vector<uint8_t> v(static_cast<size_t>(codec_ilbm_row_bytes(kWidth)) * 8 * kHeight, 0);
    codec_pixels_to_planes(pens().data(), kWidth, kWidth, kHeight, 8, v.data());
    return v;
  }();
  return p;
}

const std::string &ilbm_file() {
  static const std::string path = [] {
    // Bytes 4 to 7 hold the FORM size, left zero until the body's length is known.
    std::vector<uint8_t> out = {'F', 'O', 'R', 'M', 0, 0, 0, 0, 'I', 'L', 'B', 'M', 'B', 'M', 'H', 'D', 0, 0, 0, 20};
    // IFF numbers are big-endian, so 1920 is stored as 7, 128 and 1080 as 4, 56. The 8 is the
    // plane count and the 1 two bytes later selects ByteRun1.
    const uint8_t bmhd[20] = {
        kWidth >> 8, kWidth & 255, kHeight >> 8, kHeight & 255, 0, 0, 0, 0, 8, 0, 1, 0, 0, 0, 1, 1,
        kWidth >> 8, kWidth & 255, kHeight >> 8, kHeight & 255};
    out.insert(out.end(), bmhd, bmhd + 20);
    // The chunk size 0, 0, 3, 0 is 768, three bytes for each of 256 colours.
    out.insert(out.end(), {'C', 'M', 'A', 'P', 0, 0, 3, 0});
    for (int i = 0; i < 256; i++) out.insert(out.end(), {uint8_t(i), uint8_t(255 - i), uint8_t(i * 7)});
    codec_ilbm_write_body(&out, planes().data(), kWidth, kHeight, 8);
    // Taken only after the body is appended; the size leaves out the FORM id and the size field
    // itself, 8 bytes.
    const size_t form = out.size() - 8;
    for (int i = 0; i < 4; i++) out[4 + i] = static_cast<uint8_t>(form >> (24 - 8 * i));
    const std::string name = bench_temp_name(".ilbm");
    if (FILE *f = std::fopen(name.c_str(), "wb")) {
      std::fwrite(out.data(), 1, out.size(), f);
      std::fclose(f);
    }
    return name;
  }();
  return path;
}

const std::string &bmp_file() {
  static const std::string path = [] {
    std::vector<uint32_t> argb(static_cast<size_t>(kWidth) * kHeight);
    // The multiplication scatters the colours, and the mask clears the top byte, which 24-bit
    // pixels do not store.
    for (size_t i = 0; i < argb.size(); i++) argb[i] = static_cast<uint32_t>(i * 2654435761u) & 0xFFFFFF;
    const std::string name = bench_temp_name(".bmp");
    codec_save_bmp(name.c_str(), argb.data(), nullptr, kWidth, kHeight, nullptr, 24);
    return name;
  }();
  return path;
}

void BM_IlbmLoader(benchmark::State &state) { bench_load_through_codec(state, ilbm_file()); }

void BM_IlbmIlbmtoppm(benchmark::State &state) {
  for (auto _ : state)
    if (!run_program({"ilbmtoppm", ilbm_file()}, "")) state.SkipWithError("ilbmtoppm failed");
}

void BM_PlanesToPixels(benchmark::State &state) {
  std::vector<uint8_t> out(static_cast<size_t>(kWidth) * kHeight);
  for (auto _ : state) {
    // The clearing is inside the loop, so its time counts towards this row.
    std::memset(out.data(), 0, out.size());
    codec_planes_to_pixels(planes().data(), kWidth, kHeight, 8, codec_ilbm_row_bytes(kWidth), out.data(), kWidth);
    benchmark::DoNotOptimize(out.data());
  }
}

void BM_PenBytesMemcpy(benchmark::State &state) {
  // Sizing the buffer from pens() also builds the picture before timing starts.
  std::vector<uint8_t> out(pens().size());
  for (auto _ : state) {
    std::memcpy(out.data(), pens().data(), out.size());
    benchmark::DoNotOptimize(out.data());
  }
}

void BM_BmpLoader(benchmark::State &state) { bench_load_through_codec(state, bmp_file()); }

#ifdef QV_HAVE_STB
void BM_BmpStb(benchmark::State &state) {
  std::vector<uint8_t> bytes;
  // The file is read into memory ahead of the loop, so this row times decoding without file
  // access.
  if (FILE *f = std::fopen(bmp_file().c_str(), "rb")) {
    uint8_t buffer[65536];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(f);
  }
  for (auto _ : state) {
    int w = 0, h = 0, n = 0;
    // The final 4 asks for four channels per pixel whatever the file holds; n receives the file's
    // own count.
    stbi_uc *pixels = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &n, 4);
    benchmark::DoNotOptimize(pixels);
    stbi_image_free(pixels);
  }
}
BENCHMARK(BM_BmpStb)->Unit(benchmark::kMillisecond);
#endif

BENCHMARK(BM_IlbmLoader)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IlbmIlbmtoppm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlanesToPixels)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PenBytesMemcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BmpLoader)->Unit(benchmark::kMillisecond);

}  // namespace
