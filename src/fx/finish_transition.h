// The end of a run and of its record: the finish that reached its last
// frame (or was broken off), the layer put back as it was, the record and
// what it owns freed, and the capture of the composed picture under a box
// that flattening and the old picture need.
//
// Main thread only.
#pragma once

#include <cstdint>

struct qvImage;
struct qvTransition;

// Ends a record and frees it: the layer put back, the lock lowered, the
// private block, the images it owns and the old pictures freed. Takes NULL
// in every field.
void fx_free_transition(qvTransition *t, int32_t completed);
// Frees the images the ownership flags name and clears them and the flags.
void fx_free_sources(qvTransition *t);
// Puts a layer the run changed back as it was (the crop of its placement).
void fx_restore_layer(qvTransition *t);
// The end of a run: the layer put back, then hidden (HIDELAYER) or removed
// (REMOVELAYER), a bordered layer's bounds redrawn; `finished` set.
void fx_finish_transition(qvTransition *t, int32_t completed);
// Fills the destination (RGB or palette pixels) with the composed picture
// the display shows (background and visible layers) under the box at x, y.
// 0 or an allocation or compositor error.
int32_t fx_capture_background(qvTransition *t, qvImage *destination, int32_t x, int32_t y, int32_t width,
                              int32_t height);
