// The ports these commands talk to do not exist on this platform. They
// answer before reading any argument, so that no argument-count error hides
// the real reason.
#include "libs/arexx/arexx_commands.h"

#include "quorvanta/error_codes.h"

int32_t arexx_cmd_send_rexx_command(qvVmState*) { return ERR_UNSUPPORTEDFEAT; }

int32_t arexx_cmd_run_rexx_script(qvVmState*) { return ERR_UNSUPPORTEDFEAT; }

int32_t arexx_cmd_create_rexx_port(qvVmState*) { return ERR_UNSUPPORTEDFEAT; }
