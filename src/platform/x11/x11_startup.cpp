// The X side of program start and end: locale, optional libraries (armed
// here, bound on first use), signals, the protocol-error handler, the
// start-up thread that connects to the default server and reads the system
// scale factor, the wake-up pipe, the run of the main chunk and the
// shutdown of every connection.
#include "platform/dynlib/desktop_libs.h"
#include "platform/os/joystick.h"
#include "platform/os/os_sound_signal.h"
#include "platform/os/os_wakeup.h"
#include "platform/os/os_worker_queue.h"
#include "platform/x11/x11_driver.h"
#include "platform/x11/x11_library.h"
#include "platform/x11/x11_services.h"
#include "platform/x11/x11_socket_watch.h"
#include "platform/x11/x11_window.h"

#include "quorvanta/error_codes.h"

#include <X11/Xresource.h>
#include <clocale>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

qvX11Driver x11_driver;

namespace {

constexpr double kDefaultDpi = 96.0;

// Where the calling thread's protocol errors go instead of the driver's
// counters (x11_collect_protocol_errors), or NULL.
thread_local qvX11ErrorRecord *error_sink = nullptr;

// A protocol error (a request on a window that just closed, say) is recorded
// and reported; the run goes on.
int record_protocol_error(Display *display, XErrorEvent *error) {
  if (error_sink != nullptr) {
    error_sink->count++;
    error_sink->last_error_code = error->error_code;
    error_sink->last_request_code = error->request_code;
    error_sink->last_resource = error->resourceid;
    if (error_sink->quiet) return 0;
  } else {
    x11_driver.error_count++;
    x11_driver.last_error_code = error->error_code;
    x11_driver.last_request_code = error->request_code;
    x11_driver.last_resource = error->resourceid;
  }
  char text[160];
  xlib.XGetErrorText(display, error->error_code, text, sizeof text);
  std::fprintf(stderr, "X11 protocol error: %s (request %d.%d, resource 0x%lx)\n", text, error->request_code,
               error->minor_code, error->resourceid);
  return 0;
}

// The per-connection exit handlers do the reporting and keep the process
// alive; this one only replaces Xlib's message-and-exit.
int ignore_io_error(Display *) { return 0; }

// Runs where the wake-up pipe is read (never inside the signal handler): the
// sample-loop event is posted through the worker event queue's mutex here.
void post_sound_loop(const qvWakeMessage *message) {
  qvTimerRef ref{0, nullptr};
  int32_t duration = 0;
  int32_t count = 0;
  void *channel = reinterpret_cast<void *>(static_cast<uintptr_t>(message->value));
  if (!x11_neighbours().sound_loop_info(channel, &ref, &duration, &count)) return;
  os_post_event(OS_EVENT_SAMPLE_LOOP, ref, duration, count, 0, 1);
}

}  // namespace

void x11_reset_driver(void) {
  x11_drop_default_connection();
  x11_driver = qvX11Driver{};
}

qvX11ErrorRecord *x11_collect_protocol_errors(qvX11ErrorRecord *sink) {
  qvX11ErrorRecord *replaced = error_sink;
  error_sink = sink;
  return replaced;
}

double x11_scale_from_resources(const char *resources) {
  double dpi = kDefaultDpi;
  if (resources != nullptr && x11_bind_xlib() == 0) {
    xlib.XrmInitialize();
    XrmDatabase database = xlib.XrmGetStringDatabase(resources);
    char *type = nullptr;
    XrmValue value{};
    if (database != nullptr && xlib.XrmGetResource(database, "Xft.dpi", "String", &type, &value) &&
        value.addr != nullptr) {
      std::string text(value.addr, value.size);
      char *end = nullptr;
      double parsed = std::strtod(text.c_str(), &end);
      // A value that is no positive number counts as missing: the scale
      // divides sizes later.
      if (end != text.c_str() && std::isfinite(parsed) && parsed > 0) dpi = parsed;
    }
    if (database != nullptr) xlib.XrmDestroyDatabase(database);
  }
  return dpi / kDefaultDpi;
}

void x11_install_error_handlers(void) {
  xlib.XSetErrorHandler(record_protocol_error);
  xlib.XSetIOErrorHandler(ignore_io_error);
}

void x11_adopt_user_ctype(void) {
  static std::atomic<bool> adopted{false};
  if (adopted.exchange(true)) return;
  const char *locale = std::setlocale(LC_CTYPE, nullptr);
  if (locale != nullptr && std::strcmp(locale, "C") == 0) std::setlocale(LC_CTYPE, "");
}

int x11_startup(void) {
  // Only Xlib reads the C library's character type (the runtime's character
  // tables are its own), and loading the user's costs a windowless run the
  // locale and converter files: a run with a server named takes it here,
  // before the start-up thread can bind Xlib, any other at the binding.
  const char *server = std::getenv("DISPLAY");
  if (server != nullptr && server[0] != '\0') x11_adopt_user_ctype();
  // A start-up thread of an earlier start (tests start twice) may still be
  // calling into XRandR: it ends before the libraries are unbound.
  x11_drop_default_connection();
  // The desktop libraries bind when a feature first needs them: opening
  // them here would cost start-up tens of milliseconds.
  os_defer_optional_libraries();

  int error = os_install_timer_signal();
  if (error != 0) return error;
  // Before any timer can fire: the one pipe that every later user reuses.
  if (!os_create_wakeup_pipe(nullptr, nullptr)) return ERR_PIPE;
  error = os_install_sound_signal();
  if (error != 0) return error;
  os_set_sound_message_handler(post_sound_loop);

  // Xlib binds at the first use of X (x11_library.h), which installs the
  // error handlers; an earlier start of this process bound it already.
  if (x11_xlib_bound()) x11_install_error_handlers();
  // A missing X server is no error here: it comes with the first display.
  // Without DISPLAY there is no thread: the scale stays 1.
  x11_driver.scale = 1.0;
  x11_start_default_connection();
  return 0;
}

void x11_shutdown(void) {
  // A probe still waiting is cut short: nothing waits for its answer now.
  x11_drop_default_connection();
  // The watcher polls the sockets that are about to close.
  x11_stop_socket_watch();
  os_close_joysticks();
  os_free_timer_system();
  qvX11Connection *record = x11_driver.connections;
  x11_driver.connections = nullptr;
  while (record != nullptr) {
    qvX11Connection *next = record->next;
    x11_close_connection(record);
    record = next;
  }
  x11_neighbours().stop_requester_thread();
  x11_neighbours().close_notifications();
  os_unbind_optional_libraries();
}

int x11_init_wakeup(void) {
  if (!os_create_wakeup_pipe(nullptr, nullptr)) return ERR_PIPE;
  if (x11_applet_has_icons()) x11_free_icon_images(x11_build_icon_images());
  return 0;
}

int os_run_script(qvVmState *state) {
  int error = os_start_timer_thread();
  if (error != 0) return error;
  x11_driver.running_state = state;
  int result = x11_display_layer().run_script(state);
  x11_driver.running_state = nullptr;
  os_stop_timer_thread();
  return result;
}
