// Application icon slots and images, icon image services and the tray.
#include "icons/icon_app.h"

#include <cmath>
#include <cstring>

#include "display/window/display.h"
#include "gfx/image/image_scale.h"
#include "gfx/store/adapter_view.h"
#include "gfx/store/gfx_formats.h"
#include "icons/icon.h"
#include "icons/icon_file.h"
#include "media/pictures/picture_load.h"
#include "platform/os/os_thread.h"
#include "platform/x11/x11_window.h"
#include "plugins/image_source.h"
#include "quorvanta/error_codes.h"

namespace {

// Holds the application's icon slots, its image list and the tray flag, and produces icon images
// for callers outside the icon code. The slots are a staging area filled at start-up; the finished
// list replaces them and is owned here until it is replaced or the state is freed. Images handed
// out are separate copies that the caller releases, while the slot table and list accessors expose
// the shared state itself. The scaled image service works on icon objects instead, picking an
// entry and resizing it when the flags allow.
constexpr uint32_t kTraySupport = 0x40000;

// Ten normal sizes come first, then the same ten for selected images. Slots are paired by index
// with the applet's icon table, so the order matters, and a code of -1 is what marks a slot as
// selected.
qvAppIconSlot g_slots[ICON_APP_SLOTS] = {
    {nullptr, "ic16x16", 16, 16, 52, 0, 0, nullptr},      {nullptr, "ic24x24", 24, 24, 53, 0, 0, nullptr},
    {nullptr, "ic32x32", 32, 32, 54, 0, 0, nullptr},      {nullptr, "ic48x48", 48, 48, 55, 0, 0, nullptr},
    {nullptr, "ic64x64", 64, 64, 56, 0, 0, nullptr},      {nullptr, "ic96x96", 96, 96, 57, 0, 0, nullptr},
    {nullptr, "ic128x128", 128, 128, 58, 0, 0, nullptr},  {nullptr, "ic256x256", 256, 256, 59, 0, 0, nullptr},
    {nullptr, "ic512x512", 512, 512, 60, 0, 0, nullptr},  {nullptr, "ic1024x1024", 1024, 1024, 61, 0, 0, nullptr},
    {nullptr, "ic16x16s", 16, 16, -1, 0, 0, nullptr},     {nullptr, "ic24x24s", 24, 24, -1, 0, 0, nullptr},
    {nullptr, "ic32x32s", 32, 32, -1, 0, 0, nullptr},     {nullptr, "ic48x48s", 48, 48, -1, 0, 0, nullptr},
    {nullptr, "ic64x64s", 64, 64, -1, 0, 0, nullptr},     {nullptr, "ic96x96s", 96, 96, -1, 0, 0, nullptr},
    {nullptr, "ic128x128s", 128, 128, -1, 0, 0, nullptr}, {nullptr, "ic256x256s", 256, 256, -1, 0, 0, nullptr},
    {nullptr, "ic512x512s", 512, 512, -1, 0, 0, nullptr}, {nullptr, "ic1024x1024s", 1024, 1024, -1, 0, 0, nullptr},
};

struct AppState {
  qvIconImage *images = nullptr;  // the application image list
  bool tray = false;
};
AppState g_app;

// A saturating double-to-size conversion: 0 for NaN and below 1.
int64_t to_size(double v) {
  // The negated test also catches NaN, for which every comparison is false. A value of 0.9 gives 0
  // as well, while 1.9 is cut to 1 below.
  if (!(v >= 1)) return 0;
  // Clamping comes before the cast because converting a double outside the integer's range is
  // undefined.
  if (v >= static_cast<double>(INT32_MAX)) return INT32_MAX;
  return static_cast<int64_t>(v);
}

// The image takes over the pixels on success; on NULL they still belong to the caller, who has to
// free them.
qvIconImage *new_image(uint32_t *pixels, int32_t width, int32_t height, uint32_t flags) {
  auto *image = static_cast<qvIconImage *>(os_alloc(sizeof(qvIconImage), 1));
  if (image == nullptr) return nullptr;
  image->pixels = pixels;
  image->width = width;
  image->height = height;
  image->flags = flags;
  image->transparentpen = -1;
  image->depth = 32;
  return image;
}

uint32_t *copy_pixels(const uint32_t *from, int64_t count) {
  auto *to = static_cast<uint32_t *>(os_alloc(static_cast<size_t>(count) * sizeof(uint32_t), 0));
  if (to != nullptr) std::memcpy(to, from, static_cast<size_t>(count) * sizeof(uint32_t));
  return to;
}

}  // namespace

