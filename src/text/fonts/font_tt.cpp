// The shared FreeType instance and TrueType faces: opening them from the
// built-in data, from files or found by name, sizing them, and choosing
// their character map.
#include "text/fonts/font_tt.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/os/os_file.h"
#include "platform/x11/x11_window.h"
#include "quorvanta/error_codes.h"
#include "runtime/text/charset.h"
#include "runtime/vfs/vfs_file.h"
#include "text/fonts/builtin_fonts.h"
#include "text/fonts/font_files.h"

namespace {

// Opens TrueType faces through one shared FreeType library and sets them up behind a qvFont.
// font_tt_open starts the library, finds the source by name, gives the face a size object, sizes
// it in pixels or points and picks a character map; a failure after allocation goes through
// font_tt_free_face, which copes with a half-built face. FreeType reads files through
// font_tt_stream_read, so the file and stream kept beside the face must outlive it. Measuring
// depends on font_tt_activate having selected the size and transform first.
struct FreeTypeInstance {
  FT_Library library = nullptr;
  int32_t done_count = 0;
};
FreeTypeInstance instance;

constexpr FT_Int32 kLoadFlags = FT_LOAD_NO_AUTOHINT;

// The charmap constants and their FreeType encodings; CHARMAP_ADOBECUSTOM
// (9) has none.
struct CharmapEntry {
  int32_t constant;
  FT_Encoding encoding;
};
const CharmapEntry kCharmaps[] = {
    {1, FT_ENCODING_MS_SYMBOL},      {2, FT_ENCODING_UNICODE},      {3, FT_ENCODING_SJIS},
    {4, FT_ENCODING_BIG5},           {5, FT_ENCODING_WANSUNG},      {6, FT_ENCODING_JOHAB},
    {7, FT_ENCODING_ADOBE_STANDARD}, {8, FT_ENCODING_ADOBE_EXPERT}, {10, FT_ENCODING_ADOBE_LATIN_1},
    {11, FT_ENCODING_OLD_LATIN_2},   {12, FT_ENCODING_APPLE_ROMAN},
};

bool ends_with(const char *name, const char *suffix) {
  const size_t n = std::strlen(name), m = std::strlen(suffix);
  return n >= m && strncasecmp(name + n - m, suffix, m) == 0;
}

// Opens `path` (from `offset`, `length` bytes when length is not 0) as the
// face's stream.
bool open_stream(qvTrueTypeFace *tt, const char *path, int64_t offset, int64_t length) {
  // Stored at once, so that on a failure below font_tt_free_face still finds the file and closes
  // it.
  tt->file = vfs_open(path, VFS_OPEN_READ, nullptr);
  if (tt->file == nullptr) return false;
  const int64_t size = vfs_size(tt->file);
  if (size <= 0 || offset < 0 || offset > size) return false;
  // In a file of 1000 bytes with offset 260, a length of 0 gives a window of 740 bytes, and so
  // does a length of 900.
  tt->descriptor = {tt->file, offset, length != 0 ? std::min(length, size - offset) : size - offset};
  if (tt->descriptor.size > 0x7FFFFFFF) return false;
  tt->stream.base = nullptr;
  tt->stream.size = static_cast<unsigned long>(tt->descriptor.size);
  tt->stream.pos = 0;
  tt->stream.descriptor.pointer = &tt->descriptor;
  tt->stream.read = font_tt_stream_read;
  // With no close callback FreeType leaves the file alone; font_tt_free_face closes it after the
  // face is gone.
  tt->stream.close = nullptr;
  FT_Open_Args args{};
  args.flags = FT_OPEN_STREAM;
  args.stream = &tt->stream;
  return dynlib_freetype.FT_Open_Face(instance.library, &args, 0, &tt->face) == 0;
}

// The face's source: a chunk name or a file name opens the file, the
// built-in names the embedded data, anything else is looked up by name.
bool open_source(qvTrueTypeFace *tt, const char *name) {
  if (std::strncmp(name, ":::chunk", 8) == 0) return open_stream(tt, name, 0, 0);
  for (int i = 0; i < TEXT_BUILTIN_FONT_COUNT; i++) {
    const qvBuiltinFont *builtin = text_builtin_font(i);
    if (rt_stricmp(name, builtin->name) == 0)
      return dynlib_freetype.FT_New_Memory_Face(instance.library, builtin->data, static_cast<FT_Long>(builtin->size), 0,
                                                &tt->face) == 0;
  }
  // A name with one of these endings is opened as a path and never falls back to the registry.
  if (ends_with(name, ".ttf") || ends_with(name, ".otf")) return open_stream(tt, name, 0, 0);
  intptr_t offset = 0, length = 0, temporary = 0;
  const char *path = font_find_file(name, -1, -1, 0, &offset, &length, &temporary);
  if (path == nullptr) return false;
  // The path lies in font_find_file's static buffer, which the next search can overwrite, so the
  // face needs its own copy. The struct was zeroed when created, so the copy's last byte stays the
  // terminator.
  if (temporary != 0) {
    // Deleted with the face, also when the open fails below.
    std::strncpy(tt->temp_name, path, sizeof tt->temp_name - 1);
    tt->temporary = 1;
  }
  return open_stream(tt, path, offset, length);
}

enum SizeResult { SIZE_FAILED, SIZE_DONE, SIZE_NO_GLYPHS };

// Pixel mode: the glyphs of codes 33..255 at 100 pixels per em give the
// face's full height A + D, which `size` pixels must hold.
SizeResult size_in_pixels(qvTrueTypeFace *tt, qvFont *font, int32_t size) {
  FT_Face face = tt->face;
  tt->dpi_x = tt->dpi_y = 72;
  // 6400 is 100 points in 26.6 fixed point, and at 72 dpi a point is one pixel.
  if (dynlib_freetype.FT_Set_Char_Size(face, 0, 6400, 72, 72) != 0) return SIZE_FAILED;
  int32_t above = 0, below = 0;
  for (FT_ULong code = 33; code <= 255; code++) {
    const FT_UInt index = dynlib_freetype.FT_Get_Char_Index(face, code);
    if (index == 0 || dynlib_freetype.FT_Load_Glyph(face, index, kLoadFlags | FT_LOAD_RENDER) != 0) continue;
    const FT_GlyphSlot slot = face->glyph;
    above = std::max(above, slot->bitmap_top);
    // A glyph of 30 rows whose top is 22 above the baseline reaches 8 below it.
    below = std::max(below, static_cast<int32_t>(slot->bitmap.rows) - slot->bitmap_top);
  }
  // Kept apart from failure so that font_tt_open can size such a face in points instead.
  if (above + below == 0) return SIZE_NO_GLYPHS;
  // For size 24 with 90 above and 30 below, 24 * 100 / 120 gives 20; FreeType is then set to 19,
  // while pixel_size keeps 20.
  const int64_t pixels = int64_t{size} * 100 / (above + below);
  // P - 1 is what the face is set to; below 1 nothing would render.
  if (pixels < 1 || pixels > 0xFFFF) return SIZE_FAILED;
  tt->pixel_size = static_cast<int32_t>(pixels);
  if (dynlib_freetype.FT_Set_Pixel_Sizes(face, static_cast<FT_UInt>(pixels - 1), 0) != 0) return SIZE_FAILED;
  font->base_height = font->height = size;
  // Has to follow FT_Set_Pixel_Sizes, because the baseline is measured from glyphs rendered at the
  // current size.
  font->base_baseline = font->baseline = font_tt_baseline(tt, size);
  return SIZE_DONE;
}

bool size_in_points(qvTrueTypeFace *tt, qvFont *font, int32_t size, bool screen) {
  FT_Face face = tt->face;
  tt->dpi_x = tt->dpi_y = 72;
  // Without this the resolution stays 72 dpi, where points equal pixels; the fallback from pixel
  // mode relies on that.
  if (screen) x11_get_screen_dpi(&tt->dpi_x, &tt->dpi_y);
  if (size > 0xFFFF) return false;
  tt->pixel_size = size;
  if (dynlib_freetype.FT_Set_Char_Size(face, 0, FT_F26Dot6{size} * 64, static_cast<FT_UInt>(tt->dpi_x),
                                       static_cast<FT_UInt>(tt->dpi_y)) != 0)
    return false;
  const FT_Fixed y_scale = face->size->metrics.y_scale;
  // Scaling font units gives 26.6 pixels, and adding 32 before dividing by 64 rounds to the
  // nearest: 1000 gives 1032 / 64 = 16.
  font->base_height = font->height = static_cast<int32_t>((dynlib_freetype.FT_MulFix(face->height, y_scale) + 32) / 64);
  font->base_baseline = font->baseline =
      static_cast<int32_t>((dynlib_freetype.FT_MulFix(face->ascender, y_scale) + 32) / 64);
  return true;
}

bool select_charmap(qvTrueTypeFace *tt, qvFont *font, int32_t charmap) {
  FT_Face face = tt->face;
  // With 0 the map FreeType selected on opening stays in use. A constant without an entry, or an
  // encoding the face lacks, makes the open fail.
  if (charmap != 0) {
    const CharmapEntry *entry = nullptr;
    for (const CharmapEntry &e : kCharmaps)
      if (e.constant == charmap) entry = &e;
    if (entry == nullptr) return false;
    FT_CharMap found = nullptr;
    for (FT_Int i = 0; i < face->num_charmaps && found == nullptr; i++)
      if (face->charmaps[i]->encoding == entry->encoding) found = face->charmaps[i];
    if (found == nullptr || dynlib_freetype.FT_Set_Charmap(face, found) != 0) return false;
  }
  font->charmap_count = face->num_charmaps;
  // Only the first 32 maps are listed although charmap_count holds the full number, so readers of
  // the list need their own limit. An encoding without a constant is listed as 0.
  for (FT_Int i = 0; i < face->num_charmaps && i < 32; i++) {
    font->charmaps[i] = 0;
    for (const CharmapEntry &e : kCharmaps)
      if (face->charmaps[i]->encoding == e.encoding) font->charmaps[i] = static_cast<uint8_t>(e.constant);
  }
  return true;
}

}  // namespace

