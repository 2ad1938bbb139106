// What the download benchmarks share: a VM with the network library, one
// DownloadFile call, and a loopback server process stopped with its files.
#pragma once

#include <signal.h>
#include <sys/wait.h>

#include <string>

#include "bench_commands.h"
#include "bench_process.h"
#include "libs/network/lib_network.h"
#include "runtime/registry/readers.h"
#include "vm/vm.h"

inline qvVmState *qv_bench_network_vm() {
  static qvVmState *L = [] {
    qvVmState *state = vm_open();
    qv_bench_add_library(state, network_register);
    return state;
  }();
  return L;
}

// DownloadFile(url[, {file = ...}]): the length it returned.
inline double qv_bench_download(const std::string &url, const std::string &file) {
  qvVmState *L = qv_bench_network_vm();
  vm_get_global(L, "downloadfile");
  vm_push_string(L, url.c_str());
  vm_new_table(L);
  if (!file.empty()) rt_set_field_string(L, "file", file.c_str());
  vm_call(L, 2, 2);
  const double length = vm_to_number(L, -1);
  vm_set_top(L, 0);
  return length;
}

// Ends the server process and removes its folder.
inline void qv_bench_stop_server(pid_t pid, const std::string &dir) {
  if (pid > 0) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
  if (!dir.empty()) run_program({"rm", "-rf", dir}, "");
}
