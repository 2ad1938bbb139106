// Background pictures: the record with its three versions, the picture
// list, lookup, insertion, copying and freeing with detachment.
//
// A picture keeps its base version (as made or loaded), its sized version
// (after scaling) and its shown version (what a display shows), each one
// image. Versions may be one and the same record: every replacement and
// free compares pointers, so a shared version and the bitmaps in it are
// freed exactly once.
//
// The depth, transparent pen and palette are the picture's, the same for
// every version, and stay on the picture record: a version's image holds
// its planes and size only (no palette of its own, so freeing a version
// never frees the picture's palette).
//
// Main thread only.
#pragma once

#include <cstdint>

#include "display/pictures/fill_style.h"
#include "gfx/image/image.h"
#include "runtime/list.h"
#include "runtime/registry/registry.h"

struct qvBitmap;
struct qvClipRegion;
struct qvImageSource;
struct qvScreenSprite;
struct qvVmState;

struct qvBGPicButton;

struct qvBGPic {
  qvObjectHeader header;  // type RT_OBJ_BGPIC
  qvImage *base;
  qvImage *sized;
  qvImage *shown;
  int32_t depth;
  int32_t transparent_pen;  // -1: none (palette pictures)
  int32_t has_transparency;
  uint32_t *palette;  // 256 entries of a palette picture, owned
  int32_t detached;   // freed by the script while layers still show it
  int32_t layer_count;
  qvList layers;                // the layer stack, bottom first (empty until the first layer)
  int32_t deferred;             // rendered when the first display opens
  qvImageSource *image_source;  // backs a deferred picture until then
  uint32_t fill_color;          // what a deferred picture is rendered with
  int32_t locked;               // an asynchronous job holds it
  qvFillStyle fill;             // what covers the picture where nothing else does
  int32_t vector;               // made from its fill: every new size renders it again
  // Wrapper records only (a display's selection and double-buffer
  // wrappers): the object whose bitmaps are the drawing target.
  int32_t wrap_type;  // 1 picture, 3 brush, 4 anim frame, 22 layer
  int32_t wrap_frame;
  void *wrap_object;
  int32_t modified;         // a drawing command drew into the output picture
  qvScreenSprite *sprites;  // on-screen sprites, first drawn first
  qvClipRegion *clip;       // the active clip region, or NULL
  qvBGPicButton *buttons;   // clickable areas, newest first
};

enum : int32_t {
  BGPIC_GET_MODIFY = 1,
  BGPIC_GET_DETACHED = 2,
  BGPIC_GET_NO_COPY = 4,
};

constexpr int32_t BGPIC_TYPE = 1;

// The list head, for the object registry.
qvBGPic **bgpic_list_head(void);
// Whether some display shows the picture.
bool bgpic_is_shown(const qvBGPic *pic);

// Finds a picture by reference; detached pictures only with
// BGPIC_GET_DETACHED. 0, ERR_FINDARRAY (handle) or ERR_FINDBGPIC (id);
// BGPIC_GET_MODIFY refuses a locked picture with ERR_LOCKEDOBJ.
int32_t bgpic_get(qvObjectRef ref, int32_t flags, qvBGPic **out);
// A new picture of one set (the caller's bitmaps, now owned); its base,
// sized and shown set are that one set.
int32_t bgpic_new(qvBitmap *rgb, qvBitmap *pixels, int32_t width, int32_t height, qvBGPic **out);
// Enters a picture under an id (Nil: id 0, handle = the record). A picture
// of that id is freed first. 0 or that free's error.
int32_t bgpic_insert(qvVmState *L, qvBGPic *pic, int32_t id, bool nil);
// A copy that shares no bitmap with the original; sets that are one record
// in the original are one record in the copy. 0, ERR_MEM or ERR_BITMAP.
int32_t bgpic_copy(const qvBGPic *from, qvBGPic **out);
// Frees the picture: a picture shown by a display refuses with
// ERR_FREEABGPIC; one that layers show is detached (id 0, handle = the
// record) and collected when its last layer goes.
int32_t bgpic_free(qvVmState *L, qvBGPic *pic);
// Frees the picture of a reference before a command reuses it or on
// FreeBGPic: a miss is reported only with `report` (a locked picture
// always).
int32_t bgpic_free_by_id(qvVmState *L, qvObjectRef ref, bool report);
// Frees a picture's bitmaps and the record (no list involved).
void bgpic_free_record(qvBGPic *pic);
// A picture of `color` that waits for the first display and gets its
// bitmaps from bgpic_render_deferred. With `with_source` its pixels are
// held until then by an image source filled with `color`, for a fill to
// paint over; without, none are made before the render. 0, ERR_MEM.
int32_t bgpic_new_deferred(int32_t width, int32_t height, uint32_t color, bool with_source, qvBGPic **out);
// Renders a picture's fill into its bitmaps; a picture backed by an image
// source takes the source's pixels with its fill under them (and releases
// the source). 0 or the bitmap layer's error.
int32_t bgpic_render_fill(qvBGPic *pic);
// Renders every deferred picture: when the first display opens. 0 or the
// first error.
int32_t bgpic_render_deferred(void);
// After drawing into the base set: a sized or shown set of its own is
// rebuilt from the base set at its size (no smoothing). 0 or the scaler's
// error.
int32_t bgpic_commit_base(qvBGPic *pic);
// Fills a record (a wrapper) with one empty set of the size and depth and
// the wrapped object, freeing the sets it had; `clear` also empties every
// other field.
// 0 or ERR_MEM.
int32_t bgpic_init_record(qvBGPic *pic, int32_t wrap_type, void *wrap_object, int32_t wrap_frame, qvObjectRef ref,
                          int32_t width, int32_t height, int32_t depth, bool clear);
// A new version of the planes and size (allocated with new, as every
// version is), or NULL when out of memory.
qvImage *bgpic_new_version(qvBitmap *rgb, qvBitmap *pixels, int32_t width, int32_t height);
// Frees a version's planes and the version itself.
void bgpic_free_version(qvImage *version);
// A new set (allocated with new) becomes the sized and shown set; the
// scaled sets not shared with the base set are freed.
void bgpic_replace_sized(qvBGPic *pic, qvImage *set);
// A new set becomes the shown set; the old one is freed unless it is the
// base or the sized set.
void bgpic_replace_shown(qvBGPic *pic, qvImage *set);
// Whether a palette picture has a transparent pen, or a picture a mask or
// alpha channel.
bool bgpic_has_transparency(const qvBGPic *pic);
// Shutdown: every picture, the detached ones included.
void bgpic_free_pictures(qvVmState *L);

// Layer use: the pictures that layers still show after the script freed
// them. The layer lists are empty until layers exist, so these only walk.
int32_t bgpic_layers_retarget(qvBGPic *from, qvBGPic *to);
int32_t bgpic_layers_copy_on_write(qvBGPic *pic);
void bgpic_collect_detached(void);

// The first picture of the list (tests and the display library's walk).
qvBGPic *bgpic_first(void);
// For tests: forget every list without freeing.
void bgpic_reset(void);
