/*
 * Draws simple text straight into the target bitmap, without the fragments, alpha image and layers
 * of the full path. text_render tries it first, once the options are checked. A run of tests, with
 * prescan judging the bytes and direct_target choosing the bitmap, must pass before the first
 * pixel is drawn; until then a refusal leaves options and cursor untouched, so the full path can
 * start afresh. After that, each line is unescaped, drawn and added to a bounding box, and only
 * that box, clamped to the bitmap, is refreshed or marked dirty.
 */
#include "text/render/text_render_direct.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "display/layers/layer_dirty.h"
#include "display/pictures/bgpic.h"
#include "display/window/bgpic_select.h"
#include "display/window/display.h"
#include "display/window/display_refresh.h"
#include "gfx/kernels/blit.h"
#include "gfx/kernels/geometry.h"
#include "gfx/store/bitmap.h"
#include "text/fonts/font.h"
#include "text/render/text_render.h"

namespace {

struct Scan {
  // Starts at 1 and grows with each newline, so "a\n" counts as two lines, yet after_break stays
  // false because no text follows the break.
  int32_t lines = 1;
  bool tab = false, tag = false, after_break = false, breaks_words = false;
};

// One pass over the bytes. A "]" that is not part of "]]" counts as a tag:
// the full path refuses it with its syntax error.
Scan prescan(const char *text, bool utf8) {
  Scan s;
  const auto *p = reinterpret_cast<const unsigned char *>(text);
  for (size_t i = 0; p[i] != 0; i++) {
    const unsigned char c = p[i];
    if (c == '\n') {
      s.lines++;
      size_t j = i + 1;
      while (p[j] == '\r') j++;
      if (p[j] != 0) s.after_break = true;
    } else if (c == '\t') {
      s.tab = true;
    } else if (c == '[' || c == ']') {
      // Brackets are consumed in pairs: "[[[" is one escaped bracket and then a tag.
      if (p[i + 1] == c) {
        i++;
      } else {
        s.tag = true;
      }
    } else if (utf8 && c == 0xE2 && p[i + 1] == 0x80 && p[i + 2] == 0x8B) {
      s.breaks_words = true;
    } else if (utf8 && c == 0xC2 && p[i + 1] == 0xAD) {
      s.breaks_words = true;
    }
  }
  return s;
}

// True within 4999 of a placement constant. Such an x can be resolved only against the text's
// width, which the full path knows after layout.
bool special_x(int32_t x) {
  for (int32_t base : {CENTER, LEFT, RIGHT})
    if (x >= base - 4999 && x <= base + 4999) return true;
  return false;
}

bool autoscaled(const qvDisplay *d) {
  return d->scale_flags.autoscale != 0 && d->scale_width > 0 && d->scale_height > 0;
}

// The bitmap the text goes into: a brush without mask and alpha channel,
// or the display's true-colour picture with layers off.
qvBitmap *direct_target(qvDisplay *d, bool *is_display) {
  *is_display = false;
  if (d->hard_dbuf != 0) return nullptr;
  if (d->target_type == TARGET_BITMAP) {
    if (d->target.mask != nullptr || d->target.alpha != nullptr || d->target.pixels != nullptr) return nullptr;
    return d->target.rgb;
  }
  if (d->target_type != TARGET_DISPLAY || d->layers_on != 0 || d->pic.pixels != nullptr) return nullptr;
  // The sprite and clip tests in text_render_direct look at the output picture, so they hold for
  // this bitmap only if both are the same picture.
  if (disp_globals().output != d->bgpic) return nullptr;
  // Sprite moves not yet recomposed are, before the text changes the
  // picture under them.
  if (d->sprite_boxes.count != 0) disp_settle_sprite_rects(nullptr, d);
  *is_display = true;
  return d->pic.rgb;
}

}  // namespace

