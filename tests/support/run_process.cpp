// posix_spawn with three pipes and a poll loop that feeds standard input and
// drains both outputs together. Spawning instead of forking matters here: a
// sanitizer-sized test process is slow to fork, and the differential tests
// start thousands of reference runs.
#include "run_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

// POSIX leaves the declaration of `environ` to the program; child_environment copies from it.
extern char** environ;

namespace {

// How long a program may go on once the stop flag is set.
constexpr int kStopGraceMs = 2000;

// Setting the descriptor to -1 makes a second call harmless and makes poll skip the entry, so the
// callers can close in any order and again at the end.
void close_fd(int* fd) {
  if (*fd >= 0) close(*fd);
  *fd = -1;
}

// "NAME=value" names `name`.
bool names(const char* entry, const std::string& name_and_equals) {
  // The name carries its "=", so "PATH=" matches "PATH=/bin" but not "PATHEXT=x".
  return std::strncmp(entry, name_and_equals.c_str(), name_and_equals.size()) == 0;
}

// The environment with PATH and the given entries replaced and DISPLAY
// dropped as asked.
std::vector<std::string> child_environment(const qvProcessOptions& o) {
  std::vector<std::string> replaced;
  // Keeps the name up to and including the "=": "LANG=C" gives "LANG=".
  for (const std::string& e : o.env) replaced.push_back(e.substr(0, e.find('=') + 1));
  if (!o.path.empty()) replaced.emplace_back("PATH=");
  if (o.no_display) replaced.emplace_back("DISPLAY=");
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    bool keep = true;
    // Only inherited entries are filtered, so a DISPLAY given in o.env still reaches the program
    // when no_display is set.
    for (const std::string& name : replaced) keep = keep && !names(*e, name);
    if (keep) env.emplace_back(*e);
  }
  env.insert(env.end(), o.env.begin(), o.env.end());
  if (!o.path.empty()) env.push_back("PATH=" + o.path);
  return env;
}

