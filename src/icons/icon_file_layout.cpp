// The built-in icon layout: an identifier row, then per entry a header
// row (width, height, flags) and its image rows, the selected image beside
// the normal one. Read from and written to plain ARGB arrays; the PNG in
// between belongs to the file module.
#include <cstring>

#include "icons/icon_file.h"
#include "quorvanta/error_codes.h"

// Walks down the picture from the identifier row, taking one header row and its image rows at a
// time, and copies each image into a new entry. `row` is the next header and `remaining` the
// number of rows left from there. The caller keeps `pixels`, and *out stays NULL on every error.
int32_t icon_parse_builtin(const uint32_t *pixels, int32_t width, int32_t height, qvIconEntry **out) {
  *out = nullptr;
  if (width < 3 || height < 1) return ERR_LOADICON;
  for (int i = 0; i < 3; ++i)
    if (pixels[i] != ICON_FILE_ID[i]) return ERR_LOADICON;
  qvIconEntry *head = nullptr;
  qvIconEntry **tail = &head;
  int64_t remaining = int64_t{height} - 1;
  int64_t row = 1;
  int64_t previous = 0;
  auto reject = [&](int32_t rc) {
    icon_free_entries(head);
    return rc;
  };
  while (remaining > 0) {
    const uint32_t *header = pixels + row * width;
    // Read as signed, so 0xFFFFFFFF becomes -1 and fails the size test. The 64-bit type keeps 2 *
    // w from overflowing.
    const int64_t w = static_cast<int32_t>(header[0]);
    const int64_t h = static_cast<int32_t>(header[1]);
    const uint32_t flags = header[2];
    const bool selected = (flags & ICON_FILE_SELECTED) != 0;
    // A selected image doubles the width needed, and the header costs a row: with 32 rows left, h
    // may be 31 at most. Widths must rise strictly from entry to entry, so equal widths are
    // refused.
    if (w < 1 || h < 1 || (selected ? 2 * w : w) > width || h + 1 > remaining || w <= previous)
      return reject(ERR_LOADICON);
    qvIconEntry *entry = icon_new_argb_entry(static_cast<int32_t>(w), static_cast<int32_t>(h), selected);
    if (entry == nullptr) return reject(ERR_MEM);
    entry->standard = (flags & ICON_FILE_STANDARD) != 0 ? 1 : 0;
    const uint32_t *image = header + width;
    icon_copy_rows(image, width, entry->width, entry->height, static_cast<uint32_t *>(entry->normal.pixels));
    if (selected)
      icon_copy_rows(image + w, width, entry->width, entry->height, static_cast<uint32_t *>(entry->selected.pixels));
    *tail = entry;
    tail = &entry->next;
    previous = w;
    row += 1 + h;
    remaining -= 1 + h;
  }
  // A picture with nothing but the identifier row holds no icon.
  if (head == nullptr) return ERR_LOADICON;
  *out = head;
  return 0;
}

int32_t icon_build_builtin(const qvIconEntry *entries, std::vector<uint32_t> *out, int32_t *out_width,
                           int32_t *out_height) {
  // The first pass checks and measures, the second writes. Three columns is the least, for the
  // identifier and header words. A 16x16 entry with a selected image and a plain 32x32 one need 32
  // columns and 1 + 17 + 33 = 51 rows.
  int64_t width = 3, height = 1;
  for (const qvIconEntry *e = entries; e != nullptr; e = e->next) {
    if (e->kind != ICON_ENTRY_PIXELS || e->normal.palette != nullptr || e->normal.depth != 32 ||
        (e->selected.pixels != nullptr && (e->selected.palette != nullptr || e->selected.depth != 32)))
      return ERR_WRONGUSAGE;
    const int64_t w = e->selected.pixels != nullptr ? 2 * int64_t{e->width} : e->width;
    if (w > width) width = w;
    height += 1 + e->height;
  }
  if (!icon_size_fits(width, height)) return ERR_MEM;
  // Zero fill leaves defined words to the right of narrower images and of the three header words.
  out->assign(static_cast<size_t>(width * height), 0);
  uint32_t *p = out->data();
  for (int i = 0; i < 3; ++i) p[i] = ICON_FILE_ID[i];
  int64_t row = 1;
  for (const qvIconEntry *e = entries; e != nullptr; e = e->next) {
    uint32_t *header = p + row * width;
    const bool selected = e->selected.pixels != nullptr;
    header[0] = static_cast<uint32_t>(e->width);
    header[1] = static_cast<uint32_t>(e->height);
    header[2] = (selected ? ICON_FILE_SELECTED : 0) | (e->standard != 0 ? ICON_FILE_STANDARD : 0);
    for (int32_t y = 0; y < e->height; ++y) {
      uint32_t *line = header + (1 + y) * width;
      std::memcpy(line, static_cast<const uint32_t *>(e->normal.pixels) + static_cast<size_t>(y) * e->width,
                  static_cast<size_t>(e->width) * sizeof(uint32_t));
      if (selected)
        std::memcpy(line + e->width,
                    static_cast<const uint32_t *>(e->selected.pixels) + static_cast<size_t>(y) * e->width,
                    static_cast<size_t>(e->width) * sizeof(uint32_t));
    }
    row += 1 + e->height;
  }
  *out_width = static_cast<int32_t>(width);
  *out_height = static_cast<int32_t>(height);
  return 0;
}
