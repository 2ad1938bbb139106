// Layers: the record that remembers what a drawing command put on a
// background picture, where and how, so that the picture can be
// recomposed at any time; and the picture's stack of them (first node =
// bottom, drawn first). A layer is addressed by its 1-based position or by
// its name (case-insensitive).
//
// A layer shows its object by reference. An object that layers show is
// never changed or freed under them: a change gives the layers a private
// copy first, a free detaches the object, and the layer code collects it
// when its last layer goes.
//
// Main thread only; no locks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "display/window/display.h"  // qvBox
#include "gfx/image/draw_tags.h"
#include "gfx/image/image.h"
#include "runtime/list.h"
#include "runtime/registry/registry.h"

struct qvBGPic;
struct qvBitmap;
struct qvClipRegion;
struct qvDisplay;
struct qvVmState;

// Content kinds (object types).
enum : uint32_t {
  LAYER_BRUSH = 3,
  LAYER_ANIM = 4,
  LAYER_NOOBJECT = 7,
  LAYER_TEXTOBJECT = 8,
  LAYER_TEXTOUT = 9,
  LAYER_PRINT = 11,
  LAYER_BRUSHPART = 12,
  LAYER_BGPICPART = 13,
  LAYER_BOX = 14,
  LAYER_CIRCLE = 15,
  LAYER_ELLIPSE = 16,
  LAYER_LINE = 17,
  LAYER_POLYGON = 27,
  LAYER_ARC = 31,
  LAYER_VECTORPATH = 49,
  LAYER_VIDEO = 50,
};

// What a kind is, each fact one bit. The layers ask them with
// layer_kind_has, never by listing kinds.
enum : uint32_t {
  // Names an object by its id: GetAttribute's ID answers it, and a layer
  // converted to the kind needs an `id`.
  LAYER_TRAIT_OBJECT = 0x1,
  // Its content is its object's image, looked up on every draw: without a
  // renderer of its own it is transformed as an image, and its style
  // reports the object's `id`.
  LAYER_TRAIT_SHOWS_IMAGE = 0x2,
  // A picture's pixels (not text): its border is the shared image outline,
  // a box's outline when it is turned and opaque.
  LAYER_TRAIT_IMAGE = 0x4,
  // Its placement's partx, party, width and height are the rectangle of its
  // object it shows (0, 0 for a whole brush): the style's part keys, and
  // what a copy clears on request.
  LAYER_TRAIT_PART_FIELDS = 0x8,
  // It shows a part of its object: every draw reads the object's images
  // from (partx, party). A whole brush is no part: a transition crops it.
  LAYER_TRAIT_PART_OFFSET = 0x10,
  // partx holds the index of the frame it shows.
  LAYER_TRAIT_FRAME = 0x20,
  // Text: drawn from the font at a turned scale, its small borders the
  // text's own outline.
  LAYER_TRAIT_TEXT = 0x40,
  // Drawn from a record of its own (text layout, shape geometry, path
  // data) by its library's renderer; its pixels can be recoloured in place.
  LAYER_TRAIT_RECORD = 0x80,
  // A shape drawn anew at every size (not a line).
  LAYER_TRAIT_SHAPE = 0x100,
  // Its player puts each frame in: no layer is converted to it, it takes no
  // `id`, nothing draws into it.
  LAYER_TRAIT_PLAYED = 0x200,
};

// Kinds of layer_collect_sources.
enum : int32_t {
  LAYER_COLLECT_BRUSHES = 1,
  LAYER_COLLECT_ANIMS = 2,
  LAYER_COLLECT_TEXTS = 4,
  LAYER_COLLECT_BGPICS = 8,
  LAYER_COLLECT_VIDEOS = 16,
  LAYER_COLLECT_ALL = 31,
};

