// Fixture for the system library's timers, dates, coroutines, tables,
// object data and run-control commands: a command-call helper with those
// command tables registered, the timer list registered with a fresh object
// registry, and a loader that runs assembled script chunks in the same VM
// (so that scripts define the functions the commands call back).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "asm/qvasm.h"
#include "command_call.h"
#include "libs/system/lib_system.h"
#include "libs/system/library_services.h"
#include "libs/system/system_dates.h"
#include "libs/system/system_errorctl.h"
#include "libs/system/system_objdata.h"
#include "libs/system/system_tables.h"
#include "libs/system/system_timers.h"
#include "platform/os/os_wakeup.h"
#include "runtime/errors/error_messages.h"
#include "runtime/registry/registry.h"
#include "vm/vm.h"

class SystemLibTest : public ::testing::Test {
 protected:
  std::unique_ptr<qvCommandCall> cc;

  void SetUp() override {
    vm_words_reset();
    os_line_gate().store(1);  // open, as at start: an earlier case's line hook may have closed it
    rt_reset_registries();
    rt_reset_error_state();
    sys_reset_errorctl();
    sys_reset_start_time();
    lib_services_reset();
    sys_set_sort_fast_path(true);
    cc = std::make_unique<qvCommandCall>();
    cc->add_table(lib_system_commands);
    ASSERT_EQ(sys_register_timers(), 0);
  }

  void TearDown() override {
    sys_free_timers(cc->state());
    cc.reset();
    rt_reset_registries();
    vm_words_reset();
  }

  qvVmState* L() const { return cc->state(); }

  // The VM value of a global, passed on by reference (a table stays the
  // same table, so commands that change it can be checked).
  qvCallValue ref_of(const char* global) {
    vm_check_stack(L(), 1);
    vm_get_global(L(), global);
    qvCallValue v;
    v.kind = qvCallKind::Ref;
    v.ref_type = vm_type_of(L(), -1);
    v.ref = vm_ref_value(L(), VM_REGISTRY_INDEX);
    return v;
  }

  // Assembles a chunk, runs it as a main chunk and returns its code.
  int32_t run_script(const std::string& text) {
    std::vector<uint8_t> bytes = qvasm_bytes(text);
    vm_check_stack(L(), 4);
    int32_t code = vm_load_buffer(L(), bytes.data(), bytes.size(), "=test");
    if (code != 0) return code;
    return vm_protected_call(L(), 0, 0, 0);
  }
};
