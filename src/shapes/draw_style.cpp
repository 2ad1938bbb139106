// The draw style record, its invariants, and the library state around it.
#include "shapes/draw_style.h"

#include <cmath>
#include <numbers>

#include "gfx/kernels/gradient.h"
#include "gfx/kernels/palette_blit.h"

namespace {

void reset_into(qvDrawState &state) {
  qvDrawStyle &s = state.style;
  s = qvDrawStyle{};
  s.form_style = FORM_NORMAL;
  s.draw_pen = 1;
  s.gradient.style = GRADIENT_LINEAR;
  s.gradient.startcolor = 0x0000FF;
  s.gradient.endcolor = 0x000000;
  s.border_size = 2;
  s.border_color = 0x0093DD;
  s.border_pen = 3;
  s.shadow_size = 4;
  s.shadow_dir = SHDWSOUTHEAST;
  // Black at transparency 128 of 255, so about half see-through.
  s.shadow_color = 0x80000000;
  s.shadow_pen = 2;
  s.line_width = 1;
  state.palette = qvDrawPaletteSettings{PALETTEMODE_REMAP, 0};
  state.palette_source = &state.palette;
}

qvDrawState state = [] {
  qvDrawState s{};
  reset_into(s);
  return s;
}();

}  // namespace

qvDrawState &draw_state() { return state; }

const qvDrawAngles &draw_angles() {
  static const qvDrawAngles angles = [] {
    qvDrawAngles t;
    for (int k = 0; k < DRAW_ANGLES; ++k) {
      // Entry 90 takes 270 degrees: cosine 0 and sine -1, which points up on the screen. Entries 0
      // and 360 are the same direction apart from rounding, so a full circle needs no wrap-around.
      const double a = (360 - k) * std::numbers::pi / 180.0;
      t.cos_table[k] = std::cos(a);
      t.sin_table[k] = std::sin(a);
    }
    return t;
  }();
  return angles;
}

void draw_reset() { reset_into(state); }

qvDrawStyle *draw_style_defaults() { return &state.style; }

qvDrawStyle *draw_clamp_style(qvDrawStyle *style) {
  if (style->line_width <= 0) style->line_width = 1;
  auto size = [](int32_t v) { return v <= 0 ? 1 : v > 64 ? 64 : v; };
  style->border_size = size(style->border_size);
  style->shadow_size = size(style->shadow_size);
  // A direction out of range falls back to the start value, not to the nearest end. The field is
  // unsigned, so a negative value stored in it is large and lands here too.
  if (style->shadow_dir > SHDWNORTHWEST) style->shadow_dir = SHDWSOUTHEAST;
  if (static_cast<uint32_t>(style->fill_style) > FILLTEXTURE) style->fill_style = FILLNONE;
  return style;
}

const qvDrawPaletteSettings &draw_palette_settings() { return *state.palette_source; }

void draw_set_palette_settings(const qvDrawPaletteSettings *settings) {
  // Only the pointer is kept: the caller's record must outlive its use here, and later changes to
  // it take effect at once.
  state.palette_source = settings != nullptr ? settings : &state.palette;
}

void draw_set_pens(uint32_t draw_pen, uint32_t shadow_pen, uint32_t border_pen) {
  state.style.draw_pen = draw_pen;
  state.style.shadow_pen = shadow_pen;
  state.style.border_pen = border_pen;
}

void draw_set_form_style(uint32_t style, const qvFormStyleArgs &args) {
  qvDrawStyle &s = state.style;
  // The NORMAL bit wins over the others: 1 | 32 stores 1 and drops the shadow, while the shadow
  // and border values stay for later.
  if ((style & FORM_NORMAL) != 0) {
    s.form_style = FORM_NORMAL;
    return;
  }
  if (args.shadow_color_given) s.shadow_color = args.shadow_color;
  if (args.shadow_size_given) s.shadow_size = args.shadow_size;
  if (args.shadow_dir_given) s.shadow_dir = static_cast<uint32_t>(args.shadow_dir);
  if (args.border_color_given) s.border_color = args.border_color;
  if (args.border_size_given) s.border_size = args.border_size;
  // Bits add up over calls: a border set after a shadow gives both, until NORMAL or a reset.
  s.form_style |= style;
  draw_clamp_style(&s);
}
