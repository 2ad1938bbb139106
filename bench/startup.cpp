// Start-up and whole runs of the real program, in fresh processes: the time
// from exec to the first instruction of the main chunk (an applet whose
// first instruction ends the run, so start-up plus shutdown), and the whole
// run of examples/hello.qva (with every library the program registers,
// the whole system and arexx tables among them). Target: under 20 ms each
// in a Release build. Also the system library's registration alone (140
// commands, 1,182 constants) into a fresh VM: target under 1 ms.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "libs/system/lib_system.h"
#include "runtime/registry/registry.h"
#include "vm/vm.h"

namespace {

// Runs the program with stdin and stdout on /dev/null; its exit status.
int run_program(const std::vector<std::string>& args) {
  pid_t pid = fork();
  if (pid == 0) {
    int null_fd = open("/dev/null", O_RDWR);
    dup2(null_fd, 0);
    dup2(null_fd, 1);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The applet whose first instruction is End(): assembled once.
const std::string& end_applet() {
  static const std::string path = [] {
    std::string src = "/tmp/qv-bench-end.qvs", out = "/tmp/qv-bench-end.qva";
    std::ofstream(src) << ".applet\n.source \"main\"\nGETGLOBAL r0 k\"end\"\nCALL r0 1 1\nRETURN r0 1\n";
    run_program({QV_QVASM, src, "-o", out});
    return out;
  }();
  return path;
}

void time_runs(benchmark::State& state, const std::vector<std::string>& args) {
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    int status = run_program(args);
    auto end = std::chrono::steady_clock::now();
    if (status != 0) {
      state.SkipWithError("the program failed");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
}

void BM_StartToFirstInstruction(benchmark::State& state) {
  time_runs(state, {QV_PLAYER, end_applet(), "-QUIET", "-NOSOUND"});
}
BENCHMARK(BM_StartToFirstInstruction)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_HelloWholeRun(benchmark::State& state) { time_runs(state, {QV_PLAYER, QV_HELLO, "-QUIET", "-NOSOUND"}); }
BENCHMARK(BM_HelloWholeRun)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_SystemRegistration(benchmark::State& state) {
  for (auto _ : state) {
    qvVmState* L = vm_open();
    vm_push_copy(L, VM_GLOBALS_INDEX);
    auto start = std::chrono::steady_clock::now();
    int32_t code = sys_register(L);
    auto end = std::chrono::steady_clock::now();
    sys_free_all(L);
    vm_close(L);
    rt_reset_registries();
    if (code != 0) {
      state.SkipWithError("the registration failed");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
}
BENCHMARK(BM_SystemRegistration)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(1.0);

}  // namespace
