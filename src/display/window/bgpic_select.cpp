/*
 * Redirects drawing from a display to a picture or to the planes of a selected image, and back
 * again. Selecting ends an earlier selection, saves the draw state and changes the display's
 * target and the global output picture; bgpic_end_select commits what was drawn and brings back
 * the display or its paused double buffer. A selected image is represented by a wrapper record,
 * one per display, that remembers the type, reference and index. The mode and option are shared by
 * all displays.
 */
#include "display/window/bgpic_select.h"

#include "display/display_services.h"

#include <cstdlib>

#include "display/layers/layer_create.h"
#include "display/pictures/bgpic.h"
#include "display/window/display.h"
#include "display/window/display_refresh.h"
#include "gfx/store/bitmap.h"
#include "quorvanta/error_codes.h"

namespace {

// Written by bgpic_select_image and the reset; ending a selection leaves both values as they are.
struct qvSelectState {
  int32_t mode = SELMODE_NORMAL;
  int32_t option = 0;
};
qvSelectState state;

// Number of boxes in a display's dirty list, which is allocated once, at its first picture
// selection, and then kept.
constexpr int32_t kDirtyRoom = 1024;

// Drops the plane pointers without freeing them, because they belong to the object that was
// selected.
void reset_target(qvDisplay *display) {
  display->target = qvImage{};
  display->target_type = TARGET_DISPLAY;
  display->target_flag = 0;
}

// The planes of a selected image that drawing of the kind goes into (a
// video bitmap is drawn into as a whole), with its size, palette and depth.
// The pen rule stays with the owner: the target is only drawn into.
qvImage target_planes(const qvImage &planes, int32_t kind, int32_t mode, bool video) {
  // Starts without planes, so that a plane not chosen below stays out of reach of the drawing.
  qvImage target{};
  target.palette = planes.palette;
  target.depth = planes.depth;
  target.width = planes.width;
  target.height = planes.height;
  if (kind == TARGET_MASK) {
    (video ? target.rgb : target.mask) = video ? planes.rgb : planes.mask;
  } else if (kind == TARGET_ALPHACHANNEL) {
    // Palette images arrive here under the alpha kind, as bgpic_select_image maps them to it;
    // their pens are the plane to draw into.
    if (planes.pixels != nullptr)
      target.pixels = planes.pixels;
    else
      (video ? target.rgb : target.alpha) = video ? planes.rgb : planes.alpha;
  } else {
    target.rgb = planes.rgb;
    // Only combo mode lets RGB drawing reach the mask and alpha planes as well.
    if (mode == SELMODE_COMBO) {
      target.alpha = planes.alpha;
      target.mask = planes.mask;
    }
  }
  return target;
}

bool is_plane_kind(int32_t kind) { return kind == TARGET_MASK || kind == TARGET_ALPHACHANNEL; }

}  // namespace

// The built-in select routine: pictures only (drawing into brushes, anim
// frames and layers comes with their libraries' routine).
int32_t bgpic_select_picture(qvVmState *, int32_t type, qvObjectRef ref, int32_t kind, int32_t index, int32_t mode,
                             int32_t option) {
  qvDisplay *display = disp_globals().current;
  if (display == nullptr) return ERR_WRONGUSAGE;
  bool already = false;
  // Runs before the object is looked at, so an error further down comes after an earlier selection
  // has already been ended.
  if (int32_t rc = bgpic_select_begin(display, kind, type, ref, index, &already); rc != 0 || already) return rc;
  if (type != BGPIC_TYPE) return ERR_WRONGUSAGE;
  qvBGPic *pic = nullptr;
  if (int32_t rc = bgpic_get(ref, 0, &pic)) return rc;
  if (pic->vector != 0) return ERR_BGPICTYPE;
  // A shown picture is drawn from the display's buffers, not from its sets.
  if (disp_shows_bgpic(pic)) return ERR_SELECTBGPIC2;
  const qvImage *base = pic->base;
  // A shallow copy of the base set: its planes are the picture's own, so drawing lands there
  // directly. Palette and depth are then replaced by the picture's.
  qvSelectedImage image{type, ref, index, pic, *base, base->rgb != nullptr && base->rgb->video ? 1 : 0};
  image.image.palette = pic->palette;
  image.image.depth = pic->depth;
  return bgpic_select_image(display, image, kind, mode, option);
}

// The entry for an object of any type; the routine in the display services decides which types it
// takes.
int32_t bgpic_select_target(qvVmState *L, int32_t type, qvObjectRef ref, int32_t kind, int32_t index, int32_t mode,
                            int32_t option) {
  return disp_services()->select_target(L, type, ref, kind, index, mode, option);
}

