// Benchmarks that drive command libraries through the VM: the program's
// wiring, registering a library on the globals, calling a command with
// number arguments, and a display of a given size made current.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "program/program_wiring.h"
#include "runtime/commands.h"
#include "vm/vm.h"

// The services the layers reach upward through, filled as the program
// fills them before it registers a library; once a process.
inline void qv_bench_wire() {
  static const bool wired = (qv_install_program_wiring(), true);
  (void)wired;
}

inline int32_t qv_bench_add_library(qvVmState *L, int32_t (*reg)(qvVmState *)) {
  qv_bench_wire();
  vm_push_copy(L, VM_GLOBALS_INDEX);
  const int32_t rc = reg(L);
  vm_set_top(L, 0);
  return rc;
}

// A command that fails would leave the benchmark timing its error path:
// the run stops with the command's error code instead.
inline void qv_bench_call(qvVmState *L, const char *name, std::initializer_list<double> args) {
  vm_get_global(L, name);
  for (double a : args) vm_push_number(L, a);
  if (const int32_t rc = vm_call(L, static_cast<int32_t>(args.size()), 0)) {
    std::fprintf(stderr, "%s failed with error %d\n", name, static_cast<int>(rc));
    std::abort();
  }
}

// Display 1 of width x height (not opened), current.
inline void qv_bench_display(qvVmState *L, int32_t width, int32_t height) {
  vm_get_global(L, "createdisplay");
  vm_push_number(L, 1);
  vm_new_table(L);
  rt_set_field_int(L, "width", width);
  rt_set_field_int(L, "height", height);
  if (const int32_t rc = vm_call(L, 2, 0)) {
    std::fprintf(stderr, "createdisplay failed with error %d\n", static_cast<int>(rc));
    std::abort();
  }
  qv_bench_call(L, "selectdisplay", {1});
}
