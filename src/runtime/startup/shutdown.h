// The end of every run: library objects freed in a fixed order, the error
// that ended the run reported, the applet, registries, VM, temporary files
// and plugin directory released, the platform closed.
//
// Main thread only.
#pragma once

#include <cstdint>

struct qvVmState;
struct qvConfig;
struct qvApplet;

// The whole shutdown; tolerates records that are missing or half built (it
// also runs after a failure at any start step). Frees the VM, `config` and
// `applet` (allocated with new). Returns 0.
int rt_shutdown(int32_t code, qvVmState *L, qvConfig *config, qvApplet *applet);

// Set first thing in the shutdown.
bool rt_shutting_down(void);

// The end-of-run report of a code (not for 0 and ERR_USERABORT): printed
// when the print-error switch or a debug device is set, else shown in the
// error requester. Exposed for tests.
void rt_report_error(qvVmState *L, qvConfig *config, int32_t code);
