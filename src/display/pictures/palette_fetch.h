// How image objects take a palette a script names: through the display
// services' palette fetch (the palette library's). Without it every
// reference names no palette.
#pragma once

#include <cstdint>

#include "display/display_services.h"
#include "runtime/registry/registry.h"

// One colour-cycle range; the same 6-byte layout travels through palettes,
// brushes, pictures and the picture loaders' cycle arrays.
struct qvPaletteCycle {
  uint16_t rate;
  uint16_t flags;  // 1 active, 2 reverse
  uint8_t low;
  uint8_t high;
};
static_assert(sizeof(qvPaletteCycle) == 6, "colour-cycle entry");

struct qvPaletteFetch {
  int32_t depth;
  int32_t transparentpen;        // in/out: the caller's own is kept on request
  const qvPaletteCycle *cycles;  // the palette's own table (copy it to keep it)
  int32_t cyclecount;
};

// The fetch in force (see qvDisplayServices::fetch_palette).
int32_t disp_palette_fetch(qvObjectRef ref, uint32_t *colors, int32_t check_pen, bool keep_own_pen,
                           qvPaletteFetch *out);
