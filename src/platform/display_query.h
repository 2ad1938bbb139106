// What the display driver answers the layers above it, which know no
// window system: the pixel format and depth new software bitmaps follow,
// and the system attributes of GetBitMapAttr. Plain calls down into the
// driver; they take nothing from above.
#pragma once

#include <cstdint>

// The pixel format new software bitmaps get now: the display's, ARGB32 (10)
// while no display has set one.
int os_bitmap_pixel_format(void);
// 32 while the display pixel format is unset, else its bits.
int os_get_display_depth(void);
// GetBitMapAttr's attributes that need no bitmap: 1 depth 32; 2 and 3 the
// pointer position in the window of the display given as object; 4, 5, 6
// the quit switches; 7 and 8 16; others 0.
intptr_t os_get_system_attr(void *object, int id);
