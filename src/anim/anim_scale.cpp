#include <vector>

#include "anim/anim.h"
#include "quorvanta/error_codes.h"

namespace {

int32_t fail_at = -1;

// One frame's scaled image (a vector anim's drawn anew by the frame's
// picture source); the seam fails it as running out of memory would.
int32_t scale_one(const qvAnim *anim, int32_t index, int32_t width, int32_t height, bool smooth, qvImage *out) {
  if (index == fail_at) return ERR_BITMAP;
  const qvAnimFrame &frame = anim->frames[index];
  if (img_is_empty(frame.image)) return 0;
  qvImageSource *source = anim->kind == ANIMTYPE_VECTOR ? frame.source : nullptr;
  return anim_scale_image(frame.image, source, frame.transparent, width, height, smooth, out);
}

}  // namespace

void anim_scale_fail_at(int32_t frame) { fail_at = frame; }

int32_t anim_scale(qvVmState *, qvAnim *anim, int32_t width, int32_t height, bool smooth) {
  if (width < 1 || height < 1) return ERR_WRONGUSAGE;
  if (width == anim->width && height == anim->height) return 0;
  if (anim->disk != 0) {
    // Frames are decoded at the natural size and brought to this one.
    anim_drop_shown_frames(anim);
  } else {
    // Frames preloaded as raw pixels (before any display opened) get their
    // bitmaps now: the pixels are at the old size, and making them later at
    // the new one would read past them.
    for (int32_t i = 0; i < anim->count; ++i)
      if (int32_t rc = anim_make_deferred_frame(anim->reader, &anim->frames[i], anim->width, anim->height)) return rc;
    // Every frame is scaled before any is replaced: a failure leaves the
    // anim as it was, never with frames of two sizes.
    std::vector<qvImage> scaled(static_cast<size_t>(anim->count));
    for (int32_t i = 0; i < anim->count; ++i)
      if (int32_t rc = scale_one(anim, i, width, height, smooth, &scaled[static_cast<size_t>(i)])) {
        for (qvImage &image : scaled) img_free(&image);
        return rc;
      }
    for (int32_t i = 0; i < anim->count; ++i) {
      qvImage &image = anim->frames[i].image;
      image.owns_palette = image.palette != nullptr;
      img_free(&image);
      image = scaled[static_cast<size_t>(i)];
    }
    anim->natural_width = width;
    anim->natural_height = height;
  }
  anim->width = width;
  anim->height = height;
  anim->scaled = 1;
  anim->smooth = smooth ? 1 : 0;
  return 0;
}
