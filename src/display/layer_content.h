// Layer content records and their transformed placements: the copy and
// free of a placement with its kind's record, the `sized` placement made
// from the layer's own transform and the `shown` placement the display's
// layer scaling makes of it, and what happens to them when the display
// starts or stops scaling layers.
//
// Main thread only.
#pragma once

#include <cstdint>

struct qvDisplay;
struct qvLayer;
struct qvLayerExtra;
struct qvVmState;

// 1 for the kinds whose content is a shape drawn anew at every size
// (boxes, circles, ellipses, polygons, arcs, vector paths; not lines).
int32_t layer_is_shape_type(uint32_t type);

// A copy of the placement with its own copy of the kind's record. Without
// `with_images` every image slot is empty; with it each image is copied and
// the clip region is shared (a transformed copy is copied). `clear_part`
// zeroes the part offset of the image kinds. NULL when memory runs out
// (nothing stays allocated).
qvLayerExtra *layer_copy_content(uint32_t type, const qvLayerExtra *record, bool clear_part, bool with_images);
// Frees the placement, its images and its kind's record.
void layer_free_content(qvLayerExtra *record);

// x' = round(x fx), width' = round((x + width - 1) fx) - x' + 1; the same
// for y.
void layer_scale_rect(int32_t x, int32_t y, int32_t width, int32_t height, double fx, double fy, int32_t *out_x,
                      int32_t *out_y, int32_t *out_width, int32_t *out_height);

// Flags of layer_transform.
enum : int32_t {
  LAYER_XF_SHOWN = 0x1,  // build `shown` at the display's scale, else `sized`
  LAYER_XF_IMAGES = 0x2,
  LAYER_XF_COLOR_FILTERS = 0x8,
};
// Builds `sized` from the layer's matrix (and `shown` from it when the
// display scales layers), or with LAYER_XF_SHOWN only `shown`. Records no
// longer used are freed; on failure the layer keeps its placements. 0,
// ERR_MEM or the renderer's error.
int32_t layer_transform(qvVmState *L, qvLayer *layer, int32_t flags);
int32_t layer_retransform(qvVmState *L, qvLayer *layer);
// Whether the current display scales the layers of its own picture.
bool layer_display_scales(const qvLayer *layer);
// After a move of `sized`: `shown`, when it is a record of its own, at
// the display's scale of sized's position.
void layer_sync_shown_position(qvLayer *layer);

// Renderers of content kinds that keep a record (text, shapes, paths,
// anims, videos): they render the layer's content into the placement's
// transformed images with the options' matrix. Their libraries install
// them; a kind without one answers ERR_WRONGUSAGE.
struct qvDisplayOptions;
using qvLayerRenderFn = int32_t (*)(qvVmState *L, qvLayer *layer, qvLayerExtra *placement,
                                    const qvDisplayOptions &options, int32_t flags);
void layer_set_renderer(uint32_t type, qvLayerRenderFn render);
