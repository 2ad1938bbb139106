// The font dispatch: every operation looks at the font's kind and goes to
// its driver. The platform has no native fonts, so kind 3 never occurs and
// answers 0 wherever it would be asked.
#include "text/fonts/font.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "runtime/vfs/vfs_file.h"
#include "runtime/vfs/vfs_names.h"
#include "text/fonts/font_bitmap.h"
#include "text/fonts/font_files.h"
#include "text/fonts/font_find.h"
#include "text/fonts/font_tt.h"

namespace {

// Opens fonts, sends each operation to the bitmap or TrueType driver by the font's kind, and
// decodes UTF-8 into character codes. The shared state is one built-in font, made on the first
// font_init_default, which font_open calls itself. That font stands in when a drawing or measuring
// call gets a null font, and font_open hands it out for topaz 8. It belongs to the engine:
// font_close leaves it alone and only font_shutdown frees it.
struct FontEngine {
  qvFont *builtin = nullptr;
  bool started = false;
};
FontEngine engine;

// A font with its native field set is kept from the bitmap driver, even when its kind is bitmap or
// colour.
bool is_bitmap(const qvFont *font) {
  return (font->kind == FONT_KIND_BITMAP || font->kind == FONT_KIND_COLOR) && font->native == 0;
}

// The free text of ERR_OPENFONT is catalog message 116 filled in.
int32_t not_opened(const char *name, int32_t size) {
  char text[RT_ERROR_NAME_SIZE];
  rt_fill_message(text, sizeof text, rt_get_message(116), name, size);
  rt_set_error_name(text);
  return ERR_OPENFONT;
}

enum LinkedKind { LINKED_NONE, LINKED_BITMAP, LINKED_TRUETYPE };

// A linked font's chunk starts with a big-endian flags word (2: TrueType;
// 4 with 2: a length-prefixed block follows, skipped). The chunk name is
// rebuilt to start after them; 0 or an error code.
int32_t read_linked_header(const char *name, std::string &rebuilt, LinkedKind &kind) {
  uint64_t offset = 0, size = 0;
  char inner[1024], container[1024];
  if (std::strncmp(name, ":::chunkS", 9) == 0 ||
      !vfs_parse_chunk_name(name, &offset, &size, inner, sizeof inner, container, sizeof container, nullptr, 0,
                            nullptr))
    return ERR_MEM;
  qvVfsFile *file = vfs_open(name, VFS_OPEN_READ, nullptr);
  if (file == nullptr) {
    rt_set_error_name(name);
    return ERR_READFILE;
  }
  uint8_t word[4];
  const bool have_flags = vfs_read(file, word, 4) == 4;
  const uint32_t flags = uint32_t{word[0]} << 24 | uint32_t{word[1]} << 16 | uint32_t{word[2]} << 8 | word[3];
  // Counts the header bytes to leave out: 4 for the flags word alone, 8 plus the block's length
  // when a block follows.
  uint64_t skip = 4;
  bool ok = have_flags && size >= 4;
  if (ok && (flags & 6) == 6) {
    // The block must lie inside the chunk: a longer length is a short read.
    ok = vfs_read(file, word, 4) == 4 && size >= 8;
    const uint64_t length = uint32_t{word[0]} << 24 | uint32_t{word[1]} << 16 | uint32_t{word[2]} << 8 | word[3];
    // The size check before it keeps size - 8 from wrapping below zero. In a chunk of 100 bytes a
    // length of 20 passes and makes skip 28, while 93 fails.
    ok = ok && length <= size - 8;
    skip = 8 + length;
  }
  vfs_close(file);
  if (!ok) return ERR_READ;
  kind = (flags & 2) != 0 ? LINKED_TRUETYPE : LINKED_BITMAP;
  char buffer[2048];
  // Names the rest of the same container, so the driver sees a plain font file: with skip 28, a
  // chunk of 100 bytes at offset 500 becomes 72 bytes at 528.
  if (!vfs_make_chunk_name(inner, buffer, sizeof buffer, static_cast<int64_t>(offset + skip), size - skip, 0,
                           container))
    return ERR_MEM;
  rebuilt = buffer;
  return 0;
}

}  // namespace

int32_t font_init_default(void) {
  if (engine.started) return 0;
  if (engine.builtin == nullptr) {
    engine.builtin = font_bm_open_topaz();
    if (engine.builtin == nullptr) return ERR_MEM;
  }
  engine.started = true;
  return 0;
}

qvFont *font_default(void) { return engine.builtin; }

