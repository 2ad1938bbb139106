// The graphics library's clip regions: the list, lookup, creation with the
// region's own copy of its mask, the plain free, and making a region the
// output picture's active one.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "gfx/store/clip_region.h"
#include "gfx/store/clip_transform.h"
#include "runtime/registry/registry.h"

struct qvVmState;

enum : int32_t {
  CLIP_FIND_MODIFY = 0x1,    // a locked region is refused
  CLIP_FIND_DETACHED = 0x2,  // detached regions count too
};

// 0, ERR_FINDARRAY (handle), ERR_FINDCLIPREGION (id, recorded) or, with
// CLIP_FIND_MODIFY, ERR_LOCKEDOBJ.
int32_t graphics_find_clip_region(qvObjectRef ref, qvClipRegion **out, int32_t flags);
// A new region (the mask is the caller's and is copied), entered under the
// id or with Nil as the record's own handle; a region of the same id is
// freed first. x and y may be special coordinates of the output picture.
// 0, ERR_WRONGUSAGE (nothing visible), ERR_ALLOCMASK or ERR_MEM.
int32_t graphics_create_clip_region(qvVmState *L, int32_t id, bool nil, int32_t x, int32_t y, int32_t width,
                                    int32_t height, qvBitmap *mask, qvClipRegion **out);
// Frees the region of the reference; a missing one is an error only with
// `report`. Pictures that had it active lose it. A region that layers draw
// through is detached instead: id 0, found by its own handle only, freed
// by graphics_free_detached_clip_regions once no layer uses it.
int32_t graphics_free_clip_region(qvVmState *L, qvObjectRef ref, bool report);
// The layer compositor's source collection: frees the detached regions
// that no layer uses any more (their user data went when they detached).
void graphics_free_detached_clip_regions(void);
// The output picture's active region: none for id 0 or -1 without handle.
// 0, ERR_WRONGUSAGE (mask or alpha-channel target), ERR_WRONGCLIPREG or the
// lookup's error.
int32_t graphics_set_clip_region(qvObjectRef ref);

qvClipRegion **graphics_clip_region_list(void);
int32_t graphics_count_clip_regions(void);
void graphics_free_clip_regions(qvVmState *L);

// Where CreateClipRegion's MASK type finds a brush's mask and size: the
// brush's image as the object registry answers it (the mask stays the
// brush's). Without a brush type every brush is missing (ERR_FINDBRUSH with
// the id, ERR_FINDARRAY for a handle).
int32_t graphics_brush_mask(qvVmState *L, qvObjectRef ref, qvBitmap **mask, int32_t *width, int32_t *height);
