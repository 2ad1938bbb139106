// Icon records, their list and their entries.
#include "icons/icon.h"

#include <cstdlib>
#include <cstring>

#include "platform/os/os_thread.h"
#include "plugins/image_source.h"
#include "quorvanta/error_codes.h"

namespace {

// Keeps icon objects on one list and manages the size entries, images and tooltype strings they
// own. Creation takes over a chain of entries and appends the icon; lookup goes through the list
// by id or handle, and a freed icon passes through the function here, which releases entries,
// default tool and tooltypes before the record that points to them. The entry helpers work on
// plain linked chains, so loaders can build and free one before an icon exists. The entry kind
// decides how image data is released, so it must be right before an entry is freed.
int32_t free_icon(qvVmState *, qvIcon *icon) {
  icon_free_entries(icon->entries);
  os_free(icon->defaulttool);
  icon_free_tooltypes(icon->tooltypes);
  os_free(icon);
  return 0;
}

// Binding free_icon into the list type gives removals through the list the same cleanup of owned
// data.
qvObjectListOf<qvIcon, free_icon> g_icons;

}  // namespace

qvIcon **icon_list(void) { return g_icons.head(); }
qvIcon *icon_first(void) { return g_icons.first(); }

int32_t icon_get(qvObjectRef ref, qvIcon **out) { return g_icons.get(ref, ERR_FINDICON, out); }

int32_t icon_free_ref(qvVmState *L, qvObjectRef ref) {
  qvIcon *icon;
  if (int32_t error = icon_get(ref, &icon)) return error;
  return g_icons.free(L, icon);
}

void icon_free_id(qvVmState *L, int32_t id) { g_icons.replace_id(L, id); }

void icon_free_icons(qvVmState *L) { g_icons.free_all(L); }

void icon_reset(void) { g_icons = {}; }

int32_t icon_create(qvObjectRef *ref, bool automatic, qvIconEntry *entries, qvIcon **out) {
  if (out != nullptr) *out = nullptr;
  auto *icon = static_cast<qvIcon *>(os_alloc(sizeof(qvIcon), 1));
  if (icon == nullptr) {
    // The entries belong to this function from the call on, so they go here too and the caller
    // must not free them after an error.
    icon_free_entries(entries);
    return ERR_MEM;
  }
  rt_list_init(&icon->header, ICON_TYPE, ref->id, automatic);
  // The id has already been stored in the header, so the reference can now switch from number to
  // handle, which is the icon's own address.
  if (automatic) {
    ref->id = 0;
    ref->handle = icon;
  }
  icon->entries = entries;
  g_icons.append(icon);
  if (out != nullptr) *out = icon;
  return 0;
}

void icon_insert_entry(qvIconEntry **list, qvIconEntry *entry, int32_t *out_position) {
  int32_t position = 1;
  // Walking the links rather than the entries lets an insert at the head work like one in the
  // middle.
  qvIconEntry **at = list;
  while (*at != nullptr) {
    const qvIconEntry *e = *at;
    // Equal width and depth does not stop the walk, so a newcomer lands after its equals. With
    // widths 16, 32, 64 at depth 32, a 32 wide entry of depth 8 stops at the second one and gets
    // position 2.
    if (e->width > entry->width || (e->width == entry->width && e->normal.depth > entry->normal.depth)) break;
    at = &(*at)->next;
    ++position;
  }
  entry->next = *at;
  *at = entry;
  if (out_position != nullptr) *out_position = position;
}

qvIconEntry *icon_entry_at(qvIconEntry *list, int32_t position) {
  if (position < 1) return nullptr;
  for (int32_t i = 1; list != nullptr; list = list->next, ++i)
    if (i == position) return list;
  return nullptr;
}

int32_t icon_entry_count(const qvIconEntry *list) {
  int32_t n = 0;
  for (; list != nullptr; list = list->next) ++n;
  return n;
}

