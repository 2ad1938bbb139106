// Layer content records and their transformed placements: the copy and
// free of a placement with its kind's record, the `sized` placement made
// from the layer's own transform and the `shown` placement the display's
// layer scaling makes of it, and what happens to them when the display
// starts or stops scaling layers.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "gfx/image/image.h"
#include "runtime/registry/registry.h"

struct qvDisplay;
struct qvLayer;
struct qvLayerExtra;
struct qvVmState;

// 1 for the kinds whose content is a shape drawn anew at every size
// (LAYER_TRAIT_SHAPE).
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
// Text layers whose matrix turns a scale (o, u) other than 1:1 by a whole
// angle are rendered from the font at that scale and then turned: the
// scale and the angle (in the sense of gfx_make_transform's `angle`), or
// false when the matrix has no rotation terms, is no such turn (within
// 1e-4), mirrors, or turns an unscaled text.
struct qvTransform;
bool layer_text_native_rotation(const qvTransform &matrix, double *scalex, double *scaley, double *rotate);
int32_t layer_retransform(qvVmState *L, qvLayer *layer);
// Whether the current display scales the layers of its own picture.
bool layer_display_scales(const qvLayer *layer);
// After a move of `sized`: `shown`, when it is a record of its own, at
// the display's scale of sized's position.
void layer_sync_shown_position(qvLayer *layer);

// Renders the layer's content into the placement's transformed images
// with the options' matrix (a kind that keeps a record: text, shapes,
// paths, anims, videos).
struct qvDisplayOptions;
using qvLayerRenderFn = int32_t (*)(qvVmState *L, qvLayer *layer, qvLayerExtra *placement,
                                    const qvDisplayOptions &options, int32_t flags);
// What a kind's renderer falls back to: the layer's images (its own, or
// its object's) transformed as images by the options' matrix.
int32_t layer_render_image(qvVmState *L, qvLayer *layer, qvLayerExtra *placement, const qvDisplayOptions &options);

// Renders the content of a kind with a renderer anew, untransformed, into
// the layer's `base` placement (after its record changed); the transformed
// placements follow with layer_transform. 0, ERR_WRONGUSAGE (no renderer)
// or the renderer's error.
int32_t layer_render_base(qvVmState *L, qvLayer *layer);

// The image a layer's content is drawn into (borrowed: its planes and
// palette stay the layer's or its object's), and the record that holds
// them, where a mask or alpha channel made for drawing is kept.
struct qvLayerDrawImage {
  qvImage image;
  qvImage *own;
};
// How the layers get a private copy of an object of a kind: 0 and the
// copy in *out, or an error code.
using qvLayerObjectCopyFn = int32_t (*)(qvVmState *L, void *object, qvObjectRef ref, int32_t flag, void **out);
// Makes the layer's content drawable: a brush the script still owns (or
// that another layer shows) is first copied for the layer alone. 0,
// ERR_VIDEOLAYER, ERR_WRONGUSAGE (no images: NOOBJECT, kinds not rendered
// yet) or the lookup's or copy's error.
int32_t layer_open_for_drawing(qvVmState *L, qvLayer *layer, int32_t frame, qvLayerDrawImage *out);

// Flags of layer_place_content.
enum : int32_t {
  LAYER_PLACE_KEEP_LINE_CORNER = 0x40,  // a LINE keeps its left and top
};
// Where the content was before a renderer replaced it; width -1: nowhere.
struct qvLayerOldRect {
  int32_t x, y, width, height;
  int32_t no_refresh;
};
// What a renderer calls after it rendered new content for the layer into
// its `shown` placement: the drawn size and place, the images (when given
// they become the content set; else the transformed buffers are made anew
// at the new size), then the area the old and new content cover is
// recomposed. 0, ERR_MEM or the refresh's error.
int32_t layer_place_content(qvVmState *L, qvLayer *layer, const qvLayerOldRect &old, int32_t x, int32_t y,
                            int32_t width, int32_t height, const qvImage *images, int32_t palette_depth,
                            int32_t transparent_pen, int32_t flags);

// What a content kind adds to GetLayerStyle: its fields, pushed into the
// table on the stack top from the kind's record.
struct qvLayerContent;
using qvLayerStyleFieldsFn = void (*)(qvVmState *L, const qvLayer *layer, const qvLayerContent *content);
// What a content kind reads of SetLayerStyle's kind keys from the table at
// `idx`: into `content` (the setter's copy of the layer's record) and the
// setter's copy of the layer (shadow and border switched by style bits, a
// colour's transparency). *rebuild when the content must be rendered
// again. 0 or an error code; the live layer is not touched.
using qvLayerStyleKeysFn = int32_t (*)(qvVmState *L, int idx, qvLayer *scratch, qvLayerContent *content, bool *rebuild);

