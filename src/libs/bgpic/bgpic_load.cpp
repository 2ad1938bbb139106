// LoadBGPic's core.
#include "libs/bgpic/bgpic_load.h"

#include <cstdlib>
#include <cstring>

#include "display/pictures/bgpic.h"
#include "gfx/store/bitmap.h"
#include "gfx/store/gfx_planes.h"
#include "media/pictures/picture_load.h"
#include "plugins/image_source.h"
#include "quorvanta/error_codes.h"
#include "runtime/errors/error_messages.h"

namespace {

// What the loader handed over, freed unless taken.
struct Loaded {
  qvPictureRequest request{};
  qvImageSource *source = nullptr;
  int32_t width = 0, height = 0, pitch = 0, vector = 0;
  // Runs on each way out of bgpic_load, errors included. Code that takes a member over must set it
  // to null first, as load_palette does with the source and the palette, or it would be freed
  // under its new owner.
  ~Loaded() {
    plugin_image_release(source);
    std::free(request.palette);
    std::free(request.cycle);
    img_free(&request.image);
  }
};

// Moves the fill into the picture and empties the request's copy, so that the bgpic_fill_free at
// the end of bgpic_load does not free textures the picture now holds. A picture the list refuses
// is freed here, so callers only pass the code on.
int32_t insert(qvVmState *L, qvBGPic *pic, qvBGPicLoadRequest &r, int32_t id, bool nil, qvBGPic **out) {
  pic->fill = r.fill;
  r.fill = qvFillStyle{};
  if (int32_t rc = bgpic_insert(L, pic, id, nil)) {
    bgpic_free_record(pic);
    return rc;
  }
  if (out != nullptr) *out = pic;
  return 0;
}

int32_t load_rgb(qvVmState *L, qvBGPicLoadRequest &r, Loaded &p, int32_t id, bool nil, qvBGPic **out) {
  // The script's colour comes first, a pen reported by the loader replaces it, and a vector
  // picture has no key at all. 0xFFFFFFFF stands for no key and becomes -1 in the cast below.
  uint32_t key = r.transparent_given != 0 ? r.transparent : 0xFFFFFFFFu;
  if (p.request.pen != -1) key = static_cast<uint32_t>(p.request.pen);
  if (p.vector != 0) key = 0xFFFFFFFFu;
  const bool alpha = (p.request.flags & PICREQ_ALPHA) != 0 && p.request.has_alpha != 0;
  qvImage made{};
  if (int32_t rc = bgpic_render_fill(plugin_image_pixels(p.source), &r.fill, static_cast<int32_t>(key), p.width,
                                     p.height, p.pitch, &made.rgb, &made.mask, alpha ? &made.alpha : nullptr, nullptr))
    return rc;
  qvBGPic *pic = nullptr;
  // Until the record exists the planes belong to this function, so a failure frees them here.
  // Afterwards the mask and alpha plane are hung on the record's base image.
  if (int32_t rc = bgpic_new(made.rgb, nullptr, p.width, p.height, &pic)) {
    img_free(&made);
    return rc;
  }
  pic->base->mask = made.mask;
  pic->base->alpha = made.alpha;
  const bool shaped = made.mask != nullptr || made.alpha != nullptr;
  pic->depth = shaped ? 32 : 24;
  pic->transparent_pen = -1;
  pic->has_transparency = shaped;
  // A vector picture is kept at the size it was loaded at: a picture's
  // vector builder redraws pictures from their fill only.
  return insert(L, pic, r, id, nil, out);
}

int32_t load_palette(qvVmState *L, qvBGPicLoadRequest &r, Loaded &p, int32_t id, bool nil, qvBGPic **out) {
  const int32_t depth = p.request.depth;
  // Same precedence as the colour key in load_rgb: the script's pen, then the loader's, then none
  // for a vector picture.
  int32_t pen = r.transparent_pen_given != 0 ? r.transparent_pen : -1;
  if (p.request.pen != -1) pen = p.request.pen;
  if (p.vector != 0) pen = -1;
  const bool colour_fill = r.fill.fill_type == FILLCOLOR;
  // Without a fill pen the fill colour's value itself is taken as the pen number.
  const uint32_t fill_pen = r.fill_pen_given != 0 ? static_cast<uint32_t>(r.fill_pen) : r.fill.color;
  if (depth >= 1 && depth <= 8) {
    // A depth of 4 gives 16 pens, so pen 15 passes and pen 16 is refused. The fill pen is only
    // tested when a colour fill will use it.
    const uint32_t pens = 1u << depth;
    if ((pen != -1 && static_cast<uint32_t>(pen) >= pens) || (colour_fill && fill_pen >= pens)) return ERR_PENRANGE;
  } else {
    rt_set_error_name(r.file);
    return ERR_NOPALETTE;
  }
  // A gradient or texture yields RGB colours, which a plane of pen numbers cannot hold.
  if (r.fill.fill_type != FILLNONE && !colour_fill) return ERR_PALETTEFILL;
  qvBitmap *pixels = bmp_alloc_palette(p.width, p.height, 1);
  if (pixels == nullptr) return ERR_ALLOCCHUNKY;
  {
    // The plane is held for this block only, so it is let go before the bitmap goes to bgpic_new.
    qvScopedPlane plane(pixels, true);
    if (!plane) {
      bmp_free_palette(pixels);
      return ERR_LOCKBMAP;
    }
    // Pen 0 needs no drawing, as the bitmap was requested cleared.
    if (colour_fill && fill_pen != 0)
      gfx_plane_fill_rect(plane.data, 0, 0, p.width, p.height, plane.row_bytes, static_cast<uint8_t>(fill_pen));
    // Under a colour fill the transparent pen's pixels are left out, so
    // the fill pen shows there.
    const auto *pens = reinterpret_cast<const uint8_t *>(plugin_image_pixels(p.source));
    gfx_plane_combine(pens, 0, 0, plane.data, 0, 0, p.width, p.height, p.pitch, plane.row_bytes,
                      colour_fill && pen != -1 ? PLANE_KEYED_COPY : PLANE_COPY, static_cast<uint32_t>(pen), nullptr, 0);
  }
  // The pens have been copied into the bitmap, so the loader's image can go now. The null keeps
  // the destructor of Loaded from releasing it again.
  plugin_image_release(p.source);
  p.source = nullptr;
  qvBGPic *pic = nullptr;
  if (int32_t rc = bgpic_new(nullptr, pixels, p.width, p.height, &pic)) {
    bmp_free_palette(pixels);
    return rc;
  }
  pic->depth = depth;
  // A colour fill has already replaced the transparent pixels, so the finished picture has no
  // transparent pen.
  pic->transparent_pen = colour_fill ? -1 : pen;
  pic->has_transparency = pic->transparent_pen != -1;
  // The palette changes hands without a copy, and the null stops the destructor from freeing it.
  pic->palette = p.request.palette;
  p.request.palette = nullptr;
  return insert(L, pic, r, id, nil, out);
}

}  // namespace

