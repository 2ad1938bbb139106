// Palette operations on image objects: one routine changes or reads the
// palette of whatever holds it (a brush or a palette object), remapping
// pixels where an operation needs it.
#pragma once

#include <cstdint>

#include "display/pictures/palette_fetch.h"
#include "gfx/image/image.h"
#include "runtime/commands.h"
#include "vm/vm.h"

enum : int32_t {
  PALOP_SET_PEN = 0,
  PALOP_GET_PEN = 1,
  PALOP_SET_PALETTE = 2,
  PALOP_READ_PIXEL = 3,
  PALOP_WRITE_PIXEL = 4,
  PALOP_SET_TRANSPARENT_PEN = 5,
  PALOP_SET_DEPTH = 6,
  PALOP_SET_CYCLE_TABLE = 7,
};

// Everything one operation may need; what an operation does not read may
// stay zero.
struct qvPaletteOpArgs {
  int32_t type;             // object type; the options' "type" replaces it
  qvObjectRef ref;          // {0, none}: the current display or picture
  int options_idx;          // argument position of the options table
  int32_t op;               // PALOP_*
  const uint32_t *colors;   // operation 2: 256 entries
  const void *source;       // operation 2: the palette object the colours came from, or NULL
  int32_t depth;            // operations 2 and 6
  int32_t transparent_pen;  // operations 2 and 5
  // Operations 2 and 7; operation 7 takes the table over on success only.
  qvPaletteCycle *cycles;
  int32_t cyclecount;
  int32_t pen;
  uint32_t colour;
  int32_t x, y;
};

// 0 or an error code; operations 1 and 3 write *out.
int32_t pal_object_palette_op(qvVmState *L, const qvPaletteOpArgs &args, int32_t *out);
// The layers library's palette commands, through the layer target.
struct qvLayerPaletteRequest;
// SetPalette's source: the colours, depth, transparent pen and cycle table
// of a palette reference fetched into `colors` (256 entries) and the
// arguments, with the palette object itself when there is one.
int32_t pal_set_palette_source(qvObjectRef palette, uint32_t *colors, qvPaletteOpArgs *a);
// The brush library's palette-pen commands run the operation on the brush.
struct qvBrushPaletteRequest;
int32_t pal_brush_palette_op(qvVmState *L, const qvBrushPaletteRequest &request, int32_t *out);
int32_t pal_layer_palette_op(qvVmState *L, const qvLayerPaletteRequest &request, int32_t *out);

// What pal_remap_pixels builds: the new palette pixels of the source's size
// with the transparent pen they map it to, and their colours (kept here,
// not in the image, so that no allocation holds them). The caller takes
// the pixels over, or frees the image.
struct qvRemapResult {
  qvImage image;
  uint32_t colors[256];
};

// Reduces the palette pixels of `from` (read through its palette and
// transparent pen) to at most 2^new_depth colours: onto `target` when
// given, else onto a palette the reduction builds; Floyd-Steinberg with
// `dither`. Nothing of the source changes. 0, ERR_ALLOCCHUNKY, ERR_LOCKBMAP
// or ERR_MEM.
int32_t pal_remap_pixels(const qvImage &from, const uint32_t *target, int32_t new_depth, bool dither,
                         qvRemapResult *out);
