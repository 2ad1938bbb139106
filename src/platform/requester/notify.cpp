// Desktop notifications through libnotify, when it and GTK are bound.
// libnotify talks to the session bus on threads of GLib's: they are started
// with the timer and sound signals blocked, which stay with the main thread.
#include "platform/dynlib/desktop_libs.h"
#include "platform/requester/requester_block.h"
#include "platform/requester/requester_gtk.h"
#include "platform/x11/x11_services.h"

#include "quorvanta/error_codes.h"

#include <signal.h>

namespace {

constexpr char kDefaultApplicationName[] = "Quorvanta";

bool g_notify_initialised = false;

struct SignalsBlocked {
  sigset_t previous;
  SignalsBlocked() {
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGRTMIN);
    sigaddset(&blocked, SIGRTMIN + 1);
    pthread_sigmask(SIG_BLOCK, &blocked, &previous);
  }
  ~SignalsBlocked() { pthread_sigmask(SIG_SETMASK, &previous, nullptr); }
};

bool init_notify(void) {
  if (g_notify_initialised) return true;
  const char *title = x11_services_table.requester.applet_title();
  qvGtkText name(title != nullptr && title[0] != '\0' ? title : kDefaultApplicationName);
  if (name.text == nullptr || !qvg::notify_init(name.get())) return false;
  g_notify_initialised = true;
  return true;
}

}  // namespace

int x11_show_notification(const char *title, const char *text, int icon, int timeout_ms) {
  if (!os_ensure_gtk_bound() || !os_ensure_notify_bound()) return 0;
  SignalsBlocked blocked;
  if (!init_notify()) return ERR_MEM;
  const char *icon_name = nullptr;
  int urgency = qvg::NOTIFY_URGENCY_LOW;
  switch (icon) {
    case X11_ICON_INFORMATION:
      icon_name = "dialog-information";
      urgency = qvg::NOTIFY_URGENCY_LOW;
      break;
    case X11_ICON_ERROR:
      icon_name = "dialog-error";
      urgency = qvg::NOTIFY_URGENCY_CRITICAL;
      break;
    case X11_ICON_WARNING:
      icon_name = "dialog-warning";
      urgency = qvg::NOTIFY_URGENCY_NORMAL;
      break;
    default:
      break;
  }
  qvGtkText summary(title);
  qvGtkText body(text);
  if (summary.text == nullptr || body.text == nullptr) return ERR_MEM;
  qvg::Notification *notification = qvg::notify_notification_new(summary.get(), body.get(), icon_name);
  if (notification == nullptr) return ERR_MEM;
  qvg::notify_notification_set_timeout(notification, timeout_ms == 0 ? -1 : timeout_ms);
  qvg::notify_notification_set_urgency(notification, urgency);
  // No notification server, no bus: nothing is shown, and that is no error.
  qvg::notify_notification_show(notification, nullptr);
  qvg::g_object_unref(notification);
  return 0;
}

void x11_close_notifications(void) {
  if (!g_notify_initialised) return;
  if (dynlib_optional.notify != nullptr) {
    SignalsBlocked blocked;
    qvg::notify_uninit();
  }
  g_notify_initialised = false;
}