int32_t font_tt_init(void) {
  if (instance.library != nullptr) return 0;
  if (int32_t rc = os_ensure_freetype_bound()) return rc;
  if (dynlib_freetype.FT_Init_FreeType(&instance.library) != 0) {
    // A null library is the sign for "not started" throughout, so a failed start must leave it
    // null for the next call to try again.
    instance.library = nullptr;
    return ERR_FT2;
  }
  return 0;
}

void font_tt_done(void) {
  if (instance.library == nullptr) return;
  // This also destroys faces still open in the library, so an FT_Face kept from before is dead
  // afterwards.
  dynlib_freetype.FT_Done_FreeType(instance.library);
  instance.library = nullptr;
  instance.done_count++;
}

FT_Library font_tt_library(void) { return instance.library; }

FT_Library font_tt_start(void) { return font_tt_init() == 0 ? instance.library : nullptr; }

int32_t font_tt_done_count(void) { return instance.done_count; }

unsigned long font_tt_stream_read(FT_Stream stream, unsigned long offset, unsigned char *buffer, unsigned long count) {
  auto *d = static_cast<qvTrueTypeStream *>(stream->descriptor.pointer);
  // FreeType calls with count 0 to seek and takes a non-zero result as an error, so 0 means
  // success here.
  if (count == 0) return 0;
  if (static_cast<int64_t>(offset) >= d->size) return 0;
  // Cut at the end of the window, so a face inside a larger file cannot read into what follows it.
  const int64_t n = std::min<int64_t>(static_cast<int64_t>(count), d->size - static_cast<int64_t>(offset));
  return static_cast<unsigned long>(
      vfs_read_at(d->file, d->base + static_cast<int64_t>(offset), buffer, static_cast<size_t>(n)));
}