// A match needs the same kind, type, index, id and handle. Selecting frame 3 of an object twice
// leaves the first selection running, while frame 4 ends it and starts anew.
int32_t bgpic_select_begin(qvDisplay *display, int32_t kind, int32_t type, qvObjectRef ref, int32_t index,
                           bool *already) {
  const qvBGPic *out = disp_globals().output;
  *already = display->target_type == kind && out != nullptr && out == display->target_wrapper &&
             out->wrap_type == type && out->wrap_frame == index && out->header.id == ref.id &&
             out->header.handle == ref.handle;
  // With double buffering on, the target is the back buffer and not a selection, so there is
  // nothing to end; bgpic_select_image pauses it instead.
  if (*already || display->target_type == TARGET_DISPLAY || display->dbuf_on != 0) return 0;
  return bgpic_end_select(display, false);
}

int32_t bgpic_select_image(qvDisplay *display, const qvSelectedImage &image, int32_t kind, int32_t mode,
                           int32_t option) {
  const qvImage &planes = image.image;
  if (planes.pixels != nullptr) {
    // A palette image is drawn into through its pen plane.
    if (kind != TARGET_BITMAP) return ERR_NOPALETTEIMAGE;
    // target_planes picks the pen pixels for this kind. Mode and option have no meaning for pens
    // and go to 0.
    kind = TARGET_ALPHACHANNEL;
    mode = option = 0;
  }
  // Made at the first selection and used again by later ones.
  if (display->target_wrapper == nullptr) {
    display->target_wrapper = static_cast<qvBGPic *>(std::calloc(1, sizeof(qvBGPic)));
    if (display->target_wrapper == nullptr) return ERR_MEM;
  }
  qvBGPic *wrapper = display->target_wrapper;
  // Comes before any change to output or target, so a failure here leaves both alone.
  if (int32_t rc = bgpic_init_record(wrapper, image.type, image.object, image.index, image.ref, planes.width,
                                     planes.height, planes.depth, true))
    return rc;
  // bgpic_end_select commits a picture only if this has become nonzero in the meantime.
  wrapper->modified = 0;
  disp_globals().output = wrapper;
  disp_save_draw_state(display, kind, planes.width);
  // Pauses double buffering for the time of the selection. The hard flag is kept aside so that
  // bgpic_end_select can turn the back buffer on again as it was.
  if (display->dbuf_on != 0) {
    display->dbuf_suspended = 1;
    display->dbuf_saved_hard = display->hard_dbuf;
    display->dbuf_on = display->hard_dbuf = 0;
  }
  display->target = target_planes(planes, kind, mode, image.video != 0);
  display->target_type = kind;
  display->target_flag = image.video;
  state.mode = mode;
  state.option = option;
  return 0;
}

// A null ref stands for the picture the display shows.
int32_t bgpic_select_layers(qvDisplay *display, const qvObjectRef *ref) {
  qvBGPic *pic = display->bgpic;
  if (ref != nullptr)
    if (int32_t rc = bgpic_get(*ref, 0, &pic)) return rc;
  if (display->target_type == TARGET_PICTURE && disp_globals().output == pic) return 0;
  if (display->target_type != TARGET_DISPLAY && display->dbuf_on == 0)
    if (int32_t rc = bgpic_end_select(display, false)) return rc;
  if (display->layers_on == 0) return ERR_NOLAYERS;
  // A picture that another display shows is refused; the display's own is allowed.
  for (qvDisplay &d : disp_globals().list)
    if (&d != display && d.bgpic == pic) return ERR_SELECTBGPIC;
  if (display->dirty.boxes == nullptr) {
    display->dirty.boxes = static_cast<qvBox *>(std::calloc(kDirtyRoom, sizeof(qvBox)));
    if (display->dirty.boxes == nullptr) return ERR_MEM;
    display->dirty.capacity = kDirtyRoom;
  }
  // Only the count goes back to 0, so boxes of an earlier selection are not flushed with this
  // one's.
  display->dirty.count = 0;
  // Drawing goes into the picture from here; the palette and depth stay.
  display->target.rgb = display->target.mask = display->target.alpha = display->target.pixels = nullptr;
  disp_save_draw_state(display, TARGET_PICTURE, pic->sized->width);
  display->target_type = TARGET_PICTURE;
  disp_globals().output = pic;
  // Starts empty, to gather the layers changed during this selection for bgpic_end_select.
  rt_list_init(&display->select_layers);
  return 0;
}

