/*
 * Keeps the list of clip regions and ties their lifetime to the pictures and layers that point at
 * them. A region is cropped, given its own mask and appended to the list; activating it stores a
 * bare pointer in the output picture. Freeing therefore first clears such pointers. If layers
 * still draw through the region, it stays in the list as detached, under its handle only, until a
 * later collection finds no layer using it.
 */
#include "libs/graphics/clip_regions.h"

#include <cstdlib>

#include "display/layers/layer.h"
#include "display/pictures/bgpic.h"
#include "display/window/display.h"
#include "gfx/gfx_services.h"
#include "gfx/image/object_image.h"
#include "gfx/kernels/geometry.h"
#include "gfx/store/gfx_state.h"
#include "gfx/store/masks.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"

namespace {

int32_t free_region(qvVmState *, qvClipRegion *region);

// Owns the regions. free_region is a template argument, which is why it is declared ahead of its
// definition; it runs for a region the list frees.
qvObjectListOf<qvClipRegion, free_region> regions;

constexpr int32_t kBrushType = 3;

// Every picture: the listed ones and the displays' own.
template <class Fn>
void each_picture(Fn &&fn) {
  for (qvBGPic &pic : rt_objects(bgpic_first())) fn(&pic);
  for (qvDisplay &d : disp_globals().list)
    if (d.bgpic != nullptr) fn(d.bgpic);  // a listed one twice: harmless here
}

// Pictures that have the region active lose it.
void forget_region(const qvClipRegion *region) {
  each_picture([region](qvBGPic *pic) {
    if (pic->clip == region) pic->clip = nullptr;
  });
  // The output picture is checked separately, as it may be neither listed nor a display's own.
  qvBGPic *output = disp_globals().output;
  if (output != nullptr && output->clip == region) output->clip = nullptr;
}

// A layer has up to three placements, and a null one uses no region.
bool placement_uses(const qvLayerExtra *p, const qvClipRegion *region) {
  return p != nullptr && p->clipregion == region;
}

// Whether a layer draws through the region.
bool layers_use(const qvClipRegion *region) {
  bool used = false;
  each_picture([region, &used](qvBGPic *pic) {
    for (const qvLayer &l : layer_walk(pic)) {
      // Leaves only the current picture's loop; the remaining pictures are still visited and stop
      // here at once. Without the test, a later layer that does not use the region would set the
      // answer back to false.
      if (used) break;
      used = placement_uses(l.base, region) || placement_uses(l.sized, region) || placement_uses(l.shown, region);
    }
  });
  return used;
}

int32_t free_region(qvVmState *, qvClipRegion *region) {
  forget_region(region);
  bmp_free_mask(region->mask);
  std::free(region);
  return 0;
}

}  // namespace

qvClipRegion **graphics_clip_region_list(void) { return regions.head(); }

// Detached regions are counted too, since they stay in the list.
int32_t graphics_count_clip_regions(void) {
  int32_t n = 0;
  for (qvClipRegion *r = regions.first(); r != nullptr; r = regions.next(r)) ++n;
  return n;
}

int32_t graphics_find_clip_region(qvObjectRef ref, qvClipRegion **out, int32_t flags) {
  int32_t rc = regions.get(ref, ERR_FINDCLIPREGION, out);
  // Detached regions are hidden from ordinary lookups, even by a valid handle. The out pointer is
  // cleared so that a failed lookup leaves no usable region behind.
  if (rc == 0 && (*out)->detached != 0 && (flags & CLIP_FIND_DETACHED) == 0) {
    *out = nullptr;
    rc = ERR_FINDARRAY;
  }
  if (rc == 0 && (flags & CLIP_FIND_MODIFY) != 0 && (*out)->locked != 0) {
    *out = nullptr;
    rc = ERR_LOCKEDOBJ;
  }
  return rc;
}

