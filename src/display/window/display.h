// Display records: every field of a display in one record, the display
// list (appended at the tail), the current display and the output picture,
// creation, freeing, lookup and selection.
//
// The X11 driver's part of the record is one embedded qvX11DisplayFields;
// a value that both name (position, size, flags, title, regions, button and
// key state, monitor, server name, window) is kept there once.
//
// Main thread only, except the list mutex, which plugin threads take to
// walk the list, and the per-display mutex over `pending`.
#pragma once

#include <atomic>
#include <cstdint>

#include "gfx/gfx_services.h"
#include "gfx/image/image.h"
#include "platform/os/os_thread.h"
#include "platform/os/os_time.h"
#include "platform/x11/x11_driver.h"
#include "runtime/applet/decl_records.h"
#include "runtime/events/input_queue.h"
#include "runtime/list.h"
#include "runtime/registry/registry.h"

struct qvBGPic;
struct qvBitmap;
struct qvVmState;
struct qvPluginBase;
struct qvX11DisplayLayer;

constexpr int32_t DISPLAY_TYPE = 21;
constexpr int DISP_HANDLER_SLOTS = 37;
constexpr int DISP_TITLE_MAX = 255;

enum : int32_t {
  DISPSTATE_CLOSED = 0,
  DISPSTATE_OPEN = 1,
  DISPSTATE_MINIMIZED = 2,
};

enum : uint32_t {
  DISP_HIDEPOINTER = 0x10,
  DISP_SCALE_AUTO = 0x40,
  DISP_SMOOTHSCALE = 0x80,
  DISP_SCALE_LAYER = 0x100,
  DISP_ACTIVE = 0x400,
  DISP_HIDDEN = 0x800,
  DISP_LAYERS = 0x1000,
  DISP_FITSCALE = 0x10000,
  DISP_HIDEFROMTASKBAR = 0x80000,
};

struct qvHandlerSlot {
  int32_t handler;    // VM registry reference, -1 none
  int32_t user_data;  // VM registry reference, -1 none
};

struct qvBox {
  int32_t x1, y1, x2, y2;
};

struct qvBoxList {
  qvBox *boxes;
  int32_t count;
  int32_t capacity;
};

// The boxes that sprite moves changed and that are still to be recomposed
// and shown (display_refresh.h): up to DISP_SPRITE_BOXES of them, beyond
// that only their bounds.
constexpr int32_t DISP_SPRITE_BOXES = 32;
struct qvSpriteBoxes {
  int32_t count;           // boxes held; DISP_SPRITE_BOXES + 1: only `bounds` stands
  const qvBGPic *picture;  // the display's picture the boxes were marked on
  qvBox bounds;
  qvBox boxes[DISP_SPRITE_BOXES];
};

struct qvDisplayListener;

struct qvDisplay {
  qvObjectHeader header;  // type 21, id, handle, user data, list link
  int32_t layers_on;
  // What drawing goes into while a picture, brush or plane is selected (or
  // the back buffer while double buffering): planes, palette and depth
  // borrowed from their owner, never freed through the display.
  qvImage target;
  int32_t target_type;
  int32_t target_flag;
  int32_t target_depth;
  qvBGPic *bgpic;
  int32_t owns_bgpic;
  int32_t dbuf_on;
  int32_t dbuf_mode;
  int32_t hard_dbuf;
  int32_t refresh_mode;
  int32_t dbuf_suspended;
  int32_t dbuf_saved_hard;
  int32_t is_backfill;
  int32_t is_resource_monitor;
  // x, y, width, height, flags, title, regions, buttons, keys (raw keys
  // from X11_RAW_KEY_BASE), monitor, server name and window live here.
  qvX11DisplayFields x11;
  int32_t state;
  int32_t fill_type;
  uint32_t fill_color;
  qvGradient fill_gradient;
  qvObjectRef fill_texture;
  int32_t fill_texture_x;
  int32_t fill_texture_y;
  uint32_t flags2;
  int32_t drag_set;
  int32_t size_set;
  qvX11Region drag_regions_given[X11_MAX_REGIONS];
  qvX11Region size_regions_given[X11_MAX_REGIONS];
  // The picture's buffer and the shown (composed or scaled) buffer, and
  // while software double buffering the back and front buffers: RGB
  // pixels, or palette pixels on a palette display. Owned.
  qvImage pic;
  qvImage pic2;
  qvImage back;
  qvImage back2;
  // autoscale, layerscale and scalefactor_on, read by the input queue on
  // other threads.
  qvDisplayScaleFlags scale_flags;
  int32_t margin_left, margin_top, margin_right, margin_bottom;
  int32_t close_label_on;  // EnableEvent(CLOSEWINDOW): a close request is the script's
  int32_t scale_width, scale_height;
  double scale_x, scale_y;
  qvBoxList dirty;
  qvSpriteBoxes sprite_boxes;
  // Every present into the window (disp_present) counts one: a caller that
  // lets the first buffer fall behind what it put into the window sees
  // from it whether anything else has shown the window since.
  uint64_t presents;
  qvHandlerSlot handlers[DISP_HANDLER_SLOTS];
  qvTimeVal frame_time;
  qvBGPic *target_wrapper;
  qvBGPic *dbuf_bgpic;
  int32_t text_x, text_y;
  int32_t text_margin_left, text_margin_right;
  int32_t tabs[32];
  int32_t tab_count;
  void *pointer;
  int32_t pointer_hidden;
  int32_t activate;
  // The window shape of a transparent picture at the window's size (mask
  // and alpha planes only). Owned.
  qvImage shape;
  int32_t draw_saved;
  int32_t saved_text_x, saved_text_y, saved_text_margin_left, saved_text_margin_right, saved_layers_on;
  int32_t orientation;
  qvDisplayListener *listeners;
  qvDisplayListener *listener_busy;
  // Written by satellites' input posts on plugin threads.
  std::atomic<int32_t> mouse_x, mouse_y;
  std::atomic<uint32_t> qualifiers;
  qvMutex *lock;
  void *pending;
  int32_t dpi_x, dpi_y;
  int32_t fullscreen_scale;
  int32_t fake_fullscreen;
  int32_t prev_monitor;
  int32_t win_x, win_y;
  uint32_t win_flags, win_flags2;
  int32_t win_saved;
  void *menu;
  void *menu_states;
  qvModeSettings mode;
  int32_t x_pending, y_pending;
  int32_t pump_mark;
  int32_t shaped;
  int32_t borders_known;
  char *placement;
  int32_t placement_len;
  int32_t restore_width, restore_height;
  int32_t adapter_tag4;
  int32_t whole_refresh;
  int32_t win_scalefactor_on;
  double scale_factor;
  double user_scale_factor;
  int32_t immersive;
  qvList select_layers;
  int32_t adapter_pens;
  int32_t changing;
  int32_t prefer_layerscale;
  qvObjectRef backfill_display;
  qvObjectRef backfill_bgpic;
  qvObjectRef backfill_brush;
  qvDisplay *backfill_owner;
};

