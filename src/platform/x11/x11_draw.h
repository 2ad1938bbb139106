// Drawing into display windows: putting bitmap rectangles into a window
// (BltBitMap) and the direct fill, point and line. Every drawing leaves out
// the rectangles of videos that play directly on the display. Main thread
// only; a hidden window, a failed lock or a failed allocation skips the
// drawing without a report. Drawing queues its requests without flushing
// them: the pump's pass sends them as it reads the connection, then once
// more for what the pass drew, and the waits send them (x11_flush_queued).
#pragma once

#include "platform/x11/x11_bitmap.h"
#include "platform/x11/x11_driver.h"

#include <cstdint>

enum {
  X11_BLIT_NO_VIDEO_CLIP = 0x20,  // paint over playing videos too
};

// Puts a rectangle of an RGB bitmap (locked through the graphics seam) into
// the display's window at destination + content offset. With palette pixels
// (an 8-bit plane) and a 256-entry 0xRRGGBB colour table the plane is the
// source instead. The two reserved words are read by nothing.
void x11_blt_bitmap(void *bitmap, int source_x, int source_y, qvDisplay *display, int x, int y, int width, int height,
                    intptr_t reserved1, intptr_t reserved2, const qvX11Plane *palette_pixels,
                    const uint32_t *colour_table, int flags);
// RectFill, WritePixel and Line with an 0xRRGGBB colour.
void x11_rect_fill(qvDisplay *display, int x, int y, int width, int height, uint32_t colour);
void x11_write_pixel(qvDisplay *display, int x, int y, uint32_t colour);
void x11_draw_line(qvDisplay *display, int x1, int y1, int x2, int y2, uint32_t colour);
// The built-in driver reports a visible area of 0 by 0.
void x11_get_visible_area(qvDisplay *display, int *width, int *height);

// The clip that cuts playing videos out of a window (none with flag 0x20 or
// when no video plays there): set on the window's graphics context and
// handed back for x11_release_clip.
Region x11_set_clip(qvDisplay *display, int flags);
void x11_release_clip(qvX11Window *window, Region region);
