// A case's own slots of the libraries' services table: fill `services` (a
// copy of the defaults, or of the table in force with `from_current`), call
// install(), and the defaults are back when the scope ends.
#pragma once

#include "libs/system/library_services.h"

struct qvLibraryServicesScope {
  qvLibraryServices services;
  explicit qvLibraryServicesScope(bool from_current = false)
      : services(from_current ? *lib_services() : *lib_default_services()) {}
  ~qvLibraryServicesScope() { lib_services_reset(); }
  qvLibraryServicesScope(const qvLibraryServicesScope &) = delete;
  qvLibraryServicesScope &operator=(const qvLibraryServicesScope &) = delete;
  void install() { lib_install_services(&services); }
};
