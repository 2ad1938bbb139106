/*
 * Builds up a 1-bit wipe mask from polygons and shows or cuts an image through it. The state
 * shared between the steps is the qvFxWipe: clipping leaves the polygon and its count there,
 * filling reads them and adds to the mask, and showing or cutting reads the mask, so the calls
 * must come in that order. Allocation comes before all of these and freeing last. In layer mode
 * the work set takes the result, and it is presented or reset by separate calls.
 */
#include "fx/effects/shape_wipe.h"

#include <algorithm>
#include <cstdlib>

#include "fx/effects/warp_blend.h"
#include "fx/fx_alloc.h"
#include "fx/layer_work.h"
#include "fx/transition.h"
#include "gfx/kernels/geometry.h"
#include "gfx/store/masks.h"
#include "quorvanta/error_codes.h"

namespace {

// Clipping a polygon of n points against one edge gives at most 2n points,
// so four passes give at most 16n; one more entry holds the closing point
// the clip writes behind its input.
int32_t clip_capacity(int32_t most) { return 16 * most + 1; }

}  // namespace

// The old picture, not the new image, decides between palette and RGB. `scratch` is written only
// after the allocation succeeded, so a failure leaves it as it was.
int32_t fx_alloc_scratch(const qvTransition *t, qvImage *scratch) {
  const bool palette = t->old_image.pixels != nullptr;
  qvBitmap *plane = nullptr;
  if (int32_t rc = fx_alloc_rgb_or_palette(t->image.width, t->image.height, palette, &plane)) return rc;
  (palette ? scratch->pixels : scratch->rgb) = plane;
  scratch->width = t->image.width;
  scratch->height = t->image.height;
  scratch->depth = palette ? t->old_image.depth : 24;
  return 0;
}

int32_t fx_wipe_alloc(const qvTransition *t, qvFxWipe *w, int32_t most) {
  if (int32_t rc = fx_alloc_scratch(t, &w->scratch)) return rc;
  w->wipe_mask = fx_alloc_mask(t->image.rgb, t->image.width, t->image.height);
  if (w->wipe_mask == nullptr) return ERR_ALLOCMASK;
  // All three arrays get this one capacity, because the clip passes swap the two point buffers and
  // the fill needs a crossing entry for each clipped point.
  w->capacity = clip_capacity(most);
  w->points = static_cast<qvPoint *>(fx_alloc(sizeof(qvPoint) * w->capacity));
  if (w->points == nullptr) return ERR_MEM;
  w->clip_points = static_cast<qvPoint *>(fx_alloc(sizeof(qvPoint) * w->capacity));
  if (w->clip_points == nullptr) return ERR_MEM;
  w->crossings = static_cast<int32_t *>(fx_alloc(sizeof(int32_t) * w->capacity));
  if (w->crossings == nullptr) return ERR_MEM;
  // Matches the merge in fx_wipe_show, which is skipped for reverse and so never needs this plane
  // there.
  if (t->image.alpha != nullptr && t->reverse == 0) {
    w->wipe_alpha = fx_alloc_alpha(t->image.width, t->image.height);
    if (w->wipe_alpha == nullptr) return ERR_ALLOCALPHA;
  }
  return 0;
}

// Works on a partly allocated wipe too. Resetting the struct at the end leaves null pointers, so a
// second call has nothing to release.
void fx_wipe_free(qvFxWipe *w) {
  img_free(&w->scratch);
  bmp_free_mask(w->wipe_mask);
  bmp_free_alpha(w->wipe_alpha);
  std::free(w->points);
  std::free(w->clip_points);
  std::free(w->crossings);
  *w = qvFxWipe{};
}

void fx_wipe_clear(qvFxWipe *w) {
  if (w->wipe_mask != nullptr)
    bmp_mask_fill_rect(w->wipe_mask, 0, 0, w->wipe_mask->width, w->wipe_mask->height, MASKINVISIBLE);
  if (w->wipe_alpha != nullptr)
    bmp_fill_plane_rect(w->wipe_alpha, 0, 0, w->wipe_alpha->width, w->wipe_alpha->height, 0);
}

void fx_wipe_clip(const qvTransition *t, qvFxWipe *w, const qvPoint *polygon, int32_t n) {
  // Undoes clip_capacity: with most = 5 the capacity is 81, and (81 - 1) / 16 gives 5 again.
  // Surplus points are dropped rather than written past the buffers.
  n = std::min(n, (w->capacity - 1) / 16);
  std::copy(polygon, polygon + n, w->points);
  // x >= 0, y >= 0, x <= width - 1, y <= height - 1, from one buffer into
  // the other and back.
  const int32_t limits[4] = {0, 0, t->image.width - 1, t->image.height - 1};
  // `kind` selects the edge and must match the order of `limits`; for a 640 x 480 image these are
  // 0, 0, 639 and 479. Each round makes two passes, so the result ends up back in `points`, where
  // the fill reads it.
  for (int32_t kind = 0; kind < 4; kind += 2) {
    n = gfx_clip_polygon_edge(n, w->points, w->clip_points, limits[kind], kind);
    n = gfx_clip_polygon_edge(n, w->clip_points, w->points, limits[kind + 1], kind + 1);
  }
  w->count = n;
}

