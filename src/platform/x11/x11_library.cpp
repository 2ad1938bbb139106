// Xlib bound on the first use of X (the binder is the one of the picture and
// font libraries, platform/dynlib/first_use.cpp).
#include "platform/x11/x11_library.h"

#include "platform/dynlib/first_use.h"
#include "quorvanta/error_codes.h"

qvXlibApi xlib{};

int32_t x11_bind_xlib(void) { return os_ensure_library_bound(QV_DYNLIB_X11) == 0 ? 0 : ERR_XDISPLAY; }

bool x11_xlib_bound(void) { return os_library_bound(QV_DYNLIB_X11); }

void x11_xlib_ready(void) {
  // Xlib must lock its connections and globals before a second thread uses
  // it (libX11 1.8 and later do this when they are loaded; older ones only
  // when asked, and then before any other Xlib call). The start-up thread or
  // the requester may be the first user, so the binder asks before anyone
  // else can call through the record.
  xlib.XInitThreads();
  x11_adopt_user_ctype();
  x11_install_error_handlers();
}
