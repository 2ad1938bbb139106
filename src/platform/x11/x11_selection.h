// The clipboard on the X selection "CLIPBOARD" and the files dropped onto
// display windows by the XDND protocol (version 5). Text travels as
// "UTF8_STRING" (read also as "text/plain"), pictures as "image/png"
// through a temporary file and the picture codecs. The pump hands the
// selection, property and drag-and-drop events of a display's window to
// x11_selection_event. Main thread only.
#pragma once

#include "platform/x11/x11_driver.h"

#include <cstddef>
#include <cstdint>

// Clipboard kinds as the scripts see them.
enum {
  X11_CLIPBOARD_EMPTY = 0,  // no owner, or an owner that offers nothing
  X11_CLIPBOARD_TEXT = 1,
  X11_CLIPBOARD_IMAGE = 2,
  X11_CLIPBOARD_UNKNOWN = 4,  // offered only in formats that are not read
};

// What a caller hands in. Reading fills the text (kind 1, a new os_alloc'ed
// terminated string), or width, height, bitmap and alpha channel (kind 2;
// the mask is set to none). Writing reads the text, or the five image parts.
struct qvClipboardData {
  char *text;
  int32_t width;
  int32_t height;
  void *bitmap;  // RGB bitmap
  void *mask;    // 1-bit mask, or NULL
  void *alpha;   // alpha channel, or NULL
};

// ---------------------------------------------------------------- clipboard

// The window that serves the clipboard: the first display in the display
// list with an open X window, or NULL.
qvX11Window *x11_clipboard_window(void);
// Takes the clipboard with content of a kind: 0, 1364 (display adapter
// active or no display window), 1000, or the picture saver's error.
int x11_set_clipboard(int kind, const qvClipboardData *data);
// Takes the clipboard with nothing in it: 0 or 1364.
int x11_clear_clipboard(void);
// Reads the clipboard's content into the record and its kind; pumps events
// until the owner has answered (or stopped answering: see the time-out).
// 0, 1364, 1365, 1000, an image error, or the event pump's error code.
int x11_read_clipboard(qvVmState *state, qvClipboardData *data, int *out_kind);
// Which kind the owner offers, without reading the content. A read of an
// owner that offers only other formats gives X11_CLIPBOARD_UNKNOWN too.
int x11_peek_clipboard(qvVmState *state, int *out_kind);
// Frees the content a window owns and the incremental buffer.
void x11_drop_clipboard(qvX11Window *window);
// A whole window property (free with XFree), or NULL when it is missing or
// empty. With `out_incremental`, an "INCR" property sets it and gives NULL.
// The length is the property's size in bytes; format-32 data comes as
// longs, length / 4 of them (`out_format`, when given, tells which).
unsigned char *x11_read_property(qvX11Window *window, Atom property, size_t *out_length, int *out_incremental,
                                 int *out_format = nullptr);
// One step of a clipboard read: the owner's answer has arrived in
// "XCLIP_OUT" (a SelectionNotify, or a new chunk of an incremental
// transfer).
void x11_selection_step(qvX11Window *window);
// The pump's entry for property, selection and client-message events of a
// display's window.
void x11_selection_event(qvDisplay *display, XEvent *event);

// ---------------------------------------------------------------- drag and drop

// XDND client messages ("XdndEnter", "XdndPosition", "XdndLeave",
// "XdndDrop"): true when the message was one of them.
bool x11_dnd_client_message(qvDisplay *display, qvX11Window *window, const XClientMessageEvent &message);
// The dropped data has arrived: posts the names and tells the source.
void x11_dnd_selection_notify(qvDisplay *display, qvX11Window *window, const XSelectionEvent &event);
// Decodes a "text/uri-list" into names, each followed by a NUL, and a
// second NUL after the last: "file://" at the start of a line is skipped,
// CR dropped, "%" with two hex digits decoded (a decoded NUL ends the
// name), LF ends a name; empty names are left out. In ISO-8859-1 mode
// (`latin1`) each name is converted from UTF-8. A new os_alloc'ed list of
// at least length + 2 bytes, or NULL when memory runs out.
char *x11_decode_uri_list(const char *data, size_t length, bool latin1);

// ---------------------------------------------------------------- settings

struct qvX11SelectionSettings {
  // A read gives up with 1365 when the owner leaves it this long without an
  // answer.
  uint32_t read_timeout_ms;
};

extern qvX11SelectionSettings x11_selection_settings;

// The time-out back to its default. For tests. (The picture side is the
// clipboard part of the driver's table, x11_services.h.)
void x11_reset_selection_settings(void);

// The image paths: the owned PNG bytes of an image record, and the delivery
// of PNG bytes read from the owner into the caller's record.
int x11_clipboard_image_to_png(const qvClipboardData *image, void **out_data, size_t *out_length);
int x11_clipboard_png_to_image(qvVmState *state, const void *data, size_t length, qvClipboardData *out);
