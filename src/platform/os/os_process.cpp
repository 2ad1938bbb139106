// Starting external programs: fork and execvp on an argument vector, never
// a shell, so that no path or argument is ever re-read as shell syntax.
//
// A child whose set-up or exec fails ends with _exit(127). Launches that
// nobody tracks learn of that through a close-on-exec status pipe: it closes
// without data when the exec worked, and carries the errno when it did not.
#include "platform/os/os_process.h"

#include "platform/os/os_errors.h"
#include "platform/os/os_path_internal.h"

#include <fcntl.h>
#include <signal.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr size_t kMaxArguments = 127;
constexpr int kExecFailedStatus = 127;

// Everything the child needs, prepared before the fork: between fork and
// exec the child may only make async-signal-safe calls.
struct ChildPlan {
  char *const *argv;
  const char *directory;    // NULL: stay
  const char *output_file;  // NULL: no redirection
  int capture_read = -1;
  int capture_write = -1;
  int status_write = -1;
};

void close_fd(int *fd) {
  if (*fd >= 0) close(*fd);
  *fd = -1;
}

[[noreturn]] void child_fail(int status_write) {
  int error = errno;
  if (status_write >= 0) {
    ssize_t rc;
    do {
      rc = write(status_write, &error, sizeof error);
    } while (rc < 0 && errno == EINTR);
  }
  _exit(kExecFailedStatus);
}

// Makes `fd` the descriptor `target` and leaves it open across exec.
bool move_to(int fd, int target) {
  if (fd == target) return fcntl(fd, F_SETFD, 0) == 0;
  return dup2(fd, target) == target;
}

