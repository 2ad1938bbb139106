// FreeType, bound on its first use (first_use.h).
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_BBOX_H
#include FT_BITMAP_H
#include FT_FONT_FORMATS_H
#include FT_GLYPH_H
#include FT_OUTLINE_H
#include FT_SIZES_H
#include FT_STROKER_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include "platform/dynlib/first_use.h"

// The functions the font engine, the built-in vector engine and the
// plugins' FreeType table call.
// clang-format off
#define QV_DYNLIB_FREETYPE_SYMBOLS(X) \
  X(FT_Init_FreeType) X(FT_Done_FreeType) X(FT_Library_Version) \
  X(FT_New_Face) X(FT_New_Memory_Face) X(FT_Open_Face) X(FT_Done_Face) X(FT_New_Size) X(FT_Activate_Size) \
  X(FT_Select_Charmap) X(FT_Set_Charmap) X(FT_Set_Char_Size) X(FT_Set_Pixel_Sizes) X(FT_Set_Transform) \
  X(FT_Get_Char_Index) X(FT_Get_First_Char) X(FT_Get_Next_Char) X(FT_Get_Kerning) X(FT_Get_Advance) \
  X(FT_Get_Name_Index) X(FT_Get_Glyph_Name) X(FT_Get_Sfnt_Table) X(FT_Load_Sfnt_Table) X(FT_Get_X11_Font_Format) \
  X(FT_Load_Glyph) X(FT_Render_Glyph) X(FT_GlyphSlot_Own_Bitmap) X(FT_Bitmap_Embolden) \
  X(FT_Get_Glyph) X(FT_Done_Glyph) X(FT_Glyph_Stroke) X(FT_Glyph_To_Bitmap) \
  X(FT_MulFix) X(FT_Vector_Transform) \
  X(FT_Outline_New) X(FT_Outline_Done) X(FT_Outline_Transform) X(FT_Outline_Translate) X(FT_Outline_Embolden) \
  X(FT_Outline_Get_BBox) X(FT_Outline_Get_CBox) X(FT_Outline_Get_Bitmap) X(FT_Outline_Decompose) \
  X(FT_Stroker_New) X(FT_Stroker_Set) X(FT_Stroker_Done) X(FT_Stroker_ParseOutline) X(FT_Stroker_BeginSubPath) \
  X(FT_Stroker_LineTo) X(FT_Stroker_ConicTo) X(FT_Stroker_CubicTo) X(FT_Stroker_EndSubPath) \
  X(FT_Stroker_GetCounts) X(FT_Stroker_GetBorderCounts) X(FT_Stroker_Export) X(FT_Stroker_ExportBorder)
// clang-format on

struct qvFreetypeApi {
  // X(FT_Done_Face), for example, becomes `decltype(&::FT_Done_Face) FT_Done_Face;`, so a
  // signature always matches the installed header. Members must stay plain function pointers:
  // first_use.cpp checks at build time that the record's size equals the list's length times one
  // pointer.
  QV_DYNLIB_FREETYPE_SYMBOLS(QV_DYNLIB_FIRST_USE_MEMBER)
};
// Starts as all null pointers. bind_file collects the addresses in a local array and copies them
// here in one go, so a failed binding never leaves the record half filled.
extern qvFreetypeApi dynlib_freetype;

// Call this and check for 0 before using dynlib_freetype. A failure is remembered, so asking again
// neither reopens the library nor prints again.
inline int32_t os_ensure_freetype_bound(void) { return os_ensure_library_bound(QV_DYNLIB_FREETYPE); }
