// End, Error, Assert, ExitOnError, GetLastError and RaiseOnError through
// the command interface, with the runtime's error services installed.
#include <gtest/gtest.h>

#include "libs/system/lib_system.h"
#include "libs/system/system_commands.h"
#include "libs/system/system_errors.h"
#include "quorvanta/error_codes.h"
#include "runtime/errors/error_messages.h"
#include "runtime/errors/error_position.h"
#include "runtime/options/config.h"
#include "runtime/registry/registry.h"
#include "runtime/startup/startup.h"
#include "support/command_call.h"
#include "support/library_stack.h"
#include "vm/vm.h"

namespace {

// Calls the run-control commands from C through qvCommandCall and checks the returned codes along
// with the state they leave in the runtime: exit code, abort word, error text, error mode, last
// error and error position. That state is shared by the whole process, so SetUp clears it before
// installing the VM services and adding the system library. TearDown frees the library while the
// VM it was added to still exists. record_handler stands in for a script's error function and
// leaves its arguments in handler_args for the RaiseOnError case to inspect.
class qvRunControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vm_services_reset();
    vm_words_reset();
    rt_reset_registries();
    rt_reset_run_options();
    rt_reset_startup_state();
    rt_reset_error_state();
    rt_install_vm_services();
    cc_ = std::make_unique<qvCommandCall>();
    ASSERT_EQ(libs_.add(*cc_, {"system"}), 0);
  }
  void TearDown() override {
    libs_.free_all();
    cc_.reset();
    rt_reset_vm_services();
    rt_reset_registries();
    rt_reset_run_options();
    rt_reset_startup_state();
    vm_services_reset();
    vm_words_reset();
  }

  std::unique_ptr<qvCommandCall> cc_;
  qvLibraryStack libs_;
};

// Records the arguments the error function received.
std::vector<qvCallValue> handler_args;
// Clears the list first, so it holds the arguments of the latest call only. Returning 0 tells the
// VM that there are no results.
int32_t record_handler(qvVmState* L) {
  handler_args.clear();
  for (int i = 1; i <= vm_get_top(L); i++) {
    if (vm_type_of(L, i) == VM_TNUMBER)
      handler_args.emplace_back(vm_to_number(L, i));
    else
      handler_args.emplace_back(std::string(vm_to_string(L, i)));
  }
  return 0;
}

}  // namespace

TEST_F(qvRunControlTest, EndStoresTheExitCodeAndAbortsNormally) {
  qvCallResult r = cc_->call("End", 5);
  EXPECT_EQ(r.code, ERR_USERABORT);
  EXPECT_EQ(rt_exit_code(), 5);
  EXPECT_NE(vm_words.abort.load(), 0);

  // The first End left the abort word set; it is cleared so that the second call starts as in a
  // running script.
  vm_words.abort.store(0);
  EXPECT_EQ(cc_->call("End").code, ERR_USERABORT);
  // Without an argument the exit code goes back to 0 instead of keeping the 5 from above.
  EXPECT_EQ(rt_exit_code(), 0);
  EXPECT_EQ(cc_->call("End", 1, 2).code, ERR_TOOMANYARGS);
}

TEST_F(qvRunControlTest, ErrorFailsWithTheScriptsText) {
  qvCallResult r = cc_->call("Error", "disk on fire");
  EXPECT_EQ(r.code, ERR_ERRORCALLED);
  char text[256];
  // The code alone does not carry the script's words; the formatter has to find the text that the
  // command recorded.
  rt_format_error(ERR_ERRORCALLED, text, sizeof text);
  EXPECT_STREQ(text, "disk on fire");
  EXPECT_EQ(cc_->call("Error").code, ERR_MISSINGPARAMTR);
}

