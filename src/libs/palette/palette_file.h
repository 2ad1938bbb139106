// Palette files: loading a palette from any picture with a palette through
// the picture loaders, saving one as a small IFF ILBM file.
#pragma once

#include <cstdint>
#include <vector>

#include "palette/palette.h"

// The file's bytes: FORM ILBM with BMHD, CMAP and one CRNG per cycle entry.
std::vector<uint8_t> pal_file_bytes(const qvPalette &palette);
// Writes them through the virtual file layer: 0, ERR_WRITEFILE (name
// recorded) when the file does not open, ERR_WRITE for a short write,
// ERR_CLOSEFILE (name recorded) when closing fails.
int32_t pal_save(const qvPalette &palette, const char *file);

struct qvPaletteLoad {
  const char *file;
  const char *loader;   // NULL: the default order
  const char *adapter;  // NULL: the default order
};
// Loads the picture's palette into a new palette. 0, ERR_NOPALETTE (name
// recorded) for a picture without palette or with a depth outside 1..8,
// the loader's errors, or ERR_MEM.
int32_t pal_load(const qvPaletteLoad &load, qvObjectRef *ref, bool automatic, qvPalette **out);
