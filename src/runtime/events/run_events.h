// The meeting point of the dos library's external programs and the event
// library: `Run` asks whether "RunFinished" and "RunOutput" handlers are
// installed, and the event pump hands the program-ended and program-output
// events of a tracked run back to the library that owns its record. Neither
// library links the other; each installs its half here at registration.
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

// Installed by the event library. Default (and NULL): no handler.
using qvRunHandlerQuery = bool (*)(int which);
void rt_set_run_handler_query(qvRunHandlerQuery query);
// True when the global handler of RT_RUN_FINISHED or RT_RUN_OUTPUT is
// installed.
bool rt_run_handler_installed(int which);

// Installed by the library that owns the process records. A record named
// by an event is held while the event waits in the queue, so that a
// delivered or dropped end event frees it only once no output event still
// needs its texts. Defaults (and NULL slots): nothing is held, nothing is
// reported, an end event is accepted.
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
void rt_set_run_event_hooks(const qvRunEventHooks *hooks);
const qvRunEventHooks &rt_run_event_hooks(void);
