// The text library: its command and constant tables, registration at
// start-up, the start of the font engine and the clean-up at shutdown.
#pragma once

#include <cstdint>

#include "vm/vm.h"

// The commands in the library's table order, ended by a NULL name.
extern const qvCommandEntry lib_text_commands[];
// The 94 constants in the library's order, ended by a NULL name.
extern const qvConstantEntry lib_text_constants[];

// Writes the text state's defaults, enters the commands and constants and
// registers the font object list. 0 or an error code.
int32_t text_register(qvVmState *L);
// Starts the font engine: the built-in font becomes the current font and
// both default encodings follow the text mode. 0 or the engine's error.
int32_t text_init_font_engine(void);
// Frees the font objects, closes every shared font, drops the user font
// paths and shuts the font engine down.
void text_free_all(qvVmState *L);
