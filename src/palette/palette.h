// Palette objects: free-standing tables of up to 256 colours with a depth,
// a transparent pen and a colour-cycle table, their list and lookup, the
// standard palettes named by negative ids, and the small palette services
// other parts of the system call.
#pragma once

#include <cstdint>

#include "display/pictures/palette_fetch.h"
#include "runtime/commands.h"
#include "vm/vm.h"

struct qvBitmap;
struct qvImageSource;

constexpr int32_t PALETTE_TYPE = 62;
constexpr int32_t PALETTE_COLOURS = 256;
constexpr int32_t PALETTEMODE_PEN_VALUE = 0;
constexpr int32_t PALETTEMODE_REMAP_VALUE = 1;

struct qvPalette {
  qvObjectHeader header;
  qvBitmap *bitmap;  // 256 x 1 ARGB32 wrapper over `colors`
  uint32_t colors[PALETTE_COLOURS];
  int32_t transparentpen;  // -1 none
  int32_t depth;           // 1..8
  qvPaletteCycle *cycles;
  int32_t cyclecount;
  // The picture source a loaded palette came from; a counted reference,
  // shared by copies, released when the palette goes.
  qvImageSource *source;
};

// What pal_create copies into a new palette.
struct qvPaletteInit {
  const uint32_t *colors;  // 256 entries
  int32_t depth;
  int32_t transparentpen;
  const qvPaletteCycle *cycles;
  int32_t cyclecount;
  qvImageSource *source;  // retained by the palette
};

// Lookup: ERR_FINDARRAY for a handle, ERR_FINDPALETTE with the id.
int32_t pal_get(qvObjectRef ref, qvPalette **out);
// A new palette at the list's tail; an automatic id (ref->handle set to
// any non-NULL marker by the caller's `automatic`) writes the handle back.
// 0 or ERR_MEM with nothing left behind.
int32_t pal_create(qvObjectRef *ref, bool automatic, const qvPaletteInit &init, qvPalette **out);
void pal_free_contents(qvPalette *palette);
int32_t pal_free_by_ref(qvVmState *L, qvObjectRef ref);
// Frees a palette with the id when there is one (a number id only).
void pal_free_id(qvVmState *L, int32_t id);
void palette_free_all(qvVmState *L);
qvPalette **pal_list(void);

// Copies a standard palette's 2^depth colours into `colors` (256 entries)
// and gives its depth; ERR_UNKNOWNPALETTE for other ids.
int32_t pal_standard_colors(int32_t id, uint32_t *colors, int32_t *out_depth);

// The palette a script names for an image object (a palette object, or a
// standard palette for a number id of 0 or less). The 1024-byte table is
// zero-filled first; the cycle table is the palette's own (not copied).
// `check_pen` (or -1) and a transparent pen other than -1 must be below
// 2^depth, else ERR_PENRANGE. The palette library installs it as the
// display's palette fetch.
int32_t pal_fetch(qvObjectRef ref, uint32_t *colors, int32_t check_pen, bool keep_own_pen, qvPaletteFetch *out);

// Reads a script table of cycle entries at `idx` (keys from 0 up to the
// first nil); pens must lie below `limit`. *out is NULL for an empty table
// (free it with std::free). 0, ERR_TABLEORNIL, ERR_PENRANGE or ERR_MEM.
int32_t pal_read_cycle_table(qvVmState *L, int idx, int32_t limit, qvPaletteCycle **out, int32_t *out_count);

// The smallest depth 1..9 whose 2^depth entries hold n colours.
int32_t pal_depth_for_colors(int64_t n);
// The given colours with the flag, else the palette of the background
// picture the current display shows (NULL when there is none).
const uint32_t *pal_target_palette(int32_t use_given, const uint32_t *colors);
// Whether palette pixels can be copied without remapping.
bool pal_pixels_copy_direct(int32_t mode, const uint32_t *a, const uint32_t *b, int32_t transparent_pen);
// The nearest of the first 2^depth entries by squared RGB distance; -1
// only for an empty table.
int32_t pal_nearest_pen(uint32_t colour, const uint32_t *colors, int32_t depth);
// Anims, sprites and fonts have no lists in this program: every reference
// names none of them (ERR_FINDARRAY for a handle, else `code` with the id).
int32_t pal_owner_not_found(qvObjectRef ref, int32_t code);
