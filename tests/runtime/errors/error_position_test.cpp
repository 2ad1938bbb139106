// The error position of a failing command in assembled script code, its
// translation to the user's file and line, the error hook with its
// exit-on-error mode and callback depth, the last error code and the error
// requester text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "asm/qvasm.h"
#include "command_call.h"
#include "quorvanta/error_codes.h"
#include "runtime/applet/applet.h"
#include "runtime/errors/error_messages.h"
#include "runtime/errors/error_position.h"
#include "runtime/registry/registry.h"
#include "runtime/runtime_services.h"
#include "vm/vm.h"

namespace {

int32_t cmd_fail(qvVmState *) {
  rt_set_error_name("/data/pics/a.png");
  return ERR_READFILE;
}
int32_t cmd_nop(qvVmState *) { return 0; }
int32_t cmd_get_last_error(qvVmState *L) {
  vm_push_number(L, rt_last_error());
  return 1;
}

const qvCommandEntry commands[] = {
    {"FailLoad", cmd_fail}, {"Nop", cmd_nop}, {"GetLastError", cmd_get_last_error}, {nullptr, nullptr}};

// prog: lines 10-20 of the compiled program came from "inc.qvs" (from its
// line 4 on); the call of FailLoad sits on compiled line 12.
const char *const program = R"(
    .source "prog"
    .maxstack 4
    .line 11
    GETGLOBAL r0 k"nop"
    CALL r0 1 1
    .line 12
    GETGLOBAL r0 k"failload"
    CALL r0 1 1
    .line 13
    GETGLOBAL r0 k"getlasterror"
    CALL r0 1 2
    SETGLOBAL r0 k"seen"
    .line 14
    GETGLOBAL r0 k"nop"
    CALL r0 1 1
    GETGLOBAL r0 k"getlasterror"
    CALL r0 1 2
    SETGLOBAL r0 k"after_nop"
    RETURN r0 1
)";

class ErrorPosition : public ::testing::Test {
 protected:
  void SetUp() override {
    rt_reset_registries();
    rt_reset_error_state();
    rt_reset_vm_services();
    vm_words_reset();
    rt_install_vm_services();
    {
      qvRuntimeServices services = *rt_services();
      services.last_error_command = cmd_get_last_error;
      rt_install_services(&services);
    }
    ASSERT_EQ(rt_register_commands(commands, "test"), 0);
    cc.add_table(commands);

    rt_init_applet(&applet);
    lines[0] = {&lines[1], 1, 9, 1, "main.qvs", "prog"};
    lines[1] = {&lines[2], 10, 20, 4, "inc.qvs", "prog"};
    lines[2] = {nullptr, 10, 20, 100, "other.qvs", "elsewhere"};
    applet.include_lines = &lines[0];
    vm_registry_set_pointer(L(), "applet", &applet);
    vm_registry_set_string(L(), "script", ":none:");
  }
  void TearDown() override {
    applet.include_lines = nullptr;
    rt_free_applet(&applet);
    rt_reset_vm_services();
    rt_reset_registries();
    rt_reset_error_state();
    vm_words_reset();
  }

  qvVmState *L() { return cc.state(); }

  int32_t run(const char *text) {
    bytes = qvasm_bytes(text);
    int32_t code = vm_load_buffer(L(), bytes.data(), bytes.size(), "prog");
    if (code != 0) return code;
    return vm_protected_call(L(), 0, 0, 0);
  }

  qvCommandCall cc;
  qvApplet applet;
  qvIncludeLine lines[3];
  std::vector<uint8_t> bytes;
};

TEST_F(ErrorPosition, AppletErrorMapsToTheIncludedFile) {
  ASSERT_EQ(run(program), ERR_READFILE);
  const qvErrorPosition &pos = rt_error_position();
  EXPECT_STREQ(pos.source, "prog");
  EXPECT_EQ(pos.line, 12);
  // Named as its library spells it, though the machine knows "failload".
  EXPECT_STREQ(pos.command, "FailLoad");
  EXPECT_STREQ(rt_error_file(L()), "inc.qvs");
  EXPECT_EQ(rt_error_line(L()), 12 - 10 + 4 + 1);
  EXPECT_EQ(rt_last_error(), ERR_READFILE);
  EXPECT_NE(vm_words.abort.load(), 0);  // outside callbacks the run ends

  // Lines outside every entry of that source map to nothing.
  rt_set_error_line(30);
  EXPECT_STREQ(rt_error_file(L()), "");
  EXPECT_EQ(rt_error_line(L()), -1);
}

TEST_F(ErrorPosition, ScriptFileCountsTheIncludedLines) {
  // A script file began at line 3 and included itself once over lines 1-9
  // (8 lines); "MAIN.QVS" differs only in case.
  vm_registry_set_string(L(), "script", "MAIN.QVS");
  vm_registry_set_number(L(), "beginline", 3);
  ASSERT_EQ(run(program), ERR_READFILE);
  EXPECT_STREQ(rt_error_file(L()), "MAIN.QVS");
  EXPECT_EQ(rt_error_line(L()), 12 - 3 + 1 + 8);
}

