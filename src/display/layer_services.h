// The services the layers call above the display core: the clip regions of
// the graphics library, the effect images (filtered copy, shadow mask,
// border) of the layers library, the palette library's operations on a
// layer's colour table, the shapes core's outline of the image kinds, and
// the anims' frame counts, and the video library's frame layers.
// The layers reach those libraries only through this table, so the display
// core builds and runs without them.
//
// The table is the `layers` member of the display's services table
// (display/display_services.h): the program's wiring installs it with the
// rest through disp_install_services, and disp_services_reset puts every
// slot back. Every slot always holds a function: its default, named beside
// it, answers as the system does when the providing library is absent.
//
// The table is read without a lock: install it before the first display
// opens.
#pragma once

#include <cstdint>

struct qvBitmap;
struct qvClipRegion;
struct qvLayer;
struct qvLayerExtra;
struct qvLayerOutline;
struct qvLayerPaletteRequest;
struct qvObjectRef;
struct qvVmState;

// The defaults: what the layers do without the library that provides a slot.
int32_t layer_no_clip_region(qvObjectRef ref, qvClipRegion **out);
int32_t layer_no_effect_image(qvVmState *L, qvLayer *layer, qvLayerExtra *p);
qvBitmap *layer_no_shadow_mask(qvBitmap *shape, int32_t width, int32_t height, double radius, double sigma,
                               int32_t opacity);
void layer_no_detached_clip_regions(void);
int32_t layer_no_palette_op(qvVmState *L, const qvLayerPaletteRequest &request, int32_t *out);
int32_t layer_no_outline(const qvLayer *layer, const qvLayerExtra *placement, int32_t size, qvLayerOutline *out);
void layer_no_video_stop(qvVmState *L, qvLayer *layer);
int32_t layer_no_anim_frames(qvVmState *L, qvObjectRef ref, int32_t *out);
int32_t layer_no_video_frame(qvVmState *L, qvObjectRef ref, int32_t x, int32_t y, int32_t position, bool hidden,
                             qvLayer **out);

struct qvLayerServices {
  // The clip region of a reference, for the style key "clipregion": 0 and
  // the region in *out, or an error code. Default (layer_no_clip_region):
  // every reference is missing, ERR_WRONGUSAGE.
  int32_t (*find_clip_region)(qvObjectRef ref, qvClipRegion **out) = layer_no_clip_region;
  // Frees the clip regions the script freed that no layer uses any more.
  // Default (layer_no_detached_clip_regions): there are none.
  void (*free_detached_clip_regions)(void) = layer_no_detached_clip_regions;

  // Builds the filtered copy into p's flt image: 0 or an error code.
  // Default (layer_no_effect_image): builds nothing and nothing filtered is
  // drawn, 0.
  int32_t (*prepare_filtered)(qvVmState *L, qvLayer *layer, qvLayerExtra *p) = layer_no_effect_image;
  // A new 8-bit shadow mask of the shape grown by the radius at the
  // opacity, or NULL. Default (layer_no_shadow_mask): NULL, and no shadow
  // is drawn.
  qvBitmap *(*make_shadow_mask)(qvBitmap *shape, int32_t width, int32_t height, double radius, double sigma,
                                int32_t opacity) = layer_no_shadow_mask;
  // Builds the border image into p's border image and fields: 0 or an
  // error code. Default (layer_no_effect_image): builds nothing and no
  // border is drawn, 0.
  int32_t (*make_border)(qvVmState *L, qvLayer *layer, qvLayerExtra *p) = layer_no_effect_image;

  // One operation of the palette library on the colour table of a layer's
  // content (SetLayerPen, GetLayerPen, SetLayerPalette, SetLayerDepth,
  // SetLayerTransparentPen): 0 or an error code; a reading operation puts
  // its answer in *out. Default (layer_no_palette_op): ERR_WRONGUSAGE.
  int32_t (*palette_op)(qvVmState *L, const qvLayerPaletteRequest &request, int32_t *out) = layer_no_palette_op;

  // The outline the image kinds share (layer_content.h's qvLayerOutlineFn):
  // a box of the content's size at the layer's shown transformation, from
  // the shapes core, for the border of a turned opaque image. A kind's own
  // record may give another. Default (layer_no_outline): none,
  // ERR_WRONGUSAGE; the layers then make such borders from the images.
  int32_t (*image_outline)(const qvLayer *layer, const qvLayerExtra *placement, int32_t size,
                           qvLayerOutline *out) = layer_no_outline;

  // The video library's stop of the video a VIDEO layer shows, when the
  // layer is removed or layers are turned off. Default
  // (layer_no_video_stop): no video plays, nothing to stop.
  void (*stop_video)(qvVmState *L, qvLayer *layer) = layer_no_video_stop;
  // The frame count of the anim a reference names (anims kept for layers
  // too), for the style keys of anim layers: 0 and the count in *out, or
  // the lookup's error. Default (layer_no_anim_frames): no anim is found,
  // ERR_FINDANIM with the id recorded.
  int32_t (*anim_frame_count)(qvVmState *L, qvObjectRef ref, int32_t *out) = layer_no_anim_frames;
  // InsertLayer of a video: a new VIDEO layer at the insert position
  // (1-based, already clamped) showing the video's first frame at x, y,
  // hidden when asked, not drawn (the caller draws it): 0 and the layer in
  // *out, or the lookup's or the grab's error. Default
  // (layer_no_video_frame): no video is found, ERR_FINDVIDEO with the id
  // recorded.
  int32_t (*insert_video_frame)(qvVmState *L, qvObjectRef ref, int32_t x, int32_t y, int32_t position, bool hidden,
                                qvLayer **out) = layer_no_video_frame;
};

// The layer services in force (disp_services()->layers).
const qvLayerServices &layer_services(void);
// `services` with each NULL slot given its default: what
// disp_install_services keeps of a table's `layers`.
qvLayerServices layer_services_or_defaults(const qvLayerServices &services);
