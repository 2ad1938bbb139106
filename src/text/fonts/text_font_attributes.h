// The text library's answer to GetAttribute for fonts (see
// runtime/registry/object_attributes.h).
//
// Main thread only.
#pragma once

#include <cstdint>

struct qvFont;
struct qvVmState;

// Installs (or removes) the FONT handler.
void text_install_font_attributes(bool on);
// Pushes one font row of the font (ERR_UNKNOWNATTR for other attributes):
// other types answer the rows of the font they were made with.
int32_t text_push_font_attribute(qvVmState *L, const qvFont *font, int32_t attribute);
