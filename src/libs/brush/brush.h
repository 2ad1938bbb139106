// Brushes: the off-screen image objects of the brush library. The record,
// the one list that holds every brush, the lookup every brush user goes
// through, creating, copying, freeing (a brush that layers still show is
// detached instead) and the special states: hardware brushes bound to a
// display, brushes whose pixels are made only when the displays open.
//
// Main thread only; the list has no lock.
#pragma once

#include <cstdint>

#include "display/window/display_object.h"  // OBJGET_, the lookup flags of brush_get
#include "gfx/image/image.h"
#include "runtime/registry/registry.h"

struct qvBitmap;
struct qvDisplay;
struct qvImageSource;
struct qvVmState;

constexpr int32_t BRUSH_TYPE = 3;
// The transparent colour of a brush made with a mask.
constexpr uint32_t BRUSH_MASK_COLOR = 0xAFC0DE;
constexpr uint32_t BRUSH_NO_TRANSPARENT = 0xFFFFFFFFu;

enum : int32_t {
  IMAGETYPE_RASTER = 0,
  IMAGETYPE_VECTOR = 1,
};

struct qvBrush {
  qvObjectHeader header;  // type 3
  qvImageSource *source;  // scalable source, or the preloaded picture
  // The brush's pixels: RGB (with mask or alpha channel) or palette pens
  // with their 256-entry palette (owned), and the size and depth (1-8
  // palette, 24 RGB, 32 RGB with mask or alpha). A brush waiting for its
  // display or its source keeps the size with no planes. The image's own
  // transparent pen is not used: `transparent` below says it.
  qvImage image;
  // The palette's entries as a one-row RGB image for the effects (made on
  // demand; its pixels are image.palette's, which it does not own).
  qvImage palette_view;
  uint8_t *cycle;  // 6 bytes a range
  int32_t cycle_count;
  int32_t source_pitch;
  int32_t detached;
  // A colour (RGB brush) or a pen (palette brush), or BRUSH_NO_TRANSPARENT.
  uint32_t transparent;
  int32_t scaled_vector;
  int32_t image_type;
  int32_t part_x, part_y, part_width, part_height;
  int32_t hardware;
  int32_t video_smooth;
  uint32_t video_transparency;  // bit 0 mask, bit 1 alpha channel
  qvObjectRef display_ref;
  qvDisplay *display;
  // A hardware brush's pixels as ARGB while its display is closed for a
  // reopen (image.rgb is gone then); not a plane of the image.
  uint32_t *saved_pixels;
  const char *loader;
  void *shapes;
};

// The brush's image as others draw it: the brush's planes with the
// transparent pen of a palette brush filled in from `transparent` (an RGB
// brush's transparent colour lives in its mask, not in the image). A view:
// it owns nothing.
qvImage brush_image_view(const qvBrush &brush);

// The parts a new brush is made of (taken over by brush_insert).
struct qvBrushParts {
  int32_t image_type;
  int32_t source_pitch;
  int32_t scaled_vector;
  qvImageSource *source;
  qvImage image;  // a palette is owned by the brush once inserted
  uint32_t transparent;
  qvObjectRef display_ref;
  uint8_t *cycle;
  int32_t cycle_count;
};

// Frees what the parts hold and clears them.
void brush_free_parts(qvBrushParts *parts);
// A copy of a colour-cycle table (NULL for none). 0 or ERR_MEM.
int32_t brush_copy_cycle(const uint8_t *cycle, int32_t count, uint8_t **out);

// What brush_create makes.
struct qvBrushSpec {
  int32_t width, height;
  uint32_t fill;  // colour, or the pen of a palette brush
  uint32_t transparent;
  bool mask, alpha, clear, no_fill, hardware, smooth;
  int32_t depth;  // 0: 24 or 32 by the planes; 1-8 palette brush
  const uint32_t *palette;
  const uint8_t *cycle;
  int32_t cycle_count;
  qvDisplay *display;
};

qvBrush **brush_list_head(void);
qvBrush *brush_first(void);

// 0 and the brush, or ERR_FINDARRAY (handle), ERR_FINDBRUSH (number,
// recorded), ERR_BRUSHTYPE, ERR_NOPALETTEIMAGE, ERR_HWBRUSH, ERR_LOCKEDOBJ.
int32_t brush_get(qvObjectRef ref, int32_t flags, qvBrush **out);
// brush_get when the first brush the reference names is known (the object
// registry found it): the list is walked again only when the flags pass
// over that one.
int32_t brush_get_from(qvBrush *first, int32_t flags, qvBrush **out);
// Appends a record under the reference (a handle reference gets the
// record's own address written back). 0 or ERR_MEM (nothing appended,
// nothing taken over).
int32_t brush_insert(qvObjectRef *ref, const qvBrushParts &parts, qvBrush **out);
// A blank brush. 0, ERR_MEM, ERR_BITMAP, ERR_ALLOCCHUNKY, ERR_ALLOCMASK or
// ERR_ALLOCALPHA (nothing left behind).
int32_t brush_create(qvObjectRef *ref, const qvBrushSpec &spec);
// Frees or detaches the brush a command replaces or FreeBrush names: the
// selected brush is refused (ERR_MODIFYABR); a missing brush is an error
// only with `report` (a locked one always).
int32_t brush_free_by_id(qvVmState *L, qvObjectRef ref, bool report);
// Unlinks and frees, detached records included.
void brush_free(qvVmState *L, qvBrush *brush);
void brush_free_data(qvVmState *L, qvBrush *brush);
// Frees the detached brushes no layer shows any more.
void brush_collect_detached(qvVmState *L);
void brush_free_list(qvVmState *L);
// The copy of CopyBrush (hardware only where video bitmaps exist).
int32_t brush_copy(qvVmState *L, const qvBrush *from, qvObjectRef *ref, bool hardware, bool smooth, qvDisplay *display);
// Whether the brush is the current display's drawing target.
bool brush_is_selected(qvObjectRef ref);

// Hardware brushes over a display's close and reopen, and the brushes
// whose pixels wait for the first display.
int32_t brush_save_display_video(qvDisplay *display);
void brush_free_display_video(qvDisplay *display);
int32_t brush_reload_display_video(qvDisplay *display);
int32_t brush_restore_all(qvVmState *L, bool software_only, int32_t skip_deferred);

// The private copy a layer gets of the brush `object` before the brush
// changes under it (a layer copier: the copy is detached, *out holds it).
// 0 or the copy's error.
int32_t brush_copy_for_layers(qvVmState *L, void *object, qvObjectRef ref, int32_t flag, void **out);

// Back to an empty list without freeing (tests).
void brush_reset(void);
