// The door of the bgpic library, what other command libraries may use of it:
// the background picture commands that brushes share. Another library includes
// this header, never the files behind it.
#pragma once

#include "libs/bgpic/bgpic_commands.h"
