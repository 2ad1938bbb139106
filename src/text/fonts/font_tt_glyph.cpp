// Glyphs of TrueType faces: loading with the face's own bold and italic,
// the glyph caches, advances and kerning in whole pixels, drawing runs and
// measuring them.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

#include "gfx/kernels/gfx_blend.h"
#include "gfx/kernels/palette_blit.h"
#include "gfx/store/bitmap.h"
#include "gfx/store/gfx_planes.h"
#include "gfx/store/masks.h"
#include "quorvanta/error_codes.h"
#include "text/fonts/font_bitmap.h"
#include "text/fonts/font_tt.h"

#include "platform/dynlib/first_use_freetype.h"

namespace {

// Turns text into glyphs of a FreeType face and either draws them into a bitmap or measures them.
// font_tt_render and font_tt_extent both decode the text into a CodeRun and hand it to walk_run,
// which loads the glyphs in turn, passes them to a callback with the pen position and moves the
// pen by AdvanceScale's whole pixels. Sharing that walk keeps drawn and measured runs in step. The
// caches sit in the font's qvTrueTypeFace, beside a FreeType face whose current size other code
// can switch, so font_tt_activate has to run before sizes are read or glyphs loaded.
constexpr uint32_t kBold = 0x2, kItalic = 0x4, kAntialias = 0x10;

// The codes of a run: UTF-8 decoded when it decodes, else its bytes.
struct CodeRun {
  // Runs of up to 256 codes need no heap. As codes may point into this member, a copied CodeRun
  // would point into the original's buffer, so runs are passed by reference.
  uint32_t buffer[256];
  uint32_t *codes = nullptr;
  size_t count = 0;
  int32_t allocated = 0;

  bool decode(const char *text, size_t length, int32_t encoding) {
    if (font_utf8_to_codes(text, length, encoding == 1 ? 1 : 0, buffer, sizeof buffer, &codes, &count, &allocated) == 0)
      return true;
    // The text did not decode, so each byte becomes one code from 0 to 255: 256 bytes still fit
    // the buffer, 257 go to the heap.
    if (length > sizeof buffer / sizeof buffer[0]) {
      codes = static_cast<uint32_t *>(std::malloc(length * sizeof(uint32_t)));
      if (codes == nullptr) return false;
      allocated = 1;
    } else {
      codes = buffer;
    }
    for (size_t i = 0; i < length; i++) codes[i] = static_cast<uint8_t>(text[i]);
    count = length;
    return true;
  }
  ~CodeRun() {
    if (allocated != 0) font_free_codes(codes);
  }
};

// Grows the slot's glyph by the face's bold strength: outlines by 2s in
// both directions, bitmaps by whole pixels.
void embolden(FT_Face face, FT_GlyphSlot slot) {
  if (face->units_per_EM == 0) return;
  // One twenty-fourth of the scaled em in 26.6 units: at 24 pixels per em that is 1536 / 24 = 64,
  // one pixel.
  const FT_Pos s = dynlib_freetype.FT_MulFix(face->units_per_EM, face->size->metrics.y_scale) / 24;
  FT_Pos gx = 0, gy = 0;
  if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
    if (dynlib_freetype.FT_Outline_Embolden(&slot->outline, s) != 0) return;
    gx = gy = 2 * s;
  } else if (slot->format == FT_GLYPH_FORMAT_BITMAP) {
    // Bitmaps grow by whole pixels only: s = 40 rounds down to gy = 0 while gx becomes 64, so
    // small sizes get one pixel wider and no taller.
    gy = s & ~FT_Pos{63};
    gx = gy != 0 ? gy : 64;
    if (dynlib_freetype.FT_GlyphSlot_Own_Bitmap(slot) != 0 ||
        dynlib_freetype.FT_Bitmap_Embolden(slot->library, &slot->bitmap, gx, gy) != 0)
      return;
    slot->bitmap_top += static_cast<FT_Int>(gy / 64);
  } else {
    return;
  }
  if (slot->advance.x != 0) slot->advance.x += gx;
  if (slot->advance.y != 0) slot->advance.y += gy;
  slot->metrics.width += gx;
  slot->metrics.horiAdvance += gx;
  slot->metrics.height += gy;
  slot->metrics.horiBearingY += gy;
  slot->metrics.vertBearingY += gy;
  slot->metrics.vertAdvance += gy;
  slot->metrics.vertBearingX -= gx / 2;
}

FT_Pos unscaled_kerning(FT_Face face, FT_UInt left, FT_UInt right) {
  if (!FT_HAS_KERNING(face) || left == 0 || right == 0) return 0;
  FT_Vector k{};
  if (dynlib_freetype.FT_Get_Kerning(face, left, right, FT_KERNING_UNSCALED, &k) != 0) return 0;
  return k.x;
}

