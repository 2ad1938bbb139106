// The built-in icon format, icon plugins and image lists.
#include "icons/icon_file.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "icons/icon_entry.h"
#include "media/pictures/picture_load.h"
#include "media/pictures/picture_save.h"
#include "platform/os/os_thread.h"
#include "platform/x11/x11_window.h"
#include "plugins/image_source.h"
#include "plugins/plugins.h"
#include "quorvanta/error_codes.h"
#include "runtime/errors/error_messages.h"
#include "runtime/vfs/vfs_file.h"

namespace {

// The built-in back end: the picture through the loader walk.
int32_t load_builtin(const char *file, const char *loaders, const char *adapter, qvIconEntry **out) {
  // Loads the file as an ordinary picture and lets icon_parse_builtin look for the icon layout in
  // its pixels. The entries get copies, so the source can be released afterwards.
  qvPictureRequest request{};
  request.loaders = loaders;
  request.adapters = adapter;
  request.flags = PICREQ_ALPHA | PICREQ_ALPHA_OPTIONAL;
  qvImageSource *source = nullptr;
  int32_t width = 0, height = 0, pitch = 0, vector = 0;
  int32_t rc = picture_load_by_plugin(file, &request, &source, &width, &height, &pitch, &vector);
  // Memory and read errors pass through; any other loader error only means that this is no icon.
  if (rc != 0) return rc == ERR_MEM || rc == ERR_READFILE ? rc : ERR_LOADICON;
  rc = ERR_LOADICON;
  // A vector picture, or one without alpha, keeps ERR_LOADICON and never reaches the parser.
  if (vector == 0 && request.has_alpha != 0) {
    const uint32_t *pixels = plugin_image_pixels(source);
    // The parser steps from row to row by `width`, so rows with a gap between them are packed
    // first.
    if (pitch == width) {
      rc = icon_parse_builtin(pixels, width, height, out);
    } else {
      std::vector<uint32_t> packed(static_cast<size_t>(width) * height);
      icon_copy_rows(pixels, pitch, width, height, packed.data());
      rc = icon_parse_builtin(packed.data(), width, height, out);
    }
  }
  plugin_image_release(source);
  return rc;
}

// Copies one plugin image into an entry image; false when the record is
// not fit to be copied.
bool copy_plugin_image(const qvIconImage *from, int32_t width, int32_t height, qvIconEntryImage *to) {
  const bool palette = from->palette != nullptr;
  // A palette image must have depth 1 to 8, and an image without a palette exactly 32. The byte
  // count below relies on it: 48x48 takes 2304 bytes as pens and 9216 as ARGB.
  if (palette ? from->depth < 1 || from->depth > 8 : from->depth != 32) return false;
  if (from->pixels == nullptr || !icon_size_fits(width, height)) return false;
  const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * (palette ? 1 : 4);
  to->pixels = os_alloc(bytes, 0);
  if (to->pixels == nullptr) return false;
  std::memcpy(to->pixels, from->pixels, bytes);
  to->depth = from->depth;
  to->transparentpen = from->transparentpen < 0 ? -1 : from->transparentpen;
  if (palette) {
    to->palette = static_cast<uint32_t *>(os_alloc(256 * sizeof(uint32_t), 0));
    // The pixels already copied stay in `to`; the caller frees them with the whole entry.
    if (to->palette == nullptr) return false;
    std::memcpy(to->palette, from->palette, 256 * sizeof(uint32_t));
  }
  return true;
}

// Turns the plugin's flat list into entries. A record flagged as selected belongs to the normal
// record right before it, so normal, selected, normal gives two entries. A list without records is
// an error, and *out is set only on success.
int32_t entries_from_plugin_images(const qvIconImage *images, qvIconEntry **out) {
  qvIconEntry *list = nullptr;
  for (const qvIconImage *image = images; image != nullptr; image = image->next) {
    if (image->width < 1 || image->height < 1) {
      icon_free_entries(list);
      return ERR_LOADICON;
    }
    auto *entry = static_cast<qvIconEntry *>(os_alloc(sizeof(qvIconEntry), 1));
    if (entry == nullptr) {
      icon_free_entries(list);
      return ERR_MEM;
    }
    entry->width = image->width;
    entry->height = image->height;
    entry->standard = (image->flags & QV_ICONIMAGE_STANDARD) != 0 ? 1 : 0;
    // Set for entries that get no selected image: -1 means no transparent pen, while 0 would be a
    // pen.
    entry->selected.transparentpen = -1;
    bool ok = copy_plugin_image(image, image->width, image->height, &entry->normal);
    const qvIconImage *next = image->next;
    if (ok && next != nullptr && (next->flags & QV_ICONIMAGE_SELECTED) != 0) {
      ok = copy_plugin_image(next, image->width, image->height, &entry->selected);
      // Steps onto the selected record so that the loop does not take it for a normal image next.
      image = next;
    }
    if (!ok) {
      // The entry is not in the list yet, so it has to be freed separately.
      icon_free_entry(entry);
      icon_free_entries(list);
      return ERR_LOADICON;
    }
    icon_insert_entry(&list, entry, nullptr);
  }
  if (list == nullptr) return ERR_LOADICON;
  *out = list;
  return 0;
}

// NULL comes back both for a NULL string and for a failed allocation. load_plugin tells the two
// apart by looking at the original.
char *dup_string(const char *s) {
  if (s == nullptr) return nullptr;
  const size_t n = std::strlen(s);
  auto *copy = static_cast<char *>(os_alloc(n + 1, 0));
  if (copy != nullptr) std::memcpy(copy, s, n + 1);
  return copy;
}

int32_t load_plugin(const char *file, const char *adapter, qvPluginBase *record, qvIconEntry **out,
                    qvIconProps *props) {
  auto load = reinterpret_cast<qvLoadIconFn>(record->w[QVPW_LoadIcon]);
  auto get = reinterpret_cast<qvGetIconImagesFn>(record->w[QVPW_GetIconImages]);
  auto free_icon = reinterpret_cast<qvFreeIconFn>(record->w[QVPW_FreeIcon]);
  // All three functions are checked up front, because an icon that is loaded must also be read and
  // freed.
  if (load == nullptr || get == nullptr || free_icon == nullptr || plugin_is_foreign(record)) return ERR_LOADICON;
  // Room for the two optional tags and the zero tag that ends the list.
  qvTagItem tags[3] = {};
  int n = 0;
  qvIconProps plugin_props{};
  if (props != nullptr) tags[n++] = {ICON_TAG_PROPS, reinterpret_cast<uintptr_t>(&plugin_props)};
  if (adapter != nullptr) tags[n++] = {ICON_TAG_ADAPTER, reinterpret_cast<uintptr_t>(adapter)};
  tags[n] = {0, 0};
  void *handle = load(file, tags, 0);
  if (handle == nullptr) return ERR_LOADICON;
  int32_t rc = entries_from_plugin_images(get(handle, 0), out);
  if (rc == 0 && props != nullptr) {
    *props = plugin_props;
    // The struct copy above brought in the plugin's own pointers. Both are replaced before
    // anything can fail, so icon_free_props never frees a string of the plugin's. The tooltypes
    // are cleared first because the test below may stop before copying them.
    props->defaulttool = dup_string(plugin_props.defaulttool);
    props->tooltypes = nullptr;
    if ((plugin_props.defaulttool != nullptr && props->defaulttool == nullptr) ||
        icon_copy_tooltypes(plugin_props.tooltypes, &props->tooltypes) != 0) {
      icon_free_props(props);
      icon_free_entries(*out);
      *out = nullptr;
      rc = ERR_MEM;
    }
  }
  // Comes last, after the images and strings have been copied, and runs on failure too, since the
  // handle is open by then.
  free_icon(handle);
  return rc;
}

int32_t save_builtin(const qvIcon *icon, const char *file) {
  std::vector<uint32_t> pixels;
  int32_t width = 0, height = 0;
  if (int32_t rc = icon_build_builtin(icon->entries, &pixels, &width, &height)) return rc;
  // The call only points at the pixels, so the vector must live until the save returns.
  qvSaveFormatCall call{IMGFMT_PNG, pixels.data(), qvImage{}, file, -1, true, 0};
  call.image.width = width;
  call.image.height = height;
  return gfx_save_png(call);
}

int32_t save_plugin(const qvIcon *icon, const char *file, int32_t format, int32_t compression) {
  qvPluginBase *saver = plugin_find_saver(format, PLUGINCAPS_SAVEICON, nullptr);
  auto save = saver != nullptr ? reinterpret_cast<qvSaveIconFn>(saver->w[QVPW_SaveIcon]) : nullptr;
  if (save == nullptr) return ERR_UNKNOWNICNOUT;
  // Refuses vector entries before any image is made, although icon_entries_to_images could render
  // them.
  for (const qvIconEntry *e = icon->entries; e != nullptr; e = e->next)
    if (e->kind == ICON_ENTRY_VECTOR) return ERR_WRONGUSAGE;
  qvIconImage *images = icon_entries_to_images(icon->entries, true);
  if (images == nullptr) return ERR_MEM;
  // Borrows the icon's strings and tooltypes for the length of the call, so only the image list is
  // freed afterwards.
  qvIconProps props{icon->type,      icon->viewmode,    icon->iconx,       icon->icony,
                    icon->drawerx,   icon->drawery,     icon->drawerwidth, icon->drawerheight,
                    icon->stacksize, icon->defaulttool, icon->tooltypes,   icon->viewall != 0 ? 1 : 0};
  const qvTagItem tags[] = {{ICON_TAG_FORMAT, static_cast<uintptr_t>(format)},
                            {ICON_TAG_COMPRESSION, static_cast<uintptr_t>(compression)},
                            {ICON_TAG_SAVE_PROPS, reinterpret_cast<uintptr_t>(&props)},
                            {0, 0}};
  const int32_t ok = save(file, images, tags);
  icon_free_images(images);
  // SaveIcon answers nonzero for success, the reverse of the error codes used here.
  return ok != 0 ? 0 : ERR_SAVEICON;
}

// Renders a vector source at a size into new ARGB words.
uint32_t *render_vector(qvImageSource *source, int32_t width, int32_t height) {
  int32_t natural_width = 0, natural_height = 0;
  plugin_image_size(source, &natural_width, &natural_height);
  // Rules out a division by zero in the scale factors. Each axis is scaled on its own, so
  // proportions may change: a 100x50 source drawn at 200x200 gets factors 2 and 4.
  if (natural_width < 1 || natural_height < 1 || !icon_size_fits(width, height)) return nullptr;
  const double matrix[4] = {static_cast<double>(width) / natural_width, 0, 0,
                            static_cast<double>(height) / natural_height};
  uint32_t *pixels = nullptr;
  int32_t pitch = 0, alpha = 0;
  if (plugin_image_transform(source, matrix, width, height, &pixels, &pitch, &alpha, nullptr, nullptr) != 0)
    return nullptr;
  // The rendered block is released with std::free, while image records hold os_alloc memory, hence
  // the copy. It also removes any gap between rows.
  auto *copy = static_cast<uint32_t *>(os_alloc(static_cast<size_t>(width) * height * sizeof(uint32_t), 0));
  if (copy != nullptr) icon_copy_rows(pixels, pitch, width, height, copy);
  std::free(pixels);
  return copy;
}

// One image record from an entry image; NULL when out of memory.
qvIconImage *image_record(const qvIconEntry *e, const qvIconEntryImage &image, uint32_t flags) {
  auto *record = static_cast<qvIconImage *>(os_alloc(sizeof(qvIconImage), 1));
  if (record == nullptr) return nullptr;
  record->width = e->width;
  record->height = e->height;
  record->transparentpen = -1;
  record->depth = 32;
  const int64_t count = int64_t{e->width} * e->height;
  if (e->kind == ICON_ENTRY_VECTOR) {
    record->pixels = render_vector(static_cast<qvImageSource *>(image.pixels), e->width, e->height);
  } else if (image.palette != nullptr) {
    // One byte per pixel here, despite the pointer's type, so `count` is the size in bytes.
    record->pixels = static_cast<uint32_t *>(os_alloc(static_cast<size_t>(count), 0));
    record->palette = static_cast<uint32_t *>(os_alloc(256 * sizeof(uint32_t), 0));
    flags |= QV_ICONIMAGE_OWNS_PALETTE;
    // Stored before the check, so that a half-built record already says it owns its palette when
    // icon_free_images gets it.
    record->flags = flags;
    if (record->pixels == nullptr || record->palette == nullptr) {
      icon_free_images(record);
      return nullptr;
    }
    std::memcpy(record->pixels, image.pixels, static_cast<size_t>(count));
    std::memcpy(record->palette, image.palette, 256 * sizeof(uint32_t));
    record->transparentpen = image.transparentpen;
    record->depth = image.depth;
    // Pens have no alpha, so a palette image is opaque exactly when it has no transparent pen.
    // ARGB images are tested pixel by pixel below.
    if (image.transparentpen < 0) flags |= QV_ICONIMAGE_OPAQUE;
  } else {
    record->pixels = static_cast<uint32_t *>(os_alloc(static_cast<size_t>(count) * sizeof(uint32_t), 0));
    if (record->pixels != nullptr)
      std::memcpy(record->pixels, image.pixels, static_cast<size_t>(count) * sizeof(uint32_t));
  }
  // Catches a failed rendering as well as a failed allocation.
  if (record->pixels == nullptr) {
    icon_free_images(record);
    return nullptr;
  }
  if (record->depth == 32 && icon_argb_opaque(record->pixels, count)) flags |= QV_ICONIMAGE_OPAQUE;
  record->flags = flags;
  return record;
}

}  // namespace

