// Runtime registries that every command library shares. This header starts
// with the argument-count check that every command runs first and the run's
// configuration and applet records kept in the VM registry.
//
// Main thread only.
#pragma once

#include <cstdint>

struct qvVmState;
struct qvConfig;
struct qvApplet;

// Checks the running command's argument count: min and max both 0 with any
// argument raises ERR_TOOMANYARGS; fewer than min raises ERR_MISSINGPARAMTR;
// more than a positive max raises ERR_TOOMANYARGS (-1: no limit). A nonzero
// major also requires the applet to have been compiled by major.minor or
// later (else ERR_OLDAPPLET naming that version). Errors are raised and do
// not return; the result is the state.
qvVmState *rt_check_args(qvVmState *L, int min, int max, int major, int minor);

// True when no applet is loaded or the main state's applet was compiled by
// major.minor or later; otherwise records "major.minor" as the error name
// and returns false (callers raise ERR_OLDAPPLET or fall back).
bool rt_applet_version_at_least(int major, int minor);

// The run configuration stored in the VM registry under "clargs"; NULL
// before start-up stored it.
qvConfig *rt_get_config(qvVmState *L);
// The applet record stored under "applet"; with no state the main state's.
qvApplet *rt_get_applet_record(qvVmState *L);
// The main state, recorded at start-up for callers that have none.
void rt_set_main_state(qvVmState *L);
qvVmState *rt_main_state(void);
