// The calls the graphics core makes to the layers above it: the display
// core's views of what the core draws into, the current display's drawing
// target, the output picture, a display's window handle for an adapter, and
// the output picture's layer count.
//
// The graphics core reaches the layers above it only through this table, so
// it builds and runs without them. Every slot always holds a function: its
// default, named beside it, answers what the core does when the display core
// is absent, which is a run without displays. The program's wiring installs
// the table once at start-up; tests install a copy of gfx_services() (or of
// gfx_default_services()) with their slots changed and call
// gfx_services_reset() after. Main thread only.
#pragma once

#include <cstdint>

struct qvBitmap;
struct qvDisplay;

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

struct qvGfxServices {
  // The current display's drawing target. Default: no display, an all-zero
  // record (no target bitmap), so blits route by their bitmaps alone.
  qvGfxTarget (*target)(void);
  // The output picture's size and clip region. Default: no output picture,
  // an all-zero record (size 0 x 0, not clipped).
  qvGfxOutput (*output)(void);
  // The handle a display adapter is given for a display. Default: NULL.
  void *(*adapter_handle)(qvDisplay *display);
  // The number of layers of the output picture. Default: 0.
  int32_t (*layer_count)(void);
};

// Installs a whole table: take a copy of gfx_services() (or of the
// defaults), change your slots and install it, so that installing one slot
// never resets another. A NULL slot (or NULL) takes its default.
void gfx_install_services(const qvGfxServices *services);
// The table in force; every slot holds a function.
const qvGfxServices *gfx_services(void);
// The defaults of every slot.
const qvGfxServices *gfx_default_services(void);
// Puts the default of every slot back (tests call it after their case).
void gfx_services_reset(void);
