// Run control: GetErrorName, DebugOutput, the line-hook switch,
// LegacyControl, and the error path as a script sees it (an error function
// installed with RaiseOnError, the error mode of ExitOnError, GetLastError).
#include "libs/system/lib_system.h"
#include "libs/system/system_errors.h"
#include "runtime/errors/error_position.h"
#include "runtime/options/config.h"
#include "runtime/runtime_services.h"
#include "runtime/startup/startup.h"
#include "support/library_stack.h"
#include "system_fixture.h"

namespace {

// Runs small assembled scripts with the runtime's error and trace services installed, so that a
// failing command takes the same path as in a real run. The scripts leave what they saw in
// globals, which the cases read back with number() and global(). SetUp builds the VM through the
// base fixture before it installs the services. TearDown frees the error function while that VM
// still exists and lets the base fixture destroy it last. The remaining cases call the debugging
// and legacy switches directly and look at the flags behind them.
class ErrorControlTest : public SystemLibTest {
 protected:
  void SetUp() override {
    SystemLibTest::SetUp();
    rt_reset_run_options();
    rt_install_vm_services();
    sys_install_error_services();
    sys_install_trace_service();
    // GetLastError reads the error before the error hook clears it: the
    // runtime knows the command from the program's wiring.
    qvLibraryStack::install_wiring();
    // The base SetUp registered this table before the wiring was in place, so it is registered
    // again here.
    cc->add_table(lib_system_commands);
  }
  void TearDown() override {
    sys_free_error_handler(L());
    rt_reset_vm_services();
    vm_services_reset();
    rt_reset_run_options();
    rt_services_reset();
    SystemLibTest::TearDown();
  }
  double number(const char* global) { return cc->global(global).num(); }
};

TEST_F(ErrorControlTest, ErrorFunctionGetsCodeMessageCommandAndLine) {
  ASSERT_EQ(run_script(R"(
        .function handler
          .params 4
          .maxstack 5
          SETGLOBAL r0 k"e_code"
          SETGLOBAL r1 k"e_msg"
          SETGLOBAL r2 k"e_cmd"
          SETGLOBAL r3 k"e_line"
          RETURN r0 1
        .end
        .maxstack 4
        .line 3
        GETGLOBAL r0 k"raiseonerror"
        CLOSURE r1 handler
        CALL r0 2 1
        .line 7
        GETGLOBAL r0 k"gettimer"
        LOADK r1 k7
        CALL r0 2 1
        .line 8
        LOADK r0 k"after"
        SETGLOBAL r0 k"reached"
        RETURN r0 1
    )"),
            0);
  EXPECT_EQ(number("e_code"), ERR_FINDTIMER);
  EXPECT_EQ(cc->global("e_msg").str(), "Could not find timer 7!");
  EXPECT_FALSE(cc->global("e_cmd").str().empty());
  EXPECT_EQ(cc->global("e_line").kind, qvCallKind::Number);
  EXPECT_EQ(cc->global("reached").str(), "after");  // the script went on

  // End is the normal end: never handed to the error function.
  cc->set_global("e_code", 0);
  // The handler from the first chunk is still installed. As e_code was set to 0 just before,
  // finding 0 afterwards shows that it did not run.
  EXPECT_EQ(run_script(R"(
        .maxstack 2
        GETGLOBAL r0 k"end"
        CALL r0 1 1
        RETURN r0 1
    )"),
            ERR_USERABORT);
  EXPECT_EQ(number("e_code"), 0);
}

TEST_F(ErrorControlTest, WithoutExitOnErrorTheCodeWaitsForGetLastError) {
  // With the error mode off the failed GetTimer does not stop the script, and the next
  // GetLastError returns its code. The successful GetType then clears it, so the second
  // GetLastError gives 0.
  ASSERT_EQ(run_script(R"(
        .maxstack 4
        GETGLOBAL r0 k"exitonerror"
        LOADK r1 k0
        CALL r0 2 1
        GETGLOBAL r0 k"gettimer"
        LOADK r1 k7
        CALL r0 2 1
        GETGLOBAL r0 k"getlasterror"
        CALL r0 1 2
        SETGLOBAL r0 k"first"
        GETGLOBAL r0 k"gettype"
        LOADK r1 k1
        CALL r0 2 1
        GETGLOBAL r0 k"getlasterror"
        CALL r0 1 2
        SETGLOBAL r0 k"second"
        RETURN r0 1
    )"),
            0);
  EXPECT_EQ(number("first"), ERR_FINDTIMER);
  EXPECT_EQ(number("second"), 0);
}

TEST_F(ErrorControlTest, ErrorNamesAndSwitches) {
  EXPECT_EQ(cc->call("GetErrorName", ERR_MEM).str(0), "Out of memory!");
  // A number without a message is answered with a fixed text, not with an error.
  EXPECT_EQ(cc->call("GetErrorName", 99999).str(0), "Unknown error code!");
  EXPECT_EQ(cc->call("GetErrorName", "x").code, ERR_NUMEXPECTED);

  EXPECT_EQ(vm_services.trace_enabled(), 0);
  ASSERT_EQ(cc->call("DebugOutput", 1).code, 0);
  EXPECT_EQ(vm_services.trace_enabled(), 1);
  // Tracing needs the switch on and no_debug off. no_debug only masks the switch, so it is taken
  // back before DebugOutput is tested with 0; otherwise that check would prove nothing.
  rt_run_options()->no_debug = 1;
  EXPECT_EQ(vm_services.trace_enabled(), 0);
  rt_run_options()->no_debug = 0;
  ASSERT_EQ(cc->call("DebugOutput", 0).code, 0);
  EXPECT_EQ(vm_services.trace_enabled(), 0);

  EXPECT_TRUE(rt_line_hook_enabled());
  ASSERT_EQ(cc->call("DisableLineHook").code, 0);
  EXPECT_FALSE(rt_line_hook_enabled());
  ASSERT_EQ(cc->call("EnableLineHook").code, 0);
  EXPECT_TRUE(rt_line_hook_enabled());
  EXPECT_EQ(cc->call("EnableLineHook", 1).code, ERR_TOOMANYARGS);

  EXPECT_TRUE(sys_single_music());
  ASSERT_EQ(cc->call("LegacyControl", "SingleMusic", 0).code, 0);
  EXPECT_FALSE(sys_single_music());
  // Tags are matched without regard to case.
  ASSERT_EQ(cc->call("LegacyControl", "LINEBASEDSHAPES", 1).code, 0);
  EXPECT_TRUE(sys_line_based_shapes());
  EXPECT_EQ(cc->call("LegacyControl", "fancy", 1).code, ERR_UNKNOWNTAG);
  // The refused tag is kept with the error so that the message can name it.
  EXPECT_STREQ(rt_error_args().name, "fancy");
}

}  // namespace