// The same through the face's pairs: unscaled kerning is the font file's
// own table and never changes with size or transform.
FT_Pos cached_kerning(qvTrueTypeFace *tt, FT_UInt left, FT_UInt right) {
  if (!FT_HAS_KERNING(tt->face) || left == 0 || right == 0) return 0;
  // The 32-bit product wraps and its top 9 bits pick one of the 512 sets: the pair 1, 1 gives
  // 0x17E879B1 and so set 47. The shift has to change together with kTrueTypeKerningSets.
  qvTrueTypeKerningPair *set = tt->kerning[((left << 16 ^ right) * 0x9E3779B1u) >> 23];
  if (set[0].left == left && set[0].right == right) return set[0].value;
  // A miss overwrites the older entry, and the swap then puts the pair just used first, whether
  // found or new. After pairs A, B and C in one set, it holds C and B.
  if (set[1].left != left || set[1].right != right) set[1] = {left, right, unscaled_kerning(tt->face, left, right)};
  std::swap(set[0], set[1]);
  return set[0].value;
}

FT_UInt char_index(qvTrueTypeFace *tt, uint32_t code) {
  FT_Face face = tt->face;
  if (code >= 256) return dynlib_freetype.FT_Get_Char_Index(face, code);
  // A plugin may select another charmap on the face.
  if (tt->char_index_map != face->charmap) {
    std::memset(tt->char_index, 0, sizeof tt->char_index);
    tt->char_index_map = face->charmap;
  }
  uint32_t &known = tt->char_index[code];
  // Adding 1 lets a code without a glyph (index 0) be remembered as 1 instead of being looked up
  // every time.
  if (known == 0) known = dynlib_freetype.FT_Get_Char_Index(face, code) + 1;
  return known - 1;
}

// F of the advance arithmetic: the pixel size at the face's resolution.
int64_t pixel_factor(const qvTrueTypeFace *tt) { return int64_t{tt->dpi_x} * tt->pixel_size / 72; }

// The figures of the advance arithmetic, read once for a run.
struct AdvanceScale {
  FT_UShort ppem, units;
  int64_t factor;
  double scale_x;

  explicit AdvanceScale(const qvFont *font) {
    const auto *tt = static_cast<const qvTrueTypeFace *>(font->driver);
    ppem = tt->face->size != nullptr ? tt->face->size->metrics.x_ppem : 0;
    units = tt->face->units_per_EM;
    factor = pixel_factor(tt);
    scale_x = font->scale_x;
  }
  int32_t pixels(FT_Pos advance, FT_Pos kerning) const {
    // Advance and kerning both become 16.16 fractions of the em. With ppem 20, 2048 units and
    // factor 20, an advance of 640 gives 32768 and a kerning of -256 gives -8192; 24576 * 20 /
    // 65536 is 7.5, cut to 7 pixels.
    int64_t em = ppem != 0 ? int64_t{advance} * 1024 / ppem : 0;
    if (kerning != 0 && units != 0) em += int64_t{kerning} * 65536 / units;
    const int64_t whole = em * factor / 65536;
    // Unscaled, the same clamp without the trip through a double.
    if (scale_x == 1.0) return static_cast<int32_t>(std::clamp<int64_t>(whole, -1000000000, 1000000000));
    const double scaled = static_cast<double>(whole) * scale_x;
    return static_cast<int32_t>(std::clamp(scaled, -1e9, 1e9));
  }
};

// Visits each glyph that loads with the pen position before it; the pen
// where the run ends.
template <typename Visit>
int64_t walk_run(qvFont *font, const CodeRun &run, uint32_t style, Visit visit) {
  auto *tt = static_cast<qvTrueTypeFace *>(font->driver);
  // Vector text leaves a size of its own current on the shared face; the
  // advances of cached glyphs are taken at the font's.
  font_tt_activate(tt);
  const AdvanceScale scale(font);
  int64_t pen = 0;
  FT_UInt next = run.count > 0 ? char_index(tt, run.codes[0]) : 0;
  for (size_t i = 0; i < run.count; i++) {
    const FT_UInt index = next;
    next = i + 1 < run.count ? char_index(tt, run.codes[i + 1]) : 0;
    qvTrueTypeGlyph glyph;
    // A glyph that fails to load is neither visited nor given any width, but the run goes on.
    if (font_tt_load_glyph(tt, run.codes[i], index, style, &glyph) != 0) continue;
    const FT_Pos kerning = i + 1 < run.count ? cached_kerning(tt, index, next) : 0;
    // The visit comes before the next load: an uncached bitmap sits in the face's slot, which that
    // load overwrites.
    visit(run.codes[i], pen, glyph);
    pen += scale.pixels(glyph.advance, kerning);
  }
  return pen;
}