// The program's path: as given when it holds a "/", else the first match on
// the search path.
std::string resolve(const std::string& program, const std::string& search) {
  if (program.find('/') != std::string::npos) return program;
  size_t start = 0;
  // For "/usr/bin:/bin" the first round takes characters 0 to 7 and moves start to 9; the second
  // takes the rest up to 13, and start 14 ends the loop.
  while (start <= search.size()) {
    size_t end = search.find(':', start);
    if (end == std::string::npos) end = search.size();
    std::string candidate = search.substr(start, end - start) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  // The bare name tells the caller that nothing was found: posix_spawn does no PATH search of its
  // own, and qv_have_program looks for the missing "/".
  return program;
}

std::string search_path(const qvProcessOptions& o) {
  if (!o.path.empty()) return o.path;
  const char* path = std::getenv("PATH");
  return path != nullptr ? path : "/usr/bin:/bin";
}

// Starts the program with the file actions given: 0 and *pid, or the
// spawn's error. The program leads a process group of its own, so that a
// time-out ends whatever it started too (a script's X server, the player it
// runs), not only the program.
int spawn(const std::vector<std::string>& args, const qvProcessOptions& o, posix_spawn_file_actions_t* actions,
          pid_t* pid) {
  // File actions run in the order they were added, so the directory changes after the redirections
  // the caller put in.
  if (!o.cwd.empty()) posix_spawn_file_actions_addchdir_np(actions, o.cwd.c_str());
  std::vector<std::string> env = child_environment(o);
  std::vector<char*> envp;
  // envp points into the strings of env, so env must stay alive and unchanged until posix_spawn
  // returns. Both arrays end with a null pointer, as exec expects.
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // The callers have already refused an empty args. The lookup uses the PATH the program will get,
  // while argv[0] stays as the caller wrote it.
  std::string program = resolve(args[0], search_path(o));
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  // Group 0 means a new group whose number is the child's pid, which is what lets qv_run_process
  // signal the whole group with kill(-pid).
  posix_spawnattr_setpgroup(&attr, 0);
  const int rc = posix_spawn(pid, program.c_str(), actions, &attr, argv.data(), envp.data());
  posix_spawnattr_destroy(&attr);
  return rc;
}

// Exit code 3 gives 3; an end by a signal has no exit code and gives -1.
int exit_status(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

// Reads what the pipe holds now; false at its end or on an error.
bool drain(int fd, std::string* out) {
  // The descriptor must be non-blocking: EAGAIN is how the loop learns that the pipe is empty for
  // now. On a blocking pipe it would wait until the program closed its end.
  char buffer[65536];
  for (;;) {
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got > 0) {
      out->append(buffer, static_cast<size_t>(got));
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    return got < 0 && errno == EAGAIN;
  }
}

// Waits for the program; with a stop flag it gets two seconds to end once
// the flag is set, and then is stopped (status -1).
int wait_for(pid_t pid, const std::atomic<bool>* stop) {
  int status = 0;
  int grace_ms = kStopGraceMs;
  for (;;) {
    // Without a stop flag this blocks until the program ends. Zero comes back only with WNOHANG,
    // so `stop` is not null in the branch that reads it.
    pid_t got = waitpid(pid, &status, stop != nullptr ? WNOHANG : 0);
    if (got == pid) return exit_status(status);
    if (got < 0 && errno != EINTR) return -1;
    if (got == 0) {
      // The grace shrinks only once the flag is set, by 20 for each sleep of 20 ms; 2000 goes
      // below zero on the 101st round.
      if (*stop && (grace_ms -= 20) < 0) {
        kill(pid, SIGTERM);
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return -1;
      }
      usleep(20000);
    }
  }
}

}  // namespace

qvProcessResult qv_run_process(const std::vector<std::string>& args, const qvProcessOptions& o) {
  // A program that exits without reading all its input must not end the
  // test with SIGPIPE.
  static const bool sigpipe_ignored = (signal(SIGPIPE, SIG_IGN), true);
  (void)sigpipe_ignored;
  qvProcessResult result;
  if (args.empty()) return result;
  int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
  // O_CLOEXEC keeps the pipe ends out of the program and of others spawned meanwhile. The copies
  // made by dup2 on 0, 1 and 2 do not inherit the flag, so they survive the exec.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    for (int* fd : {&in[0], &in[1], &out[0], &out[1], &err[0], &err[1]}) close_fd(fd);
    return result;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (o.input.empty())
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  else
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  // With merge_err nobody in the program holds err[1], so err[0] reports its end as soon as our
  // copy is closed, and result.err stays empty.
  posix_spawn_file_actions_adddup2(&actions, o.merge_err ? out[1] : err[1], 2);
  pid_t pid = 0;
  int spawned = spawn(args, o, &actions, &pid);
  posix_spawn_file_actions_destroy(&actions);
  // Our copies of the program's ends must go: while we held out[1] or err[1], the reads below
  // would never see the end of the output.
  close_fd(&in[0]);
  close_fd(&out[1]);
  close_fd(&err[1]);
  if (o.input.empty())
    close_fd(&in[1]);
  else
    fcntl(in[1], F_SETFL, O_NONBLOCK);  // partial writes as the pipe drains
  if (spawned != 0) {
    for (int* fd : {&in[1], &out[0], &err[0]}) close_fd(fd);
    result.status = 127;
    return result;
  }

  // The loop ends when both outputs are closed, on a time-out or on a stop. The program is not
  // reaped before wait_for, so its pid stays its own for every kill in here.
  size_t written = 0;
  int waited = 0;
  int grace_ms = kStopGraceMs;
  bool stopped = false;
  // With no signal asked for, it counts as sent already and the file is never looked up.
  bool signalled = o.signal == 0;
  for (;;) {
    if (!signalled && access(o.signal_when.c_str(), F_OK) == 0) {
      kill(pid, o.signal);
      signalled = true;
    }
    // poll ignores entries with a negative descriptor, so closed pipes can stay in the array.
    pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {in[1], POLLOUT, 0}};
    if (fds[0].fd < 0 && fds[1].fd < 0) break;
    int n = poll(fds, 3, 100);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) {
      waited += 100;
      if (waited >= o.timeout_ms) {
        kill(-pid, SIGKILL);
        break;
      }
      if (o.stop != nullptr && *o.stop && (grace_ms -= 100) < 0) {
        // Rounds are 100 ms here, so the grace runs out on the 21st quiet one after the flag is
        // set.
        kill(pid, SIGTERM);
        stopped = true;
        break;
      }
      continue;
    }
    for (int i = 0; i < 2; i++) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[65536];
      // One read per round only: these pipes block, and poll vouches for just the first read.
      ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0)
        close_fd(i == 0 ? &out[0] : &err[0]);
      else
        (i == 0 ? result.out : result.err).append(buffer, static_cast<size_t>(got));
    }
    if (fds[2].fd >= 0 && fds[2].revents != 0) {
      ssize_t put =
          (fds[2].revents & POLLOUT) != 0 ? write(in[1], o.input.data() + written, o.input.size() - written) : -1;
      if (put > 0) written += static_cast<size_t>(put);
      if (put < 0 && errno != EINTR && errno != EAGAIN) close_fd(&in[1]);  // the program stopped reading
      // Closing the pipe is what gives the program the end of its input.
      if (written == o.input.size()) close_fd(&in[1]);
    }
  }
  // Closing our ends before the wait lets a program still reading its input see the end instead of
  // waiting for more.
  for (int* fd : {&in[1], &out[0], &err[0]}) close_fd(fd);
  result.status = wait_for(pid, o.stop);
  // A program that catches SIGTERM and exits with 0 would otherwise look like a success.
  if (stopped) result.status = -1;
  return result;
}

