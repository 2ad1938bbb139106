// The picture back-end walk, the checks on what a back end answers, scaling
// to the requested size, and re-rendering of vector pictures.
#include "media/pictures/picture_load.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "gfx/image/image_scale.h"
#include "gfx/kernels/blit.h"
#include "gfx/store/gfx_formats.h"
#include "plugins/plugins.h"
#include "quorvanta/error_codes.h"
#include "runtime/errors/error_messages.h"
#include "runtime/vfs/vfs_file.h"

namespace {

// Shared by the load, the probe and gfx_free_builtin_picture. Null, or a null load_picture, makes
// the walk skip the built-in kinds. The other two callbacks are called without a check, so a set
// that offers load_picture has to fill them as well.
const qvPictureCodecs *codecs = nullptr;

// Sizes arrive as 64-bit values so that they can be judged before they are narrowed. The pitch
// counts pixels, not bytes, and padding counts towards the limit. With pitch equal to width, 23170
// x 23170 (536848900) passes, while 23171 x 23171 (536895241) exceeds the limit of 536870911.
bool size_fits(int64_t width, int64_t height, int64_t pitch) {
  return width > 0 && height > 0 && pitch >= width &&
         static_cast<uint64_t>(pitch) * static_cast<uint64_t>(height) <= PICTURE_MAX_PIXELS;
}

// New bitmaps from ARGB words: the RGB one and, with alpha, an alpha
// channel; each one the caller does not ask for is freed again.
int32_t argb_to_bitmaps(const uint32_t *argb, int32_t width, int32_t height, int32_t pitch, bool alpha,
                        qvBitmap **out_rgb, qvBitmap **out_alpha_bitmap) {
  qvBitmap *alpha_bitmap = nullptr;
  if (alpha) {
    alpha_bitmap = bmp_alpha_from_argb(argb, width, height, pitch);
    if (alpha_bitmap == nullptr) return ERR_ALLOCALPHA;
  }
  qvBitmap *rgb = nullptr;
  // The alpha channel already exists here, so a failure has to free it before returning. The
  // source array is only read and stays the caller's.
  if (int rc = bmp_from_argb(argb, -1, width, height, pitch, false, 0, nullptr, &rgb, nullptr, nullptr)) {
    bmp_free_alpha(alpha_bitmap);
    return rc;
  }
  if (out_rgb != nullptr)
    *out_rgb = rgb;
  else
    bmp_free_rgb(rgb);
  // With alpha false the caller's pointer is set to null, which is how it learns that the picture
  // has no alpha channel.
  if (out_alpha_bitmap != nullptr)
    *out_alpha_bitmap = alpha_bitmap;
  else
    bmp_free_alpha(alpha_bitmap);
  return 0;
}

// The file of the built-in back ends, opened on first use and rewound for
// every later one.
struct WalkFile {
  const char *name;
  const char *adapters;
  qvVfsFile *file = nullptr;
  qvVfsFile *rewound(void) {
    // A failed open leaves the pointer null, so the next built-in back end tries to open again
    // instead of seeking. The rewind matters because the back end before may have read part of the
    // file.
    if (file == nullptr) {
      file = vfs_open(name, VFS_OPEN_READ | VFS_OPEN_ADAPTERS | VFS_OPEN_EMULATE_SEEK, adapters);
    } else {
      vfs_seek(file, 0, VFS_SEEK_BEGIN);
    }
    return file;
  }
  ~WalkFile() {
    if (file != nullptr) vfs_close(file);
  }
};

// Passes the request's wishes to a plugin in a zeroed record. The pen starts at -1, so a plugin
// that never writes it reports no transparent pen rather than pen 0.
void fill_info(qvImageLoadInfo *info, const qvPictureRequest *request) {
  std::memset(info, 0, sizeof *info);
  info->target_width = request->target_width;
  info->target_height = request->target_height;
  info->smooth = request->smooth;
  info->adapter = request->adapters;
  info->pen = -1;
  if ((request->flags & PICREQ_PEN) != 0) info->flags = QV_IMAGEINFO_PEN_WANTED;
  if ((request->flags & PICREQ_PALETTE) != 0) info->flags |= QV_IMAGEINFO_PALETTE_WANTED;
}

// Narrows plugin numbers by saturating instead of wrapping: 3000000000 becomes 2147483647, not a
// negative value.
int32_t clamp_int(intptr_t v) {
  return v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v);
}

