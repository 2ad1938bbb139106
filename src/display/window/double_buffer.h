// Double buffering of a display: drawing goes into a back buffer of the
// picture's size while a front buffer keeps what the window shows; a flip
// copies what changed (the dirty boxes, or everything once the list is
// full) from back to front and presents the front buffer. A display adapter
// that double-buffers in hardware takes the whole mode instead.
//
// The front buffer is the display's back2_rgb (palette displays:
// back2_pixels), the back buffer its back_rgb (back_pixels).
//
// Main thread only.
#pragma once

#include <cstdint>

struct qvDisplay;
struct qvVmState;

// The adapter feature that announces hardware double buffering.
constexpr uint32_t DISP_ADAPTER_DOUBLEBUFFER = 0x40;
// The size of the dirty list while double buffering: one box more than it
// holds stands for the whole picture.
constexpr int32_t DBUF_DIRTY_BOXES = 1024;

// The drawing targets that the display-wide modes (double buffering, refresh
// batching) refuse: 0, ERR_SELECTBG, ERR_ENDDOUBLEBUFFER (double buffering
// already), ERR_SELECTANIM, ERR_SELECTBRUSH, ERR_SELECTMASK or
// ERR_SELECTALPHACHANNEL.
int32_t gfx_refuse_selected_target(const qvDisplay *display);
// The same refusals for a selected target only: double buffering on the
// display itself is no refusal here (a refresh may run while it is on).
int32_t gfx_selected_target_error(const qvDisplay *display);

// BeginDoubleBuffer on the display: hardware mode when asked for and the
// adapter offers it, else software buffers. 0, a refusal of the target,
// ERR_LAYERSOFF, ERR_BEGINREFRESH, ERR_NOSPRITES, ERR_DBTRANSWIN,
// ERR_VIDATTACHED, ERR_DBPALETTE, ERR_SATELLITE, ERR_CLOSEDDISPLAY, the
// adapter's error, ERR_BITMAP, ERR_ALLOCCHUNKY or ERR_MEM.
int32_t gfx_begin_double_buffer(qvVmState *L, qvDisplay *display, bool hardware);
// Ends a selection made while double buffering, then the mode: the back
// buffer becomes the display's picture buffer. 0, ERR_NODOUBLEBUFFER, the
// selection's or the adapter's error.
int32_t gfx_end_double_buffer(qvVmState *L, qvDisplay *display);
// The adapter's Flip (the built-in driver's without one) with the sync tag.
int32_t gfx_flip_hardware(qvDisplay *display, bool sync);
// The software flip's copy from back to front: scaled while autoscaling
// without an adapter, whole when the dirty list is full, else the merged
// dirty boxes cut to the picture. 0 or the scaler's error.
int32_t gfx_flip_copy(qvDisplay *display);
// Frees both buffers (RGB and palette).
void gfx_free_back_buffers(qvDisplay *display);
// A new front buffer of the size after a resize (not in hardware mode),
// cleared to black. 0, ERR_BITMAP or ERR_ALLOCCHUNKY.
int32_t gfx_resize_front_buffer(qvDisplay *display, int32_t width, int32_t height);
// The adapter's BeginDoubleBuffer and EndDoubleBuffer for the display's
// window: 0 without an adapter, else the adapter's answer.
int32_t gfx_adapter_begin_double_buffer(qvDisplay *display);
int32_t gfx_adapter_end_double_buffer(qvDisplay *display);
