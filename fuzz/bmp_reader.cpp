// libFuzzer target for the BMP reader: the first byte picks the request
// flags, the rest is the file, read as a ":::memory" file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "media/bmp_codec.h"
#include "media/picture_codecs.h"
#include "runtime/vfs/vfs_file.h"
#include "runtime/vfs/vfs_names.h"

// Pictures of up to 64 MiB: larger ones only repeat the same paths, and
// their freed buffers held by the sanitizer would pass the memory limit.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  codec_set_max_bytes(uint64_t{64} << 20);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  static const uint32_t kFlags[] = {
      0, PICREQ_PEN, PICREQ_PALETTE | CODEC_WANT_PALETTE, CODEC_PALETTE_ONLY, PICREQ_READER_SWITCH, PICREQ_COLOUR_VALID,
  };
  qvMemoryDescriptor name;
  vfs_init_memory_name(&name, data + 1, static_cast<uint32_t>(size - 1));
  qvVfsFile *file = vfs_open(reinterpret_cast<const char *>(&name), VFS_OPEN_READ, nullptr);
  if (file == nullptr) return 0;
  const uint32_t flags = kFlags[data[0] % 6];
  int32_t width = 0, height = 0, depth = 0;
  void *pixels = nullptr;
  uint32_t *palette = nullptr;
  if (codec_load_bmp(file, flags, &width, &height, &depth, &pixels, &palette) == 0) {
    const size_t count = static_cast<size_t>(width) * height * ((flags & PICREQ_PALETTE) != 0 ? 1 : 4);
    if (pixels != nullptr && count > 0) {
      const auto *bytes = static_cast<const uint8_t *>(pixels);
      volatile uint8_t ends = bytes[0] ^ bytes[count - 1];
      (void)ends;
    }
    std::free(pixels);
    std::free(palette);
  }
  vfs_close(file);
  return 0;
}
