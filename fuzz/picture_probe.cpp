// libFuzzer target for the picture probe: any bytes, as a ":::memory" file,
// are recognised or refused from their header alone; ASan checks that the
// JPEG, EXIF, PNG, TIFF and GIF walks stay inside the block and the file.
#include <cstddef>
#include <cstdint>

#include "fuzz_files.h"
#include "media/picture_codecs.h"
#include "runtime/vfs/vfs_file.h"
#include "runtime/vfs/vfs_names.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) { return fuzz_limit_picture_memory(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  qvMemoryDescriptor name;
  qvVfsFile *file = fuzz_open_memory(&name, data, size);
  if (file == nullptr) return 0;
  int32_t format = 0, width = 0, height = 0, depth = 0, alpha = 0, transparent = 0, orientation = 0;
  codec_probe_picture(file, &format, &width, &height, &depth, &alpha, &transparent, &orientation);
  vfs_close(file);
  return 0;
}
