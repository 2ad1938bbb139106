// External programs: starting them on an argument vector (never through a
// shell), waiting for them, and the runner thread that tracks an
// asynchronous run, posting its output and its end to the worker event queue.
#pragma once

#include "platform/os/os_thread.h"

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

// Launch flags.
enum {
  OS_LAUNCH_ASYNC = 0x1,      // start without waiting
  OS_LAUNCH_FORCE_EXE = 0x2,  // a program even when the name has an extension
};

// The runner's view of the dos library's process record (its `Run` record
// holds one): what the runner reads, and what it fills.
struct qvOsProcess {
  const char *program;     // script text mode
  const char *arguments;   // NULL or empty for none
  const char *directory;   // working directory; NULL or empty for none
  int32_t launch_flags;    // OS_LAUNCH_* (the runner always starts without waiting)
  int32_t capture_output;  // post the program's standard output as events
  qvThread *runner;        // set by os_start_program_thread
  qvMutex *mutex;          // made and freed by the runner
  qvCondition *signal;     // made and freed by the runner
  uint8_t exit_code;       // written before event 10 is posted
};

// The payload of a program-output event (type 12): the record, and the
// output text that follows this header, terminated.
struct qvOsRunOutput {
  qvOsProcess *process;
  char *text;
};

// Starts a program or opens a document (with "xdg-open"). Without
// OS_LAUNCH_ASYNC it waits for the end (the exit status is not reported).
// `process` asks for tracking: the child's pid and, when the record asks for
// capture, the non-blocking read end of its output go to the outputs. A
// program that cannot be executed: 1579 for waiting and untracked launches;
// a tracked one ends with exit code 127. Returns 0, 1000, 1055 (bad argument
// text), 1433 (ERR_PIPE) or 1579 (ERR_EXECUTE).
int os_launch_program(const char *program, const char *arguments, const char *directory, int flags,
                      qvOsProcess *process, pid_t *out_pid, int *out_fd);
// os_launch_program without record and outputs.
int os_run_program(const char *program, const char *arguments, const char *directory, void *reserved, int flags);
// Starts the runner thread of a record: 0, or 1287 (ERR_THREAD).
int os_start_program_thread(qvOsProcess *process);
// Asks the runner to quit and joins it.
void os_stop_program_thread(qvOsProcess *process);

// ---------------------------------------------------------------- building blocks

// True when the path names a document to open rather than a program: its
// file part has a ".", it does not end in ".exe" (any case, names longer
// than five characters), and OS_LAUNCH_FORCE_EXE is not set.
bool os_launch_is_document(const char *path, int flags);
// Splits an argument text into words: spaces separate words; a word that
// begins with a double quote runs to the next one; a word that begins with
// ">" names the output file (the rest of the word, or the next word when
// ">" stands alone). 0, or 1055 for an unclosed quote, a ">" without a file,
// or more than 127 arguments.
int os_split_arguments(const char *text, std::vector<std::string> *out_words, std::string *out_output_file);
