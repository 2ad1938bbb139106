// Console output commands of the system library: ConsolePrint,
// ConsolePrintNR, DebugPrint (also DebugStr and DebugVal) and DebugPrintNR.
//
// Main thread only.
#pragma once

#include <cstdint>

struct qvVmState;

int32_t sys_console_print(qvVmState* L);
int32_t sys_console_print_nr(qvVmState* L);
int32_t sys_debug_print(qvVmState* L);
int32_t sys_debug_print_nr(qvVmState* L);