int32_t font_tt_open(const char *name, int32_t size, int32_t cache, int32_t charmap, qvFont *font) {
  if (size < 1 || font_tt_start() == nullptr) return 0;
  auto *tt = new (std::nothrow) qvTrueTypeFace{};
  if (tt == nullptr) return 0;
  tt->cache = cache;
  // 0x10000 is 1.0 in 16.16 fixed point, so this is the identity until font_tt_set_scale changes
  // it.
  tt->matrix = {0x10000, 0, 0, 0x10000};
  bool ok = open_source(tt, name) && dynlib_freetype.FT_New_Size(tt->face, &tt->size) == 0;
  if (ok) {
    // FT_Set_Char_Size and FT_Set_Pixel_Sizes act on the active size, so the new size object must
    // be selected before sizing.
    font_tt_activate(tt);
    if (font->usepoints != 0) {
      ok = size_in_points(tt, font, size, true);
    } else {
      const SizeResult sized = size_in_pixels(tt, font, size);
      ok = sized == SIZE_DONE || (sized == SIZE_NO_GLYPHS && size_in_points(tt, font, size, false));
    }
  }
  if (ok) ok = select_charmap(tt, font, charmap);
  if (!ok) {
    // font->driver has not been set yet, so the font never refers to the freed face, though its
    // height and baseline may have changed.
    font_tt_free_face(tt);
    return 0;
  }
  font->kind = FONT_KIND_TRUETYPE;
  font->scalable = 1;
  font->antialias_capable = 1;
  font->size = size;
  font->charmap = charmap;
  font->driver = tt;
  const char *family = tt->face->family_name != nullptr ? tt->face->family_name : "";
  const char *style = tt->face->style_name;
  // A null style counts as regular, so the other branch never prints a null pointer. "Sample" with
  // "Bold" gives "Sample Bold", with "Regular" just "Sample".
  if (font_is_regular_style(style))
    std::snprintf(font->name, sizeof font->name, "%s", family);
  else
    std::snprintf(font->name, sizeof font->name, "%s %s", family, style);
  return 1;
}