// The run-wide words of the display library.
struct qvDisplayGlobals {
  qvObjectChain<qvDisplay> list;
  qvDisplay *current = nullptr;
  qvBGPic *output = nullptr;  // the output picture of drawing commands
  qvPluginBase *adapter = nullptr;
  int32_t recording = 0;
  qvMutex *list_mutex = nullptr;  // recursive
};

qvDisplayGlobals &disp_globals(void);
// Forgets every display without freeing (tests).
void disp_reset(void);

// Creates the list mutex. 0 or ERR_SEMAPHORE.
int32_t disp_init(void);
// Frees every display and the list mutex.
void disp_shutdown(qvVmState *L);

// The display core's part of the X11 driver's table (x11_services.h), for
// the program's wiring: the display list, each display's driver fields and
// the window services the pump calls back (the main chunk and the quit flag
// are the display and event libraries': NULL here).
qvX11DisplayLayer disp_driver_layer(void);
// The graphics core's views of the display core (its services' output and
// adapter_handle slots, with bgpic_target_view and layer_count_output): the
// output picture's size and active clip region (all zero without an output
// picture), and the window a display adapter draws into (NULL for none).
qvGfxOutput disp_output_view(void);
void *disp_adapter_handle(qvDisplay *display);
// The driver's refresh after an expose (its graphics core's refresh_display
// slot): redraws the display from its picture.
void disp_refresh_after_expose(qvVmState *L, qvDisplay *display, int mode);

// The creation settings that come from the option table.
struct qvDisplayCreate {
  qvBGPic *bgpic;       // "bgpic", or NULL: the display makes its own
  qvObjectRef palette;  // "palette": the display's own picture is a palette picture
  int32_t palette_given;
  int32_t scalefactor_given;
  int32_t restore_width_given, restore_height_given;
};

// A new closed display with the defaults (640 x 480 at CENTER, "Quorvanta").
int32_t disp_new(qvDisplay **out);
// Finishes a parsed record: scaling words, own picture, driver record,
// mutex; links it under the id. On failure the record is freed.
int32_t disp_finish_create(qvVmState *L, qvDisplay *display, const qvDisplayCreate *create, int32_t id, bool nil);
// Frees what the record owns: its own picture (unless `keep_bgpic`), the
// picture and back buffers, shape bitmaps, placement, the driver's window
// record, handler references (with a state), wrappers, dirty boxes, menu
// states, pending updates, the mutex, satellites and user data.
void disp_free_resources(qvVmState *L, qvDisplay *display, bool keep_bgpic);
// Frees a record that is not in the list, and the record.
void disp_free_record(qvDisplay *display);
// Frees a chain of blocks whose first word links the next.
void disp_free_chain(void *first);
// Frees both picture buffers of a display.
void bgpic_free_display_background(qvDisplay *display);

int32_t disp_find(qvObjectRef ref, qvDisplay **out);
// The last part of freeing a display (events/display_delete.h), once its
// window is closed and its queued script events are gone: out of the
// list, its resources and its record freed, the pictures only it showed
// collected.
void disp_remove(qvVmState *L, qvDisplay *display);
int32_t disp_select(qvVmState *L, qvDisplay *display, bool no_activate);
void disp_set_title(qvDisplay *display, const char *title);
// Around drawing into a picture or brush (`kind` its target type, 1 a
// background picture, `width` the target's width): saves the text cursor,
// margins and layers_on once (a second save while one is held does
// nothing), clears layers_on unless kind is 1 and puts the cursor at the
// target's corner.
void disp_save_draw_state(qvDisplay *display, int32_t kind, int32_t width);
void disp_restore_draw_state(qvDisplay *display);
// The "scaleswitch" value bit of flags2.
bool disp_get_scaleswitch(const qvDisplay *display);
// Whether any display shows the picture.
bool disp_shows_bgpic(const qvBGPic *pic);
// The scale flags the input queue reads of a display (the runtime's
// scale_flags slot); NULL for none.
const qvDisplayScaleFlags *disp_scale_flags(const qvDisplay *display);