[[noreturn]] void run_child(const ChildPlan &plan) {
  // The program gets a clean signal state: nothing blocked (worker threads
  // block the timer signals) and SIGPIPE at its default.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = SIG_DFL;
  sigaction(SIGPIPE, &action, nullptr);

  // The directory comes first, so that a relative output file lands in it.
  if (plan.directory != nullptr && chdir(plan.directory) != 0) child_fail(plan.status_write);
  if (plan.output_file != nullptr) {
    int fd;
    do {
      fd = open(plan.output_file, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0 || !move_to(fd, STDOUT_FILENO) || !move_to(fd, STDERR_FILENO)) child_fail(plan.status_write);
    if (fd > STDERR_FILENO) close(fd);
  }
  if (plan.capture_write >= 0) {
    close(plan.capture_read);
    if (!move_to(plan.capture_write, STDOUT_FILENO)) child_fail(plan.status_write);
  }
  execvp(plan.argv[0], plan.argv);
  child_fail(plan.status_write);
}

pid_t wait_for(pid_t pid, int *status) {
  pid_t rc;
  do {
    rc = waitpid(pid, status, 0);
  } while (rc < 0 && errno == EINTR);
  return rc;
}

// Reads the status pipe to its end: true when the child reported a failure.
bool child_reported_failure(int status_read) {
  int error = 0;
  ssize_t got;
  do {
    got = read(status_read, &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  return got > 0;
}

bool make_pipe(int fds[2]) { return pipe2(fds, O_CLOEXEC) == 0; }

}  // namespace

bool os_launch_is_document(const char *path, int flags) {
  if (flags & OS_LAUNCH_FORCE_EXE) return false;
  const char *slash = std::strrchr(path, '/');
  const char *file_part = slash ? slash + 1 : path;
  if (std::strchr(file_part, '.') == nullptr) return false;
  size_t length = std::strlen(path);
  if (length > 5 && strcasecmp(path + length - 4, ".exe") == 0) return false;
  return true;
}

int os_split_arguments(const char *text, std::vector<std::string> *out_words, std::string *out_output_file) {
  out_words->clear();
  out_output_file->clear();
  const char *p = text ? text : "";
  auto skip_spaces = [&p] {
    while (*p == ' ') p++;
  };
  // One word at p: quoted up to the next double quote, else up to a space.
  auto read_word = [&p](std::string *word) {
    if (*p == '"') {
      const char *close = std::strchr(p + 1, '"');
      if (close == nullptr) return false;
      word->assign(p + 1, close);
      p = close + 1;
      return true;
    }
    const char *end = std::strchr(p, ' ');
    if (end == nullptr) end = p + std::strlen(p);
    word->assign(p, end);
    p = end;
    return true;
  };

  for (;;) {
    skip_spaces();
    if (*p == '\0') return 0;
    std::string word;
    if (*p == '>') {
      p++;
      if (*p == ' ' || *p == '\0') {
        skip_spaces();
        if (*p == '\0') return ERR_WRONGUSAGE;  // ">" names no file
      }
      if (!read_word(&word) || word.empty()) return ERR_WRONGUSAGE;
      *out_output_file = word;
      continue;
    }
    if (!read_word(&word)) return ERR_WRONGUSAGE;
    if (out_words->size() == kMaxArguments) return ERR_WRONGUSAGE;
    out_words->push_back(std::move(word));
  }
}

int os_launch_program(const char *program, const char *arguments, const char *directory, int flags,
                      qvOsProcess *process, pid_t *out_pid, int *out_fd) {
  if (out_pid != nullptr) *out_pid = -1;
  if (out_fd != nullptr) *out_fd = -1;

  std::string path, argument_text, work_dir;
  if (!os_host_path(program, true, &path)) return ERR_MEM;
  if (arguments != nullptr && !os_host_text(arguments, false, &argument_text)) return ERR_MEM;
  bool has_dir = directory != nullptr && directory[0] != '\0';
  if (has_dir && !os_host_path(directory, true, &work_dir)) return ERR_MEM;

  std::vector<std::string> words;
  std::string output_file;
  std::string command;
  if (os_launch_is_document(path.c_str(), flags)) {
    // The document's path is one argument of the opener, however it is
    // spelled: never split at its spaces or read as a redirection.
    command = "xdg-open";
    words.push_back(path);
  } else {
    command = path;
    int rc = os_split_arguments(argument_text.c_str(), &words, &output_file);
    if (rc != 0) return rc;
  }
  std::vector<char *> argv;
  argv.push_back(command.data());
  for (std::string &word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  bool async = (flags & OS_LAUNCH_ASYNC) != 0;
  bool tracked = async && process != nullptr;
  // An untracked start that nobody waits for is detached through an
  // intermediate child, so that it never lingers as a zombie.
  bool detach = async && process == nullptr && out_pid == nullptr;
  bool capture = tracked && process->capture_output;

  int capture_fds[2] = {-1, -1};
  int status_fds[2] = {-1, -1};
  if (capture) {
    if (!make_pipe(capture_fds)) return ERR_PIPE;
    fcntl(capture_fds[0], F_SETFL, fcntl(capture_fds[0], F_GETFL) | O_NONBLOCK);
  }
  if (!tracked && !make_pipe(status_fds)) {
    close_fd(&capture_fds[0]);
    close_fd(&capture_fds[1]);
    return ERR_PIPE;
  }

  ChildPlan plan;
  plan.argv = argv.data();
  plan.directory = has_dir ? work_dir.c_str() : nullptr;
  plan.output_file = output_file.empty() ? nullptr : output_file.c_str();
  plan.capture_read = capture_fds[0];
  plan.capture_write = capture_fds[1];
  plan.status_write = status_fds[1];

  pid_t pid = fork();
  if (pid == 0) {
    if (detach) {
      pid_t grandchild = fork();
      if (grandchild < 0) child_fail(plan.status_write);
      if (grandchild > 0) _exit(0);
    }
    run_child(plan);
  }
  close_fd(&capture_fds[1]);
  close_fd(&status_fds[1]);
  if (pid < 0) {
    close_fd(&capture_fds[0]);
    close_fd(&status_fds[0]);
    return ERR_EXECUTE;
  }

  bool failed = false;
  if (status_fds[0] >= 0) {
    failed = child_reported_failure(status_fds[0]);
    close_fd(&status_fds[0]);
  }
  int status = 0;
  if (detach || failed || !async) wait_for(pid, &status);
  if (failed) {
    close_fd(&capture_fds[0]);
    return ERR_EXECUTE;
  }
  if (!async) return 0;  // the exit status of a waited run is not reported

  if (out_pid != nullptr && !detach) *out_pid = pid;
  if (out_fd != nullptr)
    *out_fd = capture_fds[0];
  else
    close_fd(&capture_fds[0]);
  return 0;
}

int os_run_program(const char *program, const char *arguments, const char *directory, void *reserved, int flags) {
  (void)reserved;
  return os_launch_program(program, arguments, directory, flags, nullptr, nullptr, nullptr);
}
