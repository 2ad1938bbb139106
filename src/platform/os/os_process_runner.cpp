// The runner thread of an asynchronous `Run`: it starts the program, posts
// what the program writes to its standard output (event 12) and its end
// (event 10), then waits until its owner stops it.
#include "platform/os/os_errors.h"
#include "platform/os/os_process.h"
#include "platform/os/os_time.h"
#include "platform/os/os_worker_queue.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kPollMs = 10;
constexpr size_t kReadPiece = 1024;
// One output event carries at most this much; a program that writes without
// pause still has its output posted in pieces, and memory stays bounded.
constexpr size_t kMaxEventText = 64 * 1024;

void post_output(qvOsProcess *process, const std::vector<char> &text) {
  if (text.empty()) return;
  // The payload holds two pointers ahead of the text: sized by the record,
  // not by a fixed byte count.
  auto *payload = static_cast<qvOsRunOutput *>(os_alloc(sizeof(qvOsRunOutput) + text.size() + 1, 0));
  if (payload == nullptr) return;
  char *copy = reinterpret_cast<char *>(payload + 1);
  std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  payload->process = process;
  payload->text = copy;
  os_post_event(OS_EVENT_RUN_OUTPUT, qvOsObjectRef{0, payload}, 0, 0, 0, 1);
}

// Reads what the pipe holds now (it is non-blocking) and posts it.
void drain_output(qvOsProcess *process, int fd) {
  if (fd < 0) return;
  std::vector<char> text;
  char piece[kReadPiece];
  for (;;) {
    ssize_t n = read(fd, piece, sizeof piece);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // empty for now, at its end, or failed
    text.insert(text.end(), piece, piece + n);
    if (text.size() >= kMaxEventText) {
      post_output(process, text);
      text.clear();
    }
  }
  post_output(process, text);
}

void free_sync_objects(qvOsProcess *process) {
  os_free_condition(process->signal);
  os_free_mutex(process->mutex);
  process->signal = nullptr;
  process->mutex = nullptr;
}

void *runner_entry(void *argument) {
  qvThread *thread = os_thread_from_arg(argument);
  os_thread_attach(thread);
  auto *process = static_cast<qvOsProcess *>(os_thread_user_data(thread));

  process->mutex = os_new_mutex();
  process->signal = os_new_condition();
  if (process->mutex == nullptr || process->signal == nullptr) {
    free_sync_objects(process);
    os_thread_report_exit(thread, 1);
    return nullptr;
  }
  pid_t pid = -1;
  int fd = -1;
  int rc = os_launch_program(process->program, process->arguments, process->directory,
                             process->launch_flags | OS_LAUNCH_ASYNC, process, &pid, &fd);
  if (rc != 0) {
    free_sync_objects(process);
    os_thread_report_exit(thread, 1);
    return nullptr;
  }
  os_thread_report_ready(thread);

  bool watching = true;
  while (!os_thread_quit_requested(thread)) {
    if (watching) {
      if (process->capture_output) drain_output(process, fd);
      int status = 0;
      pid_t done = waitpid(pid, &status, WNOHANG);
      if (done == pid && (WIFEXITED(status) || WIFSIGNALED(status))) {
        if (process->capture_output) drain_output(process, fd);
        // A program killed by a signal ends too: the shell's 128 + signal.
        int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        process->exit_code = static_cast<uint8_t>(code & 0xFF);
        os_post_event(OS_EVENT_RUN_FINISHED, qvOsObjectRef{0, process}, 0, 0, 0, 1);
        watching = false;
      } else if (done < 0 && errno != EINTR) {
        watching = false;  // the child is gone from under us: nothing to report
      }
    }
    os_sleep_ms(kPollMs);
  }
  if (fd >= 0) close(fd);
  os_thread_wait_stop(thread);
  free_sync_objects(process);
  return nullptr;
}

}  // namespace

int os_start_program_thread(qvOsProcess *process) {
  qvThread *thread = os_start_thread("Quorvanta external program thread", runner_entry, process, nullptr, 16384, 0);
  if (thread == nullptr) return ERR_THREAD;
  process->runner = thread;
  return 0;
}

void os_stop_program_thread(qvOsProcess *process) {
  if (process->runner == nullptr) return;
  os_request_thread_quit(process->runner);
  os_stop_thread(process->runner);
  process->runner = nullptr;
}
