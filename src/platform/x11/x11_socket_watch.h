// The watcher of the X connections' sockets. X input that no wake-up
// message announces (a key, a click, a close request) must still open the
// gate of the VM's per-line hook, or a script loop that calls no command
// would never see it. A worker thread polls the sockets of the connections
// and, when one becomes readable, posts a wake-only message (which opens
// the gate) and disarms itself until the pump's next pass has read the
// socket, so that it does not spin while the data waits unread.
//
// Events that an Xlib call reads into Xlib's own queue (any round trip
// does) leave the socket quiet, so the watcher cannot see them: every event
// converter of a connection is wrapped so that taking an event into the
// queue opens the gate too.
#pragma once

#include <X11/Xlib.h>

// Asks for the watcher: its thread starts at the first pass that has a
// connection to watch (a windowless run never needs it). Always 0.
int x11_start_socket_watch(void);
// Stops and joins it, and takes the request back; nothing when neither
// was there.
void x11_stop_socket_watch(void);
// After a pass: hands the watcher the connections' sockets and arms it,
// starting its thread first when it was asked for and there is a socket.
// Main thread only; cheap when nothing changed. 0, or 1287 (ERR_THREAD) /
// 1433 (ERR_PIPE) when the thread cannot start (asked for again at the
// next pass).
int x11_rearm_socket_watch(void);
// True while the watcher's thread runs.
bool x11_socket_watch_running(void);

// Wraps the event converters of a connection (after its extensions are set
// up, so that theirs are wrapped too); forgets them before it closes.
// Main thread only.
void x11_watch_event_queue(Display *display);
void x11_forget_event_queue(Display *display);
