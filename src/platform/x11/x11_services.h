// What the X11 driver calls in the subsystems that sit above it or beside
// it and are built separately: the display layer (its display list, record
// fields and window services), the graphics core (refresh, bitmap and plane
// locks, colour conversion), the other neighbours (audio, video, icons,
// monitors, selections, requesters, the program path), the requesters'
// questions to start-up and the clipboard's pictures. They form one table,
// qvX11Services, that the program's wiring hands in as a member of the
// platform's services table (os_install_services copies it slot by slot,
// NULL slots taking the defaults named beside them), so the driver runs
// and is tested on its own; the monitor, selection and requester slots
// default to the driver's own modules. The table is installed before
// worker threads start and read without a lock.
#pragma once

#include "platform/os/os_time.h"
#include "platform/requester/requester.h"
#include "platform/x11/x11_bitmap.h"

#include <X11/Xlib.h>

#include <cstdint>

struct qvClipboardData;
struct qvDisplay;
struct qvVmState;
struct qvX11Connection;
struct qvX11DisplayFields;
struct qvX11Window;

// ---------------------------------------------------------------- display layer

struct qvX11DisplayLayer {
  // The display list in list order. Default: no displays.
  qvDisplay *(*first_display)(void);
  qvDisplay *(*next_display)(qvDisplay *display);
  // The driver's fields of a display record. Default: none (never called
  // without a display list).
  qvX11DisplayFields *(*fields)(qvDisplay *display);
  // Presents the displays' pending window updates: 0 or an error code.
  // Default: nothing pending, 0.
  int (*flush_async_updates)(qvVmState *state);
  // Re-opens a display in its requested mode (mode 2 from the pump's
  // full-screen toggle): 0 or an error code. Default: 0, nothing done.
  int (*open_display)(qvVmState *state, qvDisplay *display, int mode);
  // Applies a new display size (x, y KEEPPOSITION from the pump): 0 or an
  // error code. Default: stores the size in the fields, 0.
  int (*resize_display)(qvVmState *state, qvDisplay *display, int x, int y, int width, int height, int smooth,
                        int reserved1, int reserved2, int flags);
  // 1 when no other full-screen display uses the display's monitor.
  // Default: 1.
  int (*monitor_is_free)(qvDisplay *display);
  // Clears the key state array, button states and pending-input words.
  // Default: clears them in the fields.
  void (*reset_input_state)(qvDisplay *display);
  // Runs the applet's main chunk: 0 or an error code. Default: 0.
  int (*run_script)(qvVmState *state);
  // The event layer's quit flag. Default: a flag kept by the driver.
  int (*quit_flag)(void);
  void (*set_quit_flag)(void);
};

// ---------------------------------------------------------------- graphics core

enum {
  X11_PLANE_MASK = 1,   // 1-bit mask
  X11_PLANE_ALPHA = 2,  // 8-bit alpha channel
};

struct qvX11GraphicsCore {
  // Refreshes the whole display from its picture (mode 2). Default: nothing.
  void (*refresh_display)(qvVmState *state, qvDisplay *display, int mode);
  // Locks an RGB bitmap for a blit: 1 locked, 0 not. Default: the bitmap
  // is a qvX11Buffer (x11_lock_buffer).
  int (*lock_bitmap)(void *bitmap, qvX11PixelLock *out);
  void (*unlock_bitmap)(void *bitmap);
  // Locks a mask or alpha channel object for reading: 0 or 1000. Default:
  // the object is a qvX11Plane.
  int (*lock_plane)(void *plane, int kind, qvX11Plane *out);
  void (*unlock_plane)(void *plane, int kind);
  // The pixel of an 0xRRGGBB colour in a pixel format. Default:
  // x11_default_argb_to_pixel.
  uint32_t (*argb_to_pixel)(uint32_t argb, int format);
  // The adapter bitmap glue's flags for a display adapter with video
  // bitmaps. Default: no adapter, 0.
  int (*resolve_adapter_bitmap_flags)(int flags);
};

// ---------------------------------------------------------------- other neighbours

// One playing video's rectangle on a display, in display coordinates (the
// driver adds the content offset); the callback of
// qvX11Neighbours::each_video_rect.
using qvX11RectVisitor = void (*)(void *context, int x, int y, int width, int height);

