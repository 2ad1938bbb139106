// Pictures on the clipboard as brushes: the system library's clipboard
// commands reach brushes through the desktop calls of the libraries'
// services table, whose two brush slots the program's wiring fills with
// these.
//
// Main thread only.
#pragma once

#include "libs/system/system_api.h"

// A new brush with an automatic id from the picture's RGB bitmap, mask and
// alpha channel, which it takes over (and frees when it fails): 0 and the
// brush's handle reference, or ERR_MEM.
int brush_from_clipboard(qvVmState *L, const qvClipboardData *image, qvObjectRef *out_brush);
// The brush's RGB bitmap, mask and alpha channel (still the brush's): 0, or
// the lookup's error (ERR_FINDBRUSH, ERR_FINDARRAY, ERR_HWBRUSH, and
// ERR_NOPALETTEIMAGE for a palette brush, which has no RGB bitmap).
int brush_clipboard_image(qvVmState *L, qvObjectRef brush, qvClipboardData *out);
