// Drawing and measuring bitmap fonts, and the built-in "topaz" 8.
#include "text/fonts/font_bitmap.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "gfx/kernels/palette_blit.h"
#include "gfx/store/bitmap.h"
#include "gfx/store/gfx_formats.h"
#include "gfx/store/masks.h"
#include "quorvanta/error_codes.h"
#include "runtime/text/charset.h"

namespace {

// Draws and measures runs of 8-bit text from a strip that holds a font's glyphs side by side, and
// builds the one font whose strip and tables are constants of the program. Rendering and measuring
// take the same path: the run becomes ISO-8859-1 bytes, each byte an index into the font's tables,
// and a 64-bit pen moves by kern and advance. The two must keep the same pen steps, or text no
// longer fits its measured box. Each glyph is clipped to the target before it is drawn. The
// constant font needs its own free function, because its tables are not on the heap.
constexpr int32_t TOPAZ_GLYPHS = 188;
constexpr int32_t TOPAZ_COUNT = 225;  // characters 32..255 and the fallback

// The design data of tools/fonts/topaz8.txt, packed by tools/gen_topaz_font.py.
const uint8_t topaz_strip[8 * TOPAZ_GLYPHS] = {
#include "text/fonts/generated/topaz8.inc"
};

// The glyph of each character 32..255 in the strip: the printable ASCII
// characters first, one box for 128..159, the blank of 32 for 160, then
// 161..255 without those that share a glyph with another character.
struct TopazLocations {
  uint32_t loc[TOPAZ_COUNT]{};
  constexpr TopazLocations() {
    // Glyphs 0 to 95 are the characters 32 to 127 and glyph 96 is the box, so the rest start at
    // 97. Of the 95 characters 161 to 255, five share a glyph, which leaves 90 in the slots 97 to
    // 186. Slot 187 is the fallback, and this makes TOPAZ_GLYPHS 188.
    int32_t next = 97;
    for (int32_t c = 32; c <= 255; c++) {
      int32_t glyph;
      if (c < 128) {
        glyph = c - 32;
      } else if (c < 160) {
        glyph = 96;
      } else if (c == 160) {
        glyph = 0;
      } else if (c == 248) {
        glyph = 48 - 32;
      } else if (c == 242 || c == 243 || c == 245 || c == 246) {
        glyph = -1;  // filled below from 210, 211, 213, 214
      } else {
        glyph = next++;
      }
      // Every glyph is 8 pixels wide, so its bit offset is its slot times 8. Character 65 has slot
      // 33 and is stored as 264 << 16 | 8.
      loc[c - 32] = glyph < 0 ? 0 : static_cast<uint32_t>(glyph * 8) << 16 | 8;
    }
    // The accented small letters take the entry of the capital 32 places earlier. For 242 this
    // copies loc[178], the entry of character 210.
    for (int32_t c : {242, 243, 245, 246}) loc[c - 32] = loc[c - 32 - 32];
    loc[TOPAZ_COUNT - 1] = static_cast<uint32_t>((TOPAZ_GLYPHS - 1) * 8) << 16 | 8;
  }
};

// Worked out when the program is built: made before main, its list of the
// shared glyphs was read from among the built-in fonts' data, and the
// kernel mapped 64 KB of it at every start.
constexpr TopazLocations topaz_locations;

// Maps a character to its table index. Characters outside lochar to hichar share the last entry,
// so every byte gives an index inside the tables; in topaz, character 10 gives 224.
int32_t glyph_index(const qvBitmapFontData *d, uint8_t c) {
  if (c >= d->lochar && c <= d->hichar) return c - d->lochar;
  return d->count - 1;
}

// Without a spacing table every glyph advances by the nominal width. The advance is independent of
// the glyph's image width in charloc.
int32_t glyph_advance(const qvBitmapFontData *d, int32_t index) {
  return d->charspace != nullptr ? d->charspace[index] : d->xsize;
}

// The run as ISO-8859-1 bytes: the text itself, or its conversion.
struct Latin1Run {
  std::unique_ptr<char, decltype(&std::free)> owned{nullptr, &std::free};
  const uint8_t *bytes = nullptr;
  size_t count = 0;

