// The image of a background picture for the object registry: the picture's
// planes at its current size with its palette, depth and transparent pen,
// lent (the picture keeps them).
#include "display/pictures/bgpic.h"
#include "gfx/image/object_image.h"
#include "libs/bgpic/lib_bgpic.h"

// A picture's lookup flags are the lookup flags' own bits.
static_assert(int32_t{BGPIC_GET_MODIFY} == int32_t{OBJGET_MODIFY} &&
              int32_t{BGPIC_GET_DETACHED} == int32_t{OBJGET_DETACHED} &&
              int32_t{BGPIC_GET_NO_COPY} == int32_t{OBJGET_NO_COPY});

int32_t bgpic_object_image(qvObjectHeader *object, int32_t flags, int32_t, qvShownImage *out) {
  qvBGPic *pic = nullptr;
  const int32_t get = flags & (BGPIC_GET_MODIFY | BGPIC_GET_DETACHED | BGPIC_GET_NO_COPY);
  if (int32_t rc = bgpic_get(qvObjectRef{object->id, object->handle}, get, &pic)) return rc;
  out->object = pic;
  qvImage &image = out->image;
  image = *pic->sized;
  image.palette = pic->palette;
  image.owns_palette = false;
  image.depth = pic->depth;
  image.has_transparent_pen = pic->transparent_pen >= 0;
  image.transparent_pen = image.has_transparent_pen ? static_cast<uint8_t>(pic->transparent_pen) : 0;
  return 0;
}
