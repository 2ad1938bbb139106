// The draw-picture routine: the one routine through which every picture
// (brushes, anim and video frames, text, shapes, layers, effects, the
// compositor) reaches an image buffer or a display window. It takes one
// rectangle of an image set and puts it into an explicit destination or
// into the current display's drawing target, choosing the blit that fits
// the source parts and the target parts; on the way it clips, applies a
// clip region and its mask, keeps on-screen sprites on top, keeps a scaled
// front buffer in step, updates the target's mask, alpha channel or palette
// pixels and shows the changed rectangle in the window.
//
// Main thread only: it borrows the current display and the graphics core's
// clip scratch plane without locks. It takes no script state: a
// transition's step or a frame handed over from another thread is drawn
// the same way as a command's picture. Where it recomposes layers, the
// compositor gets the main thread's script state (rt_main_state), through
// which a text layer resolves the tag values that name script variables.
#pragma once

#include <cstdint>

#include "display/display_services.h"
#include "gfx/image/image.h"

struct qvBGPic;
struct qvImage;
struct qvBitmap;
struct qvClipRegion;
struct qvDisplay;

enum : uint32_t {
  DRAWF_NOCLIPREGION = 0x1,       // neither the clip rectangle nor its mask
  DRAWF_NOSPRITES = 0x2,          // no look for on-screen sprites
  DRAWF_BACKGROUND = 0x4,         // the display's background buffer (layers off; sprite path)
  DRAWF_COMPOSELAYERS = 0x8,      // layers on: recompose the rectangle and show it
  DRAWF_OFFSCREEN = 0x10,         // the destination only; borrows the off-screen display
  DRAWF_NOPRESENT = 0x20,         // nothing shown in the window
  DRAWF_BACKGROUNDALWAYS = 0x40,  // the background buffer whatever the layer state
  DRAWF_DIRECT = 0x80,            // hardware double buffer: straight to the driver
  DRAWF_RESOLVED = 0x100,         // positions and size are final: no clipping
};

// The routine's arguments: a source image and a destination image. Source
// planes may be missing: without RGB the palette pixels are drawn, or with
// an alpha channel and no pixels the alpha is a coverage plane through
// which `transparent_pen` is painted as a colour. The source's width and
// height clip the rectangle read; its depth and pen fields are not read
// (the draw's own `transparent_pen` says the pen, or the coverage colour).
// The destination's RGB or palette pixels (with their palette and depth
// 1-8) are an explicit destination; with neither the current display's
// drawing target is drawn into; its width and height clip either way.
struct qvDrawImage {
  qvImage src;
  int32_t src_x, src_y;
  qvImage dst;
  int32_t x, y, width, height;
  uint32_t flags;           // DRAWF_
  int32_t transparent_pen;  // -1 none; with a coverage plane the colour
  int32_t palette_mode;     // -1: the current one
  int32_t pen;              // -1: the current one
  int32_t dither_mode;      // -1: the current one
  const qvClipRegion *clip;
};

// Draws what it can; failures draw less and are not reported.
void disp_draw_image(const qvDrawImage &args);
// Fills the destination side of the arguments for the current display's
// drawing target: a selected target's RGB bitmap, the output picture's
// size, the usual flags, the current palette settings and the output's
// clip region.
void disp_draw_image_to_output(qvDrawImage *args);

// The routine recomposes with the display services' compositor and takes
// its palette settings from their palette part.
// The palette settings the routine draws with when given -1.
int32_t gfx_draw_palette_mode(void);
int32_t gfx_draw_pen(void);