// The size of the pixels the back end really delivered, with the pitch in pixels. For a vector
// picture it may differ from the natural size kept in the source, and the load needs both: it
// scales from this one and works out the target from the natural one.
struct Loaded {
  int32_t width = 0, height = 0, pitch = 0;
  bool vector = false;
};

// One plugin back end: 0 (source filled), ERR_LOADPICTURE2 when the plugin
// does not know the file, or the error to remember.
int32_t load_with_plugin(const char *file, qvPluginBase *record, qvPictureRequest *request, qvImageSource *source,
                         Loaded *out) {
  auto load = reinterpret_cast<qvLoadImageFn>(record->w[QVPW_LoadImage]);
  auto get = reinterpret_cast<qvGetImageFn>(record->w[QVPW_GetImage]);
  auto free_image = reinterpret_cast<qvFreeImageFn>(record->w[QVPW_FreeImage]);
  // The foreign calling convention has no way in from here: its stub
  // answers "not mine".
  if (load == nullptr || get == nullptr || plugin_is_foreign(record)) return ERR_LOADPICTURE2;
  qvImageLoadInfo info;
  fill_info(&info, request);
  void *handle = plugin_call_load_image(record, file, &info);
  if (handle == nullptr) return ERR_LOADPICTURE2;
  // From here the source holds the handle, so each later failure in this method has to go through
  // give_back.
  source->loader = record;
  source->handle = handle;
  // Undoes the half-filled source: frees the plugin's handle and the private pixel copy, then
  // clears the fields. The clearing is needed because the walk passes the same source to the next
  // back end, and plugin_image_release gets it if none succeeds.
  auto give_back = [&](int32_t rc) {
    if (free_image != nullptr) free_image(handle);
    if (source->owns_pixels != 0) std::free(source->pixels);
    source->pixels = nullptr;
    source->owns_pixels = 0;
    source->loader = nullptr;
    source->handle = nullptr;
    return rc;
  };
  const bool vector = info.type == QV_IMAGE_VECTOR;
  request->pen = clamp_int(info.pen);
  request->depth = clamp_int(info.depth);
  request->has_alpha = info.has_alpha != 0;
  // This can switch PICREQ_ALPHA on for a caller who did not ask for it; the alpha step of
  // picture_load_by_plugin then runs for this picture.
  if (info.alpha != 0) request->flags |= PICREQ_ALPHA;
  const int64_t loaded_width = info.width, loaded_height = info.height;
  int64_t natural_width = loaded_width, natural_height = loaded_height;
  // The loader has already drawn at a size of its own choice, so that size becomes the target.
  // Loaded at 200 x 100 with a natural size of 100 x 50, a load without scale keeps 200 x 100 and
  // draws nothing again; a scale of 3 still works from the natural size and gives 300 x 150.
  if (vector && (info.flags & QV_IMAGEINFO_NATURAL) != 0) {
    natural_width = info.natural_width;
    natural_height = info.natural_height;
    request->target_width = clamp_int(loaded_width);
    request->target_height = clamp_int(loaded_height);
  }
  // The pitch is read only after this call, since the call gets the info record too and may fill
  // it in. Zero then means rows without padding.
  void *pixels = get(handle, &info);
  const int64_t pitch = info.pitch != 0 ? info.pitch : loaded_width;
  // Everything a plugin says about sizes is checked before any of it is
  // used to size or walk an array.
  if (pixels == nullptr || !size_fits(loaded_width, loaded_height, pitch) ||
      !size_fits(natural_width, natural_height, natural_width))
    return give_back(ERR_LOADPICTURE2);
  // The loader draws a vector picture anew on each transform and replaces
  // its array then: the source keeps a copy of its own, which stays valid
  // for whoever reads the pixels after a brush or picture was redrawn.
  if (vector) {
    const size_t words = static_cast<size_t>(pitch) * static_cast<size_t>(loaded_height);
    auto *own = static_cast<uint32_t *>(std::malloc(words * sizeof(uint32_t)));
    if (own == nullptr) return give_back(ERR_MEM);
    // The padding after the last row is left out, as the loader's array need not extend that far.
    // With width 10, pitch 12 and height 5, 60 words are allocated and 58 copied.
    const size_t used = words - static_cast<size_t>(pitch - loaded_width);
    std::memcpy(own, pixels, used * sizeof(uint32_t));
    pixels = own;
    source->pixels = own;
    source->owns_pixels = 1;
  }
  if ((request->flags & PICREQ_PALETTE) != 0) {
    if (info.palette == nullptr) return give_back(ERR_NOPALETTE);
    // The request gets its own copy because the caller frees the palette with std::free, while the
    // plugin's array is not the caller's.
    request->palette = static_cast<uint32_t *>(std::malloc(256 * sizeof(uint32_t)));
    if (request->palette == nullptr) return give_back(ERR_MEM);
    std::memcpy(request->palette, info.palette, 256 * sizeof(uint32_t));
  }
  // A raster picture still points into the plugin's array and owns_pixels stays 0, so the pixels
  // depend on the handle the source holds.
  source->pixels = static_cast<uint32_t *>(pixels);
  source->natural_width = static_cast<int32_t>(natural_width);
  source->natural_height = static_cast<int32_t>(natural_height);
  request->loader = record;
  out->width = static_cast<int32_t>(loaded_width);
  out->height = static_cast<int32_t>(loaded_height);
  out->pitch = static_cast<int32_t>(pitch);
  out->vector = vector;
  return 0;
}

