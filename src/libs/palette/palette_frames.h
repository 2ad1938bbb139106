// The frame of an anim or sprite whose palette the palette commands read or
// change (ExtractPalette, the pen and palette operations).
#pragma once

#include <cstdint>

#include "runtime/registry/registry.h"

struct qvVmState;
struct qvAnimFrame;
struct qvSprite;

enum : int32_t { PALETTE_TYPE_ANIM = 4, PALETTE_TYPE_SPRITE = 32 };

// Frame `frame` (from 1) of the anim or sprite: ERR_ANIMFRAME outside its
// frames, the owner's lookup errors otherwise. For a change (`modify`) the
// owner is looked up for modification; an anim that is the drawing target
// gives ERR_MODIFYAANIM and a disk-based anim, which has no frame images of
// its own, ERR_WRONGUSAGE. *sprite is the sprite, or NULL for an anim.
int32_t pal_find_frame(qvVmState *L, int32_t type, qvObjectRef ref, int32_t frame, bool modify, qvAnimFrame **out,
                       qvSprite **sprite);
