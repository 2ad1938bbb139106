/* The floor of the demo's first frame: a plain Xlib program that connects,
 * maps a 640x480 window, puts one image into it once it is exposed and waits
 * to be stopped. The start-up benchmark times it beside the program. With
 * "--exit" it ends once the server has the image: the whole-program
 * benchmark compares its CPU time with an empty windowed applet's. */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char **argv) {
  Display *display = XOpenDisplay(NULL);
  if (display == NULL) return 1;
  int screen = DefaultScreen(display);
  Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, 640, 480, 0, 0, 0);
  XStoreName(display, window, "Xlib first frame");
  XSelectInput(display, window, ExposureMask);
  XMapWindow(display, window);
  XEvent event;
  do XNextEvent(display, &event);
  while (event.type != Expose);
  Visual *visual = DefaultVisual(display, screen);
  char *pixels = malloc(640 * 480 * 4);
  if (pixels == NULL) return 1;
  for (int i = 0; i < 640 * 480; i++) ((unsigned int *)pixels)[i] = 0x2050E0;
  XImage *image = XCreateImage(display, visual, 24, ZPixmap, 0, pixels, 640, 480, 32, 0);
  XPutImage(display, window, DefaultGC(display, screen), image, 0, 0, 0, 0, 640, 480);
  XFlush(display);
  if (argc > 1 && strcmp(argv[1], "--exit") == 0) {
    XSync(display, False);
    XCloseDisplay(display);
    return 0;
  }
  for (;;) pause();
}
