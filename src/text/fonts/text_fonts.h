// What the other libraries need of the text library's fonts: its current
// encoding, the current TrueType face for vector text, and the per-font
// lists of vector-engine font handles. The font calls answer through the
// font list of the text layer's services table (text_services.h), which the
// program's wiring fills with the text library's list; without it there is
// no font. The encoding follows the runtime's text mode.
//
// Main thread only.
#pragma once

#include <cstdint>

#include <ft2build.h>
#include FT_FREETYPE_H

// One vector-engine font handle of an open font. `key` is the 32-bit value
// that a path's Text items store in place of the handle (handles are
// pointers), unique in the process while the node lives.
struct qvVectorFontNode {
  qvVectorFontNode *next;
  const void *engine;  // the engine's plugin base record
  void *handle;
  uint32_t key;
};

// The current text encoding: ENCODING_ISO8859_1 0 or ENCODING_UTF8 1 (the
// runtime's, which the text library's commands set).
int text_current_encoding(void);

// The current font as vector text sees it: its kind (4 = TrueType through
// the built-in font engine), its FreeType face, its size and its list of
// vector-engine handles. 0 and the record, or an error code when there is
// no current font.
struct qvVectorFontSource {
  int32_t kind;
  FT_Face face;
  int32_t size;
  qvVectorFontNode **handles;
};
int32_t text_current_vector_font(qvVectorFontSource *out);

// The loaded font whose handle list holds a node with this key, as its
// list head (NULL when none).
qvVectorFontNode **text_font_by_key(uint32_t key);
// The loaded font whose handle list holds a node with this key, as vector
// text sees it (as text_current_vector_font): 0, or ERR_VFONT when no
// loaded font holds the key (the font was closed or its handles freed).
int32_t text_vector_font_by_key(uint32_t key, qvVectorFontSource *out);
// Frees every node of every loaded font after handing it to `free_handle`,
// and leaves the lists empty.
void text_free_vector_fonts(void (*free_handle)(qvVectorFontNode *node));

// A font list: the four calls above, in the text layer's services table.
struct qvTextFontList {
  int32_t (*current_vector_font)(qvVectorFontSource *out);
  qvVectorFontNode **(*font_by_key)(uint32_t key);
  void (*free_vector_fonts)(void (*free_handle)(qvVectorFontNode *node));
  int32_t (*vector_font_by_key)(uint32_t key, qvVectorFontSource *out);
};
