// Icon entries from entry tables.
#include "icons/icon_entry.h"

#include <cstring>
#include <string>

#include "gfx/image/object_image.h"
#include "gfx/kernels/blit.h"
#include "gfx/store/bitmap.h"
#include "media/pictures/picture_load.h"
#include "platform/os/os_thread.h"
#include "plugins/image_source.h"
#include "quorvanta/error_codes.h"
#include "runtime/console.h"
#include "runtime/errors/error_messages.h"

namespace {

// The accepted values of an entry table's "type" field. A table without the field is read as a
// brush, and any other number ends in ERR_WRONGUSAGE.
constexpr int32_t kTypeBrush = 3;
constexpr int32_t kTypeFile = 44;
constexpr int kLoadingIconMessage = 698;

// One image read from a source, before it becomes an entry image.
struct SourceImage {
  // The empty state: no pixels, depth 32, no palette and -1 for no transparent pen. take() puts an
  // image back into this state.
  qvIconEntryImage image{nullptr, 32, nullptr, -1};
  int32_t kind = ICON_ENTRY_PIXELS;
  int32_t width = 0, height = 0;
  // Gives up whatever the image still holds, so the readers below can return an error halfway
  // without cleaning up. The call is told the kind, so kind must be set along with the pixels it
  // describes.
  ~SourceImage() { icon_free_image_data(&image, kind); }
};

// Options that only picture files use. An empty name means that none was given, and from_file
// passes it on as NULL.
struct FileOptions {
  char loader[ICON_NAME_MAX + 1] = "";
  char adapter[ICON_NAME_MAX + 1] = "";
  bool load_palette = false;
};

// Packs rows that lie `pitch` words apart into a new block without gaps. The caller owns the
// block; NULL means that the allocation failed.
uint32_t *copy_rows(const uint32_t *from, int32_t width, int32_t height, int32_t pitch) {
  auto *pixels = static_cast<uint32_t *>(os_alloc(static_cast<size_t>(width) * height * sizeof(uint32_t), 0));
  if (pixels == nullptr) return nullptr;
  icon_copy_rows(from, pitch, width, height, pixels);
  return pixels;
}

uint32_t *copy_palette(const uint32_t *palette) {
  auto *copy = static_cast<uint32_t *>(os_alloc(256 * sizeof(uint32_t), 0));
  if (copy != nullptr) std::memcpy(copy, palette, 256 * sizeof(uint32_t));
  return copy;
}

// A brush's image as the object registry answers it; a scalable brush's
// picture source, which that image cannot carry, comes from `vector_source`.
int32_t from_brush(qvVmState *, qvObjectRef ref, bool raw, qvIconVectorSourceFn vector_source, SourceImage *out) {
  qvObjectImage brush;
  // Without brush images in the registry, the error depends on how the brush was named:
  // ERR_FINDARRAY for a handle, ERR_FINDBRUSH with the id recorded for a number.
  if (!rt_object_has_image(kTypeBrush)) {
    if (ref.handle != nullptr) return ERR_FINDARRAY;
    rt_set_error_arg(ref.id);
    return ERR_FINDBRUSH;
  }
  if (int32_t rc = brush.load(kTypeBrush, ref, 0)) return rc;
  const qvImage &image = brush.image;
  out->width = image.width;
  out->height = image.height;
  // Asked before the pixels are looked at, so a picture source wins over the raster image, which
  // then gives only the size. The callback does not retain what it returns, so the image takes its
  // own reference before keeping the pointer.
  if (qvImageSource *source = vector_source != nullptr ? vector_source(ref) : nullptr) {
    plugin_image_retain(source);
    out->kind = ICON_ENTRY_VECTOR;
    out->image.pixels = source;
    return 0;
  }
  // Images of 1 to 8 bits with a palette keep their pens, and `raw` makes no difference to them.
  // Everything else becomes ARGB further down.
  if (image.pixels != nullptr && image.palette != nullptr && image.depth >= 1 && image.depth <= 8) {
    qvScopedPlane plane(image.pixels, false);
    if (!plane) return ERR_LOCKBMAP;
    auto *pens = static_cast<uint8_t *>(os_alloc(static_cast<size_t>(image.width) * image.height, 0));
    // Both blocks are stored in `out` before either is checked. If only one allocation succeeds,
    // the SourceImage destructor still finds that one.
    out->image.pixels = pens;
    out->image.palette = copy_palette(image.palette);
    if (pens == nullptr || out->image.palette == nullptr) return ERR_MEM;
    // The plane's rows may be longer than the image is wide, so each is copied alone. With width
    // 30 and 32 bytes a row, row 2 is read at byte 64 and written at byte 60.
    for (int32_t y = 0; y < image.height; ++y)
      std::memcpy(pens + static_cast<size_t>(y) * image.width, plane.data + static_cast<size_t>(y) * plane.row_bytes,
                  image.width);
    out->image.depth = image.depth;
    out->image.transparentpen = image.has_transparent_pen ? image.transparent_pen : -1;
    return 0;
  }
  // The raw copy leaves the mask out: the pixels as stored, the alpha
  // channel's values or opaque.
  out->image.pixels = bmp_to_argb_array(image.rgb, 0, 0, image.width, image.height, raw ? nullptr : image.mask,
                                        image.alpha, nullptr, nullptr, -1, -1, 0);
  return out->image.pixels != nullptr ? 0 : ERR_MEM;
}

int32_t from_file(const char *file, const FileOptions &o, SourceImage *out) {
  const char *loaders = o.loader[0] != '\0' ? o.loader : nullptr;
  const char *adapters = o.adapter[0] != '\0' ? o.adapter : nullptr;
  qvPictureFacts facts{};
  // The file is probed before loading, because the request flags must already say whether a
  // palette is wanted. That takes the option, a successful probe and a raster picture of 1 to 8
  // bits.
  const bool palette = o.load_palette && plugin_probe_image(file, loaders, adapters, &facts) != 0 &&
                       facts.vector == 0 && facts.depth >= 1 && facts.depth <= 8;
  rt_print_progress(rt_get_message(kLoadingIconMessage), file, 1);
  qvPictureRequest request{};
  request.loaders = loaders;
  request.adapters = adapters;
  request.flags = PICREQ_ALPHA | PICREQ_ALPHA_OPTIONAL | (palette ? PICREQ_PALETTE | PICREQ_PEN_OPTIONAL : 0);
  qvImageSource *source = nullptr;
  int32_t width = 0, height = 0, pitch = 0, vector = 0;
  const int32_t rc = picture_load_by_plugin(file, &request, &source, &width, &height, &pitch, &vector);
  if (rc != 0) {
    rt_print_failed();
    return rc;
  }
  rt_print_done();
  out->width = width;
  out->height = height;
  int32_t result = 0;
  // The source itself becomes the image. Clearing the local pointer keeps the release at the end
  // from dropping the reference that `out` now holds.
  if (vector != 0) {
    out->kind = ICON_ENTRY_VECTOR;
    out->image.pixels = source;
    source = nullptr;
  } else if (palette && request.palette != nullptr) {
    const auto *from = reinterpret_cast<const uint8_t *>(plugin_image_pixels(source));
    auto *pens = static_cast<uint8_t *>(os_alloc(static_cast<size_t>(width) * height, 0));
    out->image.pixels = pens;
    if (pens == nullptr) {
      result = ERR_MEM;
    } else {
      for (int32_t y = 0; y < height; ++y)
        std::memcpy(pens + static_cast<size_t>(y) * width, from + static_cast<size_t>(y) * pitch, width);
      // The palette changes owner, and the request's pointer is cleared so that the free below
      // leaves it alone.
      out->image.palette = request.palette;
      request.palette = nullptr;
      // A reported depth outside 1 to 8 is stored as 8, which covers every value a pen byte can
      // have.
      out->image.depth = request.depth >= 1 && request.depth <= 8 ? request.depth : 8;
      out->image.transparentpen = request.pen >= 0 ? request.pen : -1;
    }
  } else {
    auto *pixels = copy_rows(plugin_image_pixels(source), width, height, pitch);
    out->image.pixels = pixels;
    if (pixels == nullptr) {
      result = ERR_MEM;
    } else if (request.has_alpha == 0) {
      // The loader found no alpha, so the top byte is filled in: 0x00123456 becomes 0xFF123456.
      // The count is 64 bits wide so that width times height cannot overflow.
      for (int64_t i = 0, n = int64_t{width} * height; i < n; ++i) pixels[i] |= 0xFF000000u;
    }
  }
  std::free(request.palette);
  plugin_image_release(source);
  return result;
}

// The image under `key` ("image" or "selimage"); *given false when absent.
int32_t read_image(qvVmState *L, int idx, const char *key, int32_t type, bool raw, qvIconVectorSourceFn vector_source,
                   const FileOptions &o, SourceImage *out, bool *given) {
  // The field is fetched once just to see whether it is there, then popped to leave the stack as
  // it was. The key is pushed before the table is read, so `idx` must be absolute; a relative
  // index would point one slot off.
  vm_push_string(L, key);
  vm_get_table(L, idx);
  *given = vm_type_of(L, -1) != VM_TNIL;
  vm_pop(L, 1);
  if (!*given) return 0;
  if (type == kTypeBrush) {
    qvObjectRef ref{};
    rt_get_option_object(L, idx, key, &ref);
    return from_brush(L, ref, raw, vector_source, out);
  }
  char file[4096];
  rt_get_option_string(L, idx, key, file, sizeof file);
  return from_file(file, o, out);
}

// Moves the image out. Resetting the source matters, since its destructor would otherwise free
// pixels the entry now owns.
void take(qvIconEntryImage *to, SourceImage *from) {
  *to = from->image;
  from->image = {nullptr, 32, nullptr, -1};
}

}  // namespace