// The system's own kinds, each stated once.
struct qvLayerKindFacts {
  uint32_t type;
  const char *name;  // its constant's name
  uint32_t traits;   // LAYER_TRAIT_ bits
  uint32_t object;   // the object type its image is looked up as; 0 none
  int32_t collect;   // LAYER_COLLECT_ bit of the objects its layers hold
};
inline constexpr uint32_t LAYER_KIND_SLOTS = 64;  // every system kind's number is below
inline constexpr uint32_t kLayerImageObject = LAYER_TRAIT_OBJECT | LAYER_TRAIT_SHOWS_IMAGE | LAYER_TRAIT_IMAGE;
inline constexpr uint32_t kLayerShape = LAYER_TRAIT_RECORD | LAYER_TRAIT_SHAPE;
inline constexpr qvLayerKindFacts kLayerKinds[] = {
    {LAYER_BRUSH, "BRUSH", kLayerImageObject | LAYER_TRAIT_PART_FIELDS, LAYER_BRUSH, LAYER_COLLECT_BRUSHES},
    {LAYER_ANIM, "ANIM", kLayerImageObject | LAYER_TRAIT_FRAME, LAYER_ANIM, LAYER_COLLECT_ANIMS},
    {LAYER_NOOBJECT, "NOOBJECT", 0, 0, 0},
    {LAYER_TEXTOBJECT, "TEXTOBJECT", LAYER_TRAIT_OBJECT | LAYER_TRAIT_SHOWS_IMAGE | LAYER_TRAIT_TEXT, LAYER_TEXTOBJECT,
     LAYER_COLLECT_TEXTS},
    {LAYER_TEXTOUT, "TEXTOUT", LAYER_TRAIT_TEXT | LAYER_TRAIT_RECORD, 0, 0},
    {LAYER_PRINT, "PRINT", LAYER_TRAIT_TEXT | LAYER_TRAIT_RECORD, 0, 0},
    {LAYER_BRUSHPART, "BRUSHPART", kLayerImageObject | LAYER_TRAIT_PART_FIELDS | LAYER_TRAIT_PART_OFFSET, LAYER_BRUSH,
     LAYER_COLLECT_BRUSHES},
    {LAYER_BGPICPART, "BGPICPART", kLayerImageObject | LAYER_TRAIT_PART_FIELDS | LAYER_TRAIT_PART_OFFSET, 0,
     LAYER_COLLECT_BGPICS},
    {LAYER_BOX, "BOX", kLayerShape, 0, 0},
    {LAYER_CIRCLE, "CIRCLE", kLayerShape, 0, 0},
    {LAYER_ELLIPSE, "ELLIPSE", kLayerShape, 0, 0},
    {LAYER_LINE, "LINE", LAYER_TRAIT_RECORD, 0, 0},
    {LAYER_POLYGON, "POLYGON", kLayerShape, 0, 0},
    {LAYER_ARC, "ARC", kLayerShape, 0, 0},
    {LAYER_VECTORPATH, "VECTORPATH", LAYER_TRAIT_OBJECT | kLayerShape, 0, 0},
    {LAYER_VIDEO, "VIDEO", kLayerImageObject | LAYER_TRAIT_PART_FIELDS | LAYER_TRAIT_PART_OFFSET | LAYER_TRAIT_PLAYED,
     0, LAYER_COLLECT_VIDEOS},
};

// Whether the kind has every trait given: a system kind's from its row, a
// registered kind's from its record (layer_register_kind). A constant-time
// read. A kind that is neither has none.
bool layer_kind_has(uint32_t type, uint32_t traits);
// The system kind's row, or NULL for any other type. A constant-time read.
const qvLayerKindFacts *layer_kind_facts(uint32_t type);

constexpr int32_t LAYER_OBJECT_TYPE = 22;
constexpr int32_t LAYER_NAME_MAX = 255;
constexpr int32_t LAYER_GROUP_SIZE = 256;

// One filter slot of a layer: the draw tags' slot, in the filter table's
// order.
using qvLayerFilter = qvFilterSlot;

// What a content kind keeps beyond the head to render its layer again
// (text layout, shape geometry, path data). Each kind's record begins with
// this header; its library owns the record's layout and gives the copy and
// free through the ops.
struct qvLayerContent;
struct qvLayerContentOps {
  qvLayerContent *(*copy)(const qvLayerContent *content);  // NULL when memory runs out
  void (*free)(qvLayerContent *content);
};
struct qvLayerContent {
  const qvLayerContentOps *ops;
};

