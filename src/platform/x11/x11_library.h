// Xlib, opened with the dynamic loader on the first use of X instead of
// being linked: mapping and relocating libX11 and the five libraries it
// needs cost every start, windowless runs included, most of a megabyte of
// resident pages and a share of its CPU. The first connection open, the
// requester's or a mode grab's first display, and the resource reader bind
// it through x11_bind_xlib; every other Xlib call works on a display, an
// image or an event that one of those made, so it runs after the binding.
// Call sites call through the record (xlib.XOpenDisplay(...)); Xlib's macros
// that read the structures (DefaultScreen and its kin) are used as they are.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>

#include <cstdint>

// Xlib's hook for an event type's wire converter (declared in Xlibint.h,
// whose min and max macros would break the C++ headers; the wire event is
// Xproto.h's xEvent, whose INT32 clashes with libjpeg's).
struct _xEvent;
extern "C" Bool (*XESetWireToEvent(Display *display, int event_type,
                                   Bool (*proc)(Display *, XEvent *, _xEvent *)))(Display *, XEvent *, _xEvent *);

// Every Xlib function the driver calls, typed from Xlib's own header.
// clang-format off
#define QV_X11_XLIB_SYMBOLS(X) \
  X(XAllocSizeHints) X(XAllocWMHints) X(XChangeProperty) X(XCheckIfEvent) X(XCheckTypedEvent) X(XClearWindow) \
  X(XCloseDisplay) X(XCloseIM) X(XConvertSelection) X(XCreateColormap) X(XCreateFontCursor) X(XCreateGC) \
  X(XCreateIC) X(XCreateImage) X(XCreatePixmap) X(XCreatePixmapCursor) X(XCreateRegion) X(XCreateWindow) \
  X(XDefineCursor) X(XDeleteProperty) X(XDestroyIC) X(XDestroyRegion) X(XDestroyWindow) \
  X(XDrawLine) X(XDrawPoint) X(XESetWireToEvent) X(XEventsQueued) X(XFillRectangle) X(XFilterEvent) X(XFlush) \
  X(XFree) X(XFreeColormap) X(XFreeCursor) X(XFreeGC) X(XFreePixmap) X(XGetErrorText) X(XGetGCValues) \
  X(XGetIMValues) X(XGetImage) X(XGetScreenSaver) X(XGetSelectionOwner) X(XGetVisualInfo) \
  X(XGetWindowAttributes) X(XGetWindowProperty) X(XGrabKeyboard) X(XGrabPointer) X(XIconifyWindow) \
  X(XInitThreads) X(XInstallColormap) X(XInternAtom) X(XInternAtoms) X(XLookupKeysym) X(XLookupString) \
  X(XMapRaised) X(XMapWindow) X(XMoveResizeWindow) X(XMoveWindow) X(XNextEvent) X(XOpenDisplay) X(XOpenIM) \
  X(XPending) X(XPutImage) X(XQueryPointer) X(XResetScreenSaver) X(XResourceManagerString) X(XSelectInput) \
  X(XSendEvent) X(XSetClipMask) X(XSetErrorHandler) X(XSetForeground) X(XSetICFocus) X(XSetIOErrorExitHandler) \
  X(XSetIOErrorHandler) X(XSetInputFocus) X(XSetLocaleModifiers) X(XSetRegion) X(XSetScreenSaver) \
  X(XSetSelectionOwner) X(XSetTransientForHint) X(XSetWMClientMachine) X(XSetWMHints) X(XSetWMIconName) \
  X(XSetWMName) X(XSetWMNormalHints) X(XSetWMProtocols) X(XSetWindowBackground) X(XSetWindowBackgroundPixmap) \
  X(XStoreName) X(XSupportsLocale) X(XSync) X(XUngrabKeyboard) X(XUngrabPointer) X(XUnionRectWithRegion) \
  X(XUnmapWindow) X(XUnsetICFocus) X(XWarpPointer) X(XXorRegion) X(XrmDestroyDatabase) X(XrmGetResource) \
  X(XrmGetStringDatabase) X(XrmInitialize) X(Xutf8SetWMProperties) X(XwcLookupString)
// clang-format on

struct qvXlibApi {
#define QV_X11_XLIB_MEMBER(name) decltype(&::name) name;
  QV_X11_XLIB_SYMBOLS(QV_X11_XLIB_MEMBER)
#undef QV_X11_XLIB_MEMBER
};
extern qvXlibApi xlib;

// 0 once the record is filled, else ERR_XDISPLAY (the error of a display
// that cannot be opened); a missing libX11 or function is reported once on
// stderr. The first binding of the process calls XInitThreads before any
// other Xlib function can be reached through the record, then installs the
// driver's error handlers. Thread-safe; once bound a call costs one atomic
// load. Tests point the binding at another file with
// os_first_use_library_file(QV_DYNLIB_X11, ...).
int32_t x11_bind_xlib(void);

// Whether the record is filled, without binding it.
bool x11_xlib_bound(void);

// The driver's protocol and I/O error handlers (x11_startup.cpp), installed
// at each binding and again at each start-up once bound.
void x11_install_error_handlers(void);

// Xlib's input methods and text properties follow LC_CTYPE: a program
// started in the "C" locale takes the user's (once; on the main thread, or
// at the first binding, which a run without DISPLAY makes on the main
// thread).
void x11_adopt_user_ctype(void);

// Run by the binder under its lock once the record is filled, before any
// other thread may call through it.
void x11_xlib_ready(void);
