// How image objects take a palette a script names: through the palette
// library, which installs its fetch at start. Without it every reference
// names no palette.
#pragma once

#include <cstdint>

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

// colors: 256 entries, zero-filled first. check_pen: -1 or a pen that must
// lie below 2^depth. 0 or the fetch's error.
using qvPaletteFetchFn = int32_t (*)(qvObjectRef ref, uint32_t *colors, int32_t check_pen, bool keep_own_pen,
                                     qvPaletteFetch *out);

// NULL restores the built-in one: ERR_FINDARRAY for a handle, else
// ERR_FINDPALETTE with the id recorded.
void disp_set_palette_fetch(qvPaletteFetchFn fetch);
int32_t disp_palette_fetch(qvObjectRef ref, uint32_t *colors, int32_t check_pen, bool keep_own_pen,
                           qvPaletteFetch *out);
