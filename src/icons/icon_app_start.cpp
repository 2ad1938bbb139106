// The application icons at start-up: the applet's icon file into the
// slots, then the slots into the application image list that the window
// icons and plugins take.
#include <algorithm>
#include <cstdio>

#include "icons/icon.h"
#include "icons/icon_app.h"
#include "icons/icon_entry.h"
#include "icons/icon_file.h"
#include "platform/os/os_thread.h"
#include "platform/x11/x11_window.h"
#include "quorvanta/error_codes.h"
#include "runtime/applet/applet.h"
#include "runtime/applet/decl_records.h"
#include "runtime/console.h"
#include "runtime/errors/error_messages.h"
#include "runtime/options/config.h"

namespace {

// Turns an applet's icon declarations into the application image list in two steps. The first step
// points the slots at picture files or, when the applet declares an icon file, at pixels of the
// entries decoded from it. The second loads or copies each filled slot into an image the list
// owns, then clears the borrowed pixels, installs the list and lets the X11 layer pick it up.
// Loading must therefore come before building, and the decoded entries must stay alive in between.
constexpr int kLoadingIconMessage = 698;

// Owns the decoded icon file whose pixels the slots point into; it is released through
// icon_clear_app_icons once the copies are made.
qvIconEntry *g_startup = nullptr;

// The application's own 32-bit icon of a size, normal images only.
const uint32_t *app_icon(int width, int height) {
  // The pointer returned belongs to the application list and ends with it, so callers must not
  // free it or keep it past a replacement of the list.
  for (const qvIconImage *i = icon_app_images(); i != nullptr; i = i->next)
    if (i->width == width && i->height == height && i->depth == 32 && (i->flags & QV_ICONIMAGE_SELECTED) == 0)
      return i->pixels;
  return nullptr;
}

}  // namespace

int32_t icon_load_applet_icons(qvApplet *applet, const qvConfig *config) {
  qvAppIconSlot *slots = icon_app_slots();
  // The slots borrow these paths, and they remain in use if there is no icon file declaration.
  for (int i = 0; i < ICON_APP_SLOTS; ++i) slots[i].file = applet->icons[i].path;
  const qvResourceDecl *decl = applet->decls;
  while (decl != nullptr && decl->kind != RT_DECL_KIND17) decl = decl->next;
  if (decl == nullptr) return 0;
  char file[RT_PATH_FIELD + 64];
  if (decl->linked != 0) {
    if (!rt_linked_file_name(config, decl, file, sizeof file)) return ERR_MEM;
  } else {
    std::snprintf(file, sizeof file, "%s", decl->file_name != nullptr ? decl->file_name : "");
  }
  if (config->quiet == 0) rt_print_progress(rt_get_message(kLoadingIconMessage), file, 1);
  qvIconEntry *entries = nullptr;
  const int32_t rc = icon_load_file(file, nullptr, nullptr, &entries, nullptr, nullptr);
  if (config->quiet == 0) {
    if (rc == 0)
      rt_print_done();
    else
      rt_print_failed();
  }
  // Leaving before the loop below keeps the per-size paths in place when the icon file cannot be
  // loaded.
  if (rc != 0) return rc;
  icon_free_entries(g_startup);
  g_startup = entries;
  // An icon file replaces the per-size files; the applet's table owns them.
  for (int i = 0; i < ICON_APP_SLOTS; ++i) {
    os_free(applet->icons[i].path);
    applet->icons[i].path = nullptr;
    qvAppIconSlot &slot = slots[i];
    slot.file = nullptr;
    const bool selected = slot.code == -1;
    for (const qvIconEntry *e = entries; e != nullptr; e = e->next) {
      // Palette and vector entries are passed over, since a slot holds plain 32-bit words of
      // exactly its own size.
      if (e->width != slot.width || e->height != slot.height || e->normal.depth != 32 || e->kind != ICON_ENTRY_PIXELS)
        continue;
      // One entry can serve two slots: a 32 x 32 entry with a selected image fills slots 2 and 12.
      // Without a selected image slot 12 gets NULL, and the build step skips it.
      slot.pixels = static_cast<const uint32_t *>(selected ? e->selected.pixels : e->normal.pixels);
      slot.standard = e->standard;
      break;
    }
  }
  return 0;
}

int32_t icon_build_app_images(int32_t print_progress) {
  qvIconImage *head = nullptr;
  qvIconImage **tail = &head;
  qvAppIconSlot *slots = icon_app_slots();
  for (int i = 0; i < ICON_APP_SLOTS; ++i) {
    const qvAppIconSlot &slot = slots[i];
    uint32_t *pixels = nullptr;
    const int64_t count = int64_t{slot.width} * slot.height;
    if (slot.file != nullptr) {
      int32_t width = 0, height = 0;
      int32_t rc = icon_load_picture_argb(slot.file, nullptr, nullptr, print_progress != 0, &pixels, &width, &height);
      // The picture must match the slot exactly, with no scaling: a 50 x 48 file in the 48 x 48
      // slot fails, and the error names 48x48.
      if (rc == 0 && (width != slot.width || height != slot.height)) {
        char size[32];
        std::snprintf(size, sizeof size, "%dx%d", slot.width, slot.height);
        rt_set_error_name(size);
        rc = ERR_ICONDIMS;
      }
      if (rc != 0) {
        // After a size mismatch the picture is loaded but not yet in the list, so it is freed
        // apart from it.
        os_free(pixels);
        icon_free_images(head);
        return rc;
      }
    } else if (slot.pixels != nullptr) {
      // The list frees its own pixels, while the slot's belong to the start-up entries that are
      // released below, so they cannot be shared.
      pixels = static_cast<uint32_t *>(os_alloc(static_cast<size_t>(count) * sizeof(uint32_t), 0));
      if (pixels != nullptr) std::copy(slot.pixels, slot.pixels + count, pixels);
    } else {
      continue;
    }
    auto *image = pixels != nullptr ? static_cast<qvIconImage *>(os_alloc(sizeof(qvIconImage), 1)) : nullptr;
    if (image == nullptr) {
      os_free(pixels);
      icon_free_images(head);
      return ERR_MEM;
    }
    image->pixels = pixels;
    image->width = slot.width;
    image->height = slot.height;
    image->flags = (slot.standard != 0 ? QV_ICONIMAGE_STANDARD : 0) | (slot.code == -1 ? QV_ICONIMAGE_SELECTED : 0);
    image->transparentpen = -1;
    image->depth = 32;
    *tail = image;
    tail = &image->next;
  }
  // Clearing waits until every slot is copied, because it frees the start-up pixels. An earlier
  // error return leaves the slots and the old list as they were.
  icon_clear_app_icons();
  icon_set_app_images(head);
  // The window icon property takes the applet's images now, before any
  // window opens.
  if (head != nullptr) icon_free_images(x11_build_icon_images());
  return 0;
}

void icon_free_startup_entries(void) {
  icon_free_entries(g_startup);
  // Resetting the pointer makes a repeated call harmless, as happens when shutdown clears the
  // slots again.
  g_startup = nullptr;
}

// The function looks the list up at each call, so the pointer can be handed out before the list is
// built.
const uint32_t *(*icon_applet_icon_service(void))(int width, int height) { return app_icon; }
