// The text-object commands of the text library.
#pragma once

#include <cstdint>

struct qvVmState;

// GetAttribute of text objects (installed with the library).
void text_install_object_attributes(bool on);
