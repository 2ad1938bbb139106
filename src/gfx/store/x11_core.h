// The graphics core's part of the X11 driver's table (x11_services.h):
// the driver's blits lock qvBitmap records, its window shapes lock qvBitmap
// masks and alpha channels, and its colours and adapter flags come from the
// core. The program's wiring puts it in the platform's services table.
#pragma once

struct qvX11GraphicsCore;

// The core's slots; refresh_display (the display layer's) is NULL.
qvX11GraphicsCore gfx_x11_core(void);
