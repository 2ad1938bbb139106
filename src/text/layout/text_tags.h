// Formatting tags in square brackets: "[b]", "[color=$FF0000]", "[/pen]"
// and the rest, applied to the layout's current style.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "text/layout/text_layout.h"

struct qvTagContext {
  qvVmState *vm;
  bool palette_target;
  std::vector<uint32_t> *stack;  // pushed colours (pens on palette targets)
  qvTextFragment *last_bullet;   // recoloured by the bullet tags
  int32_t *hastags;
};

// Reads the tag whose '[' is at text[pos] (not followed by a second '[')
// and applies it to *style. 0 with the bytes used, or an error code.
int32_t text_apply_tag(const char *text, size_t length, size_t pos, qvTagContext &context, qvTextStyle *style,
                       size_t *consumed);

// Whether the text holds a formatting tag other than bold, italic and
// underline (the tags that leave a text in one colour): a byte scan, no
// tag is read or checked.
bool text_has_tags_beyond_style(const char *text);
