/*
 * Keeps one byte buffer in the shared graphics state, growing it on demand, and hands it out
 * dressed as a bitmap, so each new plane request reshapes the one returned before.
 */
#include "gfx/store/clip_region.h"
#include "gfx/store/gfx_state.h"
#include "platform/os/os_thread.h"
#include "quorvanta/error_codes.h"

namespace {

bool make_buffer(qvClipScratch &s, size_t bytes) {
  s.plane.data = static_cast<uint8_t *>(os_alloc(bytes, 0));
  // Capacity follows the pointer, so after a failed allocation it is 0 and the next plane request
  // tries again.
  s.capacity = s.plane.data != nullptr ? bytes : 0;
  return s.plane.data != nullptr;
}

}  // namespace

int32_t gfx_clip_scratch_create(void) {
  qvClipScratch &s = gfx_state().clip_scratch;
  if (s.plane.data != nullptr) return 0;
  return make_buffer(s, GFX_CLIP_SCRATCH_START) ? 0 : ERR_MEM;
}

qvBitmap *gfx_clip_scratch_plane(int32_t kind, int32_t width, int32_t height, int32_t row_bytes) {
  qvClipScratch &s = gfx_state().clip_scratch;
  if (width <= 0 || height <= 0 || row_bytes <= 0) return nullptr;
  // Widened before multiplying, so a large plane does not overflow 32-bit arithmetic.
  const size_t bytes = static_cast<size_t>(row_bytes) * static_cast<size_t>(height);
  if (bytes > s.capacity) {
    // The old contents are never needed: free first, so that the peak stays
    // one buffer.
    os_free(s.plane.data);
    s.plane.data = nullptr;
    if (!make_buffer(s, bytes)) return nullptr;
  }
  s.plane.kind = kind;
  s.plane.width = width;
  s.plane.height = height;
  s.plane.row_bytes = row_bytes;
  s.plane.external = 1;
  s.wrapper = qvBitmap{};
  s.wrapper.kind = kind;
  s.wrapper.handle = &s.plane;
  s.wrapper.width = width;
  s.wrapper.height = height;
  return &s.wrapper;
}

void gfx_clip_scratch_free(void) {
  qvClipScratch &s = gfx_state().clip_scratch;
  os_free(s.plane.data);
  // Capacity is reset with the pointer; otherwise a later request would skip the allocation and
  // get a plane without data.
  s = qvClipScratch{};
}
