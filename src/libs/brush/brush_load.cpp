// LoadBrush's core and GrabDesktop's: pictures from files or the picture
// cache, and screen pixels, made into brushes.
#include "libs/brush/brush_load.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "display/window/display_monitors.h"
#include "gfx/kernels/blit.h"
#include "gfx/store/bitmap.h"
#include "libs/brush/brush.h"
#include "media/pictures/picture_cache.h"
#include "media/pictures/picture_load.h"
#include "plugins/plugins.h"
#include "quorvanta/error_codes.h"
#include "runtime/errors/error_messages.h"

namespace {

// What the loader or the cache handed over; everything still owned here is
// freed when the load fails.
struct LoadedPicture {
  qvImageSource *source = nullptr;  // the pixels, `pitch` apart
  int32_t pitch = 0, vector = 0;
  int32_t pen = -1;  // the picture's transparent pen, -1 none
  // The picture's size and depth, its alpha channel and palette (owned)
  // while no brush has taken them.
  qvImage image{};
  uint8_t *cycle = nullptr;
  int32_t cycle_count = 0;
  uintptr_t loader = 0;
  // This runs on success too and frees what the brush did not take, such as the source of a
  // picture whose pixels were copied. Code that hands a member on must set it to null here, or the
  // same memory would be freed twice.
  ~LoadedPicture() {
    plugin_image_release(source);
    img_free(&image);
    std::free(cycle);
  }
};

// Translates the load request into a plugin request, lets the plugin loaders read the file, and
// collects the results in `out`. On failure `out` may be partly filled, which its destructor
// handles.
int32_t load_from_file(const qvBrushLoadRequest &r, LoadedPicture *out) {
  qvPictureRequest request{};
  request.loaders = r.loader;
  request.adapters = r.adapter;
  request.flags = PICREQ_KEEP_ALPHA | PICREQ_COLOUR_VALID;
  if (r.colour_value_given != 0 && r.reader_switch != 0) request.flags |= PICREQ_READER_SWITCH;
  // The alpha channel is also read when only the cache entry needs it. brush_load then drops it
  // again once the entry is added.
  if (r.load_alpha != 0 || (r.preload && r.cache_alpha != 0 && r.cache != nullptr)) request.flags |= PICREQ_ALPHA;
  if (r.load_transparency != 0) request.flags |= PICREQ_PEN;
  if (r.load_palette != 0) request.flags |= PICREQ_PALETTE | PICREQ_CYCLES;
  // -1 tells the loader that no colour value was given.
  request.colour = r.colour_value_given != 0 ? r.colour_value : -1;
  request.target_width = r.scale_width;
  request.target_height = r.scale_height;
  request.smooth = r.smooth;
  int32_t rc = picture_load_by_plugin(r.file, &request, &out->source, &out->image.width, &out->image.height,
                                      &out->pitch, &out->vector);
  // These members are copied before the return code is checked, so that anything a failed load
  // left in the request is owned by `out` and freed with it.
  out->image.alpha = request.image.alpha;
  out->image.palette = request.palette;
  out->image.owns_palette = true;
  out->cycle = request.cycle;
  out->cycle_count = request.cycle_count;
  if (rc != 0) return rc;
  out->pen = request.pen;
  out->image.depth = request.depth;
  out->loader = reinterpret_cast<uintptr_t>(request.loader);
  return 0;
}

// The counterpart of load_from_file for a picture that was cached earlier. Both fill the same
// structure, so the rest of brush_load does not depend on where the picture came from.
int32_t load_from_cache(const qvBrushLoadRequest &r, LoadedPicture *out) {
  qvCachedPicture got{};
  if (int32_t rc = gfx_cache_lookup(r.cached_load, r.load_alpha != 0, r.load_palette != 0, &got)) return rc;
  out->source = got.source;
  // The image is moved rather than assigned, so that the alpha channel and the palette have one
  // owner, `out`.
  img_move(&out->image, &got.image);
  out->pitch = got.pitch;
  out->vector = got.vector;
  out->pen = got.pen;
  out->cycle = got.cycle;
  out->cycle_count = got.cycle_count;
  out->loader = got.loader;
  return 0;
}

// GlobalAlpha: scales an alpha channel by value / 255, or makes one of the
// value.
int32_t apply_global_alpha(LoadedPicture *p, int32_t value) {
  // Values above 255 count as 255, so 300 leaves an existing channel unchanged.
  value = value < 0 ? 0 : value > 255 ? 255 : value;
  if (p->image.alpha == nullptr) {
    // The new channel is stored in the picture at once, so that a failed lock below needs no
    // cleanup here: the picture's destructor frees it.
    p->image.alpha = bmp_alloc_alpha(p->image.width, p->image.height, 0, nullptr, 0);
    if (p->image.alpha == nullptr) return ERR_ALLOCALPHA;
    qvScopedPlane plane(p->image.alpha, true);
    if (!plane) return ERR_LOCKBMAP;
    for (int32_t y = 0; y < p->image.height; y++) std::memset(plane.data + y * plane.row_bytes, value, p->image.width);
    return 0;
  }
  qvScopedPlane plane(p->image.alpha, true);
  if (!plane) return ERR_LOCKBMAP;
  for (int32_t y = 0; y < p->image.height; y++) {
    uint8_t *row = plane.data + y * plane.row_bytes;
    // The division rounds down: an alpha of 200 with a value of 128 gives 25600 / 255 = 100.
    for (int32_t x = 0; x < p->image.width; x++) row[x] = static_cast<uint8_t>(row[x] * value / 255);
  }
  return 0;
}

// A new alpha channel of the rectangle.
qvBitmap *crop_alpha(qvBitmap *alpha, int32_t x, int32_t y, int32_t width, int32_t height) {
  // The rectangle must lie inside the channel, as nothing here checks it. brush_load has clamped
  // it before make_rgb_brush gets this far.
  qvBitmap *copy = bmp_alloc_alpha(width, height, 0, nullptr, 0);
  if (copy == nullptr) return nullptr;
  {
    // The inner block ends both locks before the copy is freed on the failure path below.
    qvScopedPlane from(alpha, false), to(copy, true);
    if (from && to) {
      for (int32_t row = 0; row < height; row++)
        std::memcpy(to.data + row * to.row_bytes, from.data + (y + row) * from.row_bytes + x, width);
      return copy;
    }
  }
  bmp_free_alpha(copy);
  return nullptr;
}

// Copies the rectangle's pens into a new bitmap and moves the palette over from the picture. On
// failure the picture keeps whatever was not moved, and its destructor frees that.
int32_t make_palette_brush(const qvBrushLoadRequest &r, LoadedPicture &p, int32_t x, int32_t y, int32_t width,
                           int32_t height, uint32_t transparent, qvBrushParts *parts) {
  // Only pictures of 1 to 8 bits have pens to take. The file name is set for the error message.
  if (p.image.depth < 1 || p.image.depth > 8) {
    rt_set_error_name(r.file);
    return ERR_NOPALETTE;
  }
  // A depth of 4 gives 16 pens, so pen 15 is accepted and 16 is refused. "No transparent pen" is
  // tested first because it is not a pen number to be held to the range.
  if (transparent != BRUSH_NO_TRANSPARENT && transparent >= (1u << p.image.depth)) return ERR_PENRANGE;
  qvBitmap *pens = bmp_alloc_palette(width, height, 0);
  if (pens == nullptr) return ERR_ALLOCCHUNKY;
  {
    qvScopedPlane plane(pens, true);
    if (!plane) {
      bmp_free_palette(pens);
      return ERR_LOCKBMAP;
    }
    // The pixel buffer holds one byte per pixel here, so the pitch counts bytes. In make_rgb_brush
    // the same field counts 32-bit pixels.
    const auto *from = reinterpret_cast<const uint8_t *>(plugin_image_pixels(p.source));
    for (int32_t row = 0; row < height; row++)
      std::memcpy(plane.data + row * plane.row_bytes, from + static_cast<size_t>(y + row) * p.pitch + x, width);
  }
  // The pens are copied by now, so the source can go. The null keeps the destructor from releasing
  // it a second time.
  plugin_image_release(p.source);
  p.source = nullptr;
  parts->image.pixels = pens;
  parts->image.depth = p.image.depth;
  parts->image.palette = p.image.palette;
  // The palette now belongs to the brush parts.
  p.image.palette = nullptr;
  parts->transparent = transparent;
  return 0;
}

// Adapts the release function to the untyped callback that bmp_lend_rgb takes for giving borrowed
// pixels back.
void give_back_source(void *source) { plugin_image_release(static_cast<qvImageSource *>(source)); }

// Makes the RGB bitmap with an optional mask and alpha channel, either by taking over the source's
// pixels or by copying the rectangle. Vector pictures arrive here only whole and without a
// transparent colour, which brush_load sees to.
int32_t make_rgb_brush(const qvBrushLoadRequest &r, LoadedPicture &p, int32_t x, int32_t y, int32_t width,
                       int32_t height, uint32_t transparent, qvBrushParts *parts) {
  const bool whole = x == 0 && y == 0 && width == p.image.width && height == p.image.height;
  const uint32_t *pixels = plugin_image_pixels(p.source) + static_cast<size_t>(y) * p.pitch + x;
  // `alpha` is either the picture's own channel or a cropped copy. Comparing it with p.image.alpha
  // later tells which of the two it is, and so who has to free it.
  qvBitmap *alpha = p.image.alpha;
  if (alpha != nullptr && !whole) {
    alpha = crop_alpha(p.image.alpha, x, y, width, height);
    if (alpha == nullptr) return ERR_ALLOCALPHA;
  }
  qvBitmap *rgb = nullptr, *mask = nullptr;
  // Only the low 24 bits form the key, so 0xFF00FF00 becomes 0x00FF00, and -1 can never be
  // mistaken for a colour.
  const int32_t key = transparent == BRUSH_NO_TRANSPARENT ? -1 : static_cast<int32_t>(transparent & 0xFFFFFF);
  // The whole raster picture without a transparent colour, from a source
  // that nothing else holds (no cache entry, no other brush): the bitmap
  // takes the source's pixels over instead of a copy of them.
  if (whole && key == -1 && p.vector == 0 && p.source->references == 1) {
    rgb = bmp_lend_rgb(plugin_image_pixels(p.source), width, height, p.pitch, give_back_source, p.source);
    // The bitmap now holds the source's only reference. If lending failed, the source stays here
    // and the copy below is made from it.
    if (rgb != nullptr) p.source = nullptr;
  }
  if (rgb == nullptr) {
    if (int rc = bmp_from_argb(pixels, key, width, height, p.pitch, false, r.smooth != 0 ? 0x10 : 0, nullptr, &rgb,
                               &mask, nullptr)) {
      // Only a cropped copy is freed here. The picture's own channel is left to the destructor of
      // `p`.
      if (alpha != p.image.alpha) bmp_free_alpha(alpha);
      return rc;
    }
  }
  // When the channel was used whole, it leaves the picture. After a crop the full channel stays
  // behind and is freed with the picture.
  if (alpha == p.image.alpha) p.image.alpha = nullptr;
  parts->image.rgb = rgb;
  parts->image.mask = mask;
  parts->image.alpha = alpha;
  // The transparent colour is recorded only if a mask came out of it, so that the two agree.
  parts->transparent = mask != nullptr ? transparent : BRUSH_NO_TRANSPARENT;
  parts->image.depth = mask != nullptr || alpha != nullptr ? 32 : 24;
  // A vector picture stays a vector brush: it keeps the source to draw
  // itself again at other sizes.
  if (p.vector != 0) {
    parts->image_type = IMAGETYPE_VECTOR;
    // The source is still present at this point, because lending its pixels is limited to raster
    // pictures.
    parts->source = p.source;
    p.source = nullptr;
  }
  return 0;
}

}  // namespace