int32_t icon_load_picture_argb(const char *file, const char *loaders, const char *adapters, bool progress,
                               uint32_t **out_pixels, int32_t *out_width, int32_t *out_height) {
  *out_pixels = nullptr;
  if (progress) rt_print_progress(rt_get_message(kLoadingIconMessage), file, 1);
  qvPictureRequest request{};
  request.loaders = loaders;
  request.adapters = adapters;
  request.flags = PICREQ_ALPHA | PICREQ_ALPHA_OPTIONAL;
  qvImageSource *source = nullptr;
  int32_t width = 0, height = 0, pitch = 0;
  int32_t rc = picture_load_by_plugin(file, &request, &source, &width, &height, &pitch, nullptr);
  if (rc == 0) {
    // The pixels belong to the source, so they are copied before it is released. The outputs are
    // set only once the copy exists; on failure *out_pixels stays NULL.
    uint32_t *pixels = copy_rows(plugin_image_pixels(source), width, height, pitch);
    plugin_image_release(source);
    if (pixels == nullptr) {
      rc = ERR_MEM;
    } else {
      if (request.has_alpha == 0)
        for (int64_t i = 0, n = int64_t{width} * height; i < n; ++i) pixels[i] |= 0xFF000000u;
      *out_pixels = pixels;
      *out_width = width;
      *out_height = height;
    }
  }
  if (progress) {
    if (rc == 0)
      rt_print_done();
    else
      rt_print_failed();
  }
  return rc;
}

