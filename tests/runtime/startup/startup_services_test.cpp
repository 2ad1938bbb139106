// What start-up's services give the VM: script names lower-cased in the
// active text mode.
#include <gtest/gtest.h>

#include "command_call.h"
#include "platform/platform_services.h"
#include "runtime/console.h"
#include "runtime/startup/startup_services.h"
#include "runtime/text/charset.h"
#include "vm/vm.h"

namespace {

// Registers one constant under the name given, then looks up another
// name: its number, or nil when it is not found.
int32_t register_and_find(qvVmState* L) {
  const char* name = vm_check_string(L, 1, nullptr);
  const qvConstantEntry table[2] = {{name, nullptr, 42}, {nullptr, nullptr, 0}};
  vm_register_constants(L, table, 0);
  const char* text = nullptr;
  double number = 0;
  if (vm_find_constant(L, vm_check_string(L, 2, nullptr), &text, &number))
    vm_push_number(L, number);
  else
    vm_push_nil(L);
  return 1;
}

class StartupServices : public ::testing::Test {
 protected:
  void TearDown() override {
    rt_set_text_mode(RT_ENCODING_UTF8);
    vm_services_reset();
    os_services_reset();
    rt_console_reset();
  }
};

TEST_F(StartupServices, ConstantNamesAreLowerCasedInTheActiveTextMode) {
  rt_install_startup_slots();
  const struct {
    int mode;
    const char* registered;
    const char* looked_up;
  } rows[] = {
      {RT_ENCODING_UTF8, "\xC3\x84PFEL", "\xC3\xA4pfel"},  // ÄPFEL, äpfel
      {RT_ENCODING_UTF8, "\xCE\xA9MEGA", "\xCF\x89mega"},  // ΩMEGA, ωmega
      {RT_ENCODING_LATIN1, "\xC4PFEL", "\xE4pfel"},        // the same in ISO-8859-1
      {RT_ENCODING_LATIN1, "CAF\xC9", "caf\xE9"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.looked_up);
    rt_set_text_mode(row.mode);
    qvCommandCall cc;
    cc.add("RegisterAndFind", register_and_find);
    qvCallResult r = cc.call("RegisterAndFind", row.registered, row.looked_up);
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.num(0), 42);
  }
}

}  // namespace

namespace {

// The requester toolkit's initialisation reads the arguments the process
// entry kept; before the entry kept any (a program embedding the runtime,
// a test), the platform's stand-in: GTK must never see NULL.
TEST_F(StartupServices, TheRequestersSeeTheKeptArgumentsOrTheStandIn) {
  rt_keep_program_arguments(0, nullptr);
  qvProgramArguments arguments = rt_program_arguments();
  ASSERT_NE(arguments.argc, nullptr);
  EXPECT_EQ(*arguments.argc, 1);
  EXPECT_STREQ((*arguments.argv)[0], "quorvanta");

  char name[] = "player", option[] = "-quiet";
  char* argv[] = {name, option, nullptr};
  rt_keep_program_arguments(2, argv);
  arguments = rt_program_arguments();
  EXPECT_EQ(*arguments.argc, 2);
  EXPECT_EQ(*arguments.argv, argv);
  rt_keep_program_arguments(0, nullptr);
}

}  // namespace
