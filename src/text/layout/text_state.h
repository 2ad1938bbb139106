// The current text settings of the text library: font, colours, pens,
// style and effect settings, in one run-wide record. Other subsystems read
// and set the pens through text_state().
//
// Main thread only.
#pragma once

#include <cstdint>

struct qvFont;

// Style bits.
enum : uint32_t {
  TEXT_STYLE_NORMAL = 1,
  TEXT_STYLE_BOLD = 2,
  TEXT_STYLE_ITALIC = 4,
  TEXT_STYLE_UNDERLINED = 8,
  TEXT_STYLE_ANTIALIAS = 16,
  TEXT_STYLE_SHADOW = 32,
  TEXT_STYLE_BORDER = 64,
};

// The thirteen style words that the state, a call's layout options and the
// layout's fragments share, in this order.
struct qvTextStyle {
  uint32_t style;
  uint32_t color;
  uint32_t shadowcolor;
  uint32_t bordercolor;
  uint32_t bulletcolor;
  int32_t pen;
  int32_t shadowpen;
  int32_t borderpen;
  int32_t bulletpen;
  int32_t shadowsize;
  int32_t shadowdir;
  int32_t bordersize;
  qvFont *font;
};

struct qvTextState {
  qvTextStyle s;
};

qvTextState *text_state(void);
qvFont *text_current_font(void);
// Writes the defaults (style NORMAL, white text, black shadow, blue border,
// pens 1, 2, 3, 1, shadow 4 to the south-east, border 2, no font).
void text_reset_state(void);
// Keeps shadowsize and bordersize within 1..64 and turns a shadowdir above
// 7 (unsigned) into 3.
void text_clamp_style(qvTextStyle *style);
