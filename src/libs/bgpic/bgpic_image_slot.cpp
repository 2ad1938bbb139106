// The image of a background picture for the object registry: the picture's
// planes at its current size with its palette, depth and transparent pen,
// lent (the picture keeps them).
#include "display/pictures/bgpic.h"
#include "gfx/image/image.h"
#include "libs/bgpic/lib_bgpic.h"

int32_t bgpic_object_image(qvVmState *, qvObjectHeader *object, int32_t, qvImage *out, bool *made) {
  *made = false;
  qvBGPic *pic = nullptr;
  if (int32_t rc = bgpic_get(qvObjectRef{object->id, object->handle}, 0, &pic)) return rc;
  *out = *pic->sized;
  out->palette = pic->palette;
  out->owns_palette = false;
  out->depth = pic->depth;
  out->has_transparent_pen = pic->transparent_pen >= 0;
  out->transparent_pen = out->has_transparent_pen ? static_cast<uint8_t>(pic->transparent_pen) : 0;
  return 0;
}
