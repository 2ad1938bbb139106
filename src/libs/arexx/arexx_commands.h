// The command functions of the arexx library.
#pragma once

#include <cstdint>

struct qvVmState;

// arexx_commands.cpp: each answers ERR_UNSUPPORTEDFEAT before looking at
// its arguments.
int32_t arexx_cmd_send_rexx_command(qvVmState* L);
int32_t arexx_cmd_run_rexx_script(qvVmState* L);
int32_t arexx_cmd_create_rexx_port(qvVmState* L);
