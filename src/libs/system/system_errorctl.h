// Run control of the system library beyond the error function: message
// texts of codes (GetErrorName), call tracing (DebugOutput), the per-line
// event servicing switch (EnableLineHook, DisableLineHook, kept by the
// runtime: rt_line_hook_enabled) and the two
// compatibility switches (LegacyControl).
//
// Main thread only; the switches are plain words.
#pragma once

#include <cstdint>

struct qvVmState;

// The compatibility switches: line-based shapes (read by the draw library)
// and single music (read by the sound library; on from registration).
bool sys_line_based_shapes(void);
bool sys_single_music(void);
void sys_set_single_music(bool on);

// Call tracing is on while DebugOutput (initially the DEBUGOUTPUT option)
// says so, the NODEBUG option is off and the run is not being aborted; the
// VM's trace slot asks this.
int sys_trace_enabled(void);
// Installs sys_trace_enabled into the VM's services (registration).
void sys_install_trace_service(void);

// Switches back to their initial values (tests between cases).
void sys_reset_errorctl(void);
