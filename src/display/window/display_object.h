// The image display routine: the one way by which a command shows an image
// object (a brush, a part of a brush or background picture, an anim frame,
// a video frame or a caller's bitmap) on the current output. It finds the
// object, reads the draw tags, resolves special coordinates, and then
// either hands the object to the layer insertion (layers on) or draws it
// through the draw-picture routine. Around it: making a selected
// off-screen target ready to be drawn into, transformed copies, style
// effects and the palette-depth check.
//
// The image objects live in libraries above the display; the routine asks
// the object registry for the image of one, whatever its kind.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "gfx/image/draw_tags.h"
#include "gfx/image/image.h"
#include "gfx/image/object_image.h"
#include "runtime/registry/registry.h"

struct qvBGPic;
struct qvBitmap;
struct qvDisplay;
struct qvImageSource;

// Object kinds the routine shows.
enum : int32_t {
  DISPOBJ_BRUSH = 3,
  DISPOBJ_ANIM = 4,
  DISPOBJ_TEXTOBJECT = 8,
  DISPOBJ_BRUSHPART = 12,
  DISPOBJ_BGPICPART = 13,
  DISPOBJ_VIDEO = 50,
};

// Flags of the routine.
enum : uint32_t {
  DISPOBJ_NO_DRAW = 0x1,     // layer insertion or hand-back only
  DISPOBJ_LAYER_ONLY = 0x4,  // insert the layer, draw nothing directly
  DISPOBJ_RESCALE = 0x8,     // no draw; given options rescale to the object
  DISPOBJ_RERENDER = 0x10,   // the layer code re-renders a layer
  DISPOBJ_DETACHED = 0x808,  // detached objects are found too
};

// The image of an object as the routine shows it: the registry's image slot
// of the type (types 3: brushes, parts too; 4: anims; 8: text objects; 50:
// videos), asked with the lookup flags (OBJGET_). Only images the object
// lends are shown: a slot that made planes for the call is refused with
// ERR_WRONGUSAGE, as is a type nobody answers. 0 or the slot's error; *out
// is empty after an error.
int32_t gfx_lookup_image(int32_t type, qvObjectRef ref, int32_t flags, int32_t frame, qvShownImage *out);

// Whether the object (an anim: that frame, any frame for -1) is the
// current display's drawing target: its pixels, mask or alpha channel.
bool gfx_object_is_selected(int32_t type, qvObjectRef ref, int32_t frame);

// What the layer insertion gets.
struct qvLayerInsert {
  int32_t kind;
  qvObjectRef ref;
  // The part's corner in the object; an anim's frame (from 0) in src_x.
  int32_t src_x, src_y, x, y, width, height;
  const qvDisplayOptions *options;
  const qvDisplayStyle *style;
  const qvShownImage *image;
  uint32_t flags;
  void **out_layer;
};

// The arguments of gfx_display_object. They hold no script state: a
// transition's step or an anim's frame is shown without a script call.
struct qvDisplayObject {
  void *layer;      // re-render mode: the layer
  void *placement;  // re-render mode: its placement record
  int32_t kind;     // DISPOBJ_, or any other kind shown from `image`
  qvObjectRef ref;  // BGPICPART: id -1 is the display's own picture
  // Any other kind: the caller's RGB pixels (its `rgb`), lent.
  qvImage image;
  int32_t frame;  // anim frame, from 0
  int32_t src_x, src_y, x, y, width, height;
  int32_t with_layers;
  // The draw tags as read (by the command's library), or NULL: the
  // defaults.
  const qvDisplayOptions *options;
  const qvDisplayStyle *style;
  // Hand-back mode when given: the image as it would be drawn (colour
  // plane, palette and depth); *out_owned 1 when its colour plane is a
  // private copy the caller frees, 0 when it is still the object's.
  qvImage *out_image;
  int32_t *out_owned;
  void **out_layer;
  uint32_t flags;
};

// 0 or an error code. Private copies made on the way are freed; the
// object is never changed (a selected target may get a mask or alpha
// channel, as gfx_prepare_target gives it). A layer it inserts goes
// through the add_layer service, which takes the main thread's script
// state (rt_main_state): the layers library's insertion reads a text
// layer's tag values in it, and the routine runs for transitions and anim
// frames too, where no command's state is at hand.
int32_t gfx_display_object(const qvDisplayObject &args);

// The routine in its two halves, for a command that reads the draw tags of
// its script between them (they are read against the object's size): the
// object found and checked (its selection ended, its depth and size
// checked), and what is then shown of it.
struct qvDisplayObjectFound {
  qvDisplay *display;
  int32_t type;  // the registry's type of the kind
  qvShownImage image;
  // The size the draw tags are read against: the part's, or the object's.
  int32_t width, height;
};
// 0 or the error of the steps before the draw tags.
int32_t gfx_find_display_object(const qvDisplayObject &args, qvDisplayObjectFound *out);
// Shows what gfx_find_display_object found with the arguments' options and
// style (NULL: the defaults): 0 or an error code.
int32_t gfx_show_display_object(const qvDisplayObject &args, const qvDisplayObjectFound &found);
// Before drawing into a selected off-screen target: a mask target gets a
// mask (all visible) and loses its alpha channel, an alpha-channel target
// gets an alpha channel (all 255) and loses its mask. 0, ERR_WRONGUSAGE,
// ERR_ALLOCMASK, ERR_ALLOCALPHA, ERR_PENRANGE or the lookup's error.
int32_t gfx_prepare_target(void);

// The size of a width x height image under the matrix.
void gfx_transformed_size(const qvTransform &matrix, int32_t width, int32_t height, int32_t *out_width,
                          int32_t *out_height);
bool gfx_matrix_is_identity(const qvTransform &matrix);
// A transformed copy of a rectangle of the image's planes (a new image,
// the caller's to free, its width and height the transformed size; palette,
// depth and transparent pen stay the source's business) with the position
// moved to the transformed bounding box: 0 or the transform's error.
int32_t gfx_transform_copy(const qvImage &src, int32_t src_x, int32_t src_y, int32_t width, int32_t height, int32_t *x,
                           int32_t *y, const qvDisplayOptions &options, qvImage *out, int32_t *out_width,
                           int32_t *out_height);
// The same for an object a vector source draws (NULL: none): under a
// matrix other than the identity the source draws the object anew (the
// matrix taken relative to the rectangle's size, which need not be the
// source's natural size), placed as the transformed copy of its pixels
// would be; the copy is an RGB bitmap and an alpha channel from the
// drawing's top bytes. The identity is a plain copy of the planes.
// 0, the source's error (ERR_TFIMAGE) or the bitmaps'.
int32_t gfx_transform_copy(qvImageSource *source, const qvImage &src, int32_t src_x, int32_t src_y, int32_t width,
                           int32_t height, int32_t *x, int32_t *y, const qvDisplayOptions &options, qvImage *out,
                           int32_t *out_width, int32_t *out_height);
// Whether palette pixels of the depth may go to the current output.
bool gfx_check_palette_depth(const uint32_t *palette, int32_t depth);

// Whether an image of the depth may be drawn into the current target.
bool brush_check_target_depth(int32_t depth);
// Applies a transparency level to an image: its alpha channel scaled by
// level/255, or a new one from its mask (set bits at the level, the mask
// freed) or filled with the level. 0 or ERR_ALLOCALPHA.
int32_t brush_ensure_alpha_channel(qvBitmap **alpha, qvBitmap **mask, int32_t width, int32_t height, int32_t level);
