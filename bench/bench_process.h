// What the process benchmarks share: running a peer program (an argument
// vector, no shell, its standard output sent to a file), the processor a
// measured process is pinned to, a child's resource use, this process's
// resident size, writing a large input file from generated chunks, and
// running the player on an applet assembled from bench/programs.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// The processor measured processes run on: QV_BENCH_CPU, else the last
// one this process may use.
inline std::string bench_cpu() {
  if (const char *cpu = std::getenv("QV_BENCH_CPU")) return cpu;
  cpu_set_t set;
  CPU_ZERO(&set);
  int last = 0;
  if (sched_getaffinity(0, sizeof set, &set) == 0)
    for (int i = 0; i < CPU_SETSIZE; i++)
      if (CPU_ISSET(i, &set)) last = i;
  return std::to_string(last);
}

// What a child used, once it has ended.
struct qvChildUsage {
  bool ok = false;  // it exited with 0
  double cpu = 0;   // user and system seconds
  double faults = 0;
  long rss_kb = 0;  // peak resident size
};

inline qvChildUsage bench_wait_child(pid_t pid) {
  qvChildUsage u;
  int status = 0;
  rusage r{};
  while (wait4(pid, &status, 0, &r) < 0 && errno == EINTR) {
  }
  u.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  u.cpu = static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
          static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
  u.faults = static_cast<double>(r.ru_minflt + r.ru_majflt);
  u.rss_kb = r.ru_maxrss;
  return u;
}

// This process's resident size now (not the peak, which an earlier row
// may have set), in KiB; 0 when it cannot be read.
inline long bench_resident_kib() {
  long pages = 0, resident = 0;
  FILE *f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr) return 0;
  if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
  std::fclose(f);
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// True when the program exited with 0. An empty `output` discards it.
inline bool run_program(const std::vector<std::string> &args, const std::string &output) {
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    int fd = open(output.empty() ? "/dev/null" : output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || dup2(fd, 1) < 0) _exit(127);
    std::vector<char *> argv;
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Why a row beside pygame cannot run here (no X server, or no pygame for
// the system's Python), or NULL when it can.
inline const char *pygame_row_missing() {
  if (std::getenv("DISPLAY") == nullptr) return "no X server (DISPLAY; run under scripts/with-xvfb)";
  if (access("/usr/bin/python3", X_OK) != 0 || !run_program({"/usr/bin/python3", "-c", "import pygame"}, ""))
    return "no pygame for /usr/bin/python3 (scripts/install-deps --bench)";
  return nullptr;
}

// Writes `size` bytes to `path`, 1 MiB at a time, each chunk filled by
// `fill`; true when all of it was written.
inline bool write_generated_file(const std::string &path, size_t size,
                                 const std::function<void(std::vector<char> &chunk)> &fill) {
  FILE *f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  std::vector<char> chunk(1 << 20);
  for (size_t written = 0; written < size; written += chunk.size()) {
    fill(chunk);
    if (std::fwrite(chunk.data(), 1, chunk.size(), f) != chunk.size()) {
      std::fclose(f);
      return false;
    }
  }
  return std::fclose(f) == 0;
}

// The player a row runs: QV_BENCH_PLAYER (another build of it, to compare
// two in the same conditions), else the build's own.
inline std::string bench_player(const char *built) {
  const char *other = std::getenv("QV_BENCH_PLAYER");
  return other != nullptr && other[0] != 0 ? other : built;
}

// What a run of the player on an applet cost, and what it printed.
struct qvPinnedRun {
  qvChildUsage usage;
  std::string out;
};

// Runs `args` on the benchmark's processor (taskset -c bench_cpu()), its
// standard output read into the result, its input and errors /dev/null;
// without DISPLAY unless `with_display`.
inline qvPinnedRun run_pinned_program(const std::vector<std::string> &args, bool with_display = true) {
  static const std::string cpu = bench_cpu();
  qvPinnedRun run;
  int fds[2];
  if (pipe(fds) != 0) return run;
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return run;
  }
  if (pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    const int null_fd = open("/dev/null", O_RDWR);
    dup2(null_fd, STDIN_FILENO);
    dup2(null_fd, STDERR_FILENO);
    close(fds[0]);
    close(fds[1]);
    if (!with_display) unsetenv("DISPLAY");
    std::vector<char *> argv = {const_cast<char *>("taskset"), const_cast<char *>("-c"), const_cast<char *>(cpu.c_str())};
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execvp("taskset", argv.data());
    _exit(127);
  }
  close(fds[1]);
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n > 0)
      run.out.append(buffer, static_cast<size_t>(n));
    else if (n == 0 || errno != EINTR)
      break;
  }
  close(fds[0]);
  run.usage = bench_wait_child(pid);
  return run;
}

// The applet `program` of bench/programs (`programs_dir`) with each
// `{from, to}` replaced throughout, assembled by `qvasm` into `base`.qva:
// its path, or "" when it did not assemble.
inline std::string assemble_bench_applet(const std::string &programs_dir, const std::string &program,
                                         const std::vector<std::pair<std::string, std::string>> &replace,
                                         const std::string &qvasm, const std::string &base) {
  FILE *in = std::fopen((programs_dir + "/" + program + ".qvs").c_str(), "rb");
  if (in == nullptr) return "";
  std::string text;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) text.append(buffer, n);
  std::fclose(in);
  for (const auto &[from, to] : replace)
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
      text.replace(at, from.size(), to);
  FILE *out = std::fopen((base + ".qvs").c_str(), "wb");
  if (out == nullptr) return "";
  const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
  if (std::fclose(out) != 0 || !written) return "";
  return run_program({qvasm, base + ".qvs", "-o", base + ".qva"}, "") ? base + ".qva" : "";
}