  int32_t convert(const char *text, size_t length, int32_t encoding) {
    if (encoding != 1) {
      // The bytes are borrowed here, so the caller's text must outlive the run.
      bytes = reinterpret_cast<const uint8_t *>(text);
      count = length;
      return 0;
    }
    // The extra byte keeps the request above zero. malloc(0) may return NULL, which would turn an
    // empty run into ERR_MEM.
    owned.reset(static_cast<char *>(std::malloc(length + 1)));
    if (!owned) return ERR_MEM;
    count = rt_utf8_to_latin1(text, owned.get(), length);
    bytes = reinterpret_cast<const uint8_t *>(owned.get());
    return 0;
  }
};

// ORs the glyph's bits into a one-bit target.
void or_glyph_bits(const qvBitmapFontData *d, int32_t sx, int32_t dx, int32_t dy, int32_t sy, int32_t width,
                   int32_t height, uint8_t *data, int row_bytes) {
  for (int32_t row = 0; row < height; row++) {
    const uint8_t *src = d->chardata + static_cast<size_t>(sy + row) * static_cast<size_t>(d->modulo);
    uint8_t *dst = data + static_cast<size_t>(dy + row) * static_cast<size_t>(row_bytes);
    for (int32_t column = 0; column < width; column++)
      if (gfx_mask_bit(src, sx + column)) gfx_mask_set(dst, dx + column);
  }
}

}  // namespace

qvFont *font_bm_open_topaz(void) {
  auto *font = static_cast<qvFont *>(std::calloc(1, sizeof(qvFont)));
  auto *d = static_cast<qvBitmapFontData *>(std::calloc(1, sizeof(qvBitmapFontData)));
  if (font == nullptr || d == nullptr) {
    std::free(font);
    std::free(d);
    return nullptr;
  }
  d->ysize = 8;
  d->xsize = 8;
  d->baseline = 6;
  d->flags = 0x40;
  d->boldsmear = 1;
  d->lochar = 32;
  d->hichar = 255;
  d->count = TOPAZ_COUNT;
  d->modulo = TOPAZ_GLYPHS;
  // Both tables are only read: the driver never writes a font's strip.
  d->chardata = const_cast<uint8_t *>(topaz_strip);
  d->charloc = const_cast<uint32_t *>(topaz_locations.loc);
  d->glyphmask = bmp_alloc_mask(nullptr, TOPAZ_GLYPHS * 8, 8, 0, d->chardata, TOPAZ_GLYPHS);
  // The strip and location table are constants, so only the two records are released on this path.
  if (d->glyphmask == nullptr) {
    std::free(d);
    std::free(font);
    return nullptr;
  }
  std::strcpy(font->name, "topaz");
  font->size = 8;
  font->height = font->base_height = 8;
  font->baseline = font->base_baseline = 6;
  font->kind = FONT_KIND_BITMAP;
  font->scale_x = font->scale_y = 1.0;
  font->driver = d;
  return font;
}

// Takes a half-filled record as well, since the records start zero-filled and free accepts NULL.
// The mask goes before the strip it was made from. The tables must be heap blocks, so the built-in
// font must not come here.
void font_bm_free_data(qvBitmapFontData *d) {
  if (d == nullptr) return;
  if (d->glyphmask != nullptr) bmp_free_mask(d->glyphmask);
  std::free(d->chardata);
  std::free(d->charloc);
  std::free(d->charspace);
  std::free(d->charkern);
  std::free(d);
}

void font_bm_free(qvFont *font) {
  font_bm_free_data(static_cast<qvBitmapFontData *>(font->driver));
  img_free(&font->color_image);
  std::free(font);
}

