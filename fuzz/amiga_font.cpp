// libFuzzer target for the Amiga bitmap font reader: the input is split
// into a ".font" contents file and the font file of size 8 that it may
// name; opening either refuses them or gives a font whose every glyph
// draws and measures inside its strip.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_files.h"
#include "gfx/store/bitmap.h"
#include "text/fonts/font.h"
#include "text/fonts/font_bitmap.h"

namespace {

const std::string &work_dir() {
  static const std::string dir = fuzz_make_dir("qv-fuzz-font", {"f"});
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  // The first two bytes give the contents file's length.
  size_t split = (static_cast<size_t>(data[0]) << 8 | data[1]) + 2;
  if (split > size) split = size;
  const std::string &dir = work_dir();
  fuzz_write_file(dir + "/f.font", data + 2, split - 2);
  fuzz_write_file(dir + "/f/8", data + split, size - split);
  auto *font = static_cast<qvFont *>(std::calloc(1, sizeof(qvFont)));
  if (font_bm_open((dir + "/f.font").c_str(), 8, font, "f") == 0) {
    std::free(font);
    return 0;
  }
  qvBitmap *mask = bmp_alloc_mask(nullptr, 64, 16, 1, nullptr, 0);
  qvBitmap *pens = bmp_alloc_palette(64, 16, 1);
  qvBitmap *rgb = bmp_alloc_rgb(64, 16, 0, nullptr);
  char all[256];
  for (int i = 0; i < 256; i++) all[i] = static_cast<char>(i);
  qvTextExtent extent;
  font_bm_extent(font, all, sizeof all, 0, &extent);
  for (int i = 0; i < 256; i += 8) {
    font_bm_render(font, font->kind == FONT_KIND_COLOR ? pens : mask, -3, -2, all + i, 8, 0, nullptr, -1);
    font_bm_render(font, rgb, 5, 3, all + i, 8, 0, nullptr, 0xFF0000);
  }
  bmp_free_mask(mask);
  bmp_free_palette(pens);
  bmp_free_rgb(rgb);
  font_bm_free(font);
  return 0;
}
