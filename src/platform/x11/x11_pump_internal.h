// The pump's event handlers, shared by its modules. Not for other code.
#pragma once

#include "platform/x11/x11_pump.h"

// Posts an entry of the input event queue (a queue that is full or closed
// drops it).
void x11_post(qvDisplay *display, int kind, int p1, int p2, int p3);
// Key press and release; sets *result to 1 when Ctrl+C ends the run.
void x11_handle_key(qvDisplay *display, qvX11DisplayFields *fields, qvX11Window *window, XKeyEvent *event, int *result);
// Posts the text of the keys that waited for the input method, opening it;
// true when one waited.
bool x11_post_waiting_key_texts(void);
void x11_handle_button(qvDisplay *display, qvX11DisplayFields *fields, qvX11Window *window, XButtonEvent *event);
void x11_handle_motion(qvDisplay *display, qvX11DisplayFields *fields, qvX11Window *window, XMotionEvent *event);
// Focus loss: every key and modifier state is cleared.
void x11_clear_key_state(qvX11DisplayFields *fields, qvX11Window *window);
