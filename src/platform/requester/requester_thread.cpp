// The GTK requester thread: starting GTK, handing it one request at a time
// while the main thread keeps its windows alive, the text conversions for
// GTK and the steps every dialog shares.
//
// GTK installs Xlib error handlers that end the process on any protocol
// error. The driver's connections keep the driver's handler: errors are
// routed by the thread they happen on, GTK's own to GTK's handler.
#include "platform/os/os_time.h"
#include "platform/platform_services.h"
#include "platform/requester/requester_block.h"
#include "platform/requester/requester_gtk.h"
#include "platform/x11/x11_library.h"
#include "platform/x11/x11_services.h"
#include "platform/x11/x11_window.h"

#include <X11/Xutil.h>
#include <dlfcn.h>
#include <signal.h>

#include <cstring>

qvRequesterState x11_requester;

namespace {

constexpr uint32_t kPollMs = 20;

thread_local bool t_gtk_thread = false;
bool g_gtk_initialised = false;
XErrorHandler g_driver_errors = nullptr;
XErrorHandler g_gtk_errors = nullptr;
XIOErrorHandler g_driver_io_errors = nullptr;
XIOErrorHandler g_gtk_io_errors = nullptr;

int g_default_argc = 1;
char g_default_name[] = "quorvanta";
char *g_default_argv_list[] = {g_default_name, nullptr};
char **g_default_argv = g_default_argv_list;

int route_error(Display *display, XErrorEvent *error) {
  XErrorHandler handler = t_gtk_thread ? g_gtk_errors : g_driver_errors;
  return handler != nullptr ? handler(display, error) : 0;
}

int route_io_error(Display *display) {
  XIOErrorHandler handler = t_gtk_thread ? g_gtk_io_errors : g_driver_io_errors;
  return handler != nullptr ? handler(display) : 0;
}

// The timer and sound signals stay with the main thread: threads that GTK
// or GLib start while this is in force inherit the blocked signals.
struct WorkerSignalsBlocked {
  sigset_t previous;
  WorkerSignalsBlocked() {
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGRTMIN);
    sigaddset(&blocked, SIGRTMIN + 1);
    pthread_sigmask(SIG_BLOCK, &blocked, &previous);
  }
  ~WorkerSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &previous, nullptr); }
};

void init_gtk(void) {
  // The handlers in force before GTK's: the driver's.
  g_driver_errors = xlib.XSetErrorHandler(nullptr);
  xlib.XSetErrorHandler(g_driver_errors);
  g_driver_io_errors = xlib.XSetIOErrorHandler(nullptr);
  xlib.XSetIOErrorHandler(g_driver_io_errors);
  {
    WorkerSignalsBlocked blocked;
    qvProgramArguments arguments = x11_services_table.requester.program_arguments();
    qvg::gtk_disable_setlocale();
    qvg::gtk_init(arguments.argc, arguments.argv);
  }
  g_gtk_errors = xlib.XSetErrorHandler(route_error);
  g_gtk_io_errors = xlib.XSetIOErrorHandler(route_io_error);
  g_gtk_initialised = true;
}

void serve(int kind, qvRequestBlock *block) {
  switch (kind) {
    case X11_REQUEST_SYSTEM:
      x11_gtk_system_dialog(block);
      break;
    case X11_REQUEST_FILE:
      x11_gtk_file_dialog(block);
      break;
    case X11_REQUEST_PATH:
      x11_gtk_path_dialog(block);
      break;
    case X11_REQUEST_STRING:
      x11_gtk_string_dialog(block);
      break;
    case X11_REQUEST_LIST:
      x11_gtk_list_dialog(block);
      break;
    case X11_REQUEST_FONT:
      x11_gtk_font_dialog(block);
      break;
    case X11_REQUEST_COLOR:
      x11_gtk_color_dialog(block);
      break;
    default:
      block->result = -1;
      break;
  }
}

