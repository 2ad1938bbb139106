// The colour-reduction options of SaveAnim and WriteAnimFrame.
#pragma once

#include <cstdint>

#include "anim/anim_save.h"

struct qvVmState;

// Reads "dither", "depth", "colors" (replaces "depth" by the smallest
// depth whose 2^depth covers it), "optimize" and "fillcolor" from the
// table at `idx` into `out`, whose defaults stand for absent fields. 0, or
// ERR_DEPTHRANGE for a depth outside 1 to 8. Reader errors are raised.
int32_t anim_read_quantize_options(qvVmState *L, int idx, qvAnimQuantize *out);
