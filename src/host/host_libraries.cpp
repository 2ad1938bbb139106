// The tables that hand out libraries and small services: fonts (6), the
// FreeType (7), zlib (10) and libjpeg (11) functions, the built-in faces
// (9), checksums and encoders (13), Unicode (14), locale and catalogs (15).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "host/host_tables.h"
#include "libs/dos/codecs/dos_codec.h"
#include "platform/dynlib/first_use_freetype.h"
#include "platform/dynlib/first_use_jpeg.h"
#include "platform/dynlib/first_use_zlib.h"
#include "platform/os/os_system.h"
#include "runtime/crc32.h"
#include "runtime/registry/registry.h"
#include "runtime/text/charset.h"
#include "text/fonts/builtin_fonts.h"
#include "text/fonts/font_files.h"

namespace {

// ---------------------------------------------------------------- fonts

const void *const kFontsTable[] = {
    host_slot(static_cast<qvFontFindFileFn>(font_find_file)),
};
// The build stops here when the number of initialisers and the declared slot count disagree. The
// two must change together, because a caller of the table can reach an entry only by its position.
static_assert(std::size(kFontsTable) == QV_FONTS_TABLE_SLOTS);

// Three data pointers, then their sizes.
const void *builtin_fonts[QV_BUILTIN_FONTS_WORDS];

// Data and size of one font sit TEXT_BUILTIN_FONT_COUNT words apart. With three fonts, font 1 has
// its data in word 1 and its size in word 4.
void fill_builtin_fonts(void) {
  for (int i = 0; i < TEXT_BUILTIN_FONT_COUNT; i++) {
    const qvBuiltinFont *font = text_builtin_font(i);
    builtin_fonts[i] = font->data;
    // The size travels as a plain number in a pointer-typed word. A reader must cast it back to an
    // integer and must not dereference it.
    builtin_fonts[TEXT_BUILTIN_FONT_COUNT + i] = reinterpret_cast<const void *>(static_cast<uintptr_t>(font->size));
  }
}

// ---------------------------------------------------------------- FreeType, zlib, libjpeg

// The FreeType, zlib and libjpeg tables hand out the libraries' own
// functions. The libraries are bound on their first use, so the tables are
// filled when the first plugin is loaded.
const void *freetype_table[QV_FREETYPE_TABLE_SLOTS];
// As static storage these arrays start out as null pointers and stay so until
// host_bind_library_tables succeeds. Filling them does not move them, so a table address taken
// earlier shows the functions afterwards.
const void *zlib_table[QV_ZLIB_TABLE_SLOTS];
const void *jpeg_table[QV_JPEG_TABLE_SLOTS];
// Set only after all three libraries are bound and their tables copied. A failed attempt leaves it
// false, so the next call tries again.
bool library_tables_filled = false;

// N comes from the source array alone, while the target is a bare pointer without a length. The
// static_asserts in fill_library_tables are what keep the copy inside its target.
template <size_t N>
void fill(const void **table, const void *const (&slots)[N]) {
  std::copy(std::begin(slots), std::end(slots), table);
}

// Copies the function pointers as they stand in the dynlib records at this moment, so it must run
// after the three ensure functions. The arrays are locals because their values are known only at
// run time; a pointer that changed in a record later would not reach the tables.
void fill_library_tables(void) {
  const void *const freetype[] = {
      host_slot(dynlib_freetype.FT_Init_FreeType),
      host_slot(dynlib_freetype.FT_Done_FreeType),
      host_slot(dynlib_freetype.FT_New_Face),
      host_slot(dynlib_freetype.FT_New_Memory_Face),
      host_slot(dynlib_freetype.FT_Load_Glyph),
      host_slot(dynlib_freetype.FT_Render_Glyph),
      host_slot(dynlib_freetype.FT_Get_Glyph),
      host_slot(dynlib_freetype.FT_Done_Glyph),
      host_slot(dynlib_freetype.FT_Outline_Transform),
      host_slot(dynlib_freetype.FT_Outline_Translate),
      host_slot(dynlib_freetype.FT_Outline_Get_Bitmap),
      host_slot(dynlib_freetype.FT_Outline_Get_CBox),
      host_slot(dynlib_freetype.FT_Outline_Decompose),
      host_slot(dynlib_freetype.FT_Done_Face),
      host_slot(dynlib_freetype.FT_Get_Char_Index),
      host_slot(dynlib_freetype.FT_Get_First_Char),
      host_slot(dynlib_freetype.FT_Get_Next_Char),
      host_slot(dynlib_freetype.FT_Set_Transform),
      host_slot(dynlib_freetype.FT_Set_Charmap),
      host_slot(dynlib_freetype.FT_Set_Pixel_Sizes),
      host_slot(dynlib_freetype.FT_Set_Char_Size),
      host_slot(dynlib_freetype.FT_MulFix),
      host_slot(dynlib_freetype.FT_Vector_Transform),
      host_slot(dynlib_freetype.FT_Get_Kerning),
      host_slot(dynlib_freetype.FT_Get_Sfnt_Table),
      host_slot(dynlib_freetype.FT_Load_Sfnt_Table),
      host_slot(dynlib_freetype.FT_Get_X11_Font_Format),
      host_slot(dynlib_freetype.FT_Get_Name_Index),
      host_slot(dynlib_freetype.FT_Get_Glyph_Name),
      host_slot(dynlib_freetype.FT_Select_Charmap),
      host_slot(dynlib_freetype.FT_Get_Advance),
      host_slot(dynlib_freetype.FT_Library_Version),
      host_slot(dynlib_freetype.FT_Outline_Embolden),
      host_slot(dynlib_freetype.FT_Stroker_New),
      host_slot(dynlib_freetype.FT_Stroker_Set),
      host_slot(dynlib_freetype.FT_Stroker_Done),
      host_slot(dynlib_freetype.FT_Glyph_Stroke),
      host_slot(dynlib_freetype.FT_Glyph_To_Bitmap),
  };
  static_assert(std::size(freetype) == QV_FREETYPE_TABLE_SLOTS);
  // The names ending in an underscore are the real functions behind zlib's init macros. They take
  // the caller's zlib version string and stream size as extra arguments, so a plugin calling the
  // slot directly has to pass both.
  const void *const zlib[] = {
      host_slot(dynlib_zlib.inflateInit_), host_slot(dynlib_zlib.inflate),       host_slot(dynlib_zlib.inflateEnd),
      host_slot(dynlib_zlib.deflateInit_), host_slot(dynlib_zlib.deflate),       host_slot(dynlib_zlib.deflateEnd),
      host_slot(dynlib_zlib.deflateReset), host_slot(dynlib_zlib.deflateParams), host_slot(dynlib_zlib.inflateReset),
      host_slot(dynlib_zlib.inflateSync),  host_slot(dynlib_zlib.inflateInit2_), host_slot(dynlib_zlib.deflateInit2_),
      host_slot(dynlib_zlib.crc32),        host_slot(dynlib_zlib.compress),      host_slot(dynlib_zlib.uncompress),
  };
  static_assert(std::size(zlib) == QV_ZLIB_TABLE_SLOTS);
  // jpeg_CreateDecompress and jpeg_CreateCompress are the functions behind libjpeg's lower-case
  // create macros. They expect the library version and the structure size, which the macros would
  // otherwise add.
  const void *const jpeg[] = {
      host_slot(dynlib_jpeg.jpeg_CreateDecompress),
      host_slot(dynlib_jpeg.jpeg_finish_decompress),
      host_slot(dynlib_jpeg.jpeg_destroy_decompress),
      host_slot(dynlib_jpeg.jpeg_std_error),
      host_slot(dynlib_jpeg.jpeg_read_header),
      host_slot(dynlib_jpeg.jpeg_read_scanlines),
      host_slot(dynlib_jpeg.jpeg_start_decompress),
      host_slot(dynlib_jpeg.jpeg_resync_to_restart),
      host_slot(dynlib_jpeg.jpeg_CreateCompress),
      host_slot(dynlib_jpeg.jpeg_finish_compress),
      host_slot(dynlib_jpeg.jpeg_destroy_compress),
      host_slot(dynlib_jpeg.jpeg_start_compress),
      host_slot(dynlib_jpeg.jpeg_set_defaults),
      host_slot(dynlib_jpeg.jpeg_write_scanlines),
      host_slot(dynlib_jpeg.jpeg_set_quality),
      host_slot(dynlib_jpeg.jpeg_set_colorspace),
      host_slot(dynlib_jpeg.jpeg_default_colorspace),
      host_slot(dynlib_jpeg.jpeg_destroy),
      host_slot(dynlib_jpeg.jpeg_abort),
      host_slot(dynlib_jpeg.jpeg_suppress_tables),
      host_slot(dynlib_jpeg.jpeg_write_raw_data),
      host_slot(dynlib_jpeg.jpeg_write_tables),
      host_slot(dynlib_jpeg.jpeg_read_raw_data),
      host_slot(dynlib_jpeg.jpeg_save_markers),
      host_slot(dynlib_jpeg.jpeg_calc_output_dimensions),
  };
  static_assert(std::size(jpeg) == QV_JPEG_TABLE_SLOTS);
  fill(freetype_table, freetype);
  fill(zlib_table, zlib);
  fill(jpeg_table, jpeg);
}

// ---------------------------------------------------------------- checksums

void sum_base64_encode(const void *data, int32_t length, char *out, int32_t *out_length) {
  // Null data or a length of zero or less gives n = 0 and so an empty string. The test also keeps
  // a negative length away from the cast, where it would turn into a huge size.
  size_t n = length > 0 && data != nullptr ? xfer_base64_encode_memory(out, data, static_cast<size_t>(length)) : 0;
  // The terminator comes on top of the n encoded characters, so the buffer needs n + 1 bytes: with
  // n = 8 it lands at index 8. The length reported below leaves it out.
  if (out != nullptr) out[n] = '\0';
  if (out_length != nullptr) *out_length = static_cast<int32_t>(n);
}

// Returns 1 on success and 0 on failure, and writes out_length only on success. A length of zero
// is not refused here but goes to the decoder.
int sum_base64_decode(const char *text, int32_t length, void *out, int32_t *out_length) {
  size_t n = 0;
  if (text == nullptr || out == nullptr || length < 0) return 0;
  // The decoder reports success as 0, the reverse of this function's result. It is told nothing
  // about the size of out, so the caller must provide enough room for the decoded bytes.
  if (xfer_base64_decode(text, static_cast<size_t>(length), static_cast<uint8_t *>(out), &n) != 0) return 0;
  if (out_length != nullptr) *out_length = static_cast<int32_t>(n);
  return 1;
}

// The checksum is returned as a signed word, so values with the top bit set come back negative:
// 0xCBF43926 arrives as -873187034. Callers cast it to unsigned to get the usual form. Null or
// empty input gives -1.
int32_t sum_crc32(const void *data, int32_t length) {
  if (length <= 0 || data == nullptr) return -1;
  return static_cast<int32_t>(rt_crc32(data, length));
}

// Bad or empty input returns without touching out, so the buffer keeps its earlier content and the
// caller gets no other sign of it. On success the 16 digest bytes become 32 hex digits, and out
// must have room for them.
void sum_md5(const void *data, int32_t length, char *out) {
  if (length <= 0 || data == nullptr || out == nullptr) return;
  qvMd5Context ctx;
  uint8_t digest[16];
  // The context must go through init, update and final in this order. One update is enough because
  // the whole input is already in memory.
  xfer_md5_init(&ctx);
  xfer_md5_update(&ctx, data, static_cast<size_t>(length));
  xfer_md5_final(&ctx, digest);
  xfer_md5_hex(digest, out);
}

// The position is the slot number: encoding is 0 and MD5 is 3. An entry inserted in the middle
// would shift the later ones for plugins that call by slot.
const void *const kChecksumTable[] = {
    host_slot(sum_base64_encode),
    host_slot(sum_base64_decode),
    host_slot(sum_crc32),
    host_slot(sum_md5),
};
static_assert(std::size(kChecksumTable) == QV_CHECKSUM_TABLE_SLOTS);

// ---------------------------------------------------------------- Unicode

int32_t uni_length(const char *text) {
  int invalid = 0;
  size_t n = text != nullptr ? rt_utf8_strlen(text, &invalid) : 0;
  // Null text and text flagged as invalid both give -1, which keeps them apart from an empty
  // string with its length of 0.
  return invalid != 0 || text == nullptr ? -1 : static_cast<int32_t>(n);
}

// Null is answered with 0 before std::strlen, which must not be given a null pointer. Otherwise
// the check covers the text up to its terminator.
int uni_validate(const char *text) { return text != nullptr ? rt_utf8_validate(text, std::strlen(text), nullptr) : 0; }

// Apart from the two uni_ wrappers, the entries are the runtime's own functions, so plugins call
// them without a check or conversion in between. Changing the signature of one of those functions
// changes the plugin interface too.
const void *const kUnicodeTable[] = {
    host_slot(uni_length),         host_slot(rt_utf8_stricmp),   host_slot(rt_utf8_strnicmp),
    host_slot(rt_uni_tolower),     host_slot(rt_uni_toupper),    host_slot(rt_uni_isalnum),
    host_slot(rt_uni_isalpha),     host_slot(rt_uni_iscntrl),    host_slot(rt_uni_isdigit),
    host_slot(rt_uni_isgraph),     host_slot(rt_uni_islower),    host_slot(rt_uni_isprint),
    host_slot(rt_uni_ispunct),     host_slot(rt_uni_isspace),    host_slot(rt_uni_isxdigit),
    host_slot(rt_uni_isupper),     host_slot(uni_validate),      host_slot(rt_utf8_offset_of),
    host_slot(rt_utf8_char_count), host_slot(rt_utf8_read_char), host_slot(rt_utf8_encode),
};
static_assert(std::size(kUnicodeTable) == QV_UNICODE_TABLE_SLOTS);

// ---------------------------------------------------------------- locale

int locale_timezone_offset(int *out) {
  // The offset is both stored and returned, so a caller interested only in the result may pass
  // null.
  int offset = os_get_timezone_offset(nullptr);
  if (out != nullptr) *out = offset;
  return offset;
}

// A plugin supplies just the name; the main state is filled in here because the slot has no
// parameter for it.
void *locale_open_catalog(const char *name) { return os_open_catalog(rt_main_state(), name, nullptr); }

const void *const kLocaleTable[] = {
    host_slot(os_get_language_id),  host_slot(os_get_country_id), host_slot(locale_timezone_offset),
    host_slot(locale_open_catalog), host_slot(os_close_catalog),  host_slot(os_get_catalog_string),
};
static_assert(std::size(kLocaleTable) == QV_LOCALE_TABLE_SLOTS);

}  // namespace