// Must run before brush_load, which does not repeat these checks.
int32_t brush_check_load_request(qvBrushLoadRequest *r) {
  // A transparent colour belongs to an RGB load and a transparent pen to a palette load; the other
  // pairings are refused.
  if ((r->transparent_given != 0 && r->load_palette != 0) || (r->transparent_pen_given != 0 && r->load_palette == 0))
    return ERR_WRONGUSAGE;
  if (r->load_alpha != 0) {
    if (r->load_transparency != 0 || r->load_palette != 0) return ERR_WRONGUSAGE;
    // Without this, brush_load would drop the alpha channel after caching, although the brush
    // itself asked for it.
    r->cache_alpha = 0;
  } else {
    if (r->load_transparency != 0 && r->transparent_given != 0) return ERR_WRONGUSAGE;
    if (r->load_palette != 0 && (r->hardware != 0 || r->global_alpha >= 0)) return ERR_WRONGUSAGE;
  }
  if ((r->load_alpha != 0 || r->global_alpha >= 0) && r->transparent_given != 0) return ERR_MASKNALPHA;
  return 0;
}

// Fetches the picture, adds it to the cache if asked, applies the global alpha and the rectangle,
// and then builds the parts and inserts the brush. The early returns need no cleanup, since `p`
// frees what it still owns.
int32_t brush_load(const qvBrushLoadRequest &r, qvObjectRef *ref) {
  LoadedPicture p;
  int32_t rc = r.preload && r.cached_load != nullptr ? load_from_cache(r, &p) : load_from_file(r, &p);
  if (rc != 0) return rc;
  // The value is a pen number for a palette load and a colour otherwise.
  uint32_t transparent = r.load_palette != 0 ? (r.transparent_pen_given != 0 ? static_cast<uint32_t>(r.transparent_pen)
                                                                             : BRUSH_NO_TRANSPARENT)
                                             : (r.transparent_given != 0 ? r.transparent : BRUSH_NO_TRANSPARENT);
  if (p.vector != 0) transparent = BRUSH_NO_TRANSPARENT;
  // The picture is added before the global alpha and the rectangle are applied, so the cache is
  // given the whole picture as loaded.
  if (r.preload && r.cache != nullptr) {
    qvCachedPicture entry{p.image, p.pitch, p.pen, p.vector, p.loader, p.source, p.cycle, p.cycle_count};
    if ((rc = gfx_cache_add(r.cache, entry)) != 0) return rc;
    // The channel was read for the cache only. It must go before the global alpha step, which
    // would otherwise scale it instead of making an even one.
    if (r.cache_alpha != 0) {
      bmp_free_alpha(p.image.alpha);
      p.image.alpha = nullptr;
    }
  }
  if (r.global_alpha >= 0)
    if ((rc = apply_global_alpha(&p, r.global_alpha)) != 0) return rc;

  const int32_t x = r.x, y = r.y;
  if (x < 0 || y < 0) return ERR_NEGCOORDS;
  // With both coordinates inside the picture, the subtractions below leave at least one pixel and
  // cannot overflow.
  if (x >= p.image.width || y >= p.image.height) return ERR_COORDSRANGE;
  // A size of zero or less means the picture's full size, which is then cut at the edge: at x = 30
  // in a picture 100 wide, a missing width becomes 100 and then 70.
  int32_t width = r.width > 0 ? r.width : p.image.width, height = r.height > 0 ? r.height : p.image.height;
  if (width > p.image.width - x) width = p.image.width - x;
  if (height > p.image.height - y) height = p.image.height - y;
  // A vector brush is drawn again from its source, which describes the whole picture, so a part of
  // it is refused.
  if (p.vector != 0 && (x != 0 || y != 0 || width != p.image.width || height != p.image.height)) return ERR_BRUSHTYPE;

  // A transparent pen reported with the picture replaces the one from the request.
  if (p.pen != -1 && p.vector == 0) transparent = static_cast<uint32_t>(p.pen);
  qvBrushParts parts{};
  parts.image_type = IMAGETYPE_RASTER;
  parts.image.width = width;
  parts.image.height = height;
  parts.source_pitch = width;
  parts.transparent = BRUSH_NO_TRANSPARENT;
  rc = r.load_palette != 0 ? make_palette_brush(r, p, x, y, width, height, transparent, &parts)
                           : make_rgb_brush(r, p, x, y, width, height, transparent, &parts);
  // The parts and `p` never own the same member here, so freeing the parts and then leaving the
  // function covers both halves.
  if (rc != 0) {
    brush_free_parts(&parts);
    return rc;
  }
  if (r.load_palette != 0) {
    parts.cycle = p.cycle;
    parts.cycle_count = p.cycle_count;
    // The cycles are handed over only for a palette brush. In other cases they stay in `p` and are
    // freed with it.
    p.cycle = nullptr;
  }
  if (parts.image_type == IMAGETYPE_VECTOR && (r.scale_width != 0 || r.scale_height != 0)) parts.scaled_vector = 1;
  qvBrush *brush = nullptr;
  if ((rc = brush_insert(ref, parts, &brush)) != 0) {
    brush_free_parts(&parts);
    plugin_image_release(parts.source);
    return rc;
  }
  // These fields are set after the insertion because the brush object exists only from then on.
  brush->loader = plugin_loader_name(p.loader);
  brush->video_smooth = r.smooth;
  return 0;
}