// An error does not stop the way back: target, output and draw state are restored all the same,
// and the first error is the one returned.
int32_t bgpic_end_select(qvDisplay *display, bool keep_dirty) {
  const int32_t kind = display->target_type;
  qvBGPic *out = disp_globals().output;
  int32_t rc = 0;
  // A layer drawn into shows its new content once the display is the
  // output again.
  auto *drawn_layer = out != nullptr && out == display->target_wrapper && out->wrap_type == LAYER_OBJECT_TYPE
                          ? static_cast<qvLayer *>(out->wrap_object)
                          : nullptr;
  if (kind == TARGET_PICTURE && display->dbuf_suspended == 0) {
    // Layers changed in the selected picture are drawn now.
    for (qvListNode *n = display->select_layers.head; n != nullptr && n->next != nullptr; n = n->next)
      if (int32_t err = layer_apply_change(display, n, 1); err != 0 && rc == 0) rc = err;
    // Done before the flush, so that the dirty boxes are drawn with the display as target and no
    // longer the picture.
    reset_target(display);
    // Only the picture on this display has boxes to bring to the window; keep_dirty leaves them in
    // the list.
    if (out == display->bgpic && !keep_dirty)
      if (int32_t err = layer_flush_dirty_rects(display); err != 0 && rc == 0) rc = err;
  } else if (out != nullptr && out == display->target_wrapper && out->modified != 0 && out->wrap_type == BGPIC_TYPE &&
             (kind == TARGET_BITMAP || is_plane_kind(kind))) {
    // The drawing went into the picture's base set.
    rc = bgpic_commit_base(static_cast<qvBGPic *>(out->wrap_object));
  }
  if (display->dbuf_suspended != 0) {
    disp_globals().output = display->dbuf_bgpic;
    gfx_target_double_buffer(display, display->dbuf_saved_hard, display->dbuf_mode);
    // Cleared only now, as the call above still needed the saved flag.
    display->dbuf_suspended = display->dbuf_saved_hard = 0;
  } else {
    reset_target(display);
    disp_globals().output = display->bgpic;
  }
  rt_list_init(&display->select_layers);
  if (display->draw_saved != 0) disp_restore_draw_state(display);
  if (drawn_layer != nullptr)
    if (int32_t err = layer_end_drawing(nullptr, drawn_layer); err != 0 && rc == 0) rc = err;
  return rc;
}

void gfx_target_double_buffer(qvDisplay *display, int32_t hard, int32_t mode) {
  // The back buffer is lent to the target, never handed over: the display
  // keeps freeing it.
  display->target = display->back;
  // The same mapping as for selected images: an RGB back buffer is a bitmap target, one of pens
  // goes through the alpha kind.
  display->target_type = display->back.rgb != nullptr ? int32_t{TARGET_BITMAP} : int32_t{TARGET_ALPHACHANNEL};
  // Borrowed from the shown picture; without one there is no palette and the depth is 0.
  display->target.palette = display->bgpic != nullptr ? display->bgpic->palette : nullptr;
  display->target.depth = display->bgpic != nullptr ? display->bgpic->depth : 0;
  display->target_flag = 0;
  display->dbuf_on = 1;
  display->hard_dbuf = hard;
  display->dbuf_mode = mode;
}

bool bgpic_is_selected(qvObjectRef ref) {
  const qvDisplay *display = disp_globals().current;
  const qvBGPic *out = disp_globals().output;
  if (display == nullptr || out == nullptr || out->header.id != ref.id || out->header.handle != ref.handle)
    return false;
  const int32_t kind = display->target_type;
  if (kind == TARGET_PICTURE) return true;
  // Here the output is the wrapper, which carries the id of whatever was selected. The type must
  // be checked too, or object 1 of another type would pass for picture 1.
  return (kind == TARGET_BITMAP || is_plane_kind(kind)) && out == display->target_wrapper &&
         out->wrap_type == BGPIC_TYPE;
}

int32_t bgpic_select_mode(void) { return state.mode; }
int32_t bgpic_select_option(void) { return state.option; }

// Returned by value with a borrowed bitmap pointer, so it shows the target at the time of the call
// and does not follow later selections.
qvGfxTarget bgpic_target_view(void) {
  const qvDisplay *display = disp_globals().current;
  if (display == nullptr) return qvGfxTarget{};
  return qvGfxTarget{display->target.rgb, display->dbuf_on, state.mode, display->target_type};
}

// Returns to normal mode and option 0; the displays' targets are not touched.
void bgpic_select_reset(void) { state = qvSelectState{}; }
