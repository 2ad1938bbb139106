// libFuzzer target for the AVI reader: the first bytes (up to eight, ended
// by 0xFF) are an order of frames to read, the rest is the file, read as a
// ":::memory" file. Run with QV_AVI_WRITE_SEED=<path> it writes a seed of
// the Motion-JPEG writer's own making there and exits.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_files.h"
#include "media/avi_reader.h"
#include "media/avi_writer.h"
#include "media/picture_codecs.h"
#include "runtime/vfs/vfs_file.h"
#include "runtime/vfs/vfs_names.h"

namespace {

// Three small frames of our writer behind the frame order 2, 0, 1.
void write_seed(const char *seed) {
  const std::string avi = std::string(seed) + ".avi";
  qvAviWriter *writer = nullptr;
  if (codec_avi_writer_open(avi.c_str(), 25, 16, 8, 75, "seed", &writer) != 0) std::abort();
  std::vector<uint32_t> pixels(16 * 8);
  for (uint32_t n = 0; n < 3; ++n) {
    for (uint32_t i = 0; i < pixels.size(); ++i) pixels[i] = (i * 0x030507u + n * 0x402000u) & 0xFFFFFF;
    if (codec_avi_write_frame(writer, pixels.data(), 16, 8) != 0) std::abort();
  }
  if (codec_avi_writer_finish(writer) != 0) std::abort();
  FILE *in = std::fopen(avi.c_str(), "rb");
  FILE *out = std::fopen(seed, "wb");
  if (in == nullptr || out == nullptr) std::abort();
  const uint8_t order[] = {2, 0, 1, 0xFF};
  std::fwrite(order, 1, sizeof order, out);
  for (int c = std::fgetc(in); c != EOF; c = std::fgetc(in)) std::fputc(c, out);
  std::fclose(in);
  if (std::fclose(out) != 0) std::abort();
  std::remove(avi.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  if (const char *seed = std::getenv("QV_AVI_WRITE_SEED")) {
    write_seed(seed);
    std::exit(0);
  }
  return fuzz_limit_picture_memory();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  size_t order_end = 0;
  const size_t at = fuzz_order_prefix(data, size, 0, &order_end);
  qvMemoryDescriptor name;
  qvVfsFile *file = fuzz_open_memory(&name, data + at, size - at);
  if (file == nullptr) return 0;
  int32_t width = 0, height = 0, frames = 0;
  qvAviReader *reader = avi_open(file, &width, &height, &frames);
  if (reader == nullptr) return 0;
  const size_t words = static_cast<size_t>(width) * static_cast<size_t>(height);
  // Numbers one past either end are asked for too.
  const int32_t span = frames < 250 ? frames : 250;
  for (size_t i = 0; i < order_end; ++i) {
    const int32_t n = static_cast<int32_t>(data[i] % (span + 2)) - 1;
    uint32_t *pixels = avi_read_frame(reader, n);
    if (pixels != nullptr) {
      volatile uint32_t ends = pixels[0] ^ pixels[words - 1];
      (void)ends;
    }
    std::free(pixels);
    avi_frame_delay(reader, n);
  }
  avi_close(reader);
  return 0;
}