// Nothing is cleared first, so each polygon adds to the area already revealed.
void fx_wipe_fill(qvFxWipe *w, bool whole) {
  bmp_fill_polygon_plane(w->wipe_mask, w->points, w->count, w->crossings);
  if (whole) bmp_mask_fill_rect(w->wipe_mask, 0, 0, w->wipe_mask->width, w->wipe_mask->height, MASKVISIBLE);
}

// The merge changes the wipe mask itself, and the next fill can set pixels again where the image
// is transparent. It is therefore repeated on every call, after the fill.
void fx_wipe_show(qvTransition *t, qvFxWipe *w, qvFxMerge merge, int32_t bx, int32_t by, int32_t width, int32_t height,
                  uint32_t blit_mode) {
  const qvImage &image = t->image;
  bool through_alpha = false;
  if (t->reverse == 0) {
    const bool pen = image.pixels != nullptr && img_pen(image) >= 0;
    if (pen) fx_update_mask_by_pen(image.pixels, img_pen(image), w->wipe_mask, image.width, image.height, 0);
    // With first_of, a pen ends the merge here and the mask and alpha channel are not looked at;
    // pen_then_plane goes on to one of them.
    if (!pen || merge == qvFxMerge::pen_then_plane) {
      if (image.mask != nullptr) {
        bmp_combine_mask(image.mask, 0, 0, w->wipe_mask, 0, 0, image.width, image.height, MASKAND, nullptr, 0);
      } else if (image.alpha != nullptr && w->wipe_alpha != nullptr) {
        fx_plane_through_mask(w->wipe_mask, w->wipe_alpha, image.alpha, image.width, image.height, 0);
        through_alpha = true;
      }
    }
  }
  // The plane the merge wrote carries the wipe; an image with both a mask
  // and an alpha channel is shown through its merged mask.
  qvImage view = img_of_planes(image.rgb, image.pixels, through_alpha ? nullptr : w->wipe_mask,
                               through_alpha ? w->wipe_alpha : nullptr);
  view.palette = image.palette;
  view.width = image.width;
  view.height = image.height;
  view.depth = image.depth;
  // The box is relative to the image: with t->x = 100 and bx = 20, image column 20 lands on target
  // column 120.
  fx_composite_blit(t, view, bx, by, t->target_bitmap, t->x + bx, t->y + by, width, height, t->display_width,
                    t->display_height, t->draw_flags, blit_mode | 0x10, w->scratch);
}

bool fx_hides_layer(const qvTransition *t) { return t->layer_mode != 0 && t->reverse != 0; }

void fx_wipe_cut(qvTransition *t, qvFxWipe *w) {
  qvImage *work = fx_work_images(t);
  if (work == nullptr) return;
  const int32_t width = t->image.width, height = t->image.height;
  // The alpha route needs the channel in both the image and the work set; otherwise the cut goes
  // into the work set's mask, if it has one.
  if (t->image.alpha != nullptr && work->alpha != nullptr)
    fx_plane_through_mask(w->wipe_mask, work->alpha, t->image.alpha, width, height, 1);
  else if (work->mask != nullptr)
    bmp_combine_mask(w->wipe_mask, 0, 0, work->mask, 0, 0, width, height, MASKINVISIBLE, nullptr, 0);
}

int32_t fx_end_work_frame(qvTransition *t) {
  qvImage *work = fx_work_images(t);
  int32_t rc = 0;
  if (t->silent == 0 && work != nullptr)
    rc = fx_layer_present(t, *work, 0, 0, t->x, t->y, work->width, work->height, FXBLIT_BACK_BUFFER);
  // The frame is counted even when nothing was shown or the present failed, so the run still
  // advances.
  ++t->frame;
  return rc;
}

void fx_reset_work(qvTransition *t) {
  qvImage *work = fx_work_images(t);
  if (work == nullptr) return;
  const int32_t width = t->image.width, height = t->image.height;
  if (t->reverse != 0)
    fx_layer_blit(t->image, 0, 0, *work, 0, 0, width, height, t, FXBLIT_NO_PRESENT);
  else
    fx_layer_blit(*work, 0, 0, *work, 0, 0, width, height, t, FXBLIT_COVERAGE | FXBLIT_NO_PRESENT);
}