void *gtk_thread(void *) {
  t_gtk_thread = true;
  while (!x11_requester.stop.load(std::memory_order_acquire)) {
    qvg::g_main_context_iteration(nullptr, 0);
    int kind = x11_requester.kind.load(std::memory_order_acquire);
    if (kind == X11_REQUEST_NONE) {
      os_sleep_ms(kPollMs);
      continue;
    }
    serve(kind, &x11_requester.block);
    x11_requester.kind.store(X11_REQUEST_NONE, std::memory_order_release);
  }
  return nullptr;
}

// While a dialog is open the main thread's windows stay served: through the
// event poll once the main chunk runs, else by emptying their queues.
void keep_windows_alive(void) {
  if (x11_driver.running_state != nullptr) {
    int code = 0;
    os_services()->event_poll(x11_driver.running_state, 2, &code);
    return;
  }
  for (qvX11Connection *connection = x11_driver.connections; connection != nullptr; connection = connection->next) {
    if (connection->display == nullptr || connection->setup_error != 0) continue;
    while (xlib.XPending(connection->display) > 0) {
      XEvent event;
      xlib.XNextEvent(connection->display, &event);
    }
  }
}

using XDisplayOfDrawable = Display *(*)(void *drawable);

XDisplayOfDrawable gdk_display_of(void) {
  static XDisplayOfDrawable lookup =
      reinterpret_cast<XDisplayOfDrawable>(dlsym(dynlib_optional.gtk, "gdk_x11_drawable_get_xdisplay"));
  return lookup;
}

// A member that follows the parent type's instance: the dialog's vbox and
// action area, the colour dialog's colour selection.
qvg::Widget *member_after(void *instance, qvg::GType (*parent_type)(void), int index) {
  using Query = void (*)(qvg::GType type, qvg::GTypeQuery * out);
  auto query = reinterpret_cast<Query>(dlsym(dynlib_optional.gobject, "g_type_query"));
  if (instance == nullptr || query == nullptr) return nullptr;
  qvg::GTypeQuery info{};
  query(parent_type(), &info);
  if (info.instance_size == 0) return nullptr;
  qvg::Widget *member = nullptr;
  std::memcpy(&member, static_cast<char *>(instance) + info.instance_size + index * sizeof(void *), sizeof member);
  return member;
}

}  // namespace

qvProgramArguments x11_default_program_arguments(void) { return {&g_default_argc, &g_default_argv}; }

int x11_start_gtk_thread(void) {
  // Xlib first: GTK brings it in as its own dependency, and the driver's
  // binding must be the first use of it (init_gtk keeps the driver's error
  // handlers).
  if (x11_bind_xlib() != 0 || !os_ensure_gtk_bound()) return 0;
  if (x11_driver.connections == nullptr) {
    // GTK ends the process when it cannot open the display: try first.
    Display *display = xlib.XOpenDisplay(nullptr);
    if (display == nullptr) return 0;
    xlib.XCloseDisplay(display);
  }
  if (x11_requester.running) return 1;
  if (!g_gtk_initialised) init_gtk();
  x11_requester.stop.store(0, std::memory_order_release);
  x11_requester.kind.store(X11_REQUEST_NONE, std::memory_order_release);
  qvThreadHandle thread = os_create_thread(gtk_thread, nullptr, 0);
  if (thread == 0) return 0;
  x11_requester.thread = thread;
  x11_requester.running = true;
  return 1;
}

void x11_stop_gtk_thread(void) {
  if (!x11_requester.running) return;
  x11_requester.stop.store(1, std::memory_order_release);
  os_join_thread(x11_requester.thread);
  x11_requester.running = false;
}

bool x11_gtk_thread_running(void) { return x11_requester.running; }

void x11_run_requester(int kind) {
  x11_requester.parent_window = 0;
  x11_requester.parent_display = nullptr;
  qvX11Window *grabbing = nullptr;
  if (!os_services()->adapter_active()) {
    X11_FOR_EACH_DISPLAY(display, fields) {
      qvX11Window *window = x11_open_window_of(display);
      if (window == nullptr || !fields->has_focus) continue;
      x11_requester.parent_window = window->window;
      x11_requester.parent_display = window->display;
      if (window->grabbed) {
        // The dialog needs the keyboard and the pointer.
        xlib.XUngrabPointer(window->display, CurrentTime);
        xlib.XUngrabKeyboard(window->display, CurrentTime);
        xlib.XFlush(window->display);
        grabbing = window;
      }
      break;
    }
  }
  x11_requester.kind.store(kind, std::memory_order_release);
  while (x11_requester.kind.load(std::memory_order_acquire) != X11_REQUEST_NONE) {
    keep_windows_alive();
    os_sleep_ms(kPollMs);
  }
  if (grabbing != nullptr) x11_grab_input(grabbing);
}