// One built-in back end (kind 1 or 2).
int32_t load_with_reader(WalkFile &walk_file, int32_t kind, qvPictureRequest *request, qvImageSource *source,
                         Loaded *out) {
  if (codecs == nullptr || codecs->load_picture == nullptr) return ERR_LOADPICTURE2;
  qvVfsFile *file = walk_file.rewound();
  if (file == nullptr) return ERR_LOADPICTURE2;
  void *picture = nullptr;
  int32_t width = 0, height = 0;
  // The built-in readers hand out their palette array (PICREQ_CYCLES) only
  // when palette pixels are wanted; the walk takes the array over.
  const uint32_t flags = request->flags;
  // The caller's own PICREQ_CYCLES is ignored: the bit follows PICREQ_PALETTE for the length of
  // the call. Restoring the saved flags afterwards also drops any change the reader made to them.
  request->flags = (flags & ~PICREQ_CYCLES) | ((flags & PICREQ_PALETTE) != 0 ? PICREQ_CYCLES : 0u);
  const int32_t rc = codecs->load_picture(file, kind, request, &picture, &width, &height);
  request->flags = flags;
  if (rc != 0) return rc;
  void *pixels = codecs->picture_pixels(picture);
  // A palette-only request gets the palette and no pixels.
  const bool palette_only = (flags & PICREQ_PALETTE_MODE) != 0 && picture != nullptr;
  if ((pixels == nullptr && !palette_only) || !size_fits(width, height, width)) {
    codecs->free_picture(picture);
    return ERR_LOADPICTURE2;
  }
  source->handle = picture;
  // Marks the handle as one to free with gfx_free_builtin_picture; the load also checks it before
  // it gives pen -2 its special meaning.
  source->builtin = 1;
  source->pixels = static_cast<uint32_t *>(pixels);
  source->natural_width = width;
  source->natural_height = height;
  request->loader = nullptr;
  out->width = width;
  out->height = height;
  out->pitch = width;
  out->vector = false;
  return 0;
}

