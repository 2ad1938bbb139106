// Error handling and run control of the system library: the script's error
// function and the error mode, the last error, Error, Assert and End.
//
// Main thread only.
#pragma once

#include <cstdint>

struct qvVmState;

// Hands a failed command's code to the installed error function with
// (code, message, command name, line); returns 0 or the code the function
// itself failed with. Only the VM calls it.
int32_t sys_call_error_handler(qvVmState* L, int32_t code);
// True when an error function is installed and may run now (no callback
// nesting, error mode on).
int sys_error_handler_ready(qvVmState* L);

// Installs the VM's error-handler slots and exempts GetLastError from the
// clearing of the last error (registration).
void sys_install_error_services(void);
// Releases the error function's reference and opens the plugins' switch
// again (shutdown; tests between cases).
void sys_free_error_handler(qvVmState* L);
// A plugin's switch: while set, failed commands do not reach the error
// function (the error mode decides as without one).
void sys_set_error_handler_blocked(bool blocked);
