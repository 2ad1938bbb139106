// The optional desktop libraries, opened with the dynamic loader and never
// linked: sound output, window shaping and clipboard notification, custom
// pointers, screen modes, the screensaver switch, notifications and the GTK
// requesters. Opening GTK, Pango and their kin costs tens of milliseconds,
// which start-up cannot afford, so the X11 start-up only arms each library
// and the first user binds it through the library's os_ensure_*_bound; the
// warnings about missing functions are printed at that moment. A missing
// library turns its feature off. A library that lacks a required function is
// reported and then treated as missing too, so no user ever calls through a
// NULL pointer: a user asks the ensure function (or, once that said yes,
// tests the handle or flag) before it calls.
#pragma once

#include "platform/dynlib/desktop_symbols.h"

#include <X11/Xcursor/Xcursor.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/scrnsaver.h>
#include <X11/extensions/xf86vmode.h>

// The X extension libraries are called through pointers of their own types;
// the GTK, GLib, GObject, Pango, ALSA and notify entries are plain addresses
// that their users cast to the types they declare.
#define QV_DYNLIB_TYPED_MEMBER(name, silent) decltype(&::name) name;
#define QV_DYNLIB_PLAIN_MEMBER(name, silent) void *name;

struct qvGtkApi {
  QV_DYNLIB_GTK_SYMBOLS(QV_DYNLIB_PLAIN_MEMBER)
};
struct qvGlibApi {
  QV_DYNLIB_GLIB_SYMBOLS(QV_DYNLIB_PLAIN_MEMBER)
};
struct qvGobjectApi {
  QV_DYNLIB_GOBJECT_SYMBOLS(QV_DYNLIB_PLAIN_MEMBER)
};
struct qvPangoApi {
  QV_DYNLIB_PANGO_SYMBOLS(QV_DYNLIB_PLAIN_MEMBER)
};
struct qvAlsaApi {
  QV_DYNLIB_ALSA_SYMBOLS(QV_DYNLIB_PLAIN_MEMBER)
};
struct qvXfixesApi {
  QV_DYNLIB_XFIXES_SYMBOLS(QV_DYNLIB_TYPED_MEMBER)
};
struct qvXextApi {
  QV_DYNLIB_XEXT_SYMBOLS(QV_DYNLIB_TYPED_MEMBER)
};
struct qvXiApi {
  QV_DYNLIB_XI_SYMBOLS(QV_DYNLIB_TYPED_MEMBER)
};
struct qvXcursorApi {
  QV_DYNLIB_XCURSOR_SYMBOLS(QV_DYNLIB_TYPED_MEMBER)
};
struct qvXvidmodeApi {
  QV_DYNLIB_XVIDMODE_SYMBOLS(QV_DYNLIB_TYPED_MEMBER)
};
struct qvXssApi {
  QV_DYNLIB_XSS_SYMBOLS(QV_DYNLIB_TYPED_MEMBER)
};
struct qvXrandrApi {
  QV_DYNLIB_XRANDR_SYMBOLS(QV_DYNLIB_TYPED_MEMBER)
};
struct qvNotifyApi {
  QV_DYNLIB_NOTIFY_SYMBOLS(QV_DYNLIB_PLAIN_MEMBER)
};

#undef QV_DYNLIB_TYPED_MEMBER
#undef QV_DYNLIB_PLAIN_MEMBER

// Every handle, flag and function pointer. A library's part is written once,
// under a lock, by its first ensure call (any thread); after that call has
// returned, the part is read-only until the unbinding at shutdown.
struct qvOptionalLibraries {
  // Library handles, NULL when the library is absent (or was dropped for a
  // missing required function).
  void *gtk;
  void *glib;
  void *gobject;
  void *pango;
  void *alsa;
  void *xfixes;
  void *xext;  // shared-memory presents
  void *xi;    // raw pointer motion for the pointer-poll threads
  void *xcursor;
  void *xvidmode;
  void *xss;
  void *xrandr;
  void *notify;
  int gtk_available;  // GTK, GLib and GObject all bound
  int xrandr_usable;  // all ten XRandR functions found
  qvGtkApi gtk_api;
  qvGlibApi glib_api;
  qvGobjectApi gobject_api;
  qvPangoApi pango_api;
  qvAlsaApi alsa_api;
  qvXfixesApi xfixes_api;
  qvXextApi xext_api;
  qvXiApi xi_api;
  qvXcursorApi xcursor_api;
  qvXvidmodeApi xvidmode_api;
  qvXssApi xss_api;
  qvXrandrApi xrandr_api;
  qvNotifyApi notify_api;
};

extern qvOptionalLibraries dynlib_optional;

// Opens and binds every library not bound yet, printing a warning per missing
// required function and one closing warning when there was any. What is
// bound already stays bound: other threads may be calling into it.
void os_bind_optional_libraries(void);
// Unbinds, then arms every library to be bound by its first user. The X11
// start-up calls it instead of binding.
void os_defer_optional_libraries(void);
// Closes every open library and clears all handles, flags and pointers. Until
// the next binding or deferral no library binds again: shutdown must not
// reload what it just closed.
void os_unbind_optional_libraries(void);

// The ensure functions: each binds its library on the first call after the
// deferral (thread-safe; later calls cost one atomic load) and answers whether
// the feature can be used. GTK covers GTK, GLib and GObject, which are of use
// only together.
int os_ensure_gtk_bound(void);       // dynlib_optional.gtk_available
int os_ensure_pango_bound(void);     // dynlib_optional.pango != NULL
int os_ensure_alsa_bound(void);      // dynlib_optional.alsa != NULL
int os_ensure_xfixes_bound(void);    // dynlib_optional.xfixes != NULL
int os_ensure_xext_bound(void);      // dynlib_optional.xext != NULL
int os_ensure_xi_bound(void);        // dynlib_optional.xi != NULL
int os_ensure_xcursor_bound(void);   // dynlib_optional.xcursor != NULL
int os_ensure_xvidmode_bound(void);  // dynlib_optional.xvidmode != NULL
int os_ensure_xss_bound(void);       // dynlib_optional.xss != NULL
int os_ensure_xrandr_bound(void);    // dynlib_optional.xrandr_usable
int os_ensure_notify_bound(void);    // dynlib_optional.notify != NULL
