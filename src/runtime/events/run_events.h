// The meeting point of the dos library's external programs and the event
// library: `Run` asks whether "RunFinished" and "RunOutput" handlers are
// installed, and the event pump hands the program-ended and program-output
// events of a tracked run back to the library that owns its record. Neither
// library links the other; their halves are slots of the runtime's
// services table, which the program's wiring fills.
//
// Main thread only.
#pragma once

#include <cstdint>

struct qvOsProcess;
struct qvVmState;

enum : int {
  RT_RUN_FINISHED = 0,  // "RunFinished"
  RT_RUN_OUTPUT = 1,    // "RunOutput"
};

// The event library's (run_handler_installed slot).
using qvRunHandlerQuery = bool (*)(int which);
// True when the global handler of RT_RUN_FINISHED or RT_RUN_OUTPUT is
// installed.
bool rt_run_handler_installed(int which);

// The dos library's, which owns the process records (run_events slots). A record named
// by an event is held while the event waits in the queue, so that a
// delivered or dropped end event frees it only once no output event still
// needs its texts.
struct qvRunEventHooks {
  // The record is named by one more event.
  void (*hold)(qvOsProcess *process);
  // One event naming the record is gone (`finished`: its end event); the
  // record goes with its end event once nothing holds it.
  void (*release)(qvVmState *L, qvOsProcess *process, int finished);
  // False when the record's run ignores "RunFinished".
  bool (*accepts_finished)(const qvOsProcess *process);
  // Sets "program", "args", "runuserdata" and, for an end event of a run
  // that asked for it, "returncode" into the table on the stack top.
  void (*set_fields)(qvVmState *L, const qvOsProcess *process, int finished);
};
const qvRunEventHooks &rt_run_event_hooks(void);
