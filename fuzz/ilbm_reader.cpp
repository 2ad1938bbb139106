// libFuzzer target for the ILBM and PBM reader: the first byte picks the
// request flags and the caller palette, the rest is the file, read as a
// ":::memory" file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz_files.h"
#include "media/ilbm_codec.h"
#include "media/picture_codecs.h"
#include "runtime/vfs/vfs_file.h"
#include "runtime/vfs/vfs_names.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) { return fuzz_limit_picture_memory(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  qvFuzzPictureInput in(data, size);
  if (in.file == nullptr) return 0;
  // No caller palette, one wholly unset, or one with its first 16 entries set.
  uint32_t palette[256];
  const int palette_kind = data[0] / 6 % 3;
  for (uint32_t i = 0; i < 256; i++) palette[i] = palette_kind == 2 && i < 16 ? i * 0x111111u : 0xFFFFFFFFu;
  qvCycleRange cycles[ILBM_MAX_CYCLES];
  qvIlbmLoad load;
  load.flags = in.flags;
  load.pbm = size > 12 && data[9] == 'P';
  load.caller_palette = palette_kind != 0 ? palette : nullptr;
  load.caller_colour = (load.flags & PICREQ_COLOUR_VALID) != 0 ? 0xFF0000 : -1;
  load.cycles = cycles;
  if (codec_load_ilbm(in.file, &load) == 0) {
    const size_t count = static_cast<size_t>(load.width) * load.height * ((load.flags & PICREQ_PALETTE) != 0 ? 1 : 4);
    // Every pixel the reader reports is there to read.
    if (load.pixels != nullptr && count > 0) {
      const auto *bytes = static_cast<const uint8_t *>(load.pixels);
      volatile uint8_t ends = bytes[0] ^ bytes[count - 1];
      (void)ends;
    }
    std::free(load.pixels);
    std::free(load.palette);
  }
  vfs_close(in.file);
  return 0;
}
