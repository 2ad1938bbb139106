// The icon library's tables, registration and shutdown.
#pragma once

#include <cstdint>

#include "vm/vm.h"

extern const qvCommandEntry lib_icon_commands[];
extern const qvConstantEntry lib_icon_constants[];

int32_t icon_register(qvVmState *L);
void icon_free_all(qvVmState *L);
// Answers GetAttribute for icons.
void icon_install_attributes(void);
// Lets ConvertToBrush make brushes from icon entries.
void icon_install_brush_maker(void);
