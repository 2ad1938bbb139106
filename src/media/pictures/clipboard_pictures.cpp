// Clipboard pictures through the picture loader and the PNG saver.
#include "media/pictures/clipboard_pictures.h"

#include "gfx/kernels/blit.h"
#include "gfx/store/bitmap.h"
#include "media/pictures/picture_load.h"
#include "media/pictures/picture_save.h"
#include "platform/os/os_thread.h"
#include "quorvanta/error_codes.h"

// Moves pictures between files and the clipboard's record. Loading turns the decoded ARGB words
// into an RGB bitmap and passes on the loader's alpha channel beside it; the record is filled only
// once both steps have succeeded. Saving merges bitmap, mask and alpha into one temporary ARGB
// array for the PNG saver.
int gfx_clipboard_load_picture(qvVmState *, const char *path, qvClipboardData *out) {
  qvPictureRequest request{};
  request.flags = PICREQ_ALPHA | PICREQ_ALPHA_OPTIONAL | PICREQ_KEEP_ALPHA;
  qvImageSource *source = nullptr;
  int32_t width = 0, height = 0, pitch = 0;
  if (int32_t rc = picture_load_by_plugin(path, &request, &source, &width, &height, &pitch, nullptr)) return rc;
  qvBitmap *rgb = nullptr;
  const int rc =
      bmp_from_argb(plugin_image_pixels(source), -1, width, height, pitch, false, 0, nullptr, &rgb, nullptr, nullptr);
  // Released on success and failure alike, but only after bmp_from_argb has read the source's
  // pixels.
  plugin_image_release(source);
  if (rc != 0) {
    // The alpha channel has not been passed to the record yet, so it is freed here.
    img_free(&request.image);
    return rc;
  }
  out->width = width;
  out->height = height;
  out->bitmap = rgb;
  out->mask = nullptr;
  // Ownership moves to the record, which is why request.image is not freed on this path.
  out->alpha = request.image.alpha;
  return 0;
}

int gfx_clipboard_save_png(const qvClipboardData *image, const char *path) {
  auto *mask = static_cast<qvBitmap *>(image->mask);
  auto *alpha = static_cast<qvBitmap *>(image->alpha);
  uint32_t *argb = bmp_to_argb_array(static_cast<qvBitmap *>(image->bitmap), 0, 0, image->width, image->height, mask,
                                     alpha, nullptr, nullptr, -1, -1, 0);
  if (argb == nullptr) return ERR_MEM;
  qvSaveFormatCall call{IMGFMT_PNG, argb, qvImage{}, path, -1, alpha != nullptr || mask != nullptr, 90};
  call.image.width = image->width;
  call.image.height = image->height;
  const int rc = gfx_save_png(call);
  os_free(argb);
  return rc;
}
