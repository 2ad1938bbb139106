// The display services for one case: a copy of the table in force that the
// case changes slots of and installs; the table found is back when the
// scope ends, so a library stack's wiring survives the case.
//
//     qvDisplayServicesScope services;
//     services.table.media.refresh_videos = record_refresh;
//     services.install();
#pragma once

#include "display/display_services.h"

class qvDisplayServicesScope {
 public:
  qvDisplayServicesScope() = default;
  ~qvDisplayServicesScope() { disp_install_services(&saved_); }
  qvDisplayServicesScope(const qvDisplayServicesScope &) = delete;
  qvDisplayServicesScope &operator=(const qvDisplayServicesScope &) = delete;

  void install() { disp_install_services(&table); }

  qvDisplayServices table = *disp_services();

 private:
  qvDisplayServices saved_ = *disp_services();
};
