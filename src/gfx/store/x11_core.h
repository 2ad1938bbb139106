// The graphics core's functions in the X11 driver's seam: the driver's
// blits lock qvBitmap records, its window shapes lock qvBitmap masks and
// alpha channels, and its colours and adapter flags come from the core.
// The seam's other slots (the display layer's refresh) keep what they hold.
#pragma once

void gfx_install_x11_core(void);
