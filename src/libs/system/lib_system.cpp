// Registration of the system library: every command table of the library
// goes into the globals (the commands are global functions) and into the
// runtime's command registry under "system".
#include "libs/system/lib_system.h"

#include "libs/system/debug_print.h"
#include "libs/system/system_coroutines.h"
#include "libs/system/system_dates.h"
#include "libs/system/system_errorctl.h"
#include "libs/system/system_errors.h"
#include "libs/system/system_objdata.h"
#include "libs/system/system_tables.h"
#include "libs/system/system_timers.h"
#include "runtime/registry.h"
#include "vm/vm.h"

// The commands this library serves, in the order of the library's full
// table.
const qvCommandEntry lib_system_commands[] = {
    {"End", sys_end},
    {"DebugStr", sys_debug_print},
    {"DebugVal", sys_debug_print},
    {"DebugPrint", sys_debug_print},
    {"ExitOnError", sys_exit_on_error},
    {"GetLastError", sys_get_last_error},
    {"Error", sys_error},
    {"Assert", sys_assert},
    {"RaiseOnError", sys_raise_on_error},
    {"DebugPrintNR", sys_debug_print_nr},
    {"ConsolePrint", sys_console_print},
    {"ConsolePrintNR", sys_console_print_nr},
    {nullptr, nullptr},
};

namespace {

const qvCommandEntry* const part_tables[] = {
    lib_system_timer_commands,
    lib_system_date_commands,
    lib_system_coroutine_commands,
    lib_system_errorctl_commands,
    lib_system_table_commands,
    lib_system_objdata_commands,
};

const qvConstantEntry* const constant_tables[] = {
    lib_system_timer_constants,
    lib_system_date_constants,
    lib_system_coroutine_constants,
    lib_system_type_constants,
};

} // namespace

int32_t sys_register(qvVmState* L)
{
    // The globals table that start-up pushed is the target of every table.
    vm_register_library(L, nullptr, lib_system_commands, 0);
    for (const qvCommandEntry* table : part_tables) {
        vm_register_library(L, nullptr, table, 0);
        if (int32_t rc = rt_register_commands(table, "system"))
            return rc;
    }
    for (const qvConstantEntry* table : constant_tables)
        vm_register_constants(L, table, 0);
    if (int32_t rc = sys_register_timers())
        return rc;
    sys_record_start_time();
    sys_set_single_music(true);
    sys_install_trace_service();
    sys_install_error_services();
    return 0;
}

void lib_system_free_all(qvVmState* L)
{
    sys_free_timers(L);
    sys_free_error_handler(L);
}
