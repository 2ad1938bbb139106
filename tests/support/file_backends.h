// Installs a walk in the runtime services' `file_backends` slot, leaving
// every other slot as it is: a test's adapters (or the plugin manager's walk,
// as the program installs it) become the file layer's back ends.
#pragma once

#include "runtime/runtime_services.h"
#include "runtime/vfs/vfs_backend.h"

inline void qv_test_set_file_backends(qvVfsBackendOps ops) {
  qvRuntimeServices services = *rt_services();
  services.file_backends = ops;
  rt_install_services(&services);
}

// Back to the walk without adapters.
inline void qv_test_reset_file_backends() { qv_test_set_file_backends(rt_default_services()->file_backends); }
