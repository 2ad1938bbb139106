// libFuzzer target for the BMP reader: the first byte picks the request
// flags, the rest is the file, read as a ":::memory" file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz_files.h"
#include "media/bmp_codec.h"
#include "media/picture_codecs.h"
#include "runtime/vfs/vfs_file.h"
#include "runtime/vfs/vfs_names.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) { return fuzz_limit_picture_memory(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  qvFuzzPictureInput in(data, size);
  if (in.file == nullptr) return 0;
  int32_t width = 0, height = 0, depth = 0;
  void *pixels = nullptr;
  uint32_t *palette = nullptr;
  if (codec_load_bmp(in.file, in.flags, &width, &height, &depth, &pixels, &palette) == 0) {
    const size_t count = static_cast<size_t>(width) * height * ((in.flags & PICREQ_PALETTE) != 0 ? 1 : 4);
    if (pixels != nullptr && count > 0) {
      const auto *bytes = static_cast<const uint8_t *>(pixels);
      volatile uint8_t ends = bytes[0] ^ bytes[count - 1];
      (void)ends;
    }
    std::free(pixels);
    std::free(palette);
  }
  vfs_close(in.file);
  return 0;
}
