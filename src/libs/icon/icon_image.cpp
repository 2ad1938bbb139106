// The image of an icon entry for the object registry (ConvertToBrush of type
// ICON and every other reader of an icon's picture): palette images keep
// their pens, ARGB images get an alpha channel, vector images are rendered
// at the entry's size.
#include <cstring>

#include "gfx/image/object_image.h"
#include "gfx/kernels/blit.h"
#include "gfx/store/bitmap.h"
#include "icons/icon.h"
#include "icons/icon_file.h"
#include "libs/icon/lib_icon.h"
#include "platform/os/os_thread.h"
#include "quorvanta/error_codes.h"

namespace {

// Makes a full copy of pens and palette, so the result does not depend on the entry. `*out` is
// written at the very end; the error paths free the partial image and leave it untouched.
int32_t palette_image(const qvIconEntry &e, const qvIconEntryImage &from, qvImage *out) {
  qvImage image{};
  image.pixels = bmp_alloc_palette(e.width, e.height, 0);
  if (image.pixels == nullptr) return ERR_ALLOCCHUNKY;
  image.palette = static_cast<uint32_t *>(os_alloc(256 * sizeof(uint32_t), 0));
  image.owns_palette = true;
  if (image.palette == nullptr) {
    img_free(&image);
    return ERR_MEM;
  }
  std::memcpy(image.palette, from.palette, 256 * sizeof(uint32_t));
  {
    // The inner block ends the plane's scope, and with it the lock, before the image is handed
    // out. Rows are copied singly because the entry packs them at e.width bytes and the plane has
    // its own row_bytes.
    qvScopedPlane plane(image.pixels, true);
    if (!plane) {
      img_free(&image);
      return ERR_LOCKBMAP;
    }
    const auto *pens = static_cast<const uint8_t *>(from.pixels);
    for (int32_t y = 0; y < e.height; ++y)
      std::memcpy(plane.data + static_cast<size_t>(y) * plane.row_bytes, pens + static_cast<size_t>(y) * e.width,
                  e.width);
  }
  image.width = e.width;
  image.height = e.height;
  image.depth = from.depth;
  image.has_transparent_pen = from.transparentpen >= 0;
  // The pen is 0 when there is none, so readers have to look at has_transparent_pen first: pen 0
  // can also be a real transparent pen.
  image.transparent_pen = image.has_transparent_pen ? static_cast<uint8_t>(from.transparentpen) : 0;
  *out = image;
  return 0;
}

int32_t argb_image(const uint32_t *pixels, int32_t width, int32_t height, qvImage *out) {
  qvImage image{};
  // For opaque pixels no alpha channel is requested, which leaves image.alpha at nullptr and the
  // depth at 24 instead of 32.
  const bool opaque = icon_argb_opaque(pixels, int64_t{width} * height);
  if (int rc = bmp_from_argb(pixels, -1, width, height, width, false, 0, nullptr, &image.rgb, nullptr,
                             opaque ? nullptr : &image.alpha))
    return rc;
  image.width = width;
  image.height = height;
  image.depth = image.alpha != nullptr ? 32 : 24;
  *out = image;
  return 0;
}

}  // namespace

int32_t icon_object_image(qvObjectHeader *object, int32_t, int32_t frame, qvShownImage *result) {
  qvImage *out = &result->image;
  const auto *icon = reinterpret_cast<const qvIcon *>(object);
  // Negative values must go before the flag is tested, since their set high bits could pass for
  // ICON_FRAME_SELECTED.
  if (frame < 0) return ERR_ICONENTRY;
  const bool selected = (frame & ICON_FRAME_SELECTED) != 0;
  // The frame number carries the flag and the position together: ICON_FRAME_SELECTED | 2 asks for
  // the selected image of entry 2. Position 0 stands for the first entry, so 0 and 1 give the same
  // picture.
  const int32_t position = frame & ~ICON_FRAME_SELECTED;
  const qvIconEntry *e = icon_entry_at(icon->entries, position == 0 ? 1 : position);
  if (e == nullptr) return ERR_ICONENTRY;
  if (selected && e->selected.pixels == nullptr) return ERR_WRONGUSAGE;
  const qvIconEntryImage &image = selected ? e->selected : e->normal;
  int32_t rc = 0;
  if (e->kind == ICON_ENTRY_PIXELS && image.palette != nullptr) {
    rc = palette_image(*e, image, out);
  } else if (e->kind == ICON_ENTRY_PIXELS) {
    rc = argb_image(static_cast<const uint32_t *>(image.pixels), e->width, e->height, out);
  } else {
    // Rendering works on a list, so a shallow copy without successor or selected image limits it
    // to the wanted picture. argb_image makes its own bitmaps, so the rendered list can be freed
    // whether it succeeded or not.
    qvIconEntry one = *e;
    one.next = nullptr;
    one.normal = image;
    one.selected.pixels = nullptr;
    qvIconImage *rendered = icon_entries_to_images(&one, false);
    if (rendered == nullptr) return ERR_MEM;
    rc = argb_image(rendered->pixels, rendered->width, rendered->height, out);
    icon_free_images(rendered);
  }
  // The object is named and marked as made only when an image was produced.
  result->object = rc == 0 ? object : nullptr;
  result->made = rc == 0;
  return rc;
}
