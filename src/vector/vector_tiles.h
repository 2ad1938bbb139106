// Handing large straight-edged outlines to FreeType's grey rasteriser tile
// by tile. The rasteriser keeps its cells in a small fixed pool and walks
// the whole outline again for every band that fits the pool; an outline
// with many long edges (a star of spikes across the plane) is walked
// thousands of times. Each tile gets an outline of its own that holds only
// what crosses it: edges cut at the tile's sides, the parts beside it laid
// on its sides (on the left side they keep their winding, above, below and
// to the right they add nothing), runs along a side merged into one edge.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "platform/dynlib/first_use_freetype.h"

// Whether the tiled route pays for the outline rendered into width x height:
// straight segments only, anti-aliased, and far more edge cells than the
// rasteriser's pool holds.
bool vec_tiles_pay(const FT_Outline &outline, int32_t width, int32_t height);

// 256-level coverage of the outline (minimum corner on the origin, y
// growing with the rows) into the buffer, tile by tile. False when a tile's
// outline cannot be made (the caller renders the whole outline instead).
bool vec_render_tiled(FT_Library library, const FT_Outline &outline, uint8_t *buffer, int32_t pitch, int32_t width,
                      int32_t height);
