// The mix of a source over a destination at one opacity for unmasked rows
// of the internal 32-bit format: the common case of a cross-fade's frame.
#pragma once

#include <cstdint>

// Each channel of `dst` becomes s + (((255 - opacity) x (d - s)) >> 8)
// under the flooring shift, the fourth byte 0; pitches in pixels.
void gfx_mix_argb32_rows(const uint32_t *src, int src_pitch, uint32_t *dst, int dst_pitch, int width, int height,
                         int opacity);
