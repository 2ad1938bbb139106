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

// The TrueType kind of the font dispatch. Faces are not opened yet: the
// open answers "not opened" (0) and the rest do nothing and answer 0.
struct qvFont;
int32_t font_tt_open(const char *name, int32_t size, int32_t cache, int32_t charmap, qvFont *font);
void font_tt_close(qvFont *font);
void font_tt_set_scale(qvFont *font);
void font_tt_flush_cache(qvFont *font);
int32_t font_tt_get_kerning(qvFont *font, const char *pair, int32_t encoding);
// Drops the registry of font files found on disk.
void font_tt_free_registry(void);
