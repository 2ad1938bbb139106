// The text library's fonts: the share list through which repeated opens of
// one font give one record, and the font objects (type FONT) that scripts
// hold. A shared font stays open until the library's clean-up, so closing
// its object never pulls the current font away.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "runtime/commands.h"
#include "text/fonts/font.h"

constexpr int32_t TEXT_OBJ_FONT = 43;

// The script object of type FONT.
struct qvFontObject {
  qvObjectHeader header;
  qvFont *font;
};

// Opens a font by name through the share list: the ":::default_*" names
// mapped, the ".font" ending dropped, a hit on {name without case, size,
// engine, cache, usepoints} returned with its scale reset, else font_open
// (once more under engine 0 when engine 4 fails). 0 and the font, or an
// error code.
int32_t text_open_font(const char *name, int32_t size, int32_t engine, int32_t cache, int32_t usepoints,
                       int32_t charmap, int32_t linked, qvFont **out);
// Closes every shared font by its kind and empties the list.
void text_close_shared_fonts(void);
// Drops the glyph caches of every shared font.
void text_flush_all_glyph_caches(void);
// The vector-text view of the fonts for the vector library's seams.
const qvTextFontList *text_vector_font_list(void);
// The number of shared fonts (tests).
int32_t text_shared_font_count(void);

// The font object list (for the object registry).
qvFontObject **text_font_objects_head(void);
// A new object for the font, appended to the list: the id, or with
// `automatic` the record's own address as handle. 0 or ERR_MEM.
int32_t text_add_font_object(qvVmState *L, int32_t id, bool automatic, qvFont *font, qvFontObject **out);
// Finds a font object: ERR_FINDARRAY for a handle, ERR_FINDFONT2 with the
// id recorded for a number. *out is cleared first.
int32_t text_get_font(qvObjectRef ref, qvFontObject **out);
// Unlinks and frees the object (the shared font stays); errors as
// text_get_font.
int32_t text_close_font_by_ref(qvVmState *L, qvObjectRef ref);
void text_free_font_objects(qvVmState *L);