// Grabs the rectangle into an RGB bitmap and inserts it as a brush. Parts of the rectangle that
// were not given come from the monitor.
int32_t brush_grab_desktop(qvDisplay *display, const qvGrabRect &rect, qvObjectRef *ref) {
  int32_t mx = 0, my = 0, mw = 0, mh = 0;
  if (disp_get_monitor(display, &mx, &my, &mw, &mh) != 0) return ERR_GETMONITORINFO;
  int32_t x = rect.x_given ? rect.x : mx, y = rect.y_given ? rect.y : my;
  int32_t width = rect.width_given ? rect.width : mw, height = rect.height_given ? rect.height : mh;
  if (x < 0 || y < 0) return ERR_WRONGUSAGE;
  // The sum is made in 64 bits, since a large requested width added to x could overflow 32 bits.
  // On a monitor 1920 wide, x = 100 with a huge width gives 1820.
  if (static_cast<int64_t>(x) + width > mw) width = mw - x;
  if (static_cast<int64_t>(y) + height > mh) height = mh - y;
  if (width <= 0 || height <= 0) return ERR_WRONGUSAGE;
  qvBitmap *bitmap = nullptr;
  if (int32_t rc = disp_grab_screen(display, x, y, width, height, &bitmap)) return rc;
  qvBrushParts parts{};
  parts.image.width = width;
  parts.image.height = height;
  parts.source_pitch = width;
  // The parts own the bitmap from here on, so a failed insertion frees it through
  // brush_free_parts.
  parts.image.rgb = bitmap;
  parts.transparent = BRUSH_NO_TRANSPARENT;
  parts.image.depth = 0;
  if (int32_t rc = brush_insert(ref, parts, nullptr)) {
    brush_free_parts(&parts);
    return rc;
  }
  return 0;
}