// The ink box of a run as it is walked; spaces leave no ink.
struct InkBox {
  int64_t min_x = 10000, max_x = 0, min_y = 10000, max_y = 0;

  void add(uint32_t code, int64_t pen, const qvTrueTypeGlyph &glyph) {
    if (code == 32) return;
    // Rows count downwards from the baseline. A glyph at pen 20 with left 1, top 9, 7 wide and 9
    // rows high spans x 21 to 28 and y -9 to 0.
    min_x = std::min<int64_t>(min_x, pen + glyph.left);
    max_x = std::max<int64_t>(max_x, pen + glyph.left + glyph.bitmap->width);
    min_y = std::min<int64_t>(min_y, -glyph.top);
    max_y = std::max<int64_t>(max_y, int64_t{glyph.bitmap->rows} - glyph.top);
  }
  void report(int64_t width, qvTextExtent *out) const {
    auto clamp32 = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    out->width = clamp32(width);
    // A minimum still at 10000 was never lowered, so a run of spaces reports an empty box at 0
    // while its width still counts.
    out->min_x = min_x == 10000 ? 0 : clamp32(min_x);
    out->min_y = min_y == 10000 ? 0 : clamp32(min_y);
    out->max_x = clamp32(max_x);
    out->max_y = clamp32(max_y);
  }
};

}  // namespace

int32_t font_tt_advance(const qvFont *font, FT_Pos advance, FT_Pos kerning) {
  return AdvanceScale(font).pixels(advance, kerning);
}

int32_t font_tt_load_glyph(qvTrueTypeFace *tt, uint32_t code, FT_UInt index, uint32_t style, qvTrueTypeGlyph *out) {
  const bool antialias = (style & kAntialias) != 0;
  // Cache entries are told apart by code and antialiasing alone, so bold and italic glyphs stay
  // out: they would be mistaken for the plain ones.
  const bool cached = tt->cache != 0 && code < 256 && (style & (kBold | kItalic)) == 0;
  qvTrueTypeCachedGlyph *slot = nullptr;
  if (cached) {
    slot = antialias ? &tt->aa_cache[code] : &tt->mono_cache[code];
    if (slot->glyph != nullptr) {
      auto *bg = reinterpret_cast<FT_BitmapGlyph>(slot->glyph);
      *out = {&bg->bitmap, bg->left, bg->top, slot->advance};
      return 0;
    }
  }
  font_tt_activate(tt);
  FT_Face face = tt->face;
  if (dynlib_freetype.FT_Load_Glyph(face, index, FT_LOAD_NO_AUTOHINT) != 0) return -1;
  FT_GlyphSlot g = face->glyph;
  // Bold and italic change the outline, so they come before rendering turns it into a bitmap. A
  // glyph that is a bitmap already can be made bold but not slanted.
  if ((style & kBold) != 0) embolden(face, g);
  if ((style & kItalic) != 0 && g->format == FT_GLYPH_FORMAT_OUTLINE) {
    // x moves by 0x6000 / 0x10000 = 0.375 of y: a point 16 pixels above the baseline shifts 6 to
    // the right.
    const FT_Matrix shear{0x10000, 0x6000, 0, 0x10000};
    dynlib_freetype.FT_Outline_Transform(&g->outline, &shear);
  }
  if (dynlib_freetype.FT_Render_Glyph(g, antialias ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO) != 0) return -1;
  if (cached) {
    FT_Glyph glyph = nullptr;
    // Copies the glyph out of the slot so that it outlives the next load; if that fails, the
    // slot's own bitmap is returned uncached below.
    if (dynlib_freetype.FT_Get_Glyph(g, &glyph) == 0) {
      if (glyph->format == FT_GLYPH_FORMAT_BITMAP) {
        *slot = {glyph, g->metrics.horiAdvance};
        auto *bg = reinterpret_cast<FT_BitmapGlyph>(glyph);
        *out = {&bg->bitmap, bg->left, bg->top, slot->advance};
        return 0;
      }
      dynlib_freetype.FT_Done_Glyph(glyph);
    }
  }
  *out = {&g->bitmap, g->bitmap_left, g->bitmap_top, g->metrics.horiAdvance};
  return 0;
}