// A kind's outline of its content grown by `size` at the layer's shown
// transformation, as full coverage in an 8-bit plane: a border made from
// the shape itself instead of from its images. dx, dy: how far it reaches
// left of and above the placement's image.
struct qvLayerOutline {
  qvImage image;  // the coverage in its alpha plane, with its size
  int32_t dx, dy;
};
using qvLayerOutlineFn = int32_t (*)(const qvLayer *layer, const qvLayerExtra *placement, int32_t size,
                                     qvLayerOutline *out);

// The record a layer converted to a content kind starts from (SetLayerStyle's
// `type`), made from the layer as it is: 0 or an error code; nothing of the
// layer changes.
using qvLayerConvertFn = int32_t (*)(qvVmState *L, const qvLayer *layer, uint32_t to, qvLayerContent **out);

// A kind that puts a changed record in place itself (instead of through
// its renderer): what it reads of SetLayerStyle's keys for its record, and
// how it puts the new record in place. `read` makes a new record from the
// layer's with the keys of the table at `idx` applied (*out NULL when none
// of them was given; nothing changes on error); `rebuild` takes the new
// record, renders the layer's content from it and makes it the layer's (on
// failure the record is freed and the layer is as it was). A kind gives
// both or neither.
struct qvLayerStyleKeyOps {
  int32_t (*read)(qvVmState *L, int idx, const qvLayer *layer, const qvLayerContent *content, qvLayerContent **out);
  int32_t (*rebuild)(qvVmState *L, qvLayer *layer, qvLayerContent *content);
};

// What a content kind answers of GetAttribute for its layers from its
// record (a text layer's font and text, its frames): pushes the answer and
// returns the count, returns an error code, or ERR_UNKNOWNATTR for the
// rows the graphics library answers.
using qvLayerAttributeFn = int32_t (*)(qvVmState *L, const qvLayer *layer, int32_t attribute);

// Everything the layers ask of one content kind, handed in by the kind's
// owner (its core or library) in one call. Every member is optional: a
// NULL member takes the default written beside it, which is what the
// layers do for a kind nobody registered.
struct qvLayerKindOps {
  // Default: the layer's images (its own, or its object's) transformed as
  // images (layer_render_image) for the image kinds and any layer holding
  // images; else ERR_WRONGUSAGE. A kind with a renderer is also drawn into
  // as the image it was rendered to (layer_open_for_drawing).
  qvLayerRenderFn render = nullptr;
  // The private copy of the layer's object made when the layer is drawn
  // into. Only LAYER_BRUSH's is asked for (brush parts share it). Default:
  // none can be made, ERR_WRONGUSAGE.
  qvLayerObjectCopyFn copy_object = nullptr;
  // Default: GetLayerStyle gives the fields every layer has.
  qvLayerStyleFieldsFn style_fields = nullptr;
  // Default: SetLayerStyle reads no key of the kind's record.
  qvLayerStyleKeysFn style_keys = nullptr;
  // Default: for the kinds with LAYER_TRAIT_IMAGE the shared outline of
  // the layer services (image_outline), else none: borders are made from
  // the layer's images.
  qvLayerOutlineFn outline = nullptr;
  // Default: no layer can be converted to the kind (ERR_WRONGUSAGE), or
  // is converted without a record.
  qvLayerConvertFn convert = nullptr;
  // Default: none; the renderer renders a changed record.
  qvLayerStyleKeyOps record_keys = {};
  // Default: GetAttribute answers the rows every layer has.
  qvLayerAttributeFn attribute = nullptr;
  // LAYER_TRAIT_ bits of a kind that is not one of the system's own
  // (kLayerKinds); a system kind keeps its row's and gains these. Default:
  // none.
  uint32_t traits = 0;
};

// Hands the layers everything about a kind at once: the record replaces
// whatever the kind had (a record with every member NULL puts the defaults
// back, as a library being removed does). Up to 32 kinds hold a record.
void layer_register_kind(uint32_t type, const qvLayerKindOps &ops);
// The record registered for the kind, without its defaults (every member
// NULL for a kind nobody registered).
const qvLayerKindOps &layer_kind_ops(uint32_t type);

// The members of a kind's record as the layers use them: the kind's own, or
// its default where the default is a function.
qvLayerStyleFieldsFn layer_style_fields(uint32_t type);
qvLayerStyleKeysFn layer_style_keys(uint32_t type);
qvLayerOutlineFn layer_outline_maker(uint32_t type);
qvLayerConvertFn layer_converter(uint32_t type);
const qvLayerStyleKeyOps *layer_record_key_ops(uint32_t type);
qvLayerAttributeFn layer_attribute_reader(uint32_t type);
