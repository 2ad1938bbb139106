/*
 * Inserts or removes frames of an in-memory anim, and turns pixels kept raw until a display exists
 * into bitmaps. Editing builds a second record array, moves the surviving records over by plain
 * assignment and frees only the old array, so planes change hands without being copied.
 * Materializing walks the anims, then the sprites, and can be called again after a failure because
 * finished frames are skipped.
 */
#include <cstdlib>
#include <cstring>

#include "anim/anim.h"
#include "anim/anim_reader.h"
#include "anim/sprite.h"
#include "gfx/image/object_image.h"
#include "gfx/kernels/blit.h"
#include "gfx/store/bitmap.h"
#include "gfx/store/masks.h"
#include "platform/os/os_thread.h"
#include "quorvanta/error_codes.h"

namespace {

// A blank frame shaped like `like`: 0 or the code of the part that could
// not be made (the frame then holds what was made, for anim_free_frame).
int32_t blank_frame(const qvAnimFrame &like, int32_t width, int32_t height, qvAnimFrame *out) {
  qvImage &image = out->image;
  image.width = width;
  image.height = height;
  if (img_is_palette(like.image)) {
    image.pixels = bmp_alloc_palette(width, height, 1);
    if (image.pixels == nullptr) return ERR_ALLOCCHUNKY;
    image.palette = static_cast<uint32_t *>(std::calloc(256, sizeof(uint32_t)));
    if (image.palette == nullptr) return ERR_MEM;
    image.owns_palette = true;
    out->depth = image.depth = 8;
    return 0;
  }
  image.rgb = bmp_alloc_rgb(width, height, 0, nullptr);
  if (image.rgb == nullptr) return ERR_BITMAP;
  bmp_fill_rect(image.rgb, 0, 0, width, height, 0);
  if (like.image.mask != nullptr) {
    image.mask = bmp_alloc_mask(image.rgb, width, height, 1, nullptr, 0);
    if (image.mask == nullptr) return ERR_ALLOCMASK;
  }
  if (like.image.alpha != nullptr) {
    image.alpha = bmp_alloc_alpha(width, height, 1, nullptr, 0);
    if (image.alpha == nullptr) return ERR_ALLOCALPHA;
    // Filled with 255, so the blank frame is opaque black rather than invisible.
    bmp_fill_plane_rect(image.alpha, 0, 0, width, height, 255);
  }
  out->depth = image.depth = image.mask != nullptr || image.alpha != nullptr ? 32 : 24;
  return 0;
}

}  // namespace

int32_t anim_modify_frames(qvVmState *L, qvObjectRef ref, int32_t n, int32_t position, bool for_layers) {
  qvAnim *anim = nullptr;
  if (int32_t rc = anim_get(L, ref, &anim, for_layers ? OBJGET_DETACHED : OBJGET_MODIFY)) return rc;
  if (anim->disk != 0) return ERR_ANIMDISK;
  if (anim->kind == ANIMTYPE_VECTOR) return ERR_VECTORANIM;
  // Held in 64 bits so that neither negating the lowest n nor adding n to the count can overflow.
  const int64_t count = anim->count;
  // At least one frame stays; a range or an insertion point past the end is
  // refused before anything changes.
  if (n == 0 || n <= -count || position < 0) return ERR_WRONGUSAGE;
  if (n < 0) {
    const int64_t removed = -static_cast<int64_t>(n);
    // Positions count from 1, and 0 means the end. With 5 frames and n = -2, position 0 starts at
    // index 3 and removes the last two; position 2 starts at index 1; position 5 gives 4 + 2 > 5
    // and is refused.
    const int64_t start = position == 0 ? count - removed : position - 1;
    if (start + removed > count) return ERR_WRONGUSAGE;
    qvAnimFrame *frames = anim_alloc_frames(count - removed);
    if (frames == nullptr) return ERR_MEM;
    int32_t kept = 0;
    for (int64_t i = 0; i < count; ++i) {
      if (i >= start && i < start + removed)
        anim_free_frame(anim->reader, &anim->frames[i]);
      else
        frames[kept++] = anim->frames[i];
    }
    std::free(anim->frames);
    anim->frames = frames;
    anim->count = kept;
    return 0;
  }
  // Position count + 1 is allowed and appends, just as 0 does.
  if (position > count + 1 || count + n > INT32_MAX) return ERR_WRONGUSAGE;
  const int64_t at = position == 0 ? count : position - 1;
  qvAnimFrame *frames = anim_alloc_frames(count + n);
  if (frames == nullptr) return ERR_MEM;
  // The blanks are made before any old record moves, so a failure leaves the anim as it was.
  for (int64_t i = 0; i < n; ++i) {
    if (int32_t rc = blank_frame(anim->frames[0], anim->width, anim->height, &frames[at + i])) {
      // Includes frame i itself, which may be partly made. Blanks have no deferred pixels, so no
      // reader is needed.
      for (int64_t j = 0; j <= i; ++j) anim_free_frame(nullptr, &frames[at + j]);
      std::free(frames);
      return rc;
    }
  }
  // Records from the insertion point on shift by n: with 5 frames, n = 2 and position 2, index 0
  // stays, 1 to 4 become 3 to 6, and the blanks fill 1 and 2.
  for (int64_t i = 0; i < count; ++i) frames[i < at ? i : i + n] = anim->frames[i];
  std::free(anim->frames);
  anim->frames = frames;
  anim->count = static_cast<int32_t>(count + n);
  return 0;
}

int32_t anim_make_deferred_frame(qvAnimReader *reader, qvAnimFrame *frame, int32_t width, int32_t height) {
  if (frame->deferred == nullptr) return 0;
  qvBitmap *rgb = nullptr, *mask = nullptr;
  // A frame is either made whole or left deferred, so that a later opening
  // can finish the rest.
  if (int32_t rc = bmp_from_argb(frame->deferred, frame->transparent, width, height, width, true, 0, nullptr, &rgb,
                                 frame->transparent != -1 ? &mask : nullptr, nullptr))
    return rc;
  frame->image.rgb = rgb;
  frame->image.mask = mask;
  frame->image.width = width;
  frame->image.height = height;
  // The raw pixels go back to whoever allocated them: the reader, or os_alloc when the frame was
  // cut from a picture without one.
  if (reader != nullptr)
    anim_reader_free_frame_data(reader, frame->deferred);
  else
    os_free(frame->deferred);
  frame->deferred = nullptr;
  frame->depth = frame->image.depth = frame->image.alpha != nullptr || mask != nullptr ? 32 : 24;
  return 0;
}

int32_t anim_materialize_frames(void) {
  for (qvAnim *anim = anim_first(); anim != nullptr; anim = qvObjectChain<qvAnim>::next(anim)) {
    // Disk-based frames are decoded on demand and never deferred, and their reader must stay open.
    if (anim->disk != 0) continue;
    for (int32_t i = 0; i < anim->count; ++i)
      if (int32_t rc = anim_make_deferred_frame(anim->reader, &anim->frames[i], anim->width, anim->height)) return rc;
    // The reader goes only after the loop, since it takes back each frame's raw pixels; a vector
    // anim keeps its reader.
    if (anim->kind != ANIMTYPE_VECTOR) {
      anim_reader_release(anim->reader);
      anim->reader = nullptr;
    }
  }
  return sprite_materialize_frames();
}
