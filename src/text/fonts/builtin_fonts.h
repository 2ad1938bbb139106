// The three TrueType faces built into the program: the Bitstream Vera Sans,
// Sans Mono and Serif files, embedded at build time from Debian's
// ttf-bitstream-vera package (their licence travels in NOTICE). The text
// library opens them from memory and the host interface hands them to
// plugins; both read the one copy here.
#pragma once

#include <cstddef>

struct qvBuiltinFont {
  const char *name;  // the face's family name, as scripts ask for it
  const unsigned char *data;
  size_t size;
};

// Indices in the order the host interface lists them (Sans, Sans Mono, Serif).
enum {
  TEXT_BUILTIN_SANS = 0,
  TEXT_BUILTIN_MONO = 1,
  TEXT_BUILTIN_SERIF = 2,
  TEXT_BUILTIN_FONT_COUNT = 3,
};

// The embedded face `index` (0..TEXT_BUILTIN_FONT_COUNT-1), or nullptr.
const qvBuiltinFont *text_builtin_font(int index);
