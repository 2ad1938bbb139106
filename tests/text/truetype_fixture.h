// FreeType on its own, as the tests' reference for TrueType text: a face
// sized the way the driver sizes it in pixel mode (the scan of codes 33 to
// 255 at 100 pixels per em), its whole-pixel advances and kerning, and the
// planes a run composes into. Nothing here calls the driver.
#pragma once

#include "platform/dynlib/first_use_freetype.h"

#include <cstdint>
#include <string>
#include <vector>

struct qvRefFace {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  int32_t pixels = 0;  // P: the face is set to P - 1 pixels per em

  // From a file, or from memory when `data` is given.
  qvRefFace(const std::string &path, int32_t size, const unsigned char *data = nullptr, size_t length = 0);
  ~qvRefFace();
  qvRefFace(const qvRefFace &) = delete;
  qvRefFace &operator=(const qvRefFace &) = delete;

  // The whole-pixel advance of glyph `index` followed by `next` (0: none).
  int32_t advance(FT_UInt index, FT_UInt next, FT_Int32 load_flags);
};

struct qvBitmap;
// One byte per pixel of a coverage plane, or of a mask's bits (0 or 1).
std::vector<uint8_t> read_plane(qvBitmap *plane, bool mask);

// A coverage plane (antialias) or one byte per pixel of mono bits, as the
// driver would compose the run at (x, y) with `baseline`: non-zero coverage
// replaces, mono bits are ORed.
std::vector<uint8_t> ref_compose(qvRefFace &ref, const std::vector<uint32_t> &codes, bool antialias, int32_t x,
                                 int32_t y, int32_t baseline, int32_t width, int32_t height);