void font_tt_free_face(qvTrueTypeFace *tt) {
  if (tt == nullptr) return;
  for (int i = 0; i < 256; i++) {
    if (tt->aa_cache[i].glyph != nullptr) dynlib_freetype.FT_Done_Glyph(tt->aa_cache[i].glyph);
    if (tt->mono_cache[i].glyph != nullptr) dynlib_freetype.FT_Done_Glyph(tt->mono_cache[i].glyph);
  }
  // The face goes before its file, which its stream still refers to, and the temporary file is
  // deleted after it is closed. FreeType frees the size object along with the face.
  if (tt->face != nullptr) dynlib_freetype.FT_Done_Face(tt->face);
  if (tt->file != nullptr) vfs_close(tt->file);
  if (tt->temporary != 0) os_delete_file(tt->temp_name);
  delete tt;
}

void font_tt_close(qvFont *font) {
  if (font == nullptr || font->kind != FONT_KIND_TRUETYPE) return;
  font_tt_free_face(static_cast<qvTrueTypeFace *>(font->driver));
  // Makes a second close do nothing, since font_tt_free_face returns on null.
  font->driver = nullptr;
}

FT_Face font_tt_face(const qvFont *font) {
  if (font == nullptr || font->kind != FONT_KIND_TRUETYPE || font->driver == nullptr) return nullptr;
  return static_cast<const qvTrueTypeFace *>(font->driver)->face;
}

void font_tt_activate(qvTrueTypeFace *tt) {
  if (tt->size != nullptr && tt->face->size != tt->size) dynlib_freetype.FT_Activate_Size(tt->size);
  // The transform is set even when the size was already active, because the matrix may have
  // changed since.
  dynlib_freetype.FT_Set_Transform(tt->face, &tt->matrix, nullptr);
}

void font_tt_set_scale(qvFont *font) {
  auto *tt = static_cast<qvTrueTypeFace *>(font->driver);
  if (font->kind != FONT_KIND_TRUETYPE || tt == nullptr) return;
  // Cached glyphs were made under the old matrix and would be drawn at the old scale.
  font_tt_flush_glyph_cache(font);
  auto fixed = [](double v) {
    const double f = v * 65536.0;
    // True only for NaN, which becomes 0. Clamping then keeps the conversion to an integer in
    // range; a scale of 1.5 gives 98304.
    if (!(f == f)) return FT_Fixed{0};
    return static_cast<FT_Fixed>(std::clamp(f, -2147483647.0, 2147483647.0));
  };
  tt->matrix = {fixed(font->scale_x), 0, 0, fixed(font->scale_y)};
  font->baseline = font_tt_baseline(tt, font->height);
}

void font_tt_flush_glyph_cache(qvFont *font) {
  auto *tt = static_cast<qvTrueTypeFace *>(font->driver);
  if (font->kind != FONT_KIND_TRUETYPE || tt == nullptr) return;
  for (int i = 0; i < 256; i++) {
    for (qvTrueTypeCachedGlyph *slot : {&tt->aa_cache[i], &tt->mono_cache[i]}) {
      if (slot->glyph != nullptr) dynlib_freetype.FT_Done_Glyph(slot->glyph);
      *slot = {};
    }
  }
}

int32_t font_tt_baseline(qvTrueTypeFace *tt, int32_t height) {
  font_tt_activate(tt);
  bool any = false;
  int32_t top = 0, below = 0;
  for (FT_ULong code : {0x41UL, 0xA1UL, 0xC4UL, 0x71UL}) {
    const FT_UInt index = dynlib_freetype.FT_Get_Char_Index(tt->face, code);
    if (index == 0 || dynlib_freetype.FT_Load_Glyph(tt->face, index, kLoadFlags | FT_LOAD_RENDER) != 0) continue;
    const FT_GlyphSlot slot = tt->face->glyph;
    const int32_t t = slot->bitmap_top, b = static_cast<int32_t>(slot->bitmap.rows) - slot->bitmap_top;
    // The first glyph sets both values instead of being compared with 0, so a glyph lying wholly
    // above the baseline can give a negative below.
    top = any ? std::max(top, t) : t;
    below = any ? std::max(below, b) : b;
    any = true;
  }
  // With none of the sample glyphs available the baseline is put three quarters down: 15 for a
  // height of 20.
  if (!any) return height * 3 / 4;
  // Centres the ink in the height. For height 24, top 18 and below 4 the result is 39 / 2 = 19, so
  // the ink covers rows 1 to 22 and leaves one row free on each side.
  return (height + top - below + 1) / 2;
}
