// The door of the graphics library, what other command libraries may use of it:
// the GetAttribute helpers, clip regions, the frame wait and the display
// routine of image objects with a command's draw tags. Another library
// includes this header, never the files behind it.
#pragma once

#include "libs/graphics/clip_regions.h"
#include "libs/graphics/get_attribute.h"
#include "libs/graphics/graphics_commands.h"
#include "libs/graphics/lib_graphics.h"
#include "libs/graphics/show_object.h"
