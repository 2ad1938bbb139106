// Runs a script in one of Debian's Lua interpreters: lua5.1, lua5.4 or
// luajit (fork/execvp, its standard output through a pipe), with an
// optional option before the script (luajit's "-joff"). The scripts time themselves, so the interpreter's
// start-up is not counted.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

// The script's standard output in *out; false when the interpreter could not
// run or did not end normally with status 0.
inline bool lua_peer_run(const std::string& script, std::string* out, const char* interpreter = "lua5.1",
                         const char* option = nullptr) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return false;
  }
  if (pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    close(fds[1]);
    char* argv[5] = {const_cast<char*>(interpreter)};
    int argc = 1;
    if (option != nullptr) argv[argc++] = const_cast<char*>(option);
    argv[argc++] = const_cast<char*>("-e");
    argv[argc++] = const_cast<char*>(script.c_str());
    argv[argc] = nullptr;
    execvp(interpreter, argv);
    _exit(127);
  }
  close(fds[1]);
  out->clear();
  char buf[4096];
  for (;;) {
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n > 0)
      out->append(buf, static_cast<size_t>(n));
    else if (n == 0 || errno != EINTR)
      break;
  }
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