const void *const *host_fonts_table(void) { return kFontsTable; }
// May be called before the libraries are bound, but the entries can be used only after
// host_bind_library_tables has returned 0. The same holds for the zlib and libjpeg tables.
const void *const *host_freetype_table(void) { return freetype_table; }
const void *host_builtin_fonts_table(void) {
  // The first font's data pointer doubles as the filled flag, so the words are written on the
  // first request and later calls return them as they are.
  if (builtin_fonts[0] == nullptr) fill_builtin_fonts();
  return builtin_fonts;
}
const void *const *host_zlib_table(void) { return zlib_table; }
const void *const *host_jpeg_table(void) { return jpeg_table; }

// Returns 0 when the tables are ready, otherwise the code of the first library that could not be
// bound. Once it has succeeded, further calls return at once.
int32_t host_bind_library_tables(void) {
  if (library_tables_filled) return 0;
  // The loop stops at the first non-zero code. If zlib fails, libjpeg is not tried and no table is
  // filled, although FreeType is already bound. A later call starts again with FreeType, so an
  // ensure function can be called again after it succeeded.
  for (int32_t (*ensure)(void) : {os_ensure_freetype_bound, os_ensure_zlib_bound, os_ensure_jpeg_bound})
    if (int32_t rc = ensure()) return rc;
  // The flag must follow the copy, because a true flag makes later calls skip the filling.
  fill_library_tables();
  library_tables_filled = true;
  return 0;
}
const void *const *host_checksum_table(void) { return kChecksumTable; }
const void *const *host_unicode_table(void) { return kUnicodeTable; }
const void *const *host_locale_table(void) { return kLocaleTable; }
