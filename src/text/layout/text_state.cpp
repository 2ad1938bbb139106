// The run-wide text settings.
#include "text/layout/text_state.h"

namespace {

// The values follow the field order of qvTextStyle, so reordering the fields there would shift
// them.
constexpr qvTextStyle default_style = {
    TEXT_STYLE_NORMAL, 0xFFFFFF, 0, 0x0093DD, 0xFFFFFF, 1, 2, 3, 1, 4, 3, 2, nullptr,
};

qvTextState state = {default_style};

int32_t clamp_size(int32_t size) {
  if (size <= 0) return 1;
  return size > 64 ? 64 : size;
}

}  // namespace

qvTextState *text_state(void) { return &state; }
qvFont *text_current_font(void) { return state.s.font; }

void text_reset_state(void) { state.s = default_style; }

void text_clamp_style(qvTextStyle *style) {
  style->shadowsize = clamp_size(style->shadowsize);
  style->bordersize = clamp_size(style->bordersize);
  // As unsigned, a negative direction becomes a large number, so -1 and 8 both give 3.
  if (static_cast<uint32_t>(style->shadowdir) > 7) style->shadowdir = 3;
}
