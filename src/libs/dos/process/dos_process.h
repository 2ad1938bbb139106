// External programs of the dos library: the process records of tracked
// `Run`s, their list, the hooks through which the event pump reports and
// frees them, the temporary copies of linked programs, and the one routine
// behind Execute and Run.
//
// Main thread only (the runner thread reads a record's launch fields and
// writes its exit code).
#pragma once

#include <cstdint>
#include <string>

#include "platform/os/os_process.h"
#include "runtime/events/run_events.h"

struct qvVmState;

// Launch flags beyond the platform's (bit 0 asynchronous, bit 1 force).
constexpr int32_t DOS_LAUNCH_RETURNCODE = 0x4;
constexpr int32_t DOS_LAUNCH_RAW = 0x8;

// One tracked `Run`. The platform's view comes first: the runner and the
// events name that part.
struct qvProcess {
  qvOsProcess os{};
  std::string program;
  std::string arguments;
  std::string directory;
  std::string verb;
  int32_t userdata_ref = -1;  // "runuserdata", -1 none
  int32_t launch_flags = 0;
  bool ignore_finished = false;
  int32_t held = 0;    // queued events that name the record
  bool ended = false;  // its end event was delivered or dropped
};

// What Execute and Run take.
struct qvRunRequest {
  bool run = false;  // Run (asynchronous) rather than Execute
  std::string command;
  bool has_arguments = false;  // an argument text was given: no splitting
  std::string arguments;
  bool reset_keys = true;
  bool raw_mode = false;
  bool force_exe = false;
  bool return_code = false;
  int32_t userdata_ref = -1;  // belongs to the routine from the call on
  std::string directory;
  std::string ignore_handlers;
  std::string verb;
};

// Splits a command into program and argument text: a leading double quote
// runs to the closing one (none: ERR_WRONGUSAGE), else the program ends at
// the first space; the rest after any spaces is the argument text.
int32_t dos_split_command(const std::string &command, std::string *program, std::string *arguments);
// Whether the "|"-separated list ignores the handler `name` (lower case):
// an item that equals the name's first characters for its length, without
// case.
bool dos_ignores_handler(const std::string &list, const char *name);

// Execute and Run. 0 or an error; the user-data reference is released on
// failure and whenever no event will carry it.
int32_t dos_run_program(qvVmState *L, qvRunRequest &request);

// Removes the record from the list, stops and joins its runner, releases
// its user data and frees it.
void dos_free_process(qvVmState *L, qvProcess *process);
// Shutdown: every record.
void dos_free_all_processes(qvVmState *L);
// The number of listed records (tests).
size_t dos_process_count(void);
// The pump's hooks for the records (the program's wiring installs them).
qvRunEventHooks dos_run_event_hooks(void);
