// libFuzzer target for the picture probe: any bytes, as a ":::memory" file,
// are recognised or refused from their header alone; ASan checks that the
// JPEG, EXIF, PNG, TIFF and GIF walks stay inside the block and the file.
#include <cstddef>
#include <cstdint>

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
  qvMemoryDescriptor name;
  vfs_init_memory_name(&name, data, static_cast<uint32_t>(size));
  qvVfsFile *file = vfs_open(reinterpret_cast<const char *>(&name), VFS_OPEN_READ, nullptr);
  if (file == nullptr) return 0;
  int32_t format = 0, width = 0, height = 0, depth = 0, alpha = 0, transparent = 0, orientation = 0;
  codec_probe_picture(file, &format, &width, &height, &depth, &alpha, &transparent, &orientation);
  vfs_close(file);
  return 0;
}
