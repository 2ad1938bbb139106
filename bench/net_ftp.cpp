// DownloadFile of a 64 MiB file over FTP into "file", next to `curl -s -o`
// of the same URL into the same directory, in one run against one
// pyftpdlib server (the tests' peer, Debian's python3) on loopback.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_process.h"
#include "net_download.h"
#include "net_loopback.h"

namespace {

// Times two clients fetching the same generated file from a forked FTP server. The first benchmark
// to ask for the server starts it, and both then share it until the process exits. Both write
// their copies into the server's folder, so its destructor removes them as well.
constexpr size_t FILE_BYTES = size_t{64} << 20;

struct Server {
  std::string dir;
  int port = 0;
  pid_t pid = -1;

  Server() {
    char pattern[] = "/tmp/qv-bench-ftp.XXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    dir = pattern;
    mkdir((dir + "/root").c_str(), 0755);
    uint32_t seed = 74;
    write_generated_file(dir + "/root/big.bin", FILE_BYTES, [&](std::vector<char> &chunk) {
      // The seed carries over between chunks, so the content is the same in every run. The top
      // byte is kept because the low bits of such a generator repeat quickly; the first byte is
      // 67.
      for (char &c : chunk) c = static_cast<char>((seed = seed * 1664525u + 1013904223u) >> 24);
    });
    port = free_loopback_port();
    pid = fork();
    if (pid == 0) {
      const std::string script = std::string(QV_SOURCE_DIR) + "/tests/net/network/peers/ftp_server.py";
      const std::string root = dir + "/root";
      const std::string port_text = std::to_string(port);
      // Keeps the server's output out of the benchmark's report.
      freopen("/dev/null", "w", stdout);
      execl("/usr/bin/python3", "python3", script.c_str(), root.c_str(), "/dev/null", "--port", port_text.c_str(),
            static_cast<char *>(nullptr));
      _exit(127);
    }
    // The child needs time to start listening, so no request is made before this returns.
    wait_for_loopback(port);
    // Warms the page cache.
    run_program({"curl", "-s", "-o", "/dev/null", url()}, "");
  }
  ~Server() { qv_bench_stop_server(pid, dir); }
  std::string url() const { return "ftp://127.0.0.1:" + std::to_string(port) + "/big.bin"; }
};

Server &server() {
  static Server s;
  return s;
}

void BM_download_into_file(benchmark::State &state) {
  const std::string target = server().dir + "/copy.bin";
  for (auto _ : state)
    if (qv_bench_download(server().url(), target) != static_cast<double>(FILE_BYTES))
      state.SkipWithError("short download");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * FILE_BYTES));
}
// Wall time is used because much of the work happens in other processes or in waiting, which this
// thread's CPU time would miss.
BENCHMARK(BM_download_into_file)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_curl_into_file(benchmark::State &state) {
  const std::string target = server().dir + "/curl.bin";
  for (auto _ : state)
    if (!run_program({"curl", "-s", "-o", target, server().url()}, "")) state.SkipWithError("curl failed");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * FILE_BYTES));
}
BENCHMARK(BM_curl_into_file)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