// Step 6 of a load: the size the caller asked for.
int32_t target_side(int32_t natural, int32_t target, double scale) {
  // Computed in 64 bits so that the percentage cannot overflow. For a natural side of 640, target
  // -50 gives 640 * 50 / 100 = 320, target 0 gives 640 and target 200 gives 200. A scale of 1.5
  // gives 960 whatever the target says.
  int64_t side;
  if (scale == 0.0 || scale == 1.0) {
    side = target < 0    ? static_cast<int64_t>(natural) * -static_cast<int64_t>(target) / 100
           : target == 0 ? natural
                         : target;
  } else {
    const double v = std::trunc(static_cast<double>(natural) * scale);
    // The negated test also catches NaN, which fails every comparison, so a NaN, zero or negative
    // result becomes 1 before the cast to an integer.
    side = !(v >= 1.0) ? 1 : v > INT32_MAX ? INT32_MAX : static_cast<int64_t>(v);
  }
  // Small pictures would otherwise vanish: 3 pixels at 10 percent is 30 / 100 = 0, which is raised
  // to 1.
  return side < 1 ? 1 : side > INT32_MAX ? INT32_MAX : static_cast<int32_t>(side);
}

}  // namespace

// Only the pointer is kept, so the set has to outlive its use here.
void gfx_set_picture_codecs(const qvPictureCodecs *set) { codecs = set; }

// Frees through the set installed now, not the one that made the picture. Replacing or removing
// the set while built-in sources are still alive therefore changes how, or whether, they are
// freed.
void gfx_free_builtin_picture(void *picture) {
  if (codecs != nullptr) codecs->free_picture(picture);
}

