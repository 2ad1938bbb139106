// The picture half of the clipboard: pictures other clients offer are read
// through the picture loader, and the clipboard's own pictures are written
// as PNG through the common saver's PNG branch. The program's wiring puts
// both in the clipboard part of the X11 driver's table.
#pragma once

#include "platform/x11/x11_selection.h"

// Loads the file into an RGB bitmap and, when the picture has alpha, an
// alpha channel: 0 or the loader's or the bitmap code's error.
int gfx_clipboard_load_picture(qvVmState *state, const char *path, qvClipboardData *out);
// Writes the record's picture as a PNG file: 0 or gfx_save_png's error.
int gfx_clipboard_save_png(const qvClipboardData *image, const char *path);