// The order decides which code a script sees: loadalpha with a transparent colour gives
// ERR_MASKNALPHA, but adding loadtransparency to the two gives ERR_WRONGUSAGE, as that pair is
// tested earlier.
int32_t bgpic_check_load_request(const qvBGPicLoadRequest &r) {
  if (r.transparent_given != 0 && r.load_palette != 0) return ERR_WRONGUSAGE;
  if (r.transparent_pen_given != 0 && r.load_palette == 0) return ERR_WRONGUSAGE;
  if (r.load_alpha != 0 && (r.load_transparency != 0 || r.load_palette != 0)) return ERR_WRONGUSAGE;
  if (r.load_transparency != 0 && r.transparent_given != 0) return ERR_WRONGUSAGE;
  if (r.load_alpha != 0 && r.transparent_given != 0) return ERR_MASKNALPHA;
  return 0;
}

int32_t bgpic_load(qvVmState *L, qvBGPicLoadRequest &r, int32_t id, bool nil, qvBGPic **out) {
  Loaded p;
  p.request.loaders = r.loader;
  p.request.adapters = r.adapter;
  p.request.flags = PICREQ_KEEP_ALPHA | PICREQ_CYCLES;
  if (r.load_alpha != 0) p.request.flags |= PICREQ_ALPHA;
  if (r.load_transparency != 0) p.request.flags |= PICREQ_PEN;
  if (r.load_palette != 0) p.request.flags |= PICREQ_PALETTE;
  p.request.target_width = r.scale_width;
  p.request.target_height = r.scale_height;
  p.request.smooth = r.smooth;
  int32_t rc = picture_load_by_plugin(r.file, &p.request, &p.source, &p.width, &p.height, &p.pitch, &p.vector);
  if (rc == 0) rc = r.load_palette != 0 ? load_palette(L, r, p, id, nil, out) : load_rgb(L, r, p, id, nil, out);
  // After a successful insert the fill is already empty and the picture keeps its textures. On an
  // earlier error this frees the copies, so callers must not free the fill again.
  bgpic_fill_free(&r.fill);
  return rc;
}