int32_t graphics_create_clip_region(qvVmState *L, int32_t id, bool nil, int32_t x, int32_t y, int32_t width,
                                    int32_t height, qvBitmap *mask, qvClipRegion **out) {
  // The old region goes before the new one is checked, so a creation that fails afterwards still
  // leaves the id without its old region. A missing old one is no error.
  if (!nil) graphics_free_clip_region(L, qvObjectRef{id, nullptr}, false);
  x = gfx_resolve_x(x, width, 0, 0);
  y = gfx_resolve_y(y, height, 0, 0);
  // Summed in 64 bits to avoid overflow. With x = -10, a width of 10 ends at 0 and is refused,
  // while a width of 11 leaves one visible column.
  if (static_cast<int64_t>(x) + width <= 0 || static_cast<int64_t>(y) + height <= 0) return ERR_WRONGUSAGE;
  // On success the mask pointer is the region's own copy rather than the caller's, so each failure
  // below has to free it.
  if (int32_t rc = gfx_crop_region(&x, &y, &width, &height, &mask, true, false)) return rc;
  if (mask != nullptr && gfx_clip_scratch_create() != 0) {
    bmp_free_mask(mask);
    return ERR_MEM;
  }
  auto *region = static_cast<qvClipRegion *>(std::calloc(1, sizeof(qvClipRegion)));
  if (region == nullptr) {
    bmp_free_mask(mask);
    return ERR_MEM;
  }
  rt_list_init(&region->header, CLIPREGION_TYPE, nil ? 0 : id, nil);
  region->x = x;
  region->y = y;
  region->width = width;
  region->height = height;
  region->mask = mask;
  regions.append(region);
  if (out != nullptr) *out = region;
  return 0;
}

int32_t graphics_free_clip_region(qvVmState *L, qvObjectRef ref, bool report) {
  qvClipRegion *region = nullptr;
  if (int32_t rc = graphics_find_clip_region(ref, &region, 0)) return report ? rc : 0;
  if (!layers_use(region)) return regions.free(L, region);
  // The layers keep drawing through it; only its own handle reaches it now.
  forget_region(region);
  // The user data must go now, while a VM state is at hand: the later collection frees the region
  // with a null state.
  if (L != nullptr) rt_free_object_data(L, &region->header.data);
  // This gives up the id for reuse. If region 5 is in use and 5 is created again, the old one
  // becomes id 0 with its own handle and the new one is listed as 5.
  regions.rename(region, qvObjectRef{0, region});
  region->detached = 1;
  return 0;
}

void graphics_free_detached_clip_regions(void) {
  for (qvClipRegion *r = regions.first(); r != nullptr;) {
    // Fetched before the free, which would take the link away with the region.
    qvClipRegion *next = regions.next(r);
    if (r->detached != 0 && !layers_use(r)) regions.free(nullptr, r);
    r = next;
  }
}

int32_t graphics_set_clip_region(qvObjectRef ref) {
  qvDisplay *display = disp_globals().current;
  const int32_t kind = display != nullptr ? display->target_type : DISPLAY_TYPE;
  if (kind == TARGET_MASK || kind == TARGET_ALPHACHANNEL) return ERR_WRONGUSAGE;
  qvBGPic *output = disp_globals().output;
  const qvGfxOutput size = gfx_services()->output();
  // Without a handle, 0 and -1 both mean no region: the text margins then span the whole output, 0
  // to 639 for a width of 640.
  if (ref.handle == nullptr && (ref.id == 0 || ref.id == -1)) {
    if (output != nullptr) output->clip = nullptr;
    if (display != nullptr) {
      display->text_x = display->text_y = 0;
      display->text_margin_left = 0;
      display->text_margin_right = size.width - 1;
    }
    return 0;
  }
  qvClipRegion *region = nullptr;
  if (int32_t rc = graphics_find_clip_region(ref, &region, 0)) return rc;
  // The region must fit the current output, which may differ from the one it was created for. At x
  // = 600 and width 50, the right edge of 650 is refused on a 640 wide output.
  if (static_cast<int64_t>(region->x) + region->width > size.width ||
      static_cast<int64_t>(region->y) + region->height > size.height)
    return ERR_WRONGCLIPREG;
  if (output != nullptr) output->clip = region;
  if (display != nullptr) {
    display->text_x = region->x;
    display->text_y = 0;
    display->text_margin_left = region->x;
    // The right margin is inclusive: x = 100 and width 200 give margins of 100 and 299.
    display->text_margin_right = region->x + region->width - 1;
  }
  return 0;
}

void graphics_free_clip_regions(qvVmState *L) { regions.free_all(L); }

int32_t graphics_brush_mask(qvVmState *, qvObjectRef ref, qvBitmap **mask, int32_t *width, int32_t *height) {
  if (!rt_object_has_image(kBrushType)) {
    if (ref.handle != nullptr) return ERR_FINDARRAY;
    rt_set_error_arg(ref.id);
    return ERR_FINDBRUSH;
  }
  qvShownImage shown{};
  if (int32_t rc = rt_object_image(kBrushType, ref, 0, 0, &shown)) return rc;
  // The mask is lent to the region's maker: planes made for this call would
  // be gone before it copied them (brushes always lend their own).
  if (shown.made) {
    img_free(&shown.image);
    return ERR_WRONGUSAGE;
  }
  const qvImage &image = shown.image;
  *mask = image.mask;
  *width = image.width;
  *height = image.height;
  return 0;
}
