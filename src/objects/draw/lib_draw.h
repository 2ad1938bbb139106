// The draw library's command table.
#pragma once

#include "vm/vm.h"

// The style commands, in the library's table order, ended by a NULL name.
extern const qvCommandEntry lib_draw_commands[];