// Walks the back ends until one fills the source, then works on that result in a fixed order:
// size, alpha or pen check, packing, handing over. The alpha channel must come after scaling,
// because it is cut from the final pixels and has to match their size.
int32_t picture_load_by_plugin(const char *file, qvPictureRequest *request, qvImageSource **out_source,
                               int32_t *out_width, int32_t *out_height, int32_t *out_pitch, int32_t *out_vector) {
  qvPictureRequest local{};
  if (request == nullptr) request = &local;
  request->pen = -1;
  auto *source = static_cast<qvImageSource *>(std::calloc(1, sizeof(qvImageSource)));
  if (source == nullptr) return ERR_MEM;
  // This reference belongs to the method until it is passed to out_source; every other way out
  // releases it.
  source->references = 1;
  // Decides the element size for the rest of the method: one byte per pixel for pens, four for
  // ARGB. The source's pointer type says uint32_t in both cases.
  const bool palette_pixels = (request->flags & PICREQ_PALETTE) != 0;

  Loaded got;
  int32_t remembered = 0;
  bool loaded = false;
  {
    // The file is closed at the end of this block, before scaling and before the vfs_exists check.
    // A built-in reader's picture therefore cannot count on the open file once the walk is over.
    WalkFile walk_file{file, request->adapters};
    qvBackendWalk walk;
    plugin_iter_init(&walk, request->loaders, PLUGINCAPS_IMAGE, 1);
    for (int kind; !loaded && (kind = plugin_iter_next(&walk)) != PLUGIN_WALK_END;) {
      int32_t rc;
      if (kind == PLUGIN_WALK_PLUGIN) {
        if ((request->flags & PICREQ_NO_PLUGINS) != 0) continue;
        rc = load_with_plugin(file, walk.current->record, request, source, &got);
      } else {
        rc = load_with_reader(walk_file, kind, request, source, &got);
      }
      // ERR_LOADPICTURE2 only means that the back end does not know the file. Any other error is
      // kept while the walk goes on, since a later back end may still succeed; of several such
      // errors the last one is reported.
      if (rc == 0)
        loaded = true;
      else if (rc != ERR_LOADPICTURE2)
        remembered = rc;
    }
  }
  if (!loaded) {
    plugin_image_release(source);
    rt_set_error_name(file);
    // A real error from a back end wins over the general answers. Without one, an existing file is
    // of an unknown kind and a missing one gives ERR_READFILE.
    if (remembered != 0) return remembered;
    return vfs_exists(file, request->adapters) != 0 ? ERR_LOADPICTURE2 : ERR_READFILE;
  }

  int32_t width = got.width, height = got.height, pitch = got.pitch;
  // Leaves the caller with neither palette nor source after an error. It does not know the alpha
  // channel, so a failure after that has been made must free it separately.
  auto fail = [&](int32_t rc) {
    std::free(request->palette);
    request->palette = nullptr;
    plugin_image_release(source);
    return rc;
  };
  if ((request->flags & PICREQ_PALETTE_MODE) != 0) {
    if (request->palette == nullptr) {
      rt_set_error_name(file);
      return fail(ERR_NOPALETTE);
    }
  } else {
    // The reader has turned the transparent colour into alpha. The request is rewritten as an
    // alpha request so that the alpha step below picks it up; with the pen flag left on and pen at
    // -1 it would count as a picture without transparency.
    if (source->builtin != 0 && request->pen == -2) {
      request->flags = (request->flags | PICREQ_ALPHA) & ~PICREQ_PEN;
      request->pen = -1;
      request->has_alpha = 1;
    }
    const int32_t natural_width = source->natural_width, natural_height = source->natural_height;
    const int32_t tw = target_side(natural_width, request->target_width, request->scale);
    const int32_t th = target_side(natural_height, request->target_height, request->scale);
    // The target comes from the natural size but is compared with the loaded size, as only the
    // latter says whether the pixels at hand already fit.
    if (tw != width || th != height) {
      if (!size_fits(tw, th, tw)) return fail(ERR_MEM);
      if (got.vector) {
        // The factors lead from the loaded size to the target: 200 x 100 drawn at 300 x 50 gives
        // {1.5, 0, 0, 0.5}.
        const double matrix[4] = {static_cast<double>(tw) / width, 0, 0, static_cast<double>(th) / height};
        uint32_t *pixels = nullptr;
        int32_t new_pitch = 0, alpha = 0;
        if (int32_t rc = plugin_image_transform(source, matrix, tw, th, &pixels, &new_pitch, &alpha, nullptr, nullptr))
          return fail(rc);
        // The drawing is the source's to free; the loader's array of the
        // natural size is gone with the transform.
        std::free(source->scaled);
        source->scaled = pixels;
        if (source->owns_pixels == 0) source->pixels = nullptr;
        pitch = new_pitch;
      } else {
        // Pens have to be scaled as an 8-bit plane, because reading them as ARGB words would mix
        // four neighbouring pixels. The result has no padding, hence the new pitch tw.
        void *scaled = gfx_scale_pixels(source->pixels, 0, 0, width, height, nullptr, 0, 0, tw, th, pitch, tw,
                                        palette_pixels ? PIXFMT_PLANE8 : PIXFMT_ARGB32, request->smooth != 0);
        if (scaled == nullptr) return fail(ERR_MEM);
        source->scaled = static_cast<uint32_t *>(scaled);
        pitch = tw;
      }
      width = tw;
      height = th;
    }
  }
  // The scaled array takes precedence. After a redraw, source->pixels may be null or still show
  // the old size.
  const uint32_t *pixels = source->scaled != nullptr ? source->scaled : source->pixels;
  qvBitmap *alpha_plane = nullptr;
  if ((request->flags & PICREQ_ALPHA) != 0) {
    // Alpha can only be cut from ARGB words, so a palette picture counts as having none here, even
    // if the back end reported alpha. It then fails unless PICREQ_ALPHA_OPTIONAL is set.
    if (request->has_alpha != 0 && !palette_pixels) {
      alpha_plane = bmp_alpha_from_argb(pixels, width, height, pitch);
      if (alpha_plane == nullptr) return fail(ERR_MEM);
    } else if ((request->flags & PICREQ_ALPHA_OPTIONAL) == 0) {
      rt_set_error_name(file);
      return fail(ERR_NOALPHA);
    }
  } else if ((request->flags & PICREQ_PEN) != 0 && request->pen == -1 && (request->flags & PICREQ_PEN_OPTIONAL) == 0) {
    // Reached only when alpha was not requested: an alpha request takes the branch above and the
    // pen is not checked.
    rt_set_error_name(file);
    return fail(ERR_NOTRANSPARENCY);
  }
  // The packed copy is an extra array beside the wider one. out_pitch still reports the pitch of
  // the wider array, so readers of source->packed must use the width as their row length.
  if ((request->flags & PICREQ_PACKED) != 0 && pitch != width) {
    const size_t bpp = palette_pixels ? 1 : 4;
    auto *packed = static_cast<uint8_t *>(std::malloc(static_cast<size_t>(width) * height * bpp));
    if (packed == nullptr) {
      // The alpha channel has no owner yet and fail does not free it.
      bmp_free_alpha(alpha_plane);
      return fail(ERR_MEM);
    }
    const auto *from = reinterpret_cast<const uint8_t *>(pixels);
    for (int32_t y = 0; y < height; y++)
      std::memcpy(packed + y * width * bpp, from + static_cast<size_t>(y) * pitch * bpp, width * bpp);
    source->packed = packed;
  }
  if ((request->flags & PICREQ_KEEP_ALPHA) != 0) {
    // Ownership passes to the caller. The pointer is null when alpha was optional and the picture
    // has none, or was not requested.
    request->image.alpha = alpha_plane;
    request->image.width = width;
    request->image.height = height;
  } else {
    bmp_free_alpha(alpha_plane);
  }
  if (out_width != nullptr) *out_width = width;
  if (out_height != nullptr) *out_height = height;
  if (out_pitch != nullptr) *out_pitch = pitch;
  if (out_vector != nullptr) *out_vector = got.vector ? 1 : 0;
  if (out_source != nullptr)
    *out_source = source;
  else
    plugin_image_release(source);
  return 0;
}

