// How a renderer's frames reach the screen: every rectangle an effect
// copies goes through fx_copy_rect, and every frame starts with
// fx_begin_frame and ends with fx_end_frame, so that the way a run draws
// (straight onto the display, into an explicit target, or later into a
// layer's work images) is decided here once and not in each renderer.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "gfx/image/image.h"

struct qvTransition;

// The layer being shown becomes visible with the first frame.
void fx_begin_frame(qvTransition *t);
// Copies the rectangle (sx, sy, width, height) of the image to (x + sx,
// y + sy) of the shown picture (or of the record's target).
void fx_copy_rect(qvTransition *t, int32_t sx, int32_t sy, int32_t width, int32_t height);
// Draws the rectangle (sx, sy, width, height) of any image set (the image
// itself, a curl, a pixelated copy or a composed scratch) to (x, y) of the
// shown picture (or of the record's target), with the run's draw flags and
// the picture's clip; pen -1: none.
void fx_draw_rect(qvTransition *t, const qvImage &image, int32_t sx, int32_t sy, int32_t x, int32_t y, int32_t width,
                  int32_t height, int32_t pen);
// Presents what the frame drew where the draws themselves did not reach the
// window, and counts the frame. 0 or the presenting call's error.
int32_t fx_end_frame(qvTransition *t);

// Test seam: called with every rectangle fx_copy_rect is given (before it
// is drawn); NULL: none.
using qvFxRectHook = void (*)(const qvTransition *t, int32_t sx, int32_t sy, int32_t width, int32_t height);
void fx_set_rect_hook(qvFxRectHook hook);
