// Brushes from icon entries (ConvertToBrush with type ICON): palette images
// become palette brushes with the same pens, ARGB images brushes with an
// alpha channel, vector images are rendered at the entry's size.
#include <cstring>

#include "gfx/kernels/blit.h"
#include "gfx/store/bitmap.h"
#include "icons/icon.h"
#include "icons/icon_file.h"
#include "libs/brush/brush_api.h"
#include "libs/icon/lib_icon.h"
#include "platform/os/os_thread.h"
#include "quorvanta/error_codes.h"

namespace {

// Creates the brush with no_fill set, then locks its plane and copies the pens in; the loop writes
// e->width pens into each of the e->height rows. A negative transparentpen means there is none and
// becomes BRUSH_NO_TRANSPARENT.
int32_t palette_brush(const qvIconEntry *e, const qvIconEntryImage &image, qvObjectRef *ref) {
  qvBrushSpec spec{};
  spec.width = e->width;
  spec.height = e->height;
  spec.depth = image.depth;
  spec.palette = image.palette;
  spec.transparent = image.transparentpen < 0 ? BRUSH_NO_TRANSPARENT : static_cast<uint32_t>(image.transparentpen);
  spec.no_fill = true;
  if (int32_t rc = brush_create(ref, spec)) return rc;
  qvBrush *b = nullptr;
  if (int32_t rc = brush_get(*ref, OBJGET_DETACHED, &b)) return rc;
  qvScopedPlane plane(b->image.pixels, true);
  if (!plane) return ERR_LOCKBMAP;
  const auto *from = static_cast<const uint8_t *>(image.pixels);
  // Rows are copied one by one because the entry packs them at e->width bytes while the plane may
  // pad them: with width 20 and row_bytes 32, row 2 goes from offset 40 to offset 64.
  for (int32_t y = 0; y < e->height; ++y)
    std::memcpy(plane.data + static_cast<size_t>(y) * plane.row_bytes, from + static_cast<size_t>(y) * e->width,
                e->width);
  return 0;
}

// Passes bmp_from_argb no place for an alpha channel when the pixels are opaque, so
// parts.image.alpha stays nullptr and the depth becomes 24 instead of 32. The product is taken in
// int64_t so large sizes do not overflow.
int32_t argb_brush(const uint32_t *pixels, int32_t width, int32_t height, qvObjectRef *ref) {
  qvBrushParts parts{};
  if (int rc = bmp_from_argb(pixels, -1, width, height, width, false, 0, nullptr, &parts.image.rgb, nullptr,
                             icon_argb_opaque(pixels, int64_t{width} * height) ? nullptr : &parts.image.alpha))
    return rc;
  parts.image.width = width;
  parts.image.height = height;
  parts.source_pitch = width;
  parts.image.depth = parts.image.alpha != nullptr ? 32 : 24;
  parts.transparent = BRUSH_NO_TRANSPARENT;
  // A failed insert leaves the parts with this function, which has to free them.
  if (int32_t rc = brush_insert(ref, parts, nullptr)) {
    brush_free_parts(&parts);
    return rc;
  }
  return 0;
}

int32_t icon_to_brush(qvVmState *L, qvObjectRef icon_ref, qvObjectRef *new_ref, int32_t frame, int32_t selected) {
  qvIcon *icon = nullptr;
  if (int32_t rc = icon_get(icon_ref, &icon)) return rc;
  const qvIconEntry *e = icon_entry_at(icon->entries, frame);
  if (e == nullptr) return ERR_ICONENTRY;
  if (selected != 0 && e->selected.pixels == nullptr) return ERR_WRONGUSAGE;
  const qvIconEntryImage &image = selected != 0 ? e->selected : e->normal;
  // A reference without a handle names the new brush by id, so an older brush of that id goes
  // first. The checks above come earlier so that a bad frame or a missing selected image leaves
  // the old brush alone.
  if (new_ref->handle == nullptr)
    if (int32_t rc = brush_free_by_id(L, *new_ref, false)) return rc;
  if (e->kind == ICON_ENTRY_PIXELS && image.palette != nullptr) return palette_brush(e, image, new_ref);
  if (e->kind == ICON_ENTRY_PIXELS)
    return argb_brush(static_cast<const uint32_t *>(image.pixels), e->width, e->height, new_ref);
  // A shallow copy cut out of its list, with the wanted image as the normal one and no selected
  // one, makes the renderer see a single picture. The copy borrows the entry's data, so just the
  // rendered images are freed.
  qvIconEntry one = *e;
  one.next = nullptr;
  one.normal = image;
  one.selected.pixels = nullptr;
  qvIconImage *rendered = icon_entries_to_images(&one, false);
  if (rendered == nullptr) return ERR_MEM;
  const int32_t rc = argb_brush(rendered->pixels, rendered->width, rendered->height, new_ref);
  icon_free_images(rendered);
  return rc;
}

}  // namespace

void icon_install_brush_maker(void) { brush_set_icon_brush_maker(icon_to_brush); }