// Goes through the back ends in the same way as a load, but stops at the first one that recognises
// the file and keeps no picture. Errors are not remembered: whatever goes wrong in one back end
// just moves the walk on to the next.
int plugin_probe_image(const char *file, const char *loaders, const char *adapters, qvPictureFacts *out) {
  WalkFile walk_file{file, adapters};
  qvBackendWalk walk;
  plugin_iter_init(&walk, loaders, PLUGINCAPS_IMAGE, 1);
  *out = qvPictureFacts{};
  for (int kind; (kind = plugin_iter_next(&walk)) != PLUGIN_WALK_END;) {
    if (kind == PLUGIN_WALK_PLUGIN) {
      qvPluginBase *record = walk.current->record;
      auto is_image = reinterpret_cast<qvIsImageFn>(record->w[QVPW_IsImage]);
      if (is_image == nullptr || plugin_is_foreign(record)) continue;
      qvPictureRequest request{};
      qvImageLoadInfo info;
      fill_info(&info, &request);
      // The blank request carries no adapters, so they are set by hand after fill_info.
      info.adapter = adapters;
      if (is_image(file, &info) == 0) continue;
      *out = qvPictureFacts{info.type == QV_IMAGE_VECTOR ? 1 : 0,
                            7,
                            clamp_int(info.width),
                            clamp_int(info.height),
                            clamp_int(info.depth),
                            info.has_alpha != 0 ? 1 : 0,
                            (info.flags & QV_IMAGEINFO_PEN) != 0 ? 1 : 0};
      return 1;
    }
    if (codecs == nullptr || codecs->load_picture == nullptr) continue;
    qvVfsFile *f = walk_file.rewound();
    if (f == nullptr) continue;
    qvPictureRequest request{};
    request.flags = PICREQ_PROBE;
    request.adapters = adapters;
    void *picture = nullptr;
    int32_t width = 0, height = 0;
    if (codecs->load_picture(f, kind, &request, &picture, &width, &height) != 0) continue;
    // A reader may hand out a picture even for a probe; only the facts are wanted, so it is freed
    // at once.
    if (picture != nullptr) codecs->free_picture(picture);
    *out = qvPictureFacts{0, request.format, width, height, request.depth, request.has_alpha, request.pen_flag};
    return 1;
  }
  return 0;
}

