// What the blending and warping renderers share (cross-fade, fade and
// blend, water, strudel, and the roll, dissolve, clock, sun and star
// renderers): a composite blit that lays a rectangle of the image over the
// old picture before it reaches the output, the 1-bit/8-bit plane helpers,
// the wrapper around the wave line mapper, the opacity plane of an image
// the fading renderers' layer-mode preparations make, and the two looks at
// the layers under a layer that decide whether a cross-fade may leave the
// fade to a display adapter.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "gfx/image/image.h"
#include "gfx/kernels/transition_kernels.h"
#include "gfx/store/gfx_formats.h"
#include "gfx/store/masks.h"

struct qvLayer;
struct qvLayerExtra;
struct qvTransition;

// The colour plane of an image locked for a kernel: its RGB pixels, or
// else its palette pixels as pens of one byte; unlocked at the end of the
// scope.
struct qvFxColourLock {
  bool is_rgb;
  qvScopedLock rgb;
  qvScopedPlane pens;
  qvFxColourLock(qvBitmap *rgb_bitmap, qvBitmap *pen_bitmap, bool write)
      : is_rgb(rgb_bitmap != nullptr),
        rgb(rgb_bitmap, write ? 0 : BMP_LOCK_READ),
        pens(is_rgb ? nullptr : pen_bitmap, write) {}
  explicit operator bool() const { return is_rgb ? static_cast<bool>(rgb) : static_cast<bool>(pens); }
  void *data() const { return is_rgb ? rgb.lock.pixels : pens.data; }
  int32_t pitch() const { return is_rgb ? rgb.lock.pitch : pens.row_bytes; }
  int32_t bytes() const { return is_rgb ? rgb.lock.bytes_per_pixel : 1; }
  int32_t format() const { return is_rgb ? rgb.lock.format : PIXFMT_PLANE8; }
};

// The rectangle (src_x, src_y, width, height) of `source` appears at
// (dest_x, dest_y) of `target` (NULL: the current output) laid over the old
// picture, so that mask and alpha edges blend with the old picture and not
// with whatever the output held. `scratch` (RGB or palette pixels of the
// source's full size) receives the composition. In layer mode the source
// goes into the layer's work images instead.
void fx_composite_blit(qvTransition *t, const qvImage &source, int32_t src_x, int32_t src_y, qvImage *target,
                       int32_t dest_x, int32_t dest_y, int32_t width, int32_t height, int32_t clip_width,
                       int32_t clip_height, uint32_t draw_flags, int32_t blit_mode, const qvImage &scratch);
// Draws the rectangle (0, 0, width, height) of `image` at the record's x,
// y into its target (NULL: the output) with its draw flags, clipped to the
// shown picture; `image` is drawn whole as given (its mask, alpha and pen
// are the caller's choice).
void fx_draw_to_output(qvTransition *t, const qvImage &image);
// The picture the old-picture images are pens of: their palette and depth.
const uint32_t *fx_picture_palette(const qvTransition *t);
int32_t fx_picture_depth(const qvTransition *t);
// The layer blit mode a layer-mode composite blit uses: `blit_mode` with
// "do not present" added while frames are replayed silently or presented
// once per frame.
int32_t fx_composite_layer_mode(const qvTransition *t, int32_t blit_mode);

// Mode 0 clears mask bits where the pen is `pen`; mode 1 sets them where it
// is not; other modes change nothing. Bits past `width` stay as they were.
void fx_update_mask_by_pen(qvBitmap *palette_pixels, int32_t pen, qvBitmap *mask, int32_t width, int32_t height,
                           int32_t mode);
// dest = source where the mask bit is set, else 0 (`invert`: the other way
// round). Nothing is written unless all three planes lock.
void fx_plane_through_mask(qvBitmap *mask, qvBitmap *dest_plane, qvBitmap *source_plane, int32_t width, int32_t height,
                           int32_t invert);
// Locks the source (RGB, or palette pixels with their palette and pen) and
// the destination (RGB, or palette pixels) and runs the wave line mapper
// over `roll`; the caller's mask and plane pointers are kept. A failed lock
// draws nothing and leaves the results as they were.
void fx_roll_map_lines(qvBitmap *source, qvBitmap *source_palette_pixels, const uint32_t *palette,
                       int32_t transparent_pen, qvBitmap *dest_rgb, qvBitmap *dest_palette_pixels, qvWaveJob *roll);
// A new 8-bit plane: 255 where the mask is set and 0 elsewhere, a copy of
// the alpha channel without a mask, 255 everywhere without both; NULL when
// it cannot be allocated.
qvBitmap *fx_make_opacity_plane(qvBitmap *mask, qvBitmap *alpha, int32_t width, int32_t height);

// The placement the layer shows, or NULL outside layer mode. Its work
// images are the layer mode's work set (fx_work_set).
qvLayerExtra *fx_displayed_placement(const qvTransition *t);
// Its work images, the work set, or NULL outside layer mode.
qvImage *fx_work_images(const qvTransition *t);
// Layer mode on a placement of palette pixels: the layer's transparency
// fades it, its pens stay whole.
bool fx_palette_placement(qvTransition *t);

// Draws an RGB bitmap of the image's size (a renderer's work image) to the
// output as fx_draw_to_output does.
void fx_draw_work_rgb(qvTransition *t, qvBitmap *rgb);
// A fading layer's transparency for this frame; fx_restore_layer puts the
// layer's own back at the end.
void fx_set_layer_transparency(qvTransition *t, int32_t transparency);
// The last frame of a displacing effect in layer mode: the layer shown
// whole (the image copied in, its opacity as the alpha channel or
// transparency 0), or when hiding, gone (alpha 0 or transparency 255).
void fx_displace_layer_end(qvTransition *t, qvBitmap *opacity);
// The image's pens copied into the palette placement and displaced there
// in place by `kernel`(pens, row bytes): the layer's transparency does the
// fade. Nothing when the pens cannot be locked.
template <class Kernel>
void fx_displace_pens_in_place(const qvImage &image, const qvImage &work, Kernel kernel) {
  bmp_blit_plane(image.pixels, 0, 0, work.pixels, 0, 0, image.width, image.height, 0, 0);
  qvScopedPlane pens(work.pixels, true);
  if (pens) kernel(pens.data, pens.row_bytes);
}
// A step from a renderer's table: its values for FASTSPEED, NORMALSPEED
// and SLOWSPEED, any other speed clamped to lowest..highest.
int32_t fx_table_step(int32_t speed, int32_t fast, int32_t normal, int32_t slow, int32_t lowest, int32_t highest);
// Ends a fading renderer's frame: in layer mode the placement is shown and
// the frame counted, else fx_end_frame.
int32_t fx_end_fading_frame(qvTransition *t);

// One visible layer under a layer that overlaps it, as the cross-fade
// compares them from frame to frame.
struct qvFxLayerItem {
  const qvLayer *layer;
  int32_t x, y, width, height;
  uint32_t type;
  int32_t object_id;
  void *object_handle;
  bool operator==(const qvFxLayerItem &o) const {
    return layer == o.layer && x == o.x && y == o.y && width == o.width && height == o.height && type == o.type &&
           object_id == o.object_id && object_handle == o.object_handle;
  }
};
// The visible layers from `first_layer` up to (not with) `layer` whose box
// overlaps it; written to `items` when given. Gives their number.
int32_t fx_snapshot_layers_below(const qvLayer *first_layer, const qvLayer *layer, qvFxLayerItem *items);
// 1 when one of those layers is drawn by an asynchronous drawing job.
int32_t fx_has_animated_layer_below(const qvLayer *first_layer, const qvLayer *layer);