TEST_F(qvRunControlTest, AssertFailsOnNilAndZeroOnly) {
  struct Case {
    qvCallValue value;
    bool fails;
  };
  // Only nil and numbers equal to zero fail, and -0.0 compares equal to 0. Strings pass whatever
  // they hold: "0" is not converted to a number.
  const Case cases[] = {{nil, true}, {0, true}, {1, false}, {"", false}, {"0", false}, {-0.0, true}};
  for (const Case& c : cases) {
    qvCallResult r = cc_->call("Assert", c.value);
    if (c.fails) {
      EXPECT_EQ(r.code, ERR_ASSERTFAILED);
    } else {
      ASSERT_EQ(r.code, 0);
      ASSERT_EQ(r.size(), 1u);
      // An assertion that holds hands its argument back as its single result.
      EXPECT_EQ(r[0], c.value);
    }
  }
  // With no_debug set even a zero passes, and nothing is returned. TearDown resets the option.
  rt_run_options()->no_debug = 1;
  qvCallResult off = cc_->call("Assert", 0);
  EXPECT_EQ(off.code, 0);
  EXPECT_EQ(off.size(), 0u);
}

TEST_F(qvRunControlTest, ExitOnErrorSetsTheErrorMode) {
  ASSERT_EQ(cc_->call("ExitOnError", 0).code, 0);
  // The -1 differs from both values expected in this case, so it cannot be mistaken for a stored
  // mode.
  EXPECT_EQ(rt_get_attr(cc_->state(), RT_ATTR_EXIT_ON_ERROR, -1), 0);
  ASSERT_EQ(cc_->call("ExitOnError", 7).code, 0);
  // Any nonzero number is stored as 1, as the 7 shows here.
  EXPECT_EQ(rt_get_attr(cc_->state(), RT_ATTR_EXIT_ON_ERROR, -1), 1);
  EXPECT_EQ(cc_->call("ExitOnError", "yes").code, ERR_NUMEXPECTED);
}

TEST_F(qvRunControlTest, GetLastErrorReportsThePreviousCommand) {
  // The interpreter's error hook records a failed command's code and
  // clears it before every other command (the end-to-end tests run that
  // path); here the two steps are taken by hand.
  vm_services.command_starting(cc_->state(), system_cmd_get_last_error);
  cc_->add("probe", [](qvVmState* L) {
    rt_set_last_error(ERR_ASSERTFAILED);
    return system_cmd_get_last_error(L);
  });
  qvCallResult first = cc_->call("probe");
  ASSERT_EQ(first.code, 0);
  EXPECT_EQ(first.num(0), ERR_ASSERTFAILED);
  // Announcing GetLastError itself keeps the code, while announcing End below clears it.
  vm_services.command_starting(cc_->state(), system_cmd_get_last_error);
  EXPECT_EQ(rt_last_error(), ERR_ASSERTFAILED);
  vm_services.command_starting(cc_->state(), system_cmd_end);
  EXPECT_EQ(rt_last_error(), 0);
}

TEST_F(qvRunControlTest, RaiseOnErrorHandsTheFailureToTheFunction) {
  EXPECT_EQ(sys_error_handler_ready(cc_->state()), 0);
  ASSERT_EQ(cc_->call("RaiseOnError", static_cast<qvVmCFunction>(record_handler)).code, 0);
  EXPECT_EQ(sys_error_handler_ready(cc_->state()), 1);

  handler_args.clear();
  EXPECT_EQ(sys_call_error_handler(cc_->state(), ERR_ASSERTFAILED), 0);
  // Code, message and two further arguments arrive; only the first two have values fixed by this
  // direct call.
  ASSERT_EQ(handler_args.size(), 4u);
  EXPECT_EQ(handler_args[0].num(), ERR_ASSERTFAILED);
  EXPECT_EQ(handler_args[1].str(), "Assertion failed!");
  // The position is reset for the function's own failures.
  EXPECT_EQ(rt_error_position().line, -1);

  // Not while a callback runs, nor with the error mode off.
  rt_set_attr(cc_->state(), RT_ATTR_CALLBACK_DEPTH, 1);
  EXPECT_EQ(sys_error_handler_ready(cc_->state()), 0);
  rt_set_attr(cc_->state(), RT_ATTR_CALLBACK_DEPTH, 0);
  ASSERT_EQ(cc_->call("ExitOnError", 0).code, 0);
  EXPECT_EQ(sys_error_handler_ready(cc_->state()), 0);
  // The mode is switched on again so that the last check depends only on the function being
  // removed with nil.
  ASSERT_EQ(cc_->call("ExitOnError", 1).code, 0);

  ASSERT_EQ(cc_->call("RaiseOnError", nil).code, 0);
  EXPECT_EQ(sys_error_handler_ready(cc_->state()), 0);
}