// Leaves chardata and charloc alone because they point at constants; passing them to free would be
// undefined behaviour.
void font_bm_free_builtin(qvFont *font) {
  auto *d = static_cast<qvBitmapFontData *>(font->driver);
  if (d != nullptr) {
    if (d->glyphmask != nullptr) bmp_free_mask(d->glyphmask);
    std::free(d);
  }
  std::free(font);
}

qvClipRect font_target_bounds(const qvBitmap *target, const qvClipRect *clip) {
  qvClipRect bounds = {0, 0, target->width, target->height};
  if (clip != nullptr) {
    int32_t left = std::max(clip->x, 0), top = std::max(clip->y, 0);
    // The edges are summed in 64 bits, since x + width of a large clip can exceed 32 bits. With a
    // target 10 wide, a clip at -5 of width 20 gives left 0, right 10 and width 10. A clip at 12
    // gives right minus left as -2, which becomes width 0.
    int64_t right = std::min<int64_t>(static_cast<int64_t>(clip->x) + clip->width, target->width);
    int64_t bottom = std::min<int64_t>(static_cast<int64_t>(clip->y) + clip->height, target->height);
    bounds = {left, top, static_cast<int32_t>(std::max<int64_t>(right - left, 0)),
              static_cast<int32_t>(std::max<int64_t>(bottom - top, 0))};
  }
  return bounds;
}

bool font_bm_clip_glyph(int32_t &sx, int32_t &sy, int32_t &dx, int32_t &dy, int32_t &width, int32_t &height,
                        const qvClipRect &clip) {
  // Cutting on the left or top moves the source by the same amount, so the remaining pixels stay
  // in place. A glyph 8 wide at dx -3 with clip.x 0 becomes sx + 3, width 5 and dx 0.
  if (dx < clip.x) {
    int32_t cut = clip.x - dx;
    sx += cut;
    width -= cut;
    dx = clip.x;
  }
  if (dy < clip.y) {
    int32_t cut = clip.y - dy;
    sy += cut;
    height -= cut;
    dy = clip.y;
  }
  int64_t right = static_cast<int64_t>(clip.x) + clip.width;
  int64_t bottom = static_cast<int64_t>(clip.y) + clip.height;
  // Cutting on the right or bottom only shortens the rectangle. A glyph wholly past the edge gets
  // a zero or negative size, which the return value reports.
  if (dx + static_cast<int64_t>(width) > right) width = static_cast<int32_t>(right - dx);
  if (dy + static_cast<int64_t>(height) > bottom) height = static_cast<int32_t>(bottom - dy);
  return width > 0 && height > 0;
}

