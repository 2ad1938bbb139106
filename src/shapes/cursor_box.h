// The text cursor of the line input as the draw library draws it: a filled
// box, which becomes a BOX layer while layers are on.
//
// Main thread only.
#pragma once

#include <cstdint>

struct qvVmState;

// A filled box of the size at (x, y) in the colour (or, on pen targets, the
// pen), plain whatever the current draw style says: no outline, border,
// shadow, gradient or texture. 0 or the shape renderer's error.
int32_t draw_cursor_box(qvVmState *L, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour,
                        int32_t pen);
