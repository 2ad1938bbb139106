// Registration of the arexx library: three commands, no constants, no
// objects, nothing to free.
#include "libs/arexx/lib_arexx.h"

#include "libs/arexx/arexx_commands.h"
#include "vm/vm_name_keys.h"

constexpr qvCommandEntry lib_arexx_commands[] = {
    {"SendRexxCommand", arexx_cmd_send_rexx_command},
    {"RunRexxScript", arexx_cmd_run_rexx_script},
    {"CreateRexxPort", arexx_cmd_create_rexx_port},
    {nullptr, nullptr},
};

int32_t arexx_register(qvVmState* L) {
  vm_register_library(L, nullptr, lib_arexx_commands, 0, VM_NAME_KEYS(lib_arexx_commands));
  return 0;
}

void arexx_free_all(qvVmState*) {}
