// Line input: InKeyStr reads a line from the keyboard at the current
// display's text cursor. Every typed character is shown by a PRINT layer of
// its own (layers are on for the time of the input), so that characters can
// be inserted and removed without drawing the picture beneath again; at the
// end those layers go and the whole line is printed once.
//
// The keyboard events of the input's display are taken from the runtime's
// input queue under its mutex; the ones the input consumed are cancelled
// there and every other event stays queued for the script's handlers.
//
// Main thread only.
#pragma once

#include <cstdint>

// Input kinds (the first argument of InKeyStr).
enum : int32_t {
  TEXT_INPUT_ALL = 0,
  TEXT_INPUT_ALPHANUMERICAL = 1,
  TEXT_INPUT_ALPHABETICAL = 2,
  TEXT_INPUT_NUMERICAL = 3,
  TEXT_INPUT_HEXNUMERICAL = 4,
};

// At most this many characters (and bytes of their text) are taken.
constexpr int32_t TEXT_INPUT_MAX_CHARS = 1024;
constexpr int32_t TEXT_INPUT_MAX_BYTES = 4096;

// The cursor is a filled box as the draw core draws it (a BOX layer while
// layers are on). The paste and the bell are the platform's clipboard and
// bell, reached through the libraries' services table
// (libs/system/library_services.h, slot line_input).

// Whether the input kind takes the character (a code point in UTF-8 mode, a
// byte value in ISO-8859-1 mode). Codes that are no character of the mode
// (above 255 in ISO-8859-1 mode; surrogates and values above U+10FFFF in
// UTF-8 mode) are never taken, nor is 0.
bool text_input_accepts(int32_t kind, uint32_t c, bool utf8);
