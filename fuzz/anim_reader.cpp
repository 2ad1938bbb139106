// libFuzzer target for the anim reader handle: the 12-byte sniff and the
// back-end walk in front of the GIF, AVI and IFF ANIM readers. The first
// byte picks the deinterlace (bit 0), load-palette (bit 1),
// load-transparency (bit 2) and load-alpha (bit 3) options, whether every
// other frame is lent rather than handed out (bit 4) and whether the file
// is opened as a load opens it (bit 5), whether every other frame of a
// back end that writes into the caller's rows is written so, into rows a
// word wider than the frame (bit 6) or, with bit 7 too, every frame so
// into rows as wide as the frame, over the rows written just before when
// they hold the frame before (two sets of rows in turn), the next bytes
// (up to eight, ended by 0xFF) are an order of frames to read, the rest is
// the file, opened by its ":::memory" name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "anim/anim_reader.h"
#include "fuzz_files.h"
#include "runtime/vfs/vfs_names.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) { return fuzz_limit_picture_memory(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  const uint8_t pick = data[0];
  size_t order_end = 0;
  const size_t at = fuzz_frame_order(data, size, 1, 8, &order_end);
  qvMemoryDescriptor name;
  vfs_init_memory_name(&name, data + at, static_cast<uint32_t>(size - at));
  qvAnimReader *reader = nullptr;
  int32_t width = 0, height = 0, frames = 0;
  auto open = (pick & 32) != 0 ? anim_reader_open_to_load : anim_reader_open;
  if (open(reinterpret_cast<const char *>(&name), nullptr, nullptr, (pick & 1) != 0, (pick & 2) != 0, (pick & 4) != 0,
           &reader, &width, &height, &frames, nullptr, nullptr, nullptr) != 0)
    return 0;
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  const bool over = (pick & 128) != 0;
  const int32_t pitch = over ? width : width + 1;
  std::vector<uint32_t> sets[2];
  int set = 0, last_into = -2;  // the frame the rows written last hold
  for (size_t i = 1; i < order_end; ++i) {
    const int32_t n = fuzz_pick_frame(data[i], frames);
    uint32_t *palette = nullptr;
    int32_t depth = 0, pen = 0;
    bool lent = false;
    if ((pick & 64) != 0 && ((i & 1) != 0 || over) && anim_reader_writes_into(reader)) {
      std::vector<uint32_t> &rows = sets[set];
      rows.resize(static_cast<size_t>(pitch) * static_cast<size_t>(height));
      const uint32_t *previous = over && n == last_into + 1 ? sets[set ^ 1].data() : nullptr;
      last_into = anim_reader_frame_into(reader, n, rows.data(), pitch, previous) ? n : -2;
      set ^= 1;
      continue;
    }
    last_into = -2;
    void *pixels = (pick & 16) != 0 && (i & 1) != 0
                       ? const_cast<void *>(
                             anim_reader_lend_frame(reader, n, (pick & 8) != 0, &palette, &depth, &pen, nullptr, &lent))
                       : anim_reader_get_frame(reader, n, (pick & 8) != 0, &palette, &depth, &pen, nullptr);
    // Pens come with a palette, words without.
    fuzz_touch_frame(pixels, count, palette != nullptr, palette);
    std::free(palette);
    if (!lent) anim_reader_free_frame_data(reader, pixels);
    anim_reader_frame_delay(reader, n);
  }
  anim_reader_release(reader);
  return 0;
}
