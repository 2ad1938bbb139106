// Presents through shared memory (the MIT-SHM extension of libXext, bound
// at run time: a missing library turns the feature off). Main thread only.
// A window gets one
// segment as large as its display, made at its first present and made
// again when the display's size changes; the pixels of a present are copied
// into the same place of the segment and the server reads them from there
// instead of from the socket.
//
// Reuse rule: the server may read a rectangle of the segment until it has
// processed the put request that named it. The segment keeps a short list
// of those rectangles with their requests' numbers; a present that meets
// one waits for that put alone: not at all when an event or reply read
// since says the server got that far, else for one round trip. Puts ask
// for no completion event. Presents of separate rectangles never wait; a
// present over the whole window makes one round trip for the frame before,
// which the server has usually long read.
//
// Used only where the server runs on this machine (the connection is a
// local socket), the server offers the extension, and QV_X11_NO_SHM is
// unset or empty; a refused attach turns it off for the window until it
// closes, without an error, and presents go through XPutImage.
#pragma once

#include "platform/x11/x11_driver.h"

#include <cstdint>

// Puts a rectangle of pixels (the window's pixel size, `row_length` pixels
// a row) at x, y of the window through its segment: false when shared
// memory cannot take it (then the caller puts it the plain way), else true
// with the put request's number in `put_serial`.
bool x11_shm_put(qvX11Window *window, const qvX11DisplayFields *fields, const uint8_t *pixels, int row_length,
                 int bytes, int source_x, int source_y, int x, int y, int width, int height, unsigned long *put_serial);
// Gives the window's segment back (closing, a failed open): the server lets
// go of it with the detach, the memory goes with the last detach.
void x11_shm_release(qvX11Window *window);