// A layer's placement and content: the head common to every kind, and the
// kind's own record. The same record heads the vector drawing job's and
// the text record's layer cache.
struct qvLayerExtra {
  // Each image's palette is its own (owns_palette) and goes with img_free.
  qvImage image;   // content as inserted (empty: looked up)
  qvImage xf;      // transformed or rescaled content
  qvImage flt;     // filtered copy; depth and pen of the content it was made from
  qvImage border;  // coverage (alpha) or pens (pixels) of the border
  qvImage shadow;
  void *image_source;
  uint32_t border_color;
  qvClipRegion *clipregion;
  int32_t x, y;
  int32_t width, height;
  int32_t left, top;
  int32_t anchor_left, anchor_top;
  int32_t draw_width, draw_height;
  int32_t border_dx, border_dy;
  int32_t border_width, border_height;
  int32_t partx, party;
  qvLayerContent *content;  // the kind's own record, or NULL
};

struct qvLayer {
  qvListNode node;
  uint32_t type;
  qvObjectRef object;
  qvObjectRef source;
  int32_t hidden;
  int32_t deferred;
  int32_t transparency;
  int32_t globaltransparency;
  char *name;
  char group[LAYER_GROUP_SIZE];
  int32_t fx_busy;
  int32_t nocliptransform;
  qvDisplayOptions options;
  double anchorx, anchory;
  qvShadowOptions shadow;
  int32_t fx_shadow_level;
  qvBorderOptions border;
  int32_t fx_border_level;
  qvLayerFilter filters[GFX_FILTER_SLOTS];
  int32_t geometry_filter;
  int32_t color_filter;
  qvObjectData *userdata;
  int32_t palettemode;
  int32_t drawpen;
  int32_t dithermode;
  int32_t fx_force_remap;
  int32_t fx_native_border;
  void *button;
  uint32_t *palette;
  int32_t transparentpen;
  int32_t palettedepth;
  qvLayerExtra *base;
  qvLayerExtra *sized;
  qvLayerExtra *shown;
};

// Flags of layer_new.
enum : int32_t {
  LAYER_NEW_HIDDEN = 0x1,
  LAYER_NEW_SCALED = 0x2,
  LAYER_NEW_REPLACING = 0x4,
  LAYER_NEW_REPLACE = 0x8,
  LAYER_NEW_KEEP_POSITION = 0x100,
  LAYER_NEW_KEEP_FILTERS = 0x200,
};

// The stack of a picture.
qvList *layer_stack(qvBGPic *pic);
qvLayer *layer_first(const qvBGPic *pic);
qvLayer *layer_next(const qvLayer *layer);

// The layers of a picture, bottom to top, for range-for:
//   for (qvLayer &layer : layer_walk(pic)) ...
// A picture that is NULL or whose stack was never made has none. The step
// to the next layer is taken when the loop moves on, so a body may change
// the layer it is given but must not unlink, relink or free it; walks that
// do step through the list's own links instead.
struct qvLayerStep {
  static qvLayer *next(qvLayer *at) {
    // The tail sentinel is the one node whose `next` is NULL.
    qvListNode *node = at->node.next;
    return node != nullptr && node->next != nullptr ? reinterpret_cast<qvLayer *>(node) : nullptr;
  }
};
using qvLayerRange = qvObjectRange<qvLayer, qvLayerStep>;

inline qvLayerRange layer_walk(const qvBGPic *pic) { return qvLayerRange(layer_first(pic)); }
// The layers above one, bottom to top.
inline qvLayerRange layer_walk_above(const qvLayer *layer) { return qvLayerRange(layer_next(layer)); }

// Allocates and links a layer on the output picture; the placement record
// and the image (planes and palette) become the layer's (both freed on
// failure). 0,
// ERR_MEM, ERR_NAMETOOLONG or ERR_NAMEUSED.
int32_t layer_new(qvVmState *L, uint32_t type, const qvObjectRef *ref, int32_t x, int32_t y, int32_t width,
                  int32_t height, const qvDisplayOptions *options, qvDisplayStyle *style, const qvImage &images,
                  qvLayerExtra *placement, int32_t insert_pos, int32_t flags, int32_t palette_depth,
                  int32_t transparent_pen, qvLayer **out);
// Unlinks and frees one layer; `bounds` (4 words) receives what it covered,
// `boxes` collects the redraw instead of doing it now.
struct qvBoxList;
int32_t layer_remove(qvVmState *L, qvLayer *layer, bool no_redraw, int32_t *bounds, qvBoxList *boxes, bool stop_video);
void layer_free_all(qvVmState *L, qvBGPic *pic, bool collect, bool delete_buttons);