int32_t font_bm_render(qvFont *font, qvBitmap *target, int32_t x, int32_t y, const char *text, size_t count,
                       int32_t encoding, const qvClipRect *clip, int32_t colour) {
  auto *d = static_cast<qvBitmapFontData *>(font->driver);
  Latin1Run run;
  int32_t code = run.convert(text, count, encoding);
  if (code != 0) return code;
  const qvClipRect bounds = font_target_bounds(target, clip);
  uint8_t *plane = nullptr;
  int row_bytes = 0;
  intptr_t lock = 0;
  // Only a one-bit font drawn into a plane writes the target's bytes directly, so only this case
  // locks. One lock serves the whole run, and no return may come between here and the unlock after
  // the loop.
  if (colour == -1 && font->kind == FONT_KIND_BITMAP) {
    lock = bmp_lock_plane(target, &plane, &row_bytes, true);
    if (lock == 0) return ERR_LOCKBMAP;
  }
  int64_t pen = x;
  for (size_t i = 0; i < run.count; i++) {
    int32_t index = glyph_index(d, run.bytes[i]);
    // The kern shifts the glyph itself and also stays in the pen for all that follow.
    if (d->charkern != nullptr) pen += d->charkern[index];
    int32_t sx = static_cast<int32_t>(d->charloc[index] >> 16), sy = 0;
    int32_t width = static_cast<int32_t>(d->charloc[index] & 0xFFFF), height = d->ysize;
    // The pen is held within about a billion either way before it narrows to 32 bits, so a very
    // long run cannot wrap round and reappear inside the target.
    int32_t dx = static_cast<int32_t>(std::clamp<int64_t>(pen, INT32_MIN / 2, INT32_MAX / 2)), dy = y;
    if (font_bm_clip_glyph(sx, sy, dx, dy, width, height, bounds)) {
      // A colour font brings its own palette, so the requested colour only matters here when it is
      // -1.
      if (font->kind == FONT_KIND_COLOR) {
        if (colour == -1)
          bmp_blit_plane(font->color_image.pixels, sx, sy, target, dx, dy, width, height, 10, 0);
        else
          bmp_blit_palette_to_rgb(font->color_image.pixels, sx, sy, target, dx, dy, width, height,
                                  font->color_image.palette, 0, nullptr);
      } else if (colour == -1) {
        or_glyph_bits(d, sx, dx, dy, sy, width, height, plane, row_bytes);
      } else if (target->kind == BMP_KIND_PALETTE) {
        bmp_fill_plane_masked(d->glyphmask, sx, sy, target, dx, dy, width, height, static_cast<uint8_t>(colour),
                              nullptr, 0);
      } else {
        bmp_draw_mask_colored(d->glyphmask, sx, sy, target, dx, dy, width, height, static_cast<uint32_t>(colour),
                              nullptr, 0);
      }
    }
    // Runs for clipped glyphs too, and uses the table advance rather than the width that clipping
    // has shortened.
    pen += glyph_advance(d, index);
  }
  if (lock != 0) bmp_unlock_plane(lock);
  return 0;
}

int32_t font_bm_extent(qvFont *font, const char *text, size_t count, int32_t encoding, qvTextExtent *out) {
  auto *d = static_cast<qvBitmapFontData *>(font->driver);
  Latin1Run run;
  int32_t code = run.convert(text, count, encoding);
  if (code != 0) return code;
  *out = {};
  out->height = d->ysize;
  out->min_y = -d->baseline;
  out->max_y = d->ysize - 1 - d->baseline;
  // With one advance for all glyphs the box follows from the count alone. Five topaz characters
  // give width 40, max_x 39, min_y -6 and max_y 1. An empty run gives width 0 and max_x -1.
  if ((d->flags & 0x20) == 0 && d->charspace == nullptr && d->charkern == nullptr) {
    int64_t width = static_cast<int64_t>(run.count) * d->xsize;
    out->width = static_cast<int32_t>(std::min<int64_t>(width, INT32_MAX));
    out->max_x = out->width - 1;
    return 0;
  }
  // Both bounds start at 0, so the box includes the origin even when all the ink lies to one side
  // of it.
  int64_t pen = 0, lo = 0, hi = 0;
  for (size_t i = 0; i < run.count; i++) {
    int32_t index = glyph_index(d, run.bytes[i]);
    if (d->charkern != nullptr) pen += d->charkern[index];
    lo = std::min(lo, pen);
    // The glyph's image may reach past its advance. With kern -2, image width 8 and advance 6, the
    // pen goes to -2, hi becomes 6 and the pen ends at 4, so the width is 4, min_x -2 and max_x 5.
    hi = std::max(hi, pen + static_cast<int64_t>(d->charloc[index] & 0xFFFF));
    pen += glyph_advance(d, index);
    // The pen is taken into the bounds again because a spacing entry may be negative and move it
    // left.
    lo = std::min(lo, pen);
    hi = std::max(hi, pen);
  }
  auto clamp32 = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  // The advance sums the kerns and advances, which is where the pen ends.
  out->width = clamp32(pen);
  out->min_x = clamp32(lo);
  // hi is one past the last pixel, while max_x names the last pixel itself.
  out->max_x = clamp32(hi - 1);
  return 0;
}