int32_t font_tt_render(qvFont *font, qvBitmap *target, int32_t x, int32_t y, const char *text, size_t count,
                       uint32_t style, int32_t encoding, const qvClipRect *clip, int32_t colour,
                       qvTextExtent *measured) {
  // Filled before anything can fail, so an error return still leaves an empty extent with the
  // font's height.
  if (measured != nullptr) {
    *measured = {};
    measured->height = font->height;
  }
  CodeRun run;
  if (!run.decode(text, count, encoding)) return ERR_MEM;
  InkBox ink;
  const qvClipRect bounds = font_target_bounds(target, clip);
  const bool antialias = (style & kAntialias) != 0;
  qvScopedPlane plane(colour == -1 && antialias ? target : nullptr, true);
  if (colour == -1 && antialias && !plane) return ERR_LOCKBMAP;
  // Coloured glyphs are blended row by row into the bitmap locked once.
  std::optional<qvCoverageRun> blends;
  if (colour != -1) blends.emplace(target, static_cast<uint32_t>(colour));
  const int64_t run_width = walk_run(font, run, style, [&](uint32_t code, int64_t pen, const qvTrueTypeGlyph &glyph) {
    ink.add(code, pen, glyph);
    const FT_Bitmap *b = glyph.bitmap;
    if (b->pitch <= 0 || b->buffer == nullptr) return;
    int32_t sx = 0, sy = 0, width = static_cast<int32_t>(b->width), height = static_cast<int32_t>(b->rows);
    int32_t dx = static_cast<int32_t>(std::clamp<int64_t>(x + pen + glyph.left, INT32_MIN / 2, INT32_MAX / 2));
    // y is the top of the line: with y 100, baseline 15 and top 11 the glyph starts at row 104.
    int32_t dy = static_cast<int32_t>(
        std::clamp<int64_t>(int64_t{y} + font->baseline - glyph.top, INT32_MIN / 2, INT32_MAX / 2));
    if (!font_bm_clip_glyph(sx, sy, dx, dy, width, height, bounds)) return;
    const bool gray = b->pixel_mode == FT_PIXEL_MODE_GRAY, mono = b->pixel_mode == FT_PIXEL_MODE_MONO;
    if (colour == -1) {
      // The glyph's real pixel mode is tested too, as a face can supply a ready bitmap in another
      // format than the style asks for.
      if (antialias && gray) {
        gfx_plane_copy_nonzero(b->buffer + static_cast<size_t>(sy) * static_cast<size_t>(b->pitch) + sx, b->pitch,
                               plane.data + static_cast<size_t>(dy) * static_cast<size_t>(plane.row_bytes) + dx,
                               plane.row_bytes, width, height);
      } else if (!antialias && mono) {
        bmp_combine_mask(nullptr, sx, sy, target, dx, dy, width, height, MASKVISIBLE, b->buffer, b->pitch);
      }
    } else if (gray) {
      blends->blend(b->buffer, b->pitch, sx, sy, dx, dy, width, height);
    } else if (mono) {
      bmp_draw_mask_colored(nullptr, sx, sy, target, dx, dy, width, height, static_cast<uint32_t>(colour), b->buffer,
                            b->pitch);
    }
  });
  if (measured != nullptr) ink.report(run_width, measured);
  return 0;
}

int32_t font_tt_extent(qvFont *font, const char *text, size_t count, uint32_t style, int32_t encoding,
                       qvTextExtent *out) {
  *out = {};
  out->height = font->height;
  CodeRun run;
  if (!run.decode(text, count, encoding)) return ERR_MEM;
  InkBox ink;
  const int64_t width = walk_run(
      font, run, style, [&](uint32_t code, int64_t pen, const qvTrueTypeGlyph &glyph) { ink.add(code, pen, glyph); });
  ink.report(width, out);
  return 0;
}

int32_t font_tt_kerning(qvFont *font, const char *pair, int32_t encoding) {
  auto *tt = static_cast<qvTrueTypeFace *>(font->driver);
  if (font->kind != FONT_KIND_TRUETYPE || tt == nullptr) return 0;
  CodeRun run;
  if (!run.decode(pair, std::strlen(pair), encoding) || run.count != 2) return 0;
  font_tt_activate(tt);
  const FT_Pos k = unscaled_kerning(tt->face, dynlib_freetype.FT_Get_Char_Index(tt->face, run.codes[0]),
                                    dynlib_freetype.FT_Get_Char_Index(tt->face, run.codes[1]));
  if (tt->face->units_per_EM == 0) return 0;
  // The same em arithmetic as in AdvanceScale, without the horizontal scale: -256 of 2048 units at
  // factor 20 gives -2.5, cut to -2.
  return static_cast<int32_t>(int64_t{k} * 65536 / tt->face->units_per_EM * pixel_factor(tt) / 65536);
}