int32_t icon_entry_from_table(qvVmState *L, int idx, qvIconEntry **list, bool raw, qvIconVectorSourceFn vector_source,
                              int32_t *out_position) {
  // Makes a relative index absolute, as read_image needs: with five values on the stack, -1
  // becomes 5.
  if (idx < 0) idx = vm_get_top(L) + idx + 1;
  int32_t type = kTypeBrush;
  rt_get_option_int(L, idx, "type", &type);
  if (type != kTypeBrush && type != kTypeFile) return ERR_WRONGUSAGE;
  const bool standard = rt_get_option_flag(L, idx, "standard", false);
  FileOptions o;
  if (type == kTypeFile) {
    rt_get_option_string(L, idx, "loader", o.loader, sizeof o.loader);
    rt_get_option_string(L, idx, "adapter", o.adapter, sizeof o.adapter);
    o.load_palette = rt_get_option_flag(L, idx, "loadpalette", false);
  }
  SourceImage normal;
  bool given = false;
  if (int32_t rc = read_image(L, idx, "image", type, raw, vector_source, o, &normal, &given)) return rc;
  if (!given) {
    rt_set_error_name("Image");
    return ERR_MISSINGFIELD;
  }
  // A vector image must be the only entry, so one on either side is refused as soon as the list
  // has an entry. Otherwise size and depth together must be new: 32x32 at depth 8 may join 32x32
  // at depth 32, but a second one at depth 32 gives ERR_ICONSIZE.
  for (const qvIconEntry *e = *list; e != nullptr; e = e->next) {
    if (e->kind == ICON_ENTRY_VECTOR || normal.kind == ICON_ENTRY_VECTOR) return ERR_ICONVECTOR;
    if (e->width == normal.width && e->height == normal.height && e->normal.depth == normal.image.depth)
      return ERR_ICONSIZE;
    if (standard && e->standard != 0) return ERR_ICONSTANDARD;
  }
  SourceImage selected;
  if (int32_t rc = read_image(L, idx, "selimage", type, raw, vector_source, o, &selected, &given)) return rc;
  // The selected image must match in size and kind. Depth is not compared, so a palette image may
  // be paired with an ARGB one.
  if (given && (selected.width != normal.width || selected.height != normal.height || selected.kind != normal.kind))
    return ERR_ICONPARMS;
  // Allocated after all the checks, so no earlier return has an entry to free, and nothing from
  // here on returns an error. The list changes only at the insert.
  auto *entry = static_cast<qvIconEntry *>(os_alloc(sizeof(qvIconEntry), 1));
  if (entry == nullptr) return ERR_MEM;
  entry->kind = normal.kind;
  entry->width = normal.width;
  entry->height = normal.height;
  // A vector entry is alone in its icon, so it counts as the standard one whatever the table says.
  entry->standard = standard || normal.kind == ICON_ENTRY_VECTOR ? 1 : 0;
  take(&entry->normal, &normal);
  if (given)
    take(&entry->selected, &selected);
  else
    entry->selected = {nullptr, entry->normal.depth, nullptr, -1};
  icon_insert_entry(list, entry, out_position);
  return 0;
}
