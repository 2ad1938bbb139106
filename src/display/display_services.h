// The services the display core calls above it: what only a command library
// (or a core above the display) can do for it. The core reaches them only
// through this table, so it builds and runs without them; the program's
// wiring installs their functions at start-up. Every slot always holds a
// function: its default, named beside it, answers as if the library were
// absent.
//
// Main thread only, but for the slots marked otherwise; install before the
// first display opens.
#pragma once

#include <cstdint>

#include "display/layer_services.h"

struct qvBGPic;
struct qvBGPicButton;
struct qvBitmap;
struct qvDisplay;
struct qvImage;
struct qvLayerInsert;
struct qvObjectRef;
struct qvPaletteFetch;
struct qvVmState;

// The brush library's part of opening and closing: its hardware brushes
// keep their pixels over a reopen or go with the window, and brushes loaded
// before the first display get their pixels when it opens. Defaults: no
// brushes to serve, every call answers 0.
struct qvBrushDisplayHooks {
  int32_t (*save_video)(qvDisplay *display);
  void (*free_video)(qvDisplay *display);
  int32_t (*reload_video)(qvDisplay *display);
  int32_t (*restore_all)(qvVmState *L, bool from_config, int32_t flags);
};

// What presenting needs of the videos and transitions. Defaults: no video
// plays, no transition runs.
struct qvDisplayMediaSeams {
  // A new 1-bit mask of the picture's size, set where videos play straight
  // on the display, or NULL when none plays; the caller frees it. Video
  // threads call it too. The bits may be those of the next call's mask:
  // read them before asking again. Default: NULL.
  qvBitmap *(*overlay_mask)(qvBGPic *pic, qvDisplay *display);
  // Redraws the current frame of every video playing straight on the
  // display: 0 or an error code. Default: 0.
  int32_t (*refresh_videos)(qvDisplay *display);
  // Default: false.
  bool (*transition_running)(void);
  // Before the display's window is rebuilt (closed to be opened again):
  // the videos playing straight on it stop drawing and remember their
  // state. Default: nothing to do.
  void (*suspend_videos)(qvDisplay *display);
  // After the window opened again: those videos draw on. Default: nothing
  // to do.
  void (*resume_videos)(qvDisplay *display);
  // The display's window closes for good: the videos playing straight on
  // it stop. Default: nothing to do.
  void (*stop_videos)(qvVmState *L, qvDisplay *display);
  // After a resize of a scaling display: the videos playing straight on
  // it take their new place and size (with `geometry_only` the records
  // only), and the display is refreshed with the flags when one moved: 0
  // or an error code. Default: 0.
  int32_t (*videos_changed)(qvVmState *L, qvDisplay *display, uint32_t flags, bool geometry_only);
  // Whether videos are attached to the display (what the refusals with
  // ERR_VIDATTACHED ask): an active video plays on it (with `direct_only`
  // straight on it only, not as a layer), or, with `layers_too`, a layer
  // of its picture shows a video playing as a layer. Default: false.
  bool (*videos_busy)(const qvDisplay *display, bool direct_only, bool layers_too);
  // Whether a video playing straight on the display covers the point:
  // Plot then leaves the window's pixel to the video. Default: false.
  bool (*video_covers)(const qvDisplay *display, int32_t x, int32_t y);
};

// The palette library's drawing settings for the draw-picture routine,
// whether a palette picture's pens can be shown as they are, and the
// palette a palette picture is shown with. Defaults: PALETTEMODE_REMAP,
// pen 0, the graphics core's dither mode, pens never shown as they are,
// the picture's own palette under PALETTEMODE_REMAP (else the target's).
struct qvDrawPaletteHooks {
  int32_t (*palette_mode)(void);
  int32_t (*pen)(void);
  int32_t (*dither_mode)(void);
  bool (*pixels_copy_direct)(int32_t palette_mode, const uint32_t *target_palette, const uint32_t *palette,
                             int32_t transparent_pen);
  const uint32_t *(*target_palette)(int32_t palette_mode, const uint32_t *palette, const uint32_t *target_palette);
};

// What buttons need of the layers of a picture. Defaults: no picture has
// layers, so layer buttons cannot be made.
struct qvButtonLayerOps {
  // The layer of `pic` that argument `idx` names (number or name): 0 or
  // ERR_LAYERRANGE. Default: ERR_LAYERRANGE.
  int32_t (*layer_of_arg)(qvVmState *L, qvBGPic *pic, int idx, void **out_layer);
  // The n-th layer from the top (0 the topmost), or NULL past the bottom.
  // Default: NULL.
  void *(*layer_from_top)(qvBGPic *pic, int n);
  // The layer's back link to its button. Default: a scratch link that
  // reads NULL (no layer ever reaches it).
  qvBGPicButton **(*button_of)(void *layer);
  // Default: false.
  bool (*hidden)(void *layer);
  // Whether a picture point falls on the layer's shown placement (and its
  // clip region, and with `pixelexact` on a solid pixel). Default: false.
  bool (*hit)(void *layer, int32_t x, int32_t y, bool pixelexact);
  // The 1-based position of the layer in the picture (-1 if not there) and
  // its name ("" without one). Defaults: -1 and "".
  int32_t (*index_of)(qvBGPic *pic, void *layer);
  const char *(*name_of)(void *layer);
};

