// The one FreeType library instance of the process: the TrueType font
// driver opens its faces in it and the built-in vector engine strokes and
// renders with it. The preload's font-engine step starts it and the text
// library's clean-up ends it.
//
// Main thread only.
#pragma once

#include <cstdint>

#include <ft2build.h>
#include FT_FREETYPE_H

// Starts the instance: 0, or ERR_FT2 when FreeType cannot start. A second
// call while it runs changes nothing.
int32_t font_tt_init(void);
// Ends the instance (nothing when it is not running).
void font_tt_done(void);
// The running instance, or NULL.
FT_Library font_tt_library(void);
