// libFuzzer target for the built-in picture readers: the first byte picks
// the request (ARGB, with transparency, palette pixels, palette only, probe),
// the rest is the file, read as a ":::memory" file through the sniff and
// the PNG and JPEG codecs.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz_files.h"
#include "media/picture_codecs.h"
#include "runtime/vfs/vfs_file.h"
#include "runtime/vfs/vfs_names.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) { return fuzz_limit_picture_memory(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  static const uint32_t kFlags[] = {
      0,
      PICREQ_PEN,
      PICREQ_PALETTE | CODEC_WANT_PALETTE,
      PICREQ_PALETTE | CODEC_WANT_PALETTE | CODEC_PALETTE_ONLY,
      PICREQ_PROBE,
  };
  qvMemoryDescriptor name;
  qvVfsFile *file = fuzz_open_memory(&name, data + 1, size - 1);
  if (file == nullptr) return 0;
  qvPictureRequest request{};
  request.flags = kFlags[data[0] % 5];
  request.pen = -1;
  qvLoadedPicture *picture = nullptr;
  int32_t width = 0, height = 0;
  if (codec_load_picture(file, 1, &request, &picture, &width, &height) == 0 && picture != nullptr) {
    const auto *bytes = static_cast<const uint8_t *>(codec_picture_pixels(picture));
    const size_t count = static_cast<size_t>(width) * height * ((request.flags & PICREQ_PALETTE) != 0 ? 1 : 4);
    // Every pixel the reader reports is there to read.
    if (bytes != nullptr && count > 0) {
      volatile uint8_t ends = bytes[0] ^ bytes[count - 1];
      (void)ends;
    }
    codec_picture_free(picture);
  }
  // The ILBM reader hands its colour-cycling ranges over in the request.
  std::free(request.palette);
  std::free(request.cycle);
  vfs_close(file);
  return 0;
}
