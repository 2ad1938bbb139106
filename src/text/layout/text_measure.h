// Measuring one run of text in a style: the font's extent with the room
// that bold, italic, border and shadow take.
#pragma once

#include <cstddef>
#include <cstdint>

#include "text/layout/text_state.h"

struct qvTextMetrics {
  int32_t advance;
  int32_t height;
  int32_t inkminx, inkminy, inkmaxx, inkmaxy;
  int32_t extentwidth;
  int32_t margintop, marginbottom, marginleft, marginright;
};

// Measures in the style's font (the current font when it has none). 0 or
// the font's measuring error.
int32_t text_measure_run(const char *text, size_t length, int32_t encoding, qvTextMetrics *out,
                         const qvTextStyle &style);