void font_shutdown(void) {
  // Freed directly, because font_close ignores the built-in font. Clearing the pointer and the
  // flag lets a later font_init_default open it again.
  if (engine.builtin != nullptr) font_bm_free_builtin(engine.builtin);
  engine.builtin = nullptr;
  if (engine.started) font_tt_done();
  engine.started = false;
  font_tt_free_registry();
}

int32_t font_open(const char *name, int32_t size, int32_t engine_id, int32_t cache, int32_t usepoints, int32_t charmap,
                  int32_t linked, qvFont **out) {
  *out = nullptr;
  int32_t code = font_init_default();
  if (code != 0) return code;
  // Declared outside the block below because name may point into it until the function returns.
  std::string linked_name;
  LinkedKind kind = LINKED_NONE;
  if (linked != 0 && vfs_is_chunk_name(name)) {
    code = read_linked_header(name, linked_name, kind);
    if (code != 0) return code;
    name = linked_name.c_str();
  }
  auto *font = static_cast<qvFont *>(std::calloc(1, sizeof(qvFont)));
  if (font == nullptr) return ERR_MEM;
  font->scale_x = font->scale_y = 1.0;
  font->engine = engine_id;
  font->usepoints = usepoints;
  font->charmap = charmap;
  bool opened = false;
  if (kind == LINKED_TRUETYPE) {
    opened = font_tt_open(name, size, cache, charmap, font) != 0;
  } else if (kind == LINKED_BITMAP) {
    // Bitmap fonts are tried only when the size is not in points; a linked bitmap with usepoints
    // set ends in ERR_OPENFONT.
    opened = usepoints == 0 && font_bm_open(name, size, font, name) != 0;
  } else if (engine_id == FONTENGINE_NATIVE) {
    // Topaz 8 is answered with the shared built-in font, so the new struct is dropped. Every such
    // open returns the same pointer, and a scale set through one is seen by all.
    if (strcasecmp(name, "topaz") == 0 && size == 8) {
      std::free(font);
      *out = engine.builtin;
      return 0;
    }
    if (usepoints == 0) {
      if (vfs_is_chunk_name(name)) {
        opened = font_bm_open(name, size, font, name) != 0;
      } else {
        char path[2048];
        if (font_find_bitmap_file(name, path, sizeof path)) opened = font_bm_open(path, size, font, name) != 0;
      }
    }
    // The native engine falls back to TrueType when no bitmap font was found or opened, or when
    // points were asked for.
    if (!opened) opened = font_tt_open(name, size, cache, charmap, font) != 0;
  } else if (engine_id == FONTENGINE_INBUILT) {
    opened = font_tt_open(name, size, cache, charmap, font) != 0;
  }
  if (!opened) {
    std::free(font);
    return not_opened(name, size);
  }
  // Set again after the driver has had the struct, so these fields hold the call's values whatever
  // it left there.
  font->engine = engine_id;
  font->usepoints = usepoints;
  font->charmap = charmap;
  font->scale_x = font->scale_y = 1.0;
  *out = font;
  return 0;
}

void font_close(qvFont *font) {
  if (font == nullptr || font == engine.builtin) return;
  // Only the bitmap driver is left to deal with the struct itself; in the other branches it is
  // freed here.
  if (is_bitmap(font))
    font_bm_free(font);
  else if (font->kind == FONT_KIND_TRUETYPE) {
    font_tt_close(font);
    std::free(font);
  } else {
    std::free(font);
  }
}

int32_t font_render_text(qvFont *font, qvBitmap *target, int32_t x, int32_t y, const char *text, size_t count,
                         uint32_t style, int32_t encoding, const qvClipRect *clip, int32_t colour) {
  if (font == nullptr) font = engine.builtin;
  if (font == nullptr || target == nullptr) return 0;
  if (is_bitmap(font)) return font_bm_render(font, target, x, y, text, count, encoding, clip, colour);
  if (font->kind == FONT_KIND_TRUETYPE)
    return font_tt_render(font, target, x, y, text, count, style, encoding, clip, colour, nullptr);
  return 0;
}

int32_t font_render_text_measured(qvFont *font, qvBitmap *target, int32_t x, int32_t y, const char *text, size_t count,
                                  uint32_t style, int32_t encoding, const qvClipRect *clip, int32_t colour,
                                  qvTextExtent *measured) {
  if (font == nullptr) font = engine.builtin;
  // TrueType measures in the same pass as it draws. Other fonts, or a null target, are measured
  // first and then drawn, and a measuring error stops the drawing.
  if (font != nullptr && target != nullptr && font->kind == FONT_KIND_TRUETYPE && !is_bitmap(font))
    return font_tt_render(font, target, x, y, text, count, style, encoding, clip, colour, measured);
  const int32_t code = font_text_extent(font, text, count, style, encoding, measured);
  return code != 0 ? code : font_render_text(font, target, x, y, text, count, style, encoding, clip, colour);
}