struct qvX11Neighbours {
  // Audio: reaps finished sound channels. Default: nothing.
  void (*reap_sound_channels)(void);
  // Audio: the object reference, duration in milliseconds and repeat count
  // of a channel whose sample looped: 1, or 0 to post nothing. Default: 0.
  int (*sound_loop_info)(void *channel, qvTimerRef *out_ref, int32_t *out_duration, int32_t *out_count);
  // Video: calls the visitor for every video that plays directly on the
  // display (state 1 to 4, not in a layer); returns how many. Default: 0.
  int (*each_video_rect)(qvDisplay *display, qvX11RectVisitor visit, void *context);
  // Icons: the applet's own 32-bit icon picture of a size, or NULL. Default:
  // the applet brought none.
  const uint32_t *(*applet_icon)(int width, int height);
  // Monitors: the rectangle of a display's monitor: 1, or 0 when there is
  // no monitor list. Default: x11_monitor_rect (x11_modes.h).
  int (*monitor_rect)(qvX11Connection *connection, int monitor, int *x, int *y, int *width, int *height);
  // Selections: property, selection and drag-and-drop events of a display's
  // window. Default: x11_selection_event (x11_selection.h).
  void (*selection_event)(qvDisplay *display, XEvent *event);
  // Selections: drops the clipboard content a closing window owns. Default:
  // x11_drop_clipboard.
  void (*drop_clipboard)(qvX11Window *window);
  // Requesters: stops the requester thread; uninitialises notifications.
  // Defaults: x11_stop_gtk_thread and x11_close_notifications
  // (requester.h).
  void (*stop_requester_thread)(void);
  void (*close_notifications)(void);
  // Runtime: the program's full path as found at start (UTF-8). Default:
  // the one the program entry kept (os_program_host_path), so that the
  // driver and the file layer never disagree about it.
  const char *(*program_path)(void);
};

// ---------------------------------------------------------------- clipboard pictures

// The picture side of the clipboard (x11_selection.h), filled from the
// picture codecs. Both work on files: the clipboard module makes, reads and
// deletes them.
struct qvX11ClipboardImages {
  // Writes the image parts of the record as a PNG file, with alpha when it
  // has an alpha channel or a mask: 0 or an error code. Default: no picture
  // saver, 1277.
  int (*save_png)(const qvClipboardData *image, const char *path);
  // Loads a picture file into width, height, RGB bitmap and alpha channel
  // (NULL when the picture has no alpha) of the record: 0, or 1358 with the
  // file name recorded, 1564, 1152, 1000. Default: no picture loader, 1358.
  int (*load_picture)(qvVmState *state, const char *path, qvClipboardData *out);
};

// ---------------------------------------------------------------- the table

// Every part holds functions only: a copy is a whole configuration, and a
// part copied from another table brings all its slots.
struct qvX11Services {
  // The display core's list and window services, the display library's main
  // chunk and the event library's quit flag.
  qvX11DisplayLayer display;
  // The graphics core's locks and colours, and the display core's refresh.
  qvX11GraphicsCore graphics;
  // Sound, video and icons; monitors, selections, the requester thread and
  // the program path default to the driver's own.
  qvX11Neighbours neighbours;
  // The requesters' questions to start-up (requester.h). Defaults: no
  // applet title; a count of 1 and the program's name as the arguments.
  qvRequesterHooks requester;
  // The picture codecs' side of the clipboard.
  qvX11ClipboardImages clipboard;
};

// The table in force, which os_services()->x11 points at. The pump reads it
// at every script line, so it is a plain global read inline; only
// os_install_services writes it.
extern qvX11Services x11_services_table;
inline const qvX11DisplayLayer &x11_display_layer(void) { return x11_services_table.display; }
inline const qvX11GraphicsCore &x11_graphics_core(void) { return x11_services_table.graphics; }
inline const qvX11Neighbours &x11_neighbours(void) { return x11_services_table.neighbours; }

// os_install_services' part: the defaults, then every slot `given` fills
// (NULL: all defaults). `given` may be the table in force.
void x11_services_take(const qvX11Services *given);
// True once a display layer runs the main chunk (its run_script slot is
// filled); without one the caller runs the chunk itself.
bool x11_display_layer_runs_scripts(void);

// Walks the display list and hands out each display with its fields.
// `fields` is never NULL for a display the loop body sees.
#define X11_FOR_EACH_DISPLAY(each_display, each_fields)                                        \
  for (qvDisplay *each_display = x11_display_layer().first_display(); each_display != nullptr; \
       each_display = x11_display_layer().next_display(each_display))                          \
    if (qvX11DisplayFields *each_fields = x11_display_layer().fields(each_display); each_fields != nullptr)