int32_t icon_load_file(const char *file, const char *loaders, const char *adapter, qvIconEntry **out_entries,
                       qvPluginBase **out_loader, qvIconProps *props) {
  *out_entries = nullptr;
  if (out_loader != nullptr) *out_loader = nullptr;
  if (props != nullptr) *props = qvIconProps{};
  int32_t remembered = 0;
  qvBackendWalk walk;
  // Tries the back ends in turn until one returns entries. *out_loader is set only when a plugin
  // did, so it stays NULL after the built-in reader succeeds.
  plugin_iter_init(&walk, loaders, PLUGINCAPS_ICON, 1);
  for (int kind; (kind = plugin_iter_next(&walk)) != PLUGIN_WALK_END;) {
    int32_t rc = ERR_LOADICON;
    if (kind == PLUGIN_WALK_PLUGIN) {
      rc = load_plugin(file, adapter, walk.current->record, out_entries, props);
      if (rc == 0 && out_loader != nullptr) *out_loader = walk.current->record;
    } else if (kind == PLUGIN_WALK_INBUILT) {
      rc = load_builtin(file, loaders, adapter, out_entries);
    }
    if (rc == 0) return 0;
    // Only a memory error is remembered, and the walk goes on, so a later back end can still
    // succeed. Other errors are dropped; after the walk, the file's existence decides between
    // ERR_LOADICON and ERR_READFILE.
    if (rc == ERR_MEM) remembered = rc;
  }
  if (remembered != 0) return remembered;
  rt_set_error_name(file);
  return vfs_exists(file, adapter) != 0 ? ERR_LOADICON : ERR_READFILE;
}