int32_t font_text_extent(qvFont *font, const char *text, size_t count, uint32_t style, int32_t encoding,
                         qvTextExtent *out) {
  *out = {};
  if (font == nullptr) font = engine.builtin;
  if (font == nullptr) return 0;
  if (is_bitmap(font)) return font_bm_extent(font, text, count, encoding, out);
  if (font->kind == FONT_KIND_TRUETYPE) return font_tt_extent(font, text, count, style, encoding, out);
  // A font of another kind reports just its height; the remaining fields stay zero.
  out->height = font->height;
  return 0;
}

void font_set_scale(qvFont *font, double scale_x, double scale_y) {
  if (font == nullptr || font->scalable == 0) return;
  if (font->scale_x == scale_x && font->scale_y == scale_y) return;
  font->scale_x = scale_x;
  font->scale_y = scale_y;
  // Scaled from the base values, not the current ones, so repeated calls don't build up rounding.
  // Rounding up keeps a partial row: a base height of 15 at 1.5 gives 22.5, so 23.
  font->height = static_cast<int32_t>(std::ceil(font->base_height * scale_y));
  font->baseline = static_cast<int32_t>(std::ceil(font->base_baseline * scale_y));
  if (font->kind == FONT_KIND_TRUETYPE) font_tt_set_scale(font);
}

void font_flush_glyph_cache(qvFont *font) {
  if (font != nullptr && font->kind == FONT_KIND_TRUETYPE) font_tt_flush_glyph_cache(font);
}

int32_t font_get_kerning(qvFont *font, const char *pair, int32_t encoding) {
  if (font != nullptr && font->kind == FONT_KIND_TRUETYPE) return font_tt_kerning(font, pair, encoding);
  return 0;
}

int32_t font_has_native_style(const qvFont *, uint32_t) { return 0; }

int32_t font_utf8_to_codes(const char *text, size_t count, int32_t utf8, uint32_t *buffer, size_t buffer_bytes,
                           uint32_t **out_codes, size_t *out_count, int32_t *out_allocated) {
  *out_codes = nullptr;
  *out_count = 0;
  *out_allocated = 0;
  if (utf8 == 0) return ERR_WRONGUSAGE;
  // Guards the count * 4 below against overflow.
  if (count > SIZE_MAX / 4) return ERR_MEM;
  uint32_t *codes = buffer;
  // Each code uses at least one input byte, so count codes are always enough room: 5 bytes of text
  // need a 20-byte buffer, even if they decode to fewer codes. A smaller buffer is passed over for
  // an allocated one.
  if (buffer == nullptr || buffer_bytes < count * 4) {
    // An empty text still asks for 4 bytes, as malloc(0) may return null and look like a failure.
    codes = static_cast<uint32_t *>(std::malloc(count == 0 ? 4 : count * 4));
    if (codes == nullptr) return ERR_MEM;
  }
  static const uint8_t lead_mask[4] = {0x1F, 0x0F, 0x07, 0x03};
  const auto *p = reinterpret_cast<const uint8_t *>(text);
  size_t n = 0;
  for (size_t i = 0; i < count;) {
    uint8_t lead = p[i++];
    if (lead < 0x80) {
      codes[n++] = lead;
      continue;
    }
    int more = 0;
    while (more < 7 && (lead & (0x40 >> more)) != 0) more++;
    // More counts the continuation bytes promised by the lead's high bits. Zero means a stray
    // continuation byte, and up to 4 are accepted, matching the four masks. Comparing with count -
    // i stops a sequence cut off at the end of the text from being read past it.
    if (more == 0 || more > 4 || count - i < static_cast<size_t>(more)) {
      if (codes != buffer) std::free(codes);
      return ERR_WRONGUSAGE;
    }
    uint32_t code = lead & lead_mask[more - 1];
    for (int k = 0; k < more; k++) {
      uint8_t c = p[i++];
      if ((c & 0xC0) != 0x80) {
        if (codes != buffer) std::free(codes);
        return ERR_WRONGUSAGE;
      }
      // Each continuation byte adds six bits: for C3 A9 the lead leaves 3, and 3 << 6 | 0x29 gives
      // 0xE9.
      code = code << 6 | (c & 0x3F);
    }
    codes[n++] = code;
  }
  *out_codes = codes;
  *out_count = n;
  *out_allocated = codes != buffer ? 1 : 0;
  return 0;
}

void font_free_codes(uint32_t *codes) { std::free(codes); }
