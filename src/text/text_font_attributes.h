// The text library's answer to GetAttribute for fonts (see
// runtime/registry/object_attributes.h).
//
// Main thread only.
#pragma once

#include <cstdint>

struct qvFont;
struct qvVmState;

// Pushes the font attribute of the font; returns 1, or ERR_UNKNOWNATTR for
// an attribute that is not a font row.
int32_t text_push_font_attribute(qvVmState *L, const qvFont *font, int32_t attribute);

// Installs (or removes) the FONT handler.
void text_install_font_attributes(bool on);