qvLayer *layer_get_nth(const qvBGPic *pic, int32_t n);
// 1-based position of the first layer of that name, 0 when none.
int32_t layer_find_by_name(const qvBGPic *pic, const char *name);
// A number argument as it is; a name looked up on the output picture
// (ERR_FINDLAYER with the name); else ERR_STRNUMEXPECTED. Raises.
int32_t layer_arg_to_index(qvVmState *L, int idx, const qvBGPic *pic);
int32_t layer_count(const qvBGPic *pic);
int32_t layer_index_of(const qvLayer *layer);
// 1 when relinked, 0 when already in place.
int32_t layer_move_in_stack(qvLayer *layer, int32_t position);
void layer_copy_style(qvLayer *to, const qvLayer *from);
void layer_place_at(qvLayer *layer, qvLayerExtra *placement, int32_t x, int32_t y);
// Sets a layer's group (no script command sets one). 0, ERR_NAMETOOLONG.
int32_t layer_set_group(qvLayer *layer, const char *group);

// The private copy a layer needs to draw into its object: (state, object,
// new reference, flag) -> 0 and the copy's record in *out, or the error.
using qvLayerCopyFn = int32_t (*)(qvVmState *L, void *object, qvObjectRef ref, int32_t flag, void **out);
int32_t layer_detach_object(qvVmState *L, qvLayer *layer, uint32_t kind, void *object, int32_t detached,
                            qvLayerCopyFn copy);

// Frees detached sources no layer uses any more (LAYER_COLLECT_ bits).
void layer_collect_sources(qvVmState *L, int32_t kinds);
// Collectors of the object libraries, by kind bit (brushes, anims, ...).
using qvLayerCollectFn = void (*)(qvVmState *L);
void layer_set_collector(int32_t kind, qvLayerCollectFn collect);

// Tells the asynchronous drawing jobs of a layer's change (op 1) or
// removal (op 0), through the layer services.
void layer_notify_async(int32_t op, void *layer);

// The box slot of a move step. `done` is set once the bounds were taken;
// `has_box` says whether `box` holds them (they met the shown picture), so
// that no coordinate value has to stand for "no box".
struct qvLayerMoveEntry {
  int32_t done;
  int32_t has_box;
  qvBox box;
};
void layer_move_bounds(qvVmState *L, qvLayer *layer, qvLayerMoveEntry *entry);

// Layers of the output picture (the graphics core's view).
int32_t layer_count_output(void);

// Switches layers on for the display: 0, ERR_LAYERSWITCH,
// ERR_ENDDOUBLEBUFFER, ERR_LAYERSON or ERR_NOSPRITES.
int32_t layer_enable(qvDisplay *display);
// Switches them off (the layers stay in the stack): 0, ERR_LAYERSWITCH,
// ERR_LAYERSON or ERR_NODISLAYERS. It takes no script state (the text
// input switches layers off outside a command); the video stop of each
// VIDEO layer gets the main thread's (rt_main_state), the only state the
// video library's stop runs in.
int32_t layer_disable(qvDisplay *display);

// The walk over every layer of every picture (image-object use): whether
// a layer other than `skip` shows the object; retargeting them all to
// another record ({0, record}).
bool layer_matches(const qvLayer *layer, uint32_t type, qvObjectRef ref);
bool bgpic_layers_find_object(uint32_t type, qvObjectRef ref, const qvLayer *skip, qvBGPic **out_pic,
                              qvLayer **out_layer);
bool bgpic_layers_retarget_object(uint32_t type, qvObjectRef ref, void *to);
// The copy-on-write service of the object lookups: no layer shows it -> 0
// and *out NULL; else the copy (made through `copy` with {0, automatic})
// that every matching layer now shows.
int32_t bgpic_layers_copy_on_write_object(qvVmState *L, uint32_t type, qvObjectRef ref, qvLayerCopyFn copy,
                                          void *object, void **out);

// Frees a placement record's own images and caches.
void layer_free_extra(qvLayerExtra *extra);
// Drops every layer record of every picture without freeing (tests).
void layer_reset(void);
