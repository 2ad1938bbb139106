// Measuring runs.
#include "text/layout/text_measure.h"

#include "text/fonts/font.h"

int32_t text_measure_run(const char *text, size_t length, int32_t encoding, qvTextMetrics *out,
                         const qvTextStyle &style) {
  *out = {};
  qvFont *font = style.font != nullptr ? style.font : text_current_font();
  if (font == nullptr) font = font_default();
  qvTextExtent extent;
  int32_t code = font_text_extent(font, text, length, style.style, encoding, &extent);
  if (code != 0) return code;
  out->advance = extent.width;
  out->inkminx = extent.min_x;
  out->inkminy = extent.min_y;
  out->inkmaxx = extent.max_x;
  out->inkmaxy = extent.max_y;
  // The font's height, not the run's, so runs in one font are equally high whatever their letters.
  out->height = font != nullptr ? font->height : extent.height;
  // No font kind draws bold or italic itself: the run drawing does, and
  // its bold smears one pixel to the right.
  if ((style.style & TEXT_STYLE_BOLD) && (style.style & TEXT_STYLE_ANTIALIAS) == 0 &&
      font_has_native_style(font, TEXT_STYLE_BOLD) == 0)
    out->inkmaxx += 1;
  // The slant leans about the baseline: with height 20 and baseline 16 the ink reaches 2 pixels
  // further left and 8 further right.
  if ((style.style & TEXT_STYLE_ITALIC) && font != nullptr) {
    out->inkminx -= (font->height - font->baseline) / 2;
    out->inkmaxx += font->baseline / 2;
  }
  // The last ink column is inclusive, hence the + 1: advance 10 with inkmaxx 9 gives 10, with
  // inkmaxx 10 it gives 11.
  out->extentwidth = out->advance > out->inkmaxx ? out->advance : out->inkmaxx + 1;
  if (style.style & TEXT_STYLE_BORDER) {
    out->margintop = out->marginleft = -style.bordersize;
    out->marginbottom = out->marginright = style.bordersize;
  }
  // Adds to the border's margins, so it has to come after them. Top and left count as negative.
  // Directions run clockwise from 0 at the top, with 3 handled by the default: border 2 and shadow
  // 4 in direction 1 give top -6 and right 6.
  if (style.style & TEXT_STYLE_SHADOW) {
    const int32_t s = style.shadowsize;
    switch (style.shadowdir) {
      case 0:
        out->margintop -= s;
        break;
      case 1:
        out->margintop -= s;
        out->marginright += s;
        break;
      case 2:
        out->marginright += s;
        break;
      case 4:
        out->marginbottom += s;
        break;
      case 5:
        out->marginleft -= s;
        out->marginbottom += s;
        break;
      case 6:
        out->marginleft -= s;
        break;
      case 7:
        out->marginleft -= s;
        out->margintop -= s;
        break;
      default:
        out->marginright += s;
        out->marginbottom += s;
        break;
    }
  }
  return 0;
}
