// libFuzzer target for the GIF reader: the first byte picks the flags
// (palette pixels or ARGB, transparency, a zero canvas, palette only, the
// frames' codes left to their reads in bit 6), whether every other frame
// is lent rather than copied (bit 5) and whether frames are written into
// rows instead (bit 7: two sets of rows in turn, each frame over the rows
// of the read before), the following bytes an order of frames to read,
// the rest (after a byte 0xFF or the first eight) is the file, read as a
// ":::memory" file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz_files.h"
#include "media/gif_reader.h"
#include "media/picture_codecs.h"
#include "runtime/vfs/vfs_file.h"
#include "runtime/vfs/vfs_names.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) { return fuzz_limit_picture_memory(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  const uint8_t pick = data[0];
  uint32_t flags = GIF_KEEP_FILE;
  if ((pick & 1) != 0) flags |= PICREQ_PALETTE;
  if ((pick & 2) != 0) flags |= PICREQ_PEN;
  if ((pick & 4) != 0) flags |= GIF_ZERO_CANVAS;
  if ((pick & 8) != 0) flags |= CODEC_PALETTE_ONLY;
  if ((pick & 16) != 0) flags |= CODEC_WANT_PALETTE;
  if ((pick & 64) != 0) flags |= GIF_CHECK_ON_READ;
  const size_t order_start = 1;
  size_t order_end = 0;
  const size_t at = fuzz_frame_order(data, size, order_start, 8, &order_end);
  qvMemoryDescriptor name;
  qvVfsFile *file = fuzz_open_memory(&name, data + at, size - at);
  if (file == nullptr) return 0;
  int32_t width = 0, height = 0, depth = 0, frames = 0;
  qvGifReader *reader = codec_gif_open(file, flags, &width, &height, &depth, &frames);
  if (reader != nullptr) {
    const size_t bytes = static_cast<size_t>(width) * height * ((flags & PICREQ_PALETTE) != 0 ? 1 : 4);
    // Rows for frames written into them, which only ARGB readers do: the
    // open of such a reader has checked its screen against the byte bound.
    const bool into = (pick & 128) != 0 && (flags & (PICREQ_PALETTE | CODEC_PALETTE_ONLY)) == 0;
    std::vector<uint32_t> rows[2];
    if (into)
      for (std::vector<uint32_t> &set : rows) set.assign(static_cast<size_t>(width) * height + 1, 0);
    int32_t last = -2;
    for (size_t i = order_start; into && i < order_end; ++i) {
      const int32_t n = frames > 0 ? static_cast<int32_t>(data[i] % (frames + 2)) - 1 : -1;
      std::vector<uint32_t> &set = rows[i & 1];
      const uint32_t *previous = n == last + 1 ? rows[(i - 1) & 1].data() : nullptr;
      last = codec_gif_read_frame_into(reader, n, set.data(), width, previous) ? n : -2;
      volatile uint32_t ends = set.front() ^ set.back();
      (void)ends;
    }
    for (size_t i = order_start; !into && i < order_end; ++i) {
      // Numbers one past either end are asked for too.
      const int32_t n = frames > 0 ? static_cast<int32_t>(data[i] % (frames + 2)) - 1 : -1;
      uint32_t *palette = nullptr;
      int32_t out_depth = 0, pen = 0;
      // A lent frame stays the reader's; the next read disposes of it.
      const bool lend = (pick & 32) != 0 && (i & 1) != 0;
      const void *pixels = lend ? codec_gif_lend_frame(reader, n, &palette, &out_depth, &pen)
                                : codec_gif_read_frame(reader, n, &palette, &out_depth, &pen);
      if (pixels != nullptr && bytes > 0) {
        const auto *p = static_cast<const uint8_t *>(pixels);
        volatile uint8_t ends = p[0] ^ p[bytes - 1];
        (void)ends;
      }
      if (!lend) std::free(const_cast<void *>(pixels));
      std::free(palette);
      codec_gif_frame_delay(reader, n);
    }
    codec_gif_close(reader);
  }
  vfs_close(file);
  return 0;
}
