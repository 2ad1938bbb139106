// DownloadFile beside curl, each pair in one run against one nginx on
// loopback serving a 256 MiB file from a warm page cache: into "file"
// next to `curl -s -o` into a file in the same directory, and into a
// string next to `curl -s -o /dev/null`. Into /dev/null as its "file" it
// shows the receive loop alone beside curl: the string row's cost beyond
// it is the fresh memory the document is written into.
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

constexpr size_t FILE_BYTES = size_t{256} << 20;

struct Server {
  std::string dir;
  int port = 0;
  pid_t pid = -1;

  Server() {
    char pattern[] = "/tmp/qv-bench-http.XXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    dir = pattern;
    mkdir((dir + "/www").c_str(), 0755);
    mkdir((dir + "/tmp").c_str(), 0755);
    uint32_t seed = 73;
    write_generated_file(dir + "/www/big.bin", FILE_BYTES, [&](std::vector<char> &chunk) {
      for (char &c : chunk) c = static_cast<char>((seed = seed * 1664525u + 1013904223u) >> 24);
    });
    port = free_loopback_port();
    FILE *conf = std::fopen((dir + "/nginx.conf").c_str(), "w");
    std::fprintf(conf,
                 "daemon off; master_process off; error_log stderr; pid %s/nginx.pid;\n"
                 "events { worker_connections 16; }\n"
                 "http { access_log off; client_body_temp_path %s/tmp; proxy_temp_path %s/tmp;\n"
                 "  fastcgi_temp_path %s/tmp; uwsgi_temp_path %s/tmp; scgi_temp_path %s/tmp;\n"
                 "  sendfile on; server { listen 127.0.0.1:%d; root %s/www; } }\n",
                 dir.c_str(), dir.c_str(), dir.c_str(), dir.c_str(), dir.c_str(), dir.c_str(), port, dir.c_str());
    std::fclose(conf);
    pid = fork();
    if (pid == 0) {
      execl("/usr/sbin/nginx", "nginx", "-e", "stderr", "-p", dir.c_str(), "-c", (dir + "/nginx.conf").c_str(),
            static_cast<char *>(nullptr));
      _exit(127);
    }
    wait_for_loopback(port);
    // Warms the page cache.
    run_program({"curl", "-s", "-o", "/dev/null", url()}, "");
  }
  ~Server() { qv_bench_stop_server(pid, dir); }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port) + "/big.bin"; }
};

Server &server() {
  static Server s;
  return s;
}

double download(const std::string &file) { return qv_bench_download(server().url(), file); }

void BM_download_into_file(benchmark::State &state) {
  const std::string target = server().dir + "/copy.bin";
  for (auto _ : state)
    if (download(target) != static_cast<double>(FILE_BYTES)) state.SkipWithError("short download");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * FILE_BYTES));
}
BENCHMARK(BM_download_into_file)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_curl_into_file(benchmark::State &state) {
  const std::string target = server().dir + "/curl.bin";
  for (auto _ : state)
    if (!run_program({"curl", "-s", "-o", target, server().url()}, "")) state.SkipWithError("curl failed");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * FILE_BYTES));
}
BENCHMARK(BM_curl_into_file)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_download_into_string(benchmark::State &state) {
  for (auto _ : state) {
    if (download("") != static_cast<double>(FILE_BYTES)) state.SkipWithError("short download");
    // The last document goes before the next arrives (a script keeping
    // its result would hold it while the next came in).
    state.PauseTiming();
    vm_set_gc_threshold_kb(qv_bench_network_vm(), 0);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * FILE_BYTES));
}
BENCHMARK(BM_download_into_string)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_download_to_null(benchmark::State &state) {
  for (auto _ : state)
    if (download("/dev/null") != static_cast<double>(FILE_BYTES)) state.SkipWithError("short download");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * FILE_BYTES));
}
BENCHMARK(BM_download_to_null)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_curl_to_null(benchmark::State &state) {
  for (auto _ : state)
    if (!run_program({"curl", "-s", "-o", "/dev/null", server().url()}, "")) state.SkipWithError("curl failed");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * FILE_BYTES));
}
BENCHMARK(BM_curl_to_null)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
