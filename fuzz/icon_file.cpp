// libFuzzer target for the built-in icon layout parser: the first two bytes
// give the width (1..64), the next two the height (1..256), the rest the
// ARGB words of the picture (zero past the input's end). A parsed icon's
// entries must fit the picture and be copied whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "icons/icon.h"
#include "icons/icon_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 4) return 0;
  const int32_t width = 1 + data[0] % 64;
  const int32_t height = 1 + (data[2] | data[3] << 8) % 256;
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * height, 0);
  const size_t bytes = std::min(size - 4, pixels.size() * 4);
  std::memcpy(pixels.data(), data + 4, bytes);
  // Most inputs should reach the header rows.
  if (data[1] & 1) std::memcpy(pixels.data(), ICON_FILE_ID, std::min<size_t>(pixels.size(), 3) * 4);
  qvIconEntry *entries = nullptr;
  if (icon_parse_builtin(pixels.data(), width, height, &entries) != 0) {
    if (entries != nullptr) std::abort();
    return 0;
  }
  int64_t rows = 1, previous = 0;
  for (const qvIconEntry *e = entries; e != nullptr; e = e->next) {
    const int64_t w = e->selected.pixels != nullptr ? 2 * int64_t{e->width} : e->width;
    if (e->width <= previous || w > width || e->height < 1) std::abort();
    previous = e->width;
    rows += 1 + e->height;
    volatile uint32_t sum = 0;
    const auto *p = static_cast<const uint32_t *>(e->normal.pixels);
    for (int64_t i = 0; i < int64_t{e->width} * e->height; ++i) sum = sum + p[i];
  }
  if (rows != height) std::abort();
  icon_free_entries(entries);
  return 0;
}