void icon_free_image_data(qvIconEntryImage *image, int32_t kind) {
  if (kind == ICON_ENTRY_VECTOR) {
    // Vector pixels are a counted source, so the reference is dropped instead of freeing the
    // memory.
    if (image->pixels != nullptr) plugin_image_release(static_cast<qvImageSource *>(image->pixels));
  } else {
    os_free(image->pixels);
  }
  os_free(image->palette);
  image->pixels = nullptr;
  image->palette = nullptr;
}

void icon_free_entry(qvIconEntry *entry) {
  if (entry == nullptr) return;
  icon_free_image_data(&entry->normal, entry->kind);
  icon_free_image_data(&entry->selected, entry->kind);
  os_free(entry);
}

void icon_free_entries(qvIconEntry *list) {
  while (list != nullptr) {
    qvIconEntry *next = list->next;
    icon_free_entry(list);
    list = next;
  }
}

qvIconEntry *icon_new_argb_entry(int32_t width, int32_t height, bool selected) {
  auto *entry = static_cast<qvIconEntry *>(os_alloc(sizeof(qvIconEntry), 1));
  if (entry == nullptr) return nullptr;
  entry->kind = ICON_ENTRY_PIXELS;
  entry->width = width;
  entry->height = height;
  const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * sizeof(uint32_t);
  entry->normal = {os_alloc(bytes, 1), 32, nullptr, -1};
  entry->selected = {selected ? os_alloc(bytes, 1) : nullptr, 32, nullptr, -1};
  // The kind is already set and a failed buffer is NULL, so icon_free_entry can release whichever
  // half was allocated.
  if (entry->normal.pixels == nullptr || (selected && entry->selected.pixels == nullptr)) {
    icon_free_entry(entry);
    return nullptr;
  }
  return entry;
}

// The pitch counts words, not bytes: with pitch 20 and width 16, row 2 is read from word 40 and
// written at word 32.
void icon_copy_rows(const uint32_t *from, int64_t pitch, int32_t width, int32_t height, uint32_t *to) {
  for (int32_t y = 0; y < height; ++y)
    std::memcpy(to + static_cast<size_t>(y) * width, from + static_cast<size_t>(y) * pitch,
                static_cast<size_t>(width) * sizeof(uint32_t));
}

bool icon_size_fits(int64_t width, int64_t height) {
  // The limit is 536870911 pixels of four bytes: 23170 x 23170 passes, 23171 x 23171 does not.
  return width >= 1 && height >= 1 && static_cast<uint64_t>(width) * static_cast<uint64_t>(height) <= INT32_MAX / 4;
}

bool icon_argb_opaque(const uint32_t *pixels, int64_t count) {
  for (int64_t i = 0; i < count; ++i)
    if ((pixels[i] >> 24) != 0xFF) return false;
  return true;
}

void icon_free_tooltypes(char **tooltypes) {
  if (tooltypes == nullptr) return;
  for (char **t = tooltypes; *t != nullptr; ++t) os_free(*t);
  os_free(tooltypes);
}

int32_t icon_copy_tooltypes(char *const *from, char ***out) {
  *out = nullptr;
  if (from == nullptr) return 0;
  size_t n = 0;
  while (from[n] != nullptr) ++n;
  // The zeroed extra element is the terminator, and it also lets icon_free_tooltypes stop at the
  // first string not yet copied when an allocation fails.
  auto **copy = static_cast<char **>(os_alloc((n + 1) * sizeof(char *), 1));
  if (copy == nullptr) return ERR_MEM;
  for (size_t i = 0; i < n; ++i) {
    const size_t len = std::strlen(from[i]);
    copy[i] = static_cast<char *>(os_alloc(len + 1, 0));
    if (copy[i] == nullptr) {
      icon_free_tooltypes(copy);
      return ERR_MEM;
    }
    std::memcpy(copy[i], from[i], len + 1);
  }
  *out = copy;
  return 0;
}
