// The door of the anim library, what other command libraries may use of
// it: the reading of the anim loaders' options, which the sprite loader
// shares.
#pragma once

#include "anim/anim_load.h"
#include "libs/anim/anim_options.h"