qvBackgroundProcess qv_start_process(const std::vector<std::string>& args, const qvProcessOptions& o) {
  qvBackgroundProcess process;
  int fds[2] = {-1, -1};
  if (args.empty() || pipe2(fds, O_CLOEXEC) != 0) return process;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  pid_t pid = 0;
  int spawned = spawn(args, o, &actions, &pid);
  posix_spawn_file_actions_destroy(&actions);
  close_fd(&fds[1]);
  if (spawned != 0) {
    close_fd(&fds[0]);
    return process;
  }
  // Lets drain return when the pipe is empty, so polling does not hold up the test.
  fcntl(fds[0], F_SETFL, O_NONBLOCK);
  process.pid = pid;
  process.out = fds[0];
  return process;
}

// After it has returned true, later calls return false, because the pid is gone. *status is
// written only on true.
bool qv_poll_process(qvBackgroundProcess* p, std::string* out, int* status) {
  if (p->out >= 0) drain(p->out, out);
  if (p->pid <= 0) return false;
  int raw = 0;
  if (waitpid(p->pid, &raw, WNOHANG) != p->pid) return false;
  // The program may have written between the first drain and its end; this takes the remainder
  // before the pipe is closed.
  if (p->out >= 0) drain(p->out, out);
  *status = exit_status(raw);
  close_fd(&p->out);
  p->pid = -1;
  return true;
}

// Blocks until the program has ended. Both fields are -1 afterwards, so a second call does
// nothing.
void qv_stop_process(qvBackgroundProcess* p) {
  if (p->pid > 0) {
    kill(p->pid, SIGTERM);
    while (waitpid(p->pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  close_fd(&p->out);
  p->pid = -1;
}

std::string qv_run_output(const std::vector<std::string>& args, int* status) {
  qvProcessResult r = qv_run_process(args);
  *status = r.status;
  return std::move(r.out);
}

bool qv_have_program(const char* name) {
  std::string path = resolve(name, search_path({}));
  return path.find('/') != std::string::npos && access(path.c_str(), X_OK) == 0;
}

qvPeerProcess::qvPeerProcess(const std::vector<std::string>& args, const qvProcessOptions& options)
    : process_(qv_start_process(args, options)) {}

qvPeerProcess::~qvPeerProcess() { stop(); }

// Does more than ask: it moves waiting output into out_, and reaps the program once it has ended,
// dropping its exit status.
bool qvPeerProcess::running() {
  int status = 0;
  return process_.pid > 0 && !qv_poll_process(&process_, &out_, &status);
}

const std::string& qvPeerProcess::output() {
  // Called for its side effect of collecting output. The reference returned is to out_ itself,
  // which later calls extend.
  running();
  return out_;
}

bool qvPeerProcess::wait_for_port(int port, int ms) {
  // With ms = 0 there is still one try. Calling running() each round also empties the output pipe,
  // so a talkative program cannot stall on it.
  for (int waited = 0; waited <= ms && running(); waited += 10) {
    // Each try takes a new socket, since the state of one after a failed connect is unspecified.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool accepted = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    if (accepted) return true;
    usleep(10000);
  }
  return false;
}

bool qvPeerProcess::wait_for_file(const std::string& path, int ms) {
  for (int waited = 0; waited <= ms && running(); waited += 10) {
    if (access(path.c_str(), F_OK) == 0) return true;
    usleep(10000);
  }
  return false;
}

void qvPeerProcess::stop() {
  if (process_.pid > 0) {
    kill(process_.pid, SIGTERM);
    // Up to 200 polls of 10 ms. An end seen here sets the pid to -1, which leaves only the pipe
    // for qv_stop_process to close.
    for (int waited = 0; waited < 2000; waited += 10) {
      if (waitpid(process_.pid, nullptr, WNOHANG) == process_.pid) {
        process_.pid = -1;
        break;
      }
      usleep(10000);
    }
    if (process_.pid > 0) {
      kill(process_.pid, SIGKILL);
      while (waitpid(process_.pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
  }
  qv_stop_process(&process_);
}