// Frees only the two members that own memory and clears them; the numbers keep their values.
void icon_free_props(qvIconProps *props) {
  os_free(props->defaulttool);
  icon_free_tooltypes(props->tooltypes);
  props->defaulttool = nullptr;
  props->tooltypes = nullptr;
}

int32_t icon_save_file(const qvIcon *icon, const char *file, int32_t format, int32_t compression) {
  // The built-in format takes no compression setting; the value reaches saver plugins only.
  if (format == ICNFMT_QUORVANTA_ID) return save_builtin(icon, file);
  return save_plugin(icon, file, format, compression);
}

qvIconImage *icon_entries_to_images(const qvIconEntry *entries, bool include_palette) {
  qvIconImage *head = nullptr;
  // `tail` points at the link to fill next, which keeps the entries' order without walking the
  // list again. If a record fails, everything linked so far is freed.
  qvIconImage **tail = &head;
  for (const qvIconEntry *e = entries; e != nullptr; e = e->next) {
    // Decided by the normal image alone; skipping the entry leaves out its selected image too.
    if (e->kind == ICON_ENTRY_PIXELS && e->normal.palette != nullptr && !include_palette) continue;
    const uint32_t standard = e->standard != 0 ? QV_ICONIMAGE_STANDARD : 0;
    qvIconImage *normal = image_record(e, e->normal, 8 | standard);
    if (normal == nullptr) {
      icon_free_images(head);
      return nullptr;
    }
    *tail = normal;
    tail = &normal->next;
    if (e->selected.pixels == nullptr) continue;
    qvIconImage *selected = image_record(e, e->selected, 8 | standard | QV_ICONIMAGE_SELECTED);
    if (selected == nullptr) {
      icon_free_images(head);
      return nullptr;
    }
    *tail = selected;
    tail = &selected->next;
  }
  return head;
}

void icon_free_images(qvIconImage *images) { x11_free_icon_images(images); }

qvIconImage *icon_get_images(int32_t id, void *handle, const qvTagItem *tags) {
  qvIcon *icon = nullptr;
  if (icon_get(qvObjectRef{id, handle}, &icon) != 0) return nullptr;
  bool include = false;
  // The list ends at tag 0. If tag 1 occurs more than once the last one counts, and without it
  // palette images are left out.
  for (const qvTagItem *t = tags; t != nullptr && t->tag != 0; ++t)
    if (t->tag == 1) include = t->value != 0;
  return icon_entries_to_images(icon->entries, include);
}
