// A step of an asynchronous drawing job (display/window/async_draw.h): the
// job's frame, and on a picture target the bounds of the layer it shows
// joining the display's dirty rectangles. It reaches the layers, so it sits
// above the job list.
//
// Main thread only.
#pragma once

#include <cstdint>

struct qvAsyncDraw;
struct qvDisplay;
struct qvVmState;

// Finishing: the finish callback, then the free with completed 1.
// Otherwise the next frame. 0 or the frame callback's error. L goes on
// to the job list's free and to the layer's bounds.
int32_t disp_step_async_draw(qvVmState *L, qvAsyncDraw *job, bool finishing);
// A job's layer changed: its bounds join its display's dirty rectangles,
// redrawn with the display's batch.
void disp_add_layer_dirty(qvVmState *L, qvDisplay *display, void *layer);