// Three kinds of source end in the same two results. A render callback returns an array that this
// method must free or pass on; a plugin, or a source with its own transform and get_image, redraws
// behind its handle and lends its array. The callback is tried first, then the plugin.
int32_t plugin_image_transform(qvImageSource *source, const double *transform, int32_t width, int32_t height,
                               uint32_t **out_pixels, int32_t *out_pitch, int32_t *out_alpha, qvBitmap **out_rgb,
                               qvBitmap **out_alpha_bitmap) {
  if (source->render != nullptr) {
    uint32_t *pixels = nullptr;
    int32_t pitch = 0, alpha = 0;
    int32_t rc = source->render(source->handle, transform, width, height, &pixels, &pitch, &alpha);
    if (rc != 0) return rc;
    if (pixels == nullptr || !size_fits(width, height, pitch)) {
      // After a successful render the array belongs to this method, even when its size or pitch is
      // refused.
      std::free(pixels);
      return ERR_TFIMAGE;
    }
    // Ownership of the array moves to the caller, so it is not freed on this path; the bitmap path
    // below frees it after the conversion.
    if (out_pixels != nullptr) {
      *out_pixels = pixels;
      if (out_pitch != nullptr) *out_pitch = pitch;
      if (out_alpha != nullptr) *out_alpha = alpha != 0 ? 1 : 0;
      return 0;
    }
    rc = argb_to_bitmaps(pixels, width, height, pitch, alpha != 0, out_rgb, out_alpha_bitmap);
    std::free(pixels);
    return rc;
  }
  qvImageLoadInfo info{};
  void *pixels = nullptr;
  if (source->loader != nullptr) {
    auto tf = reinterpret_cast<qvTransformImageFn>(source->loader->w[QVPW_TransformImage]);
    auto get = reinterpret_cast<qvGetImageFn>(source->loader->w[QVPW_GetImage]);
    if (tf == nullptr || get == nullptr || plugin_is_foreign(source->loader)) return ERR_TFIMAGE;
    if (tf(source->handle, transform, width, height) == 0) return ERR_TFIMAGE;
    pixels = get(source->handle, &info);
  } else if (source->transformable != 0 && source->transform != nullptr && source->get_image != nullptr) {
    if (source->transform(source->handle, transform, width, height) == 0) return ERR_TFIMAGE;
    pixels = source->get_image(source->handle, &info);
  } else {
    return ERR_TFIMAGE;
  }
  // The record starts zeroed, so a loader that leaves the pitch alone gets rows of exactly the
  // requested width.
  const int64_t pitch = info.pitch != 0 ? info.pitch : width;
  if (pixels == nullptr || !size_fits(width, height, pitch)) return ERR_TFIMAGE;
  const bool alpha = (source->loader == nullptr && source->long_info != 0 ? info.alpha : info.has_alpha) != 0;
  const auto *argb = static_cast<const uint32_t *>(pixels);
  if (out_pixels != nullptr) {
    // The loader's array stays with its handle (the next transform or
    // FreeImage takes it back): the caller gets a copy it frees like a
    // render callback's.
    auto *copy = static_cast<uint32_t *>(std::malloc(static_cast<size_t>(width) * static_cast<size_t>(height) * 4));
    if (copy == nullptr) return ERR_MEM;
    // Copying row by row drops the loader's padding, which is why the pitch handed out is the
    // width and not the loader's.
    for (int32_t y = 0; y < height; y++)
      std::memcpy(copy + static_cast<size_t>(y) * width, argb + static_cast<size_t>(y) * pitch,
                  static_cast<size_t>(width) * 4);
    *out_pixels = copy;
    if (out_pitch != nullptr) *out_pitch = width;
    if (out_alpha != nullptr) *out_alpha = alpha ? 1 : 0;
    return 0;
  }
  return argb_to_bitmaps(argb, width, height, static_cast<int32_t>(pitch), alpha, out_rgb, out_alpha_bitmap);
}
