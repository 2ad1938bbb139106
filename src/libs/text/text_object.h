// Text objects: text rendered once into an image and kept under an id, so
// that it can be shown, scaled, rotated, copied and used by layers and
// move lists without laying the text out again. The list of them, their
// lookup, copy and free, and the seams through which the display routine,
// the layers and the brush conversion reach them.
//
// Layers show a text object by reference, as they show brushes: a change
// gives the layers that show it a private copy first, a free detaches it
// (id 0, its own address as handle) and it is freed once no layer of any
// picture refers to it.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "gfx/image/draw_tags.h"
#include "gfx/image/image.h"
#include "runtime/registry/registry.h"

struct qvTextLayerContent;
struct qvTextOptions;
struct qvVmState;

constexpr int32_t TEXTOBJECT_TYPE = 8;

struct qvTextObject {
  qvObjectHeader header;
  // The current image: RGB pixels with an alpha channel (and the mask a
  // selected target may give it), depth 32 and no transparent pen; or
  // palette pixels with their palette (256 entries) and transparent pen,
  // depth 8. Empty for a text of blanks only.
  qvImage image;
  int32_t base_width, base_height;  // the size at creation
  int32_t offset_x, offset_y;       // image corner relative to the text position
  int32_t detached;
  int32_t palette_mode;
  qvTextLayerContent *options;  // the layout options the text was rendered with
  qvDisplayOptions draw;        // the object's own scale and rotation
};

// Lookup flags of text_get_object (the display routine's OBJGET_ values).
enum : int32_t {
  TEXTOBJ_MODIFY = 0x1,
  TEXTOBJ_DETACHED = 0x2,
  TEXTOBJ_NO_COPY = 0x4,
};

qvTextObject **text_objects_head(void);
qvTextObject *text_first_object(void);
qvTextObject *text_next_object(const qvTextObject *object);

// Handle first, then id; detached objects only with TEXTOBJ_DETACHED. With
// TEXTOBJ_MODIFY a locked object gives ERR_LOCKEDOBJ and, unless
// TEXTOBJ_NO_COPY, the layers that show it get a private copy first. No
// match: ERR_FINDARRAY for a handle, else ERR_FINDTEXTOBJECT with the id.
int32_t text_get_object(qvVmState *L, qvObjectRef ref, int32_t flags, qvTextObject **out);
// The same when the first object of the list the reference names is known
// (the object registry found it): the list is walked again only when the
// flags pass over that one.
int32_t text_get_from(qvVmState *L, qvTextObject *first, int32_t flags, qvTextObject **out);
// Frees the object, or detaches it while layers show it. A missing object
// is an error only with `report` (ERR_LOCKEDOBJ always is).
int32_t text_free_object(qvVmState *L, qvObjectRef ref, bool report);
// Unlinks and frees the matching object, detached or not.
int32_t text_free_object_by_ref(qvVmState *L, qvObjectRef ref);
// Frees the image parts, the options copy and the user data.
void text_free_object_contents(qvVmState *L, qvTextObject *object);
// A copy at the list's tail under `*ref` (an automatic reference, one with
// a handle, comes back holding the copy's address). 0, ERR_MEM or the
// image copy's error.
int32_t text_copy_object(qvVmState *L, const qvTextObject *source, qvObjectRef *ref, qvTextObject **out);
// Frees every detached object no layer shows any longer.
void text_collect_detached(qvVmState *L);
void text_free_all_objects(qvVmState *L);

// Renders the options' text as a new object under `*ref` (an object under
// the same id is replaced; ERR_LOCKEDOBJ when it is locked). The options
// are copied.
int32_t text_create_object(qvVmState *L, qvObjectRef *ref, qvTextOptions *options, qvTextObject **out);

// What ScaleTextObject and RotateTextObject change.
struct qvTextTransform {
  bool rotate;
  double angle;
  int32_t width, height;
  int32_t smooth;
};
// Renders the object anew under the changed draw options; the new image
// and options are installed together, only on success (the object is
// unchanged on error).
int32_t text_transform_object(qvVmState *L, qvObjectRef ref, const qvTextTransform &change);

// Shows the object at (x, y) with the draw tags at stack index `tags_arg`
// (0 none): drawn directly with layers off, as a TEXTOBJECT layer with
// layers on. 0 or an error code.
int32_t text_display_object(qvVmState *L, qvObjectRef ref, int32_t x, int32_t y, int32_t tags_arg);

// The layers' collector and renderer of text objects.
void text_object_install_seams(bool on);
// The registry's image slot of text objects (which the display routine, the
// layers and the brush conversion ask): the object's rendered image, lent,
// with its ink offset and its record. A text of blanks only holds no planes
// (its size and depth stay). OBJGET_MODIFY, OBJGET_DETACHED and
// OBJGET_NO_COPY count as in text_get_object; the other flags mean nothing
// to text.
int32_t text_object_image(qvObjectHeader *object, int32_t flags, int32_t frame, qvShownImage *out);

// The number of objects alive, detached ones included (tests).
int32_t text_object_count(void);
