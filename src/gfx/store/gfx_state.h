// The graphics core's run-wide state: the global drawing settings that
// every draw into a mask or alpha-channel target honours. What the core
// reads of the display layer (its drawing target, the output picture and a
// display's adapter handle) comes through gfx/gfx_services.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gfx/store/bitmap.h"

struct qvDisplay;

enum : int {
  VANILLACOPY = -1,  // alpha intensity: write 255
  SELMODE_COMBO = 1,
  TARGET_MASK = 28,
  TARGET_ALPHACHANNEL = 30,
};

// The plane that a shaped clip region is combined into for one draw: one
// wrapper around one software plane whose buffer only grows, reused by
// every draw (see clip_region.h).
struct qvClipScratch {
  qvBitmap wrapper;
  qvPlane plane;
  size_t capacity;  // bytes of plane.data
};

struct qvGfxState {
  int32_t mask_mode;        // MASKVISIBLE ... MASKOR
  int32_t alpha_intensity;  // 0-255 or VANILLACOPY
  int32_t dither_mode;      // DITHERMODE_NONE 0, DITHERMODE_FLOYDSTEINBERG 1
  int32_t fps_limit;        // frames per second of the frame limiter, 60 at start
  int32_t vwait_off;        // DisableVWait: frame waits return at once
  qvClipScratch clip_scratch;
  // The blank display that drawing into bitmaps borrows while no display
  // is open; the graphics library makes it when it registers.
  qvDisplay *offscreen;
};

qvGfxState &gfx_state(void);
// Back to the start values (the clip scratch buffer is freed).
void gfx_reset_state(void);

struct qvTimeVal;
// The frame limiter: when less than a second passed since *frame_time,
// sleeps the rest of one frame period of the limit; then *frame_time = now.
void gfx_wait_fps_limit(qvTimeVal *frame_time);
