// The text library's answer to GetAttribute for fonts (see
// runtime/registry/object_attributes.h).
//
// Main thread only.
#pragma once

// Installs (or removes) the FONT handler.
void text_install_font_attributes(bool on);
