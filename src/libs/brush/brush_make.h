// Brushes computed from other objects: the blurred or hardened outline of
// a brush (shadow and border brushes) and the brush forms of the picture
// gradient and texture creators.
#pragma once

#include <cstdint>

#include "display/fill_style.h"
#include "runtime/registry/registry.h"

struct qvVmState;

enum class qvOutlineKind { Shadow, Border };

// The outline of the source brush, `size` pixels wider on every side in
// the colour (its top byte is transparency). 0, ERR_WRONGUSAGE for a size
// below 1, ERR_BITMAP, ERR_MEM or the lookup's error.
int32_t brush_make_outline(qvOutlineKind kind, qvObjectRef source, uint32_t colour, int32_t size, double spread,
                           qvObjectRef *ref);
// A brush of the size filled with the gradient. 0, ERR_BADDIMENSIONS or
// ERR_BITMAP.
int32_t brush_make_gradient(int32_t width, int32_t height, const qvGradient &gradient, qvObjectRef *ref);
// A brush of the size with the texture brush repeated from (x, y). 0 or
// the lookup's, the copy's or the bitmap code's error.
int32_t brush_make_textured(qvObjectRef texture, int32_t width, int32_t height, int32_t x, int32_t y, qvObjectRef *ref);
