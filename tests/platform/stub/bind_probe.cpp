// Binds the optional libraries and reports on stderr which are usable; its
// standard output is exactly what the binding printed.
//   bind_probe        binds everything at once
//   bind_probe lazy   runs the X11 start-up (without DISPLAY), reports what
//                     is mapped, then lets eight threads race to the first
//                     use of the screen-saver and GTK libraries
#include "platform/dynlib/desktop_libs.h"
#include "platform/x11/x11_driver.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

bool mapped(const char *file) {
  void *handle = dlopen(file, RTLD_LAZY | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  dlclose(handle);
  return true;
}

int count_mapped(void) {
  const char *files[] = {"libasound.so.2",      "libXfixes.so.3",   "libXcursor.so.1",    "libXxf86vm.so.1",
                         "libpango-1.0.so.0",   "libXrandr.so.2",   "libXss.so.1",        "libnotify.so.4",
                         "libgtk-x11-2.0.so.0", "libglib-2.0.so.0", "libgobject-2.0.so.0"};
  int count = 0;
  for (const char *file : files) count += mapped(file) ? 1 : 0;
  return count;
}

int count_handles(void) {
  void *handles[] = {dynlib_optional.gtk,  dynlib_optional.glib,   dynlib_optional.gobject, dynlib_optional.pango,
                     dynlib_optional.alsa, dynlib_optional.xfixes, dynlib_optional.xcursor, dynlib_optional.xvidmode,
                     dynlib_optional.xss,  dynlib_optional.xrandr, dynlib_optional.notify};
  int count = 0;
  for (void *handle : handles) count += handle != nullptr ? 1 : 0;
  return count;
}

int run_lazy(void) {
  // No server named: the start-up thread, which binds XRandR beside the
  // start-up for the default server's monitor list, stays out of the count.
  unsetenv("DISPLAY");
  if (x11_startup() != 0) return 1;
  std::printf("-- started\n");
  std::fflush(stdout);
  std::fprintf(stderr, "after start-up: mapped=%d handles=%d gtk=%d xrandr=%d xlib=%d\n", count_mapped(),
               count_handles(), dynlib_optional.gtk_available, dynlib_optional.xrandr_usable,
               mapped("libX11.so.6") ? 1 : 0);
  std::vector<int> xss(8, -1);
  std::vector<int> gtk(8, -1);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < xss.size(); ++i) {
    threads.emplace_back([&xss, &gtk, i] {
      xss[i] = os_ensure_xss_bound();
      gtk[i] = os_ensure_gtk_bound();
    });
  }
  for (std::thread &thread : threads) thread.join();
  std::printf("-- used\n");
  bool agree = true;
  for (size_t i = 1; i < xss.size(); ++i) agree = agree && xss[i] == xss[0] && gtk[i] == gtk[0];
  std::fflush(stdout);
  // GTK brings Pango in as its own dependency; the handles show what was bound.
  std::fprintf(stderr, "first use: agree=%d xss=%d gtk=%d handles=%d gtk-mapped=%d alsa-mapped=%d notify-mapped=%d\n",
               agree ? 1 : 0, xss[0], gtk[0], count_handles(), mapped("libgtk-x11-2.0.so.0") ? 1 : 0,
               mapped("libasound.so.2") ? 1 : 0, mapped("libnotify.so.4") ? 1 : 0);
  x11_shutdown();
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc > 1 && std::strcmp(argv[1], "lazy") == 0) return run_lazy();
  os_bind_optional_libraries();
  std::fflush(stdout);
  std::fprintf(stderr, "xss=%d gtk=%d xrandr=%d xfixes=%d\n", dynlib_optional.xss != nullptr ? 1 : 0,
               dynlib_optional.gtk_available, dynlib_optional.xrandr_usable, dynlib_optional.xfixes != nullptr ? 1 : 0);
  os_unbind_optional_libraries();
  return 0;
}
