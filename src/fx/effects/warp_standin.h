// STAND-IN, to be replaced by the shared warp and blend helpers
// (fx_composite_blit, fx_update_mask_by_pen, fx_plane_through_mask,
// fx_roll_map_lines) when they land: the smallest direct-mode forms the
// roll, dissolve, pixel zoom, clock, sun and star renderers need meanwhile.
// Every call site names fx_standin_*; nothing else may use them.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "gfx/image/image.h"
#include "gfx/kernels/transition_kernels.h"

struct qvTransition;

// Lays the rectangle (sx, sy, width, height) of `source` (its colour
// planes, mask, alpha, palette and pen as given) over the same rectangle of
// the old picture in `scratch` (the caller's, of the image's size), then
// puts the scratch rectangle at (dx, dy) of the output with the run's draw
// flags. Direct mode only; `blit_mode` is the layer-mode word and unused.
void fx_standin_composite_blit(qvTransition *t, const qvImage &source, int32_t sx, int32_t sy, int32_t dx, int32_t dy,
                               int32_t width, int32_t height, uint32_t blit_mode, qvImage *scratch);
// Mode 0: clears the set mask bits whose pen is `pen`; mode 1: sets the
// bits whose pen differs.
void fx_standin_update_mask_by_pen(qvBitmap *palette_pixels, int32_t pen, qvBitmap *mask, int32_t width, int32_t height,
                                   int32_t mode);
// dest = source where the mask bit is set, else 0 (`invert`: the other way
// round).
void fx_standin_plane_through_mask(qvBitmap *mask, qvBitmap *dest, qvBitmap *source, int32_t width, int32_t height,
                                   int32_t invert);
// Locks the source's colour plane and the destination's, and runs the
// graphics core's line mapper over the roll; the mask and plane pointers
// of the job are the caller's. A failed lock maps nothing.
void fx_standin_roll_map_lines(const qvImage &source, const qvImage &dest, qvWaveJob *roll);