TEST_F(ErrorPosition, ExitOnErrorOffLetsTheScriptGoOn) {
  rt_set_attr(nullptr, RT_ATTR_EXIT_ON_ERROR, 0);
  ASSERT_EQ(run(program), 0);
  // GetLastError saw the failure; any other command clears it first.
  EXPECT_EQ(cc.global("seen"), qvCallValue(ERR_READFILE));
  EXPECT_EQ(cc.global("after_nop"), qvCallValue(0));
  EXPECT_STREQ(rt_error_position().command, "----");
  EXPECT_EQ(rt_error_position().line, -1);
  EXPECT_EQ(vm_words.abort.load(), 0);
}

TEST_F(ErrorPosition, InsideACallbackTheAbortFlagStaysClear) {
  rt_set_attr(nullptr, RT_ATTR_CALLBACK_DEPTH, 1);
  ASSERT_EQ(run(program), ERR_READFILE);
  EXPECT_EQ(vm_words.abort.load(), 0);
  EXPECT_STREQ(rt_error_position().command, "FailLoad");

  // Exit-on-error off inside a callback keeps the position.
  rt_set_attr(nullptr, RT_ATTR_EXIT_ON_ERROR, 0);
  ASSERT_EQ(run(program), 0);
  EXPECT_STREQ(rt_error_position().command, "FailLoad");
}

TEST_F(ErrorPosition, ScriptFunctionNames) {
  const char *const nested = R"(
    .source "prog"
    .maxstack 4
    .function worker
      .source "prog"
      .linedefined 14
      .maxstack 2
      .line 15
      GETGLOBAL r0 k"nothing"
      CALL r0 1 1
      RETURN r0 1
    .end
    CLOSURE r0 worker
    SETGLOBAL r0 k"worker"
    .line 12
    GETGLOBAL r0 k"worker"
    CALL r0 1 1
    RETURN r0 1
  )";
  // Calling nil inside a script function: the raise names the function.
  EXPECT_NE(run(nested), 0);
  EXPECT_STREQ(rt_error_position().command, "worker");
  EXPECT_EQ(rt_error_position().line, 15);
  EXPECT_EQ(rt_error_line(L()), 15 - 10 + 4 + 1);
}

TEST_F(ErrorPosition, ErrorTextCarriesThePositionOnlyWhileFlagged) {
  ASSERT_EQ(run(program), ERR_READFILE);
  char text[256];
  const char *file = "x";
  int32_t line = 5;
  rt_error_text(L(), ERR_READFILE, text, sizeof text, &file, &line);
  EXPECT_STREQ(text, "Cannot read file a.png !");
  EXPECT_EQ(file, nullptr);
  EXPECT_EQ(line, 0);
  rt_set_attr(nullptr, RT_ATTR_ERROR_POSITION, 1);
  rt_error_text(L(), ERR_READFILE, text, sizeof text, &file, &line);
  EXPECT_STREQ(file, "inc.qvs");
  EXPECT_EQ(line, 7);
}

TEST_F(ErrorPosition, RequesterText) {
  ASSERT_EQ(run(program), ERR_READFILE);
  char text[1024];
  rt_error_requester_text(L(), "Boom!", 0, text, sizeof text);
  EXPECT_STREQ(text, "Boom!");  // position flag clear
  rt_set_attr(nullptr, RT_ATTR_ERROR_POSITION, 1);
  rt_error_requester_text(L(), "Boom!", 1, text, sizeof text);
  EXPECT_STREQ(text, "Boom!");  // plain
  rt_error_requester_text(L(), "Boom!", 0, text, sizeof text);
  EXPECT_STREQ(text, "Boom!\nFile: inc.qvs (current line: 7 - In function: FailLoad)");
  rt_reset_error_context();
  rt_set_error_line(11);
  rt_error_requester_text(L(), "100% wrong", 0, text, sizeof text);
  EXPECT_STREQ(text, "100% wrong\nFile: inc.qvs (current line: 6)");
  // Cut to the buffer, always terminated.
  char small[8];
  EXPECT_EQ(rt_error_requester_text(L(), "Boom!", 0, small, sizeof small), 7u);
  EXPECT_STREQ(small, "Boom!\nF");
}

TEST_F(ErrorPosition, ServicesAreInstalledAndReset) {
  EXPECT_EQ(vm_services.error_hook, rt_error_hook);
  EXPECT_EQ(vm_services.capture_error_context, rt_capture_error_context);
  rt_reset_vm_services();
  EXPECT_NE(vm_services.error_hook, rt_error_hook);
  EXPECT_NE(vm_services.set_error_line, rt_set_error_line);
  // The other subsystems' slots stay.
  EXPECT_NE(vm_services.set_error_name, nullptr);
}

}  // namespace
