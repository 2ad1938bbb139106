// The options of the anim loaders (LoadAnim, OpenAnim, and the sprite
// library's LoadSprite): a table, or a number standing for the transparent
// colour.
#pragma once

#include <cstdint>

#include "anim/anim_load.h"

struct qvVmState;

// The texts the request points at.
struct qvAnimLoadTexts {
  char loader[256] = "";
  char adapter[256] = "";
  char cache[512] = "";
  char cached_load[512] = "";
};

// Reads argument `idx` (a table, a number, or nothing) into the request,
// whose defaults the caller set; the request's loader and adapter point
// into `texts`. Reader errors are raised.
void anim_read_load_options(qvVmState *L, int idx, qvAnimLoadRequest *request, qvAnimLoadTexts *texts);