char *x11_to_gtk_text(const char *text) {
  if (text == nullptr) text = "";
  char *converted = nullptr;
  if (os_latin1_mode()) {
    converted = os_services()->latin1_to_utf8(text, 0);
    if (converted == nullptr) return nullptr;
    text = converted;
  }
  size_t length = std::strlen(text);
  auto *copy = static_cast<char *>(qvg::g_malloc(length + 1));
  std::memcpy(copy, text, length + 1);
  os_free(converted);
  return copy;
}

char *x11_from_gtk_text(const char *text) {
  if (text == nullptr) text = "";
  if (os_latin1_mode()) return os_services()->utf8_to_latin1(text, 0);
  size_t length = std::strlen(text);
  auto *copy = static_cast<char *>(os_alloc(length + 1, 0));
  if (copy != nullptr) std::memcpy(copy, text, length + 1);
  return copy;
}

int x11_last_dialog_response(void) { return x11_requester.last_response.load(std::memory_order_acquire); }

qvg::Widget *x11_dialog_content_area(qvg::Widget *dialog) {
  if (dynlib_optional.gtk_api.gtk_dialog_get_content_area != nullptr) {
    return qvg::gtk_dialog_get_content_area(x11_gtk_cast(dialog, qvg::gtk_dialog_get_type));
  }
  return member_after(dialog, qvg::gtk_window_get_type, 0);
}

qvg::Widget *x11_dialog_action_area(qvg::Widget *dialog) {
  if (dynlib_optional.gtk_api.gtk_dialog_get_action_area != nullptr) {
    return qvg::gtk_dialog_get_action_area(x11_gtk_cast(dialog, qvg::gtk_dialog_get_type));
  }
  return member_after(dialog, qvg::gtk_window_get_type, 1);
}

qvg::Widget *x11_color_selection_of(qvg::Widget *dialog) {
  if (dynlib_optional.gtk_api.gtk_color_selection_dialog_get_color_selection != nullptr) {
    return qvg::gtk_color_selection_dialog_get_color_selection(
        x11_gtk_cast(dialog, qvg::gtk_color_selection_dialog_get_type));
  }
  return member_after(dialog, qvg::gtk_dialog_get_type, 0);
}

int x11_dialog_mapped(qvg::Widget *, qvg::GdkEventAny *event, void *) {
  Window parent = x11_requester.parent_window;
  XDisplayOfDrawable display_of = gdk_display_of();
  if (parent == 0 || event == nullptr || event->window == nullptr || display_of == nullptr) return 0;
  // GTK's own connection: Xlib calls on the driver's stay on the main thread.
  Display *display = display_of(event->window);
  XID dialog = qvg::gdk_x11_drawable_get_xid(event->window);
  if (display != nullptr && dialog != 0) xlib.XSetTransientForHint(display, dialog, parent);
  return 0;
}

int x11_run_dialog(qvg::Widget *dialog, void (*before_destroy)(qvg::Widget *, int, void *), void *context,
                   bool show_children) {
  if (x11_requester.parent_window != 0) {
    qvg::g_signal_connect_data(dialog, "map-event", reinterpret_cast<qvg::Callback>(x11_dialog_mapped), nullptr,
                               nullptr, 0);
  }
  qvg::Widget *widget = x11_gtk_cast(dialog, qvg::gtk_widget_get_type);
  if (show_children) qvg::gtk_widget_show_all(widget);
  int response = qvg::gtk_dialog_run(x11_gtk_cast(dialog, qvg::gtk_dialog_get_type));
  x11_requester.last_response.store(response, std::memory_order_release);
  if (before_destroy != nullptr) before_destroy(dialog, response, context);
  qvg::gtk_widget_destroy(widget);
  return response;
}
