// The graphics core's run-wide state: the global drawing settings that
// every draw into a mask or alpha-channel target honours, and the views of
// the display layer the core reads (its drawing target, the output picture
// and a display's adapter handle). The display layer installs the views; the
// defaults describe a run without displays.
#pragma once

#include <cstdint>

struct qvBitmap;
struct qvDisplay;

enum : int {
  VANILLACOPY = -1,  // alpha intensity: write 255
  SELMODE_COMBO = 1,
  TARGET_MASK = 28,
  TARGET_ALPHACHANNEL = 30,
};

// The current display's drawing target as the blit routing needs it.
struct qvGfxTarget {
  const qvBitmap *bitmap;  // the display's drawing target, or NULL
  int32_t double_buffered;
  int32_t selection_mode;
  int32_t target_kind;
};

// The current output picture's size and active clip region.
struct qvGfxOutput {
  int32_t width, height;
  int32_t clipped;
  int32_t clip_x, clip_y, clip_width, clip_height;
};

struct qvGfxViews {
  qvGfxTarget (*target)(void);
  qvGfxOutput (*output)(void);
  void *(*adapter_handle)(qvDisplay *display);
};

struct qvGfxState {
  int32_t mask_mode;        // MASKVISIBLE ... MASKOR
  int32_t alpha_intensity;  // 0-255 or VANILLACOPY
  int32_t dither_mode;      // DITHERMODE_NONE 0, DITHERMODE_FLOYDSTEINBERG 1
  qvGfxViews views;
  int32_t fps_limit;  // frames per second of the frame limiter, 60 at start
};

qvGfxState &gfx_state(void);
// Back to the start values and the default views; NULL view slots take the
// defaults.
void gfx_reset_state(void);
void gfx_set_views(const qvGfxViews *views);

struct qvTimeVal;
// The frame limiter: when less than a second passed since *frame_time,
// sleeps the rest of one frame period of the limit; then *frame_time = now.
void gfx_wait_fps_limit(qvTimeVal *frame_time);
