// The door of the graphics library, what other command libraries may use of it:
// the GetAttribute helpers, clip regions and the frame wait. Another library
// includes this header, never the files behind it.
#pragma once

#include "libs/graphics/clip_regions.h"
#include "libs/graphics/get_attribute.h"
#include "libs/graphics/graphics_commands.h"
#include "libs/graphics/lib_graphics.h"
