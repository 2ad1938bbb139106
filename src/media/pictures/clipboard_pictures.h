// The picture half of the clipboard: pictures other clients offer are read
// through the picture loader, and the clipboard's own pictures are written
// as PNG through the common saver's PNG branch.
#pragma once

#include "platform/x11/x11_selection.h"

// Loads the file into an RGB bitmap and, when the picture has alpha, an
// alpha channel: 0 or the loader's or the bitmap code's error.
int gfx_clipboard_load_picture(qvVmState *state, const char *path, qvClipboardData *out);
// Writes the record's picture as a PNG file: 0 or gfx_save_png's error.
int gfx_clipboard_save_png(const qvClipboardData *image, const char *path);
// Installs both into the clipboard (and NULL removes them again).
void gfx_install_clipboard_pictures(bool install);
