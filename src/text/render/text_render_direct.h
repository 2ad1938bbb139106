// The render core's direct path: plain text drawn line by line straight
// into a brush or the display's picture, without layout, fragments or an
// intermediate image. It exists for speed only; whatever it draws the full
// path draws alike (apart from two anti-aliased glyphs sharing a pixel,
// which it blends twice where the full path's coverage keeps the later).
#pragma once

#include <cstdint>

#include "gfx/image/draw_tags.h"
#include "text/layout/text_layout.h"

struct qvVmState;

// True when the text qualified and was drawn, with the result in *code;
// false: the full path takes it.
bool text_render_direct(qvVmState *L, qvTextOptions &options, int32_t mode, const qvDisplayOptions *display_options,
                        int32_t *code);
