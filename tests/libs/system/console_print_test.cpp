// ConsolePrint and the debug prints: arguments through "tostring", joined
// with single blanks, printed as they are.
#include <gtest/gtest.h>

#include "libs/system/lib_system.h"
#include "quorvanta/error_codes.h"
#include "runtime/options/config.h"
#include "runtime/registry/registry.h"
#include "support/command_call.h"
#include "support/library_stack.h"
#include "vm/vm.h"

namespace {

// Calls the print commands with standard output captured and compares the exact text, trailing
// newline included. SetUp loads the system library into a fresh call frame, printed() makes one
// call and returns what it wrote, and TearDown undoes the run options and registries, which
// outlive a case.
class qvConsolePrintTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rt_reset_run_options();
    ASSERT_EQ(libs_.add(cc_, {"system"}), 0);
  }
  void TearDown() override {
    libs_.free_all();
    rt_reset_run_options();
    rt_reset_registries();
  }

  // Without `code` the call must succeed; with it the caller gets the result code and judges it,
  // as the cases with missing arguments do.
  std::string printed(const char* command, std::vector<qvCallValue> args, int32_t* code = nullptr) {
    testing::internal::CaptureStdout();
    qvCallResult r = cc_.call_values(command, args);
    std::string out = testing::internal::GetCapturedStdout();
    if (code != nullptr)
      *code = r.code;
    else
      EXPECT_EQ(r.code, 0) << command;
    return out;
  }

  qvCommandCall cc_;
  qvLibraryStack libs_;
};

// Marks each converted value with angle brackets, so 1 comes out as <1>; a value without a string
// form becomes <?>.
int32_t bracket_tostring(qvVmState* L) {
  std::string text = "<" + std::string(vm_to_string(L, 1) != nullptr ? vm_to_string(L, 1) : "?") + ">";
  vm_push_string(L, text.c_str());
  return 1;
}

}  // namespace

TEST_F(qvConsolePrintTest, JoinsArgumentsWithBlanks) {
  EXPECT_EQ(printed("ConsolePrint", {"a", 1, 2.5}), "a 1 2.5\n");
  EXPECT_EQ(printed("ConsolePrintNR", {1, 2}), "1 2");
  EXPECT_EQ(printed("DebugPrint", {"x"}), "x\n");
  EXPECT_EQ(printed("DebugStr", {"x"}), "x\n");
  EXPECT_EQ(printed("DebugPrintNR", {"x", "y"}), "x y");
}

// Read as a printf format, %s, %d and %n would reach for arguments that were not passed.
TEST_F(qvConsolePrintTest, PercentSignsAreNoFormat) {
  EXPECT_EQ(printed("ConsolePrint", {"100% %s %d %n"}), "100% %s %d %n\n");
}

// The replacement is added after SetUp loaded the library and must still take effect.
TEST_F(qvConsolePrintTest, ConvertsThroughTheScriptsToString) {
  cc_.add("tostring", bracket_tostring);
  EXPECT_EQ(printed("ConsolePrint", {"a", 1}), "<a> <1>\n");
}

// Silence is no error: printed() also expects code 0 here, and not even the newline appears.
TEST_F(qvConsolePrintTest, DebugFormsAreSilentUnderNoDebug) {
  rt_run_options()->no_debug = 1;
  EXPECT_EQ(printed("DebugPrint", {"x"}), "");
  EXPECT_EQ(printed("DebugPrintNR", {"x"}), "");
  EXPECT_EQ(printed("ConsolePrint", {"x"}), "x\n");
}

// The refused call must not leave a lone newline behind.
TEST_F(qvConsolePrintTest, NeedsAnArgument) {
  int32_t code = 0;
  EXPECT_EQ(printed("ConsolePrint", {}, &code), "");
  EXPECT_EQ(code, ERR_MISSINGPARAMTR);
  EXPECT_EQ(printed("DebugPrint", {}, &code), "");
  EXPECT_EQ(code, ERR_MISSINGPARAMTR);
}

TEST_F(qvConsolePrintTest, RegistersGlobalCommands) {
  for (const char* name : {"end", "error", "assert", "exitonerror", "getlasterror", "raiseonerror", "consoleprint",
                           "consoleprintnr", "debugprint", "debugstr", "debugval", "debugprintnr"})
    EXPECT_EQ(cc_.global(name).kind, qvCallKind::Ref) << name;
}
