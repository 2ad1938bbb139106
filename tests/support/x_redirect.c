/* Gives every window of a test X server pixels of its own: all top-level
 * windows, present and future, are redirected off screen with the Composite
 * extension and composited back automatically by the server. A window that
 * another one covers keeps its contents, so XGetImage (or xwd -id) on a
 * window returns what was drawn into it, not the pixels of a window some
 * parallel test process opened on top; the root window still shows the
 * composited screen, as GrabDesktop and screenshots see it.
 *
 *   qv_x_redirect [display]
 *
 * The redirection belongs to this client's resources; the close-down mode
 * RetainPermanent keeps them after the program ends, for the life of the
 * server (the test servers run with -noreset), so nothing stays running.
 * Exit status: 0 redirected, 1 no connection, 3 no Composite extension
 * (as on a server whose root visual is a palette one), 4 the redirection
 * was refused (another client redirects the root's children already).
 */
#include <X11/Xlib.h>
#include <X11/extensions/Xcomposite.h>
#include <stdio.h>

static int refused = 0;

static int note_error(Display *display, XErrorEvent *event) {
  (void)display;
  (void)event;
  refused = 1;
  return 0;
}

int main(int argc, char **argv) {
  const char *name = argc > 1 ? argv[1] : NULL;
  Display *display = XOpenDisplay(name);
  if (display == NULL) {
    fprintf(stderr, "qv_x_redirect: cannot open display %s\n", XDisplayName(name));
    return 1;
  }
  int event_base = 0, error_base = 0, major = 0, minor = 2;
  if (!XCompositeQueryExtension(display, &event_base, &error_base) ||
      !XCompositeQueryVersion(display, &major, &minor)) {
    XCloseDisplay(display);
    return 3;
  }
  XSetErrorHandler(note_error);
  for (int screen = 0; screen < ScreenCount(display); ++screen)
    XCompositeRedirectSubwindows(display, RootWindow(display, screen), CompositeRedirectAutomatic);
  XSync(display, False);
  if (refused) {
    XCloseDisplay(display);
    return 4;
  }
  XSetCloseDownMode(display, RetainPermanent);
  XCloseDisplay(display);
  return 0;
}
