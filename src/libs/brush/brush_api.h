// The door of the brush library, what other command libraries may use of it:
// brush lookup, brush targets and options, brush making and brush palettes.
// Another library includes this header, never the files behind it.
#pragma once

#include "libs/brush/brush.h"
#include "libs/brush/brush_make.h"
#include "libs/brush/brush_options.h"
#include "libs/brush/brush_palette.h"
#include "libs/brush/brush_target.h"
