// libFuzzer target for the IFF ANIM reader: the first byte picks the
// deinterlace (bit 0), load-palette (bit 1) and load-transparency (bit 2)
// flags, the next bytes (up to eight, ended by 0xFF) are an order of frames
// to read, the rest is the file, read as a ":::memory" file. Run with
// QV_IFF_ANIM_WRITE_SEED=<path> it writes a seed of the writer's own making
// there and exits.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_files.h"
#include "gfx/image/image.h"
#include "media/iff_anim.h"
#include "runtime/vfs/vfs_file.h"
#include "runtime/vfs/vfs_names.h"

namespace {

// Four small frames of the writer, whose palette changes at frame 2,
// behind the flags 0 and the frame order 3, 0, 2, 1.
void write_seed(const char *seed) {
  const std::string anim = std::string(seed) + ".anim";
  qvIffAnimWriter *writer = nullptr;
  if (codec_iff_anim_begin(anim.c_str(), 24, 8, &writer) != 0) std::abort();
  std::vector<uint32_t> palette(256);
  for (uint32_t n = 0; n < 4; ++n) {
    for (uint32_t i = 0; i < 256; ++i) palette[i] = (i * 0x030507u + (n >= 2 ? 0x402000u : 0)) & 0xFFFFFF;
    qvImage image{};
    image.pixels = bmp_alloc_palette(24, 8, 1);
    if (image.pixels == nullptr) std::abort();
    image.width = 24;
    image.height = 8;
    image.depth = 3;
    image.palette = palette.data();
    {
      qvScopedPlane plane(image.pixels, true);
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 24; ++x) plane.data[y * plane.row_bytes + x] = static_cast<uint8_t>((x / 3 + y + n) & 7);
    }
    const int32_t rc = codec_iff_anim_write_frame(writer, image, 40);
    bmp_free_palette(image.pixels);
    if (rc != 0) std::abort();
  }
  if (codec_iff_anim_finish(writer) != 0) std::abort();
  fuzz_write_seed(seed, {0, 3, 0, 2, 1, 0xFF}, anim);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  if (const char *seed = std::getenv("QV_IFF_ANIM_WRITE_SEED")) {
    write_seed(seed);
    std::exit(0);
  }
  return fuzz_limit_picture_memory();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  const uint8_t flags = data[0];
  size_t order_end = 0;
  const size_t at = fuzz_frame_order(data, size, 1, 8, &order_end);
  qvMemoryDescriptor name;
  qvVfsFile *file = fuzz_open_memory(&name, data + at, size - at);
  if (file == nullptr) return 0;
  int32_t width = 0, height = 0, frames = 0;
  qvIffAnimReader *reader =
      codec_iff_anim_open(file, (flags & 1) != 0, (flags & 2) != 0, (flags & 4) != 0, &width, &height, &frames);
  if (reader == nullptr) return 0;
  const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
  for (size_t i = 1; i < order_end; ++i) {
    const int32_t n = fuzz_pick_frame(data[i], frames);
    uint32_t *palette = nullptr;
    int32_t depth = 0, pen = 0;
    void *frame = codec_iff_anim_read_frame(reader, n, &palette, &depth, &pen);
    fuzz_touch_frame(frame, pixels, (flags & 2) != 0, palette);
    std::free(frame);
    std::free(palette);
    codec_iff_anim_frame_delay(reader, n);
  }
  codec_iff_anim_close(reader);
  return 0;
}
