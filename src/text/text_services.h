// The calls the text layer makes to the layers above it: the draw
// library's pen image, into which text is drawn on targets that take pens,
// and the text library's font list, through which vector text finds the
// current font and the fonts that own its engine handles.
//
// The text layer reaches the layers above it only through this table, so
// it builds and runs without them. Every slot always holds a function: its
// default, named beside it, is what happens when that library is absent.
// The program's wiring installs the table once at start-up; tests install a
// copy of text_services() with their slots changed and call
// text_services_reset() between cases. Main thread only.
#pragma once

#include "text/fonts/text_fonts.h"
#include "text/render/text_render.h"

struct qvTextServices {
  // Makes the pen image of a text on a target that takes pens (see
  // qvTextPenImageFn). Default: ERR_UNSUPPORTEDFEAT, the image left empty;
  // while the slot holds its default no text asks for one and text is
  // drawn in colour everywhere.
  qvTextPenImageFn make_pen_image;
  // The loaded fonts as vector text sees them (text_fonts.h answers
  // through these slots). Defaults, for a run without the text library:
  // current_vector_font gives ERR_VFONTTYPE (no font of the built-in
  // engine's kind), font_by_key NULL, vector_font_by_key ERR_VFONT, and
  // free_vector_fonts has nothing to free; the records are left zeroed.
  qvTextFontList font_list;
};

// Installs a whole table: take a copy of text_services(), change your slots
// and install it, so that installing one slot never resets another. A NULL
// slot takes its default.
void text_install_services(const qvTextServices *services);
// The table in force; every slot holds a function.
const qvTextServices *text_services(void);
// The defaults of every slot.
const qvTextServices *text_default_services(void);
// Puts the default of every slot back (tests call it between cases).
void text_services_reset(void);
