// The door of the memblock library, what other command libraries may use of it:
// memory blocks. Another library includes this header, never the files behind
// it.
#pragma once

#include "libs/memblock/memblock.h"