qvAppIconSlot *icon_app_slots(void) { return g_slots; }
const qvIconImage *icon_app_images(void) { return g_app.images; }
bool icon_tray_set(void) { return g_app.tray; }

void icon_clear_app_icons(void) {
  for (qvAppIconSlot &slot : g_slots) {
    // The slots borrow their pixels from the start-up entries, so the pointers are dropped before
    // those entries are freed at the end.
    slot.pixels = nullptr;
    slot.standard = 0;
  }
  icon_free_startup_entries();
}

void icon_set_app_images(qvIconImage *images) {
  // The old list is freed first, so the argument must not be the list already installed or share
  // images with it.
  icon_free_images(g_app.images);
  g_app.images = images;
}

void icon_free_app_state(void) {
  icon_free_images(g_app.images);
  g_app.images = nullptr;
  icon_clear_app_icons();
  // The paths belong to the applet's table, so they are forgotten here, not freed.
  for (qvAppIconSlot &slot : g_slots) slot.file = nullptr;
  g_app.tray = false;
}

void icon_reset_app_state(void) { icon_free_app_state(); }

// Starts from the images the X11 layer builds and adds application images of sizes it lacks. An
// empty X11 list gives NULL without looking at the application's own.
qvIconImage *icon_copy_app_images(void) {
  qvIconImage *head = x11_build_icon_images();
  if (head == nullptr) return nullptr;
  qvIconImage **tail = &head;
  while (*tail != nullptr) tail = &(*tail)->next;
  for (const qvIconImage *a = g_app.images; a != nullptr; a = a->next) {
    bool present = false;
    // The scan covers copies appended earlier in this loop too, so a second application image of
    // the same size and selected state is also left out.
    for (const qvIconImage *h = head; h != nullptr && !present; h = h->next)
      present = h->width == a->width && h->height == a->height &&
                (h->flags & QV_ICONIMAGE_SELECTED) == (a->flags & QV_ICONIMAGE_SELECTED);
    if (present || a->depth != 32) continue;
    uint32_t *pixels = copy_pixels(a->pixels, int64_t{a->width} * a->height);
    qvIconImage *copy = pixels != nullptr ? new_image(pixels, a->width, a->height, a->flags) : nullptr;
    if (copy == nullptr) {
      os_free(pixels);
      // By now the head chain holds the X11 images and the copies linked so far, so one call
      // releases the whole partial result.
      icon_free_images(head);
      return nullptr;
    }
    *tail = copy;
    tail = &copy->next;
  }
  return head;
}

