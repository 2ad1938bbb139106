// What the file benchmarks share: running a peer program (an argument
// vector, no shell, its standard output sent to a file) and writing a large
// input file from generated chunks.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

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