// The event pump's sources in the sound and network libraries. Defaults:
// nothing is ever found, polled or marked.
using qvNetEventSink = int32_t (*)(int32_t type, void *object, void *object2);
struct qvEventSources {
  // Step 1: the first playing custom music stream whose queued buffers are
  // short: the samples missing (0: none), its reference and buffer count.
  int32_t (*find_starving_music)(qvObjectRef *out_music, int32_t *out_count);
  // Step 5: polls the UDP objects, servers and connections, in that order,
  // for the event types whose bit (1 << type) is in `wanted` (14 a pending
  // client with object2 the accepted one, 15 a closed connection, 16 data
  // on a connection, 17 data on a UDP object), and hands each event to
  // `sink`: 0, or the first error of the sink.
  int32_t (*poll_network)(uint32_t wanted, qvNetEventSink sink);
  // Dispatch: tells the sound library that a music's end is about to be
  // reported, and marks its "filling" state around a "FillMusicBuffer"
  // handler.
  void (*set_music_end_pending)(qvObjectRef music);
  void (*set_music_filling)(int filling);
};

// colors: 256 entries, zero-filled first. check_pen: -1 or a pen that must
// lie below 2^depth. 0 or the fetch's error.
using qvPaletteFetchFn = int32_t (*)(qvObjectRef ref, uint32_t *colors, int32_t check_pen, bool keep_own_pen,
                                     qvPaletteFetch *out);
// The layer compositor as the draw-picture routine calls it: recomposes
// the rectangle from the picture's base, layers and on-screen sprites into
// the display's front buffer pair; options 0x1 leave out the sprites, 0x2
// (or 0x10) the base copy, 0x4 take the base from the background buffer.
using qvComposeRectFn = int32_t (*)(qvVmState *vm, qvDisplay *display, qvBGPic *pic, qvImage *target, int32_t x,
                                    int32_t y, int32_t width, int32_t height, int32_t options);
// Inserts a layer for the object on the output picture: 0 or an error code.
using qvAddLayerFn = int32_t (*)(qvVmState *L, qvBGPic *pic, const qvLayerInsert &insert);
// The common select routine of the image objects: (state, object type,
// reference, target kind 3/28/30, frame or index, mode, option).
using qvSelectTargetFn = int32_t (*)(qvVmState *L, int32_t type, qvObjectRef ref, int32_t kind, int32_t index,
                                     int32_t mode, int32_t option);
// Renders a vector picture at width x height into the set's bitmaps
// (`smooth`: the scaling asked for, for a builder that scales): 0 or an
// error code.
using qvVectorBuildFn = int32_t (*)(const qvBGPic *pic, int32_t width, int32_t height, bool smooth, qvImage *out);

struct qvDisplayServices {
  // Pushes the applet's preferences as a new table, for the placement memory
  // of displays opened with the remember-position flag: 0, or an error code
  // and nothing pushed. Default: ERR_READFILE, as for a missing file.
  int32_t (*load_prefs)(qvVmState *L);
  // Writes the table at stack index `idx` as the applet's preferences: 0 or
  // an error code. Default: ERR_WRITEFILE (nothing can keep it).
  int32_t (*save_prefs)(qvVmState *L, int idx);
  // The brush library's part of opening and closing (above).
  qvBrushDisplayHooks brushes;
  // The videos' and transitions' part of presenting (above).
  qvDisplayMediaSeams media;
  // The palette an image object takes when a script names one. Default: no
  // palette is ever found: ERR_FINDARRAY for a handle, else ERR_FINDPALETTE
  // with the id recorded, the colours all 0.
  qvPaletteFetchFn fetch_palette;
  // The palette library's settings for drawing pictures (above).
  qvDrawPaletteHooks draw_palette;
  // The compositor the draw-picture routine recomposes with. Default: the
  // display's own layer_compose_rect (tests put a recorder in).
  qvComposeRectFn compose_rect;
  // The layers library's insertion of an object as a layer. Default:
  // inserts nothing, 0.
  qvAddLayerFn add_layer;
  // The select routine of the image objects (the brush library's serves
  // brushes, anims and layers and hands pictures on). Default:
  // bgpic_select_picture, which selects pictures and refuses every other
  // type with ERR_WRONGUSAGE.
  qvSelectTargetFn select_target;
  // Renders a vector picture anew at a size. Default: the picture is scaled
  // from its base set like a raster one.
  qvVectorBuildFn build_vector;
  // The layers library's part of buttons (above).
  qvButtonLayerOps button_layers;
  // The sound and network libraries' part of the event pump (above).
  qvEventSources event_sources;
  // What the layers call above the display core (display/layer_services.h).
  qvLayerServices layers;
  // Makes the bitmaps of the anim frames whose making was deferred while
  // the applet's resources preloaded, when the first display opens: 0 or
  // the first error. Default: nothing deferred, 0.
  int32_t (*materialize_anims)(void);
  // The display adapter's resolved bitmap flags for a request (request 2,
  // bit 0x2: the adapter fades composed images itself). Default: 0, as
  // without an adapter.
  int (*adapter_bitmap_flags)(int request);
};

// Installs a whole table: take a copy of disp_services(), change your slots
// and install it. A NULL slot (or a NULL table) takes its default.
void disp_install_services(const qvDisplayServices *services);
// The table in force; every slot holds a function.
const qvDisplayServices *disp_services(void);
// The table of defaults, for a test that installs a copy with its slot.
const qvDisplayServices *disp_default_services(void);
// Puts the default of every slot back (tests call it between cases).
void disp_services_reset(void);
