// Puts a case's X11 driver slots into the platform's services table and the
// table in force before it back when the case ends. Start from
// qv_x11_services_in_force() (or from a copy of the defaults after
// os_services_reset()) and set the case's slots, so that installing one slot
// resets no other.
#pragma once

#include "platform/platform_services.h"
#include "platform/x11/x11_services.h"

inline qvX11Services qv_x11_services_in_force(void) { return *os_services()->x11; }

class qvX11ServicesScope {
 public:
  explicit qvX11ServicesScope(const qvX11Services &x11) : saved_(*os_services()), saved_x11_(*os_services()->x11) {
    qvPlatformServices services = saved_;
    services.x11 = &x11;
    os_install_services(&services);
  }
  ~qvX11ServicesScope() {
    saved_.x11 = &saved_x11_;
    os_install_services(&saved_);
  }
  qvX11ServicesScope(const qvX11ServicesScope &) = delete;
  qvX11ServicesScope &operator=(const qvX11ServicesScope &) = delete;

 private:
  qvPlatformServices saved_;
  qvX11Services saved_x11_;
};
