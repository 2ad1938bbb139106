// Presenting pictures on a display's window: a rectangle of a bitmap is
// scaled for a scaled display, handed to the display adapter's BltBitMap or
// to the X11 driver, and given to the display's satellites. Video threads
// queue window updates that the main thread presents; the letterbox margins
// of scaled displays are painted black.
//
// Main thread only, except queueing a pending update (under the display's
// lock).
#pragma once

#include <cstdint>

#include "display/display_services.h"
#include "gfx/image/image.h"

struct qvBGPic;
struct qvBitmap;
struct qvDisplay;
struct qvVmState;

enum : uint32_t {
  DISP_PRESENT_DRIVER_ONLY = 0x10,  // straight to the X11 driver
  DISP_PRESENT_NO_OVERLAY = 0x20,   // no video overlay mask for satellites
  DISP_PRESENT_NO_SATELLITES = 0x40,
  DISP_PRESENT_SCALED_COPY = 0x100,  // the software-scaled copy is presented
  DISP_PRESENT_CLIPPED = 0x800,
};

// What a caller hands with a transformed present: the matrix and the three
// values the adapter's BltBitMap block carries beside it.
struct qvPresentTransform {
  double matrix[4];  // {sx, rx, ry, sy}
  double value;
  uint8_t bytes[8];
  int32_t extra;
};

// A video's output as the display sees it: its current frame and where it
// goes, and the mark that the layer path is drawing it.
struct qvVideoOutput {
  qvImage frame;  // owned
  int32_t x, y, width, height;
  int32_t layer_path;
};

// A window update queued by a video thread.
struct qvPendingUpdate {
  qvPendingUpdate *next;
  qvVideoOutput *video_output;
  qvImage frame;  // owned until handed over
  int32_t x, y, width, height;
  void *target;       // the layer showing the video, or NULL: drawn on the display
  const void *owner;  // the video engine that queued it
};

// Presents a rectangle of `source` (or of the palette pixels with their
// palette and transparent pen when there is no source): 0 or the adapter's
// or driver's error. A failed allocation of the scaled copy presents
// nothing and is not reported.
int32_t disp_present(qvBitmap *source, int32_t sx, int32_t sy, qvDisplay *display, int32_t dx, int32_t dy,
                     int32_t width, int32_t height, int32_t scaled_width, int32_t scaled_height, uint32_t options,
                     qvBitmap *mask, qvBitmap *alpha, qvBitmap *palette_pixels, const uint32_t *palette, int32_t pen,
                     const qvPresentTransform *transform);
// A rectangle of a frame on the display; on a palette display the frame
// goes through the picture's palette first.
int32_t disp_present_clipped(qvBitmap *source, int32_t sx, int32_t sy, qvDisplay *display, int32_t dx, int32_t dy,
                             int32_t width, int32_t height);

// Appends a window update (video threads): the display takes the node.
void disp_queue_update(qvDisplay *display, qvPendingUpdate *update);
// Frees the display's pending updates and their frames; its mailboxes
// (display_mailbox.h) present nothing more.
void disp_drop_pending(qvDisplay *display);
// Frees the pending updates of one owner (a video's engine).
void disp_drop_pending_of(qvDisplay *display, const void *owner);
// Appends an update in place of its owner's earlier ones, which are freed:
// a video's latest picture replaces the ones not shown yet.
void disp_replace_pending(qvDisplay *display, qvPendingUpdate *update);
// Presents every display's pending updates in order: 0 or the first error
// (the rest of that display's updates are then dropped).
int32_t disp_flush_async_updates(qvVmState *L);

// Paints the letterbox margins black through disp_fill_rect.
void disp_fill_borders(qvDisplay *display);
// The same, unless a display adapter paints them itself.
void disp_fill_borders_native(qvDisplay *display);

// The scaled-copy cache shared by all displays: how many times it was
// allocated, and freeing it (shutdown, tests).
int32_t disp_scaled_cache_allocations(void);
void disp_free_scaled_cache(void);
