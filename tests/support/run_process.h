// Running another program from a test: the real player, the assembler, a
// reference interpreter (python3, lua5.1), a generator script or an X client.
// The program gets an argument vector (no shell), optional standard input,
// working directory and environment; its standard output and error output
// are collected while it runs, so neither pipe can fill up and stall it.
// This is the tests' one way of starting a program.
#pragma once

#include <atomic>
#include <string>
#include <utility>
#include <vector>

struct qvProcessResult {
  int status = -1;  // exit status; 127 when it could not start; -1 when it did not exit normally
  std::string out;
  std::string err;
};

struct qvProcessOptions {
  std::string input;        // standard input (empty: /dev/null)
  std::string cwd;          // working directory (empty: the test's)
  std::string path;         // PATH for the lookup and the program (empty: inherited)
  bool no_display = false;  // drop DISPLAY from the environment
  bool merge_err = false;   // error output goes into `out`
  int timeout_ms = 120000;  // the program is killed after this long
  // NAME=value entries that replace or join the inherited environment.
  std::vector<std::string> env;
  // Once this is set, the program has two seconds to end by itself; then
  // it is stopped and the status is -1.
  const std::atomic<bool>* stop = nullptr;
  int signal = 0;  // sent once, as soon as the file `signal_when` exists
  std::string signal_when;
};

inline qvProcessOptions qv_input(std::string text) {
  qvProcessOptions o;
  o.input = std::move(text);
  return o;
}

// args[0] is the program: a path, or a name looked up through PATH.
qvProcessResult qv_run_process(const std::vector<std::string>& args, const qvProcessOptions& options = {});

// A program that runs beside the test, which serves it meanwhile (an X
// client whose requests the test's pump answers, a watchdog): standard
// input from /dev/null, standard output in a pipe read as it comes, error
// output inherited; of the options, cwd, path, env and no_display apply.
struct qvBackgroundProcess {
  int pid = -1;  // -1: not started, or reaped
  int out = -1;
};

qvBackgroundProcess qv_start_process(const std::vector<std::string>& args, const qvProcessOptions& options = {});
// Appends to *out what the output pipe holds now. True once the program has
// ended: *status is its exit status (-1 when it did not exit normally), the
// rest of its output is read and the record is reset.
bool qv_poll_process(qvBackgroundProcess* process, std::string* out, int* status);
// Ends the program (SIGTERM) unless it has already ended, reaps it and
// closes the pipe.
void qv_stop_process(qvBackgroundProcess* process);

// The standard output of a reference run; *status gets the exit status.
std::string qv_run_output(const std::vector<std::string>& args, int* status);

// True when the program can be found on PATH.
bool qv_have_program(const char* name);

// A peer program of a test (a python3 server, a client), started on an
// argument vector and stopped when the record goes away, also when the test
// fails: SIGTERM, then SIGKILL when it has not ended within two seconds.
class qvPeerProcess {
 public:
  explicit qvPeerProcess(const std::vector<std::string>& args, const qvProcessOptions& options = {});
  ~qvPeerProcess();
  qvPeerProcess(const qvPeerProcess&) = delete;
  qvPeerProcess& operator=(const qvPeerProcess&) = delete;
  // Polls until a TCP connect to 127.0.0.1:port succeeds / the file exists,
  // every 10 ms for at most `ms` milliseconds; false when it never did or
  // the program ended first. The default allows for a loaded machine, where
  // starting python alone takes seconds.
  bool wait_for_port(int port, int ms = 10000);
  bool wait_for_file(const std::string& path, int ms = 10000);
  // What the program wrote to its standard output so far.
  const std::string& output();
  int pid() const { return process_.pid; }
  void stop();

 private:
  bool running();
  qvBackgroundProcess process_;
  std::string out_;
};
