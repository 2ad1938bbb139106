// Brushes computed from other objects: the blurred or hardened outline of
// a brush (shadow and border brushes) and the brush forms of the picture
// gradient and texture creators.
#pragma once

#include <cstdint>

#include "display/pictures/fill_style.h"
#include "plugins/image_source.h"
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

// A brush described by a plugin through the host interface: a pixel
// array (ARGB words, or 8-bit pens with BRUSHDESC_PALETTE) or none, and
// for a vector image the callback that draws it at any size.
enum : uint32_t {
  BRUSHDESC_ALPHA = 0x1,        // an alpha channel from the top bytes
  BRUSHDESC_TRANSPARENT = 0x2,  // `transparent` is valid
  BRUSHDESC_VECTOR = 0x4,       // drawn by `render`
  BRUSHDESC_PALETTE = 0x8,      // pens with `depth` and `palette`
};
struct qvBrushImageDesc {
  const void *pixels;  // or NULL: an empty brush
  intptr_t pitch;      // bytes from one row to the next
  uint32_t transparent;
  uint32_t flags;
  qvSourceRenderFn render;
  void *user;
  int32_t natural_width, natural_height;
  int32_t depth;
  const uint32_t *palette;  // 256 entries
  qvSourceFreeFn free;      // of `user` when the vector source goes; may be NULL
};
// Makes the brush under the reference (a numbered one is freed first; a
// handle request gets the new handle written back). 0, ERR_MEM,
// ERR_ALLOCCHUNKY, ERR_LOCKBMAP, ERR_ALLOCALPHA, ERR_BITMAP or the bitmap
// code's error; nothing is left behind on failure.
int32_t brush_from_image_desc(qvVmState *L, qvObjectRef *ref, const qvBrushImageDesc &desc, int32_t width,
                              int32_t height);
