/*
 * Loads a face with FreeType directly, fits it to a pixel height and composes text runs into byte
 * planes that tests compare with other output. The constructor measures the glyphs at a large size
 * and derives the working size from them; advance and ref_compose then rely on that size being
 * set. Both load into the face's single glyph slot, so a call to one replaces the glyph the other
 * left there. A failed open leaves the face null, which callers have to check before using it.
 */
#include "truetype_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "gfx/store/bitmap.h"

qvRefFace::qvRefFace(const std::string &path, int32_t size, const unsigned char *data, size_t length) {
  if (os_ensure_freetype_bound() != 0 || dynlib_freetype.FT_Init_FreeType(&library) != 0) return;
  const FT_Error error = data != nullptr
                             ? dynlib_freetype.FT_New_Memory_Face(library, data, static_cast<FT_Long>(length), 0, &face)
                             : dynlib_freetype.FT_New_Face(library, path.c_str(), 0, &face);
  if (error != 0) {
    face = nullptr;
    return;
  }
  // 6400 is in 1/64 points, so 100 points, and at 72 dpi a point is a pixel.
  dynlib_freetype.FT_Set_Char_Size(face, 0, 6400, 72, 72);
  int32_t above = 0, below = 0;
  for (FT_ULong c = 33; c <= 255; c++) {
    const FT_UInt index = dynlib_freetype.FT_Get_Char_Index(face, c);
    if (index == 0 || dynlib_freetype.FT_Load_Glyph(face, index, FT_LOAD_NO_AUTOHINT | FT_LOAD_RENDER) != 0) continue;
    above = std::max(above, face->glyph->bitmap_top);
    // The rows of the bitmap that lie below the baseline: 20 rows with a top of 15 reach 5 below.
    below = std::max(below, static_cast<int32_t>(face->glyph->bitmap.rows) - face->glyph->bitmap_top);
  }
  // Scales the measured height to the wanted one, rounding down. A size of 20 with above + below =
  // 120 gives 2000 / 120 = 16, and the face is set to 15.
  pixels = size * 100 / (above + below);
  dynlib_freetype.FT_Set_Pixel_Sizes(face, static_cast<FT_UInt>(pixels - 1), 0);
}

qvRefFace::~qvRefFace() {
  if (face != nullptr) dynlib_freetype.FT_Done_Face(face);
  if (library != nullptr) dynlib_freetype.FT_Done_FreeType(library);
}

int32_t qvRefFace::advance(FT_UInt index, FT_UInt next, FT_Int32 load_flags) {
  if (dynlib_freetype.FT_Load_Glyph(face, index, load_flags) != 0) return 0;
  // horiAdvance is in 1/64 pixels, so times 1024 it is 16.16 fixed point, and dividing by x_ppem
  // makes it a fraction of the em. An advance of 640 at 19 pixels per em gives 34492; with pixels
  // = 20 the return is 34492 * 20 / 65536 = 10. The 64-bit type keeps the products from
  // overflowing.
  int64_t em = int64_t{face->glyph->metrics.horiAdvance} * 1024 / face->size->metrics.x_ppem;
  FT_Vector k{};
  if (FT_HAS_KERNING(face) && index != 0 && next != 0 &&
      dynlib_freetype.FT_Get_Kerning(face, index, next, FT_KERNING_UNSCALED, &k) == 0)
    em += int64_t{k.x} * 65536 / face->units_per_EM;
  return static_cast<int32_t>(em * (72 * pixels / 72) / 65536);
}

std::vector<uint8_t> ref_compose(qvRefFace &ref, const std::vector<uint32_t> &codes, bool antialias, int32_t x,
                                 int32_t y, int32_t baseline, int32_t width, int32_t height) {
  std::vector<uint8_t> plane(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
  int32_t pen = x;
  for (size_t i = 0; i < codes.size(); i++) {
    const FT_UInt index = dynlib_freetype.FT_Get_Char_Index(ref.face, codes[i]);
    const FT_UInt next = i + 1 < codes.size() ? dynlib_freetype.FT_Get_Char_Index(ref.face, codes[i + 1]) : 0;
    // Taken before the load below, because advance loads into the same slot and would replace a
    // rendered bitmap. A glyph that fails to load or render is skipped without moving the pen.
    const int32_t step = ref.advance(index, next, FT_LOAD_NO_AUTOHINT);
    if (dynlib_freetype.FT_Load_Glyph(ref.face, index, FT_LOAD_NO_AUTOHINT) != 0 ||
        dynlib_freetype.FT_Render_Glyph(ref.face->glyph, antialias ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO) != 0)
      continue;
    const FT_GlyphSlot g = ref.face->glyph;
    for (int32_t row = 0; row < static_cast<int32_t>(g->bitmap.rows); row++) {
      for (int32_t column = 0; column < static_cast<int32_t>(g->bitmap.width); column++) {
        const int32_t px = pen + g->bitmap_left + column, py = y + baseline - g->bitmap_top + row;
        if (px < 0 || py < 0 || px >= width || py >= height) continue;
        const uint8_t *src = g->bitmap.buffer + row * g->bitmap.pitch;
        uint8_t &dst = plane[static_cast<size_t>(py) * static_cast<size_t>(width) + static_cast<size_t>(px)];
        if (antialias) {
          if (src[column] != 0) dst = src[column];
        } else if ((src[column / 8] >> (7 - column % 8)) & 1) {
          dst = 1;
        }
      }
    }
    pen += step;
  }
  return plane;
}

std::vector<uint8_t> read_plane(qvBitmap *plane, bool mask) {
  std::vector<uint8_t> out;
  // Copies the pixels out, so the caller may free the plane afterwards. Rows are stepped by
  // row_bytes, which need not equal the width.
  qvScopedPlane data(plane, false);
  EXPECT_TRUE(data);
  if (!data) return out;
  for (int y = 0; y < plane->height; y++)
    for (int x = 0; x < plane->width; x++) {
      const uint8_t *row = data.data + y * data.row_bytes;
      out.push_back(mask ? (row[x / 8] >> (7 - x % 8)) & 1 : row[x]);
    }
  return out;
}