qvIconImage *icon_get_scaled_image(int32_t id, void *handle, const double *scale, uint32_t flags, intptr_t) {
  qvIcon *icon = nullptr;
  if (icon_get(qvObjectRef{id, handle}, &icon) != 0 || icon->entries == nullptr) return nullptr;
  const qvIconEntry *standard = nullptr;
  for (const qvIconEntry *e = icon->entries; e != nullptr && standard == nullptr; e = e->next)
    if (e->standard != 0) standard = e;
  // The target size is measured from the standard entry, or from the first entry when none is
  // marked.
  const qvIconEntry *base = standard != nullptr ? standard : icon->entries;
  if (base->width < 1 || base->height < 1) return nullptr;
  const double s = scale != nullptr ? *scale : x11_get_system_scale();
  if (!std::isfinite(s) || s <= 0) return nullptr;
  // Fractions are cut off: a 48 x 48 base at scale 1.5 asks for 72 x 72, and at 1.3 for 62 x 62.
  // Each side is at most INT32_MAX, so the product in the next check cannot overflow.
  const int64_t tw = to_size(base->width * s), th = to_size(base->height * s);
  if (tw < 1 || th < 1 || static_cast<uint64_t>(tw) * static_cast<uint64_t>(th) > PICTURE_MAX_PIXELS) return nullptr;
  const bool want_selected = (flags & 1) != 0;
  const uint32_t out_flags = 8 | (want_selected ? QV_ICONIMAGE_SELECTED : 0);
  if (standard != nullptr && standard->kind == ICON_ENTRY_VECTOR) {
    // A vector icon is drawn at the target size from a temporary copy of the entry. The copy
    // borrows the source, so it must not go through icon_free_entry.
    qvIconEntry sized = *standard;
    sized.next = nullptr;
    sized.width = static_cast<int32_t>(tw);
    sized.height = static_cast<int32_t>(th);
    sized.selected.pixels = nullptr;
    if (want_selected) {
      if (standard->selected.pixels == nullptr) return nullptr;
      // The selected image is moved into the normal place, as the copy's selected one was just
      // cleared; the selected flag is put back on the result afterwards.
      sized.normal = standard->selected;
    }
    qvIconImage *image = icon_entries_to_images(&sized, false);
    if (image == nullptr) return nullptr;
    image->flags = out_flags | QV_ICONIMAGE_STANDARD | (image->flags & QV_ICONIMAGE_OPAQUE);
    return image;
  }
  const qvIconEntry *chosen = nullptr;
  int64_t best = 0;
  for (const qvIconEntry *e = icon->entries; e != nullptr; e = e->next) {
    // Nearness is judged by width alone, and the strict comparison keeps the earlier entry on a
    // tie: for a target of 36, widths 24 and 48 are both 12 away and the first in the list wins.
    const int64_t d = std::llabs(e->width - tw);
    if (chosen == nullptr || d < best) {
      chosen = e;
      best = d;
    }
  }
  // A missing selected image gives NULL; the normal one is not used in its place.
  const qvIconEntryImage &source = want_selected ? chosen->selected : chosen->normal;
  if (source.pixels == nullptr || source.depth != 32 || source.palette != nullptr || chosen->kind != ICON_ENTRY_PIXELS)
    return nullptr;
  int32_t width = chosen->width, height = chosen->height;
  uint32_t *pixels = nullptr;
  if (width != tw || height != th) {
    // The exact-size flag is tested before the nearest-size flag, so it wins when both are set.
    if ((flags & 4) != 0) return nullptr;
    if ((flags & 2) == 0) {
      pixels = static_cast<uint32_t *>(gfx_scale_pixels(source.pixels, 0, 0, width, height, nullptr, 0, 0,
                                                        static_cast<int>(tw), static_cast<int>(th), width,
                                                        static_cast<int>(tw), PIXFMT_ARGB32, (flags & 8) != 0));
      if (pixels == nullptr) return nullptr;
      width = static_cast<int32_t>(tw);
      height = static_cast<int32_t>(th);
    }
  }
  // Reached with an exact match or with scaling turned off. The caller frees the result, so the
  // icon's own pixels have to be copied.
  if (pixels == nullptr) pixels = copy_pixels(static_cast<const uint32_t *>(source.pixels), int64_t{width} * height);
  if (pixels == nullptr) return nullptr;
  uint32_t f = out_flags | (chosen->standard != 0 ? QV_ICONIMAGE_STANDARD : 0);
  if (icon_argb_opaque(pixels, int64_t{width} * height)) f |= QV_ICONIMAGE_OPAQUE;
  qvIconImage *image = new_image(pixels, width, height, f);
  if (image == nullptr) os_free(pixels);
  return image;
}

void icon_free_image(qvIconImage *image) {
  if (image == nullptr) return;
  // Cutting the link keeps icon_free_images from freeing the rest of a chain; a caller walking a
  // list must read next beforehand.
  image->next = nullptr;
  icon_free_images(image);
}

int32_t icon_set_tray(const uint32_t *pixels, int32_t width, int32_t height, const char *tooltip) {
  qvPluginBase *adapter = gfx_adapter();
  if (adapter == nullptr) return ERR_UNSUPPORTEDFEAT;
  auto set = reinterpret_cast<qvSetTrayIconFn>(adapter->w[QVPW_SetTrayIcon]);
  if (!gfx_adapter_has(kTraySupport) || set == nullptr || plugin_is_foreign(adapter)) return ERR_DISPLAYADAPTERSUPPORT;
  const qvDisplay *display = disp_globals().current;
  void *window = display != nullptr ? display->x11.window : nullptr;
  // The second pair stays zero and ends the tag list; without a tooltip the first one does.
  qvTagItem tags[2] = {{0, 0}, {0, 0}};
  if (tooltip != nullptr) tags[0] = {1, reinterpret_cast<uintptr_t>(tooltip)};
  if (set(window, pixels, width, height, tags) == 0) return ERR_TRAYICON;
  // Recorded after the adapter has accepted the call, so a failure leaves the earlier state
  // standing.
  g_app.tray = pixels != nullptr;
  return 0;
}