// False means no text was drawn and the caller must render it; true means the text is dealt with
// and *code holds 0 or the font's error.
bool text_render_direct(qvVmState * /*L*/, qvTextOptions &o, int32_t mode, const qvDisplayOptions *display_options,
                        int32_t *code) {
  *code = 0;
  const bool print = mode == TEXT_MODE_PRINT;
  if (!print && mode != TEXT_MODE_TEXTOUT) return false;
  qvDisplay *d = disp_globals().current;
  qvBGPic *out = disp_globals().output;
  if (d == nullptr || out == nullptr || out->sprites != nullptr || out->clip != nullptr) return false;
  if (!print && special_x(o.head.x)) return false;
  const uint32_t style = o.style.style;
  if ((style != 1 && style != 16 && style != 17) || (o.style.color >> 24) != 0) return false;
  const char *text = o.text != nullptr ? o.text : "";
  const Scan scan = prescan(text, o.encoding == 1);
  if (scan.tab || scan.tag || scan.breaks_words) return false;
  const double anchorx = display_options != nullptr ? display_options->anchorx : 0.0;
  const double anchory = display_options != nullptr ? display_options->anchory : 0.0;
  // The anchor is applied below to one line's extent and one font height, not to a block of lines.
  if ((anchorx != 0 || anchory != 0) && scan.lines > 1) return false;
  if (display_options != nullptr && (display_options->has_matrix != 0 || display_options->rotate != 0 ||
                                     display_options->scalex != 1 || display_options->scaley != 1))
    return false;
  if (o.wraptable != nullptr || o.align != TEXT_ALIGN_LEFT || o.listmode != 0) return false;
  qvFont *font = o.style.font != nullptr ? o.style.font : text_current_font();
  if (font == nullptr) font = font_default();
  const uint32_t bits = style & TEXT_STYLE_ANTIALIAS;
  const int32_t startx = print ? o.boxx : o.head.x;
  if (o.wordwrap != 0) {
    // The extent below measures the text as a single line, so it says nothing about text after a
    // break.
    if (scan.after_break) return false;
    qvTextExtent whole{};
    // Text that might wrap is refused: with startx 10 and wordwrap 100, a max_x of 89 passes and
    // 90 does not. A failed measurement is also left to the full path.
    if (font_text_extent(font, text, std::strlen(text), bits, o.encoding, &whole) != 0 ||
        int64_t{startx} + whole.max_x >= o.wordwrap)
      return false;
  }
  bool is_display = false;
  qvBitmap *target = direct_target(d, &is_display);
  if (target == nullptr) return false;

  const int32_t height = font->height;
  const int64_t advance = int64_t{height} + o.linespacing;
  // Three lines at height 16 and linespacing 2 resolve as a block 54 high. The anchor passed is 0
  // because it is subtracted per line later.
  int64_t y = print ? o.boxy : gfx_resolve_y(o.head.y, static_cast<int>(scan.lines * advance), 0, 0.0);
  int64_t x = startx;
  const qvClipRect clip = {0, 0, target->width, target->height};
  // Inverted limits mean an empty box; 64 bits keep the sums below from overflowing.
  int64_t bx0 = INT64_MAX, by0 = INT64_MAX, bx1 = INT64_MIN, by1 = INT64_MIN;
  std::string line;
  const char *p = text;
  for (;;) {
    // One line, CR dropped and doubled brackets made single.
    line.clear();
    while (*p != 0 && *p != '\n') {
      // Plain stretches go over whole.
      const size_t plain = std::strcspn(p, "\n\r[]");
      line.append(p, plain);
      p += plain;
      if (*p == 0 || *p == '\n') break;
      if (*p == '\r') {
        p++;
        continue;
      }
      // prescan let only doubled brackets through, so skipping one leaves the literal: "a[[b"
      // becomes "a[b".
      if (p[1] == *p) p++;
      line += *p++;
    }
    if (!line.empty()) {
      qvTextExtent ext{};
      int64_t lx = x, ly = y;
      const auto colour = static_cast<int32_t>(o.style.color & 0xFFFFFF);
      if (anchorx != 0 || anchory != 0) {
        // The anchor needs the extent before drawing.
        if ((*code = font_text_extent(font, line.data(), line.size(), bits, o.encoding, &ext))) return true;
        // With anchorx 0.5 and ink from 0 to 99, the line moves left by 50.
        if (anchorx != 0) lx -= static_cast<int64_t>(anchorx * (ext.max_x - ext.min_x + 1));
        if (anchory != 0) ly -= static_cast<int64_t>(anchory * height);
        if ((*code = font_render_text(font, target, text_saturate32(lx), text_saturate32(ly), line.data(), line.size(),
                                      bits, o.encoding, &clip, colour)))
          return true;
      } else if ((*code = font_render_text_measured(font, target, text_saturate32(lx), text_saturate32(ly), line.data(),
                                                    line.size(), bits, o.encoding, &clip, colour, &ext))) {
        return true;
      }
      if (is_display && autoscaled(d) && d->pic2.rgb != nullptr)
        font_render_text(font, d->pic2.rgb, text_saturate32(lx), text_saturate32(ly), line.data(), line.size(), bits,
                         o.encoding, &clip, colour);
      // Columns follow the ink, rows the full font height.
      bx0 = std::min(bx0, lx + ext.min_x), bx1 = std::max(bx1, lx + ext.max_x);
      by0 = std::min(by0, ly), by1 = std::max(by1, ly + height - 1);
      if (print) d->text_x = text_saturate32(int64_t{d->text_x} + ext.width);
    }
    if (*p == 0) break;
    p++;
    // Runs for a trailing newline too, so the cursor drops a line even when nothing follows.
    if (print) {
      d->text_x = o.taborigin;
      d->text_y = text_saturate32(int64_t{d->text_y} + advance);
    }
    // Only the first printed line starts at boxx; later ones return to taborigin.
    x = print ? o.taborigin : startx;
    y += advance;
  }

  // Blank text ends here, after its newlines have moved the cursor.
  if (bx0 > bx1) return true;
  // Clamping keeps the refresh inside the bitmap: ink from -5 to 40 gives x0 0 and 41 columns.
  // Text wholly outside yields an inverted box and stops below.
  const int32_t x0 = static_cast<int32_t>(std::max<int64_t>(bx0, 0));
  const int32_t y0 = static_cast<int32_t>(std::max<int64_t>(by0, 0));
  const int32_t x1 = static_cast<int32_t>(std::min<int64_t>(bx1, target->width - 1));
  const int32_t y1 = static_cast<int32_t>(std::min<int64_t>(by1, target->height - 1));
  if (x0 > x1 || y0 > y1) return true;
  if (is_display) {
    // Under autoscale the lines were also drawn into pic2, which is handed over whole instead of
    // as the box.
    if (autoscaled(d) && d->pic2.rgb != nullptr)
      gfx_blit_to_display(d->pic2.rgb, 0, 0, d, 0, 0, d->pic2.rgb->width, d->pic2.rgb->height, nullptr, nullptr,
                          GFX_BLIT_WHOLE_WHEN_SCALED);
    else
      gfx_blit_to_display(target, x0, y0, d, x0, y0, x1 - x0 + 1, y1 - y0 + 1, nullptr, nullptr, 0);
  } else if (d->dbuf_on != 0) {
    disp_add_dirty_rect(x0, y0, x1 - x0 + 1, y1 - y0 + 1);
  }
  return true;
}
