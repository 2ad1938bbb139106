// Benchmarks that drive command libraries through the VM: registering a
// library on the globals, calling a command with number arguments, and a
// display of a given size made current.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "runtime/commands.h"
#include "vm/vm.h"

inline int32_t qv_bench_add_library(qvVmState *L, int32_t (*reg)(qvVmState *)) {
  vm_push_copy(L, VM_GLOBALS_INDEX);
  const int32_t rc = reg(L);
  vm_set_top(L, 0);
  return rc;
}

inline void qv_bench_call(qvVmState *L, const char *name, std::initializer_list<double> args) {
  vm_get_global(L, name);
  for (double a : args) vm_push_number(L, a);
  vm_call(L, static_cast<int32_t>(args.size()), 0);
}

// Display 1 of width x height (not opened), current.
inline void qv_bench_display(qvVmState *L, int32_t width, int32_t height) {
  vm_get_global(L, "createdisplay");
  vm_push_number(L, 1);
  vm_new_table(L);
  rt_set_field_int(L, "width", width);
  rt_set_field_int(L, "height", height);
  vm_call(L, 2, 0);
  qv_bench_call(L, "selectdisplay", {1});
}
