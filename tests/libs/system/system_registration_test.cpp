// The system library as start-up registers it: every command name callable
// in any letter case, the commands of other platforms refusing before any
// argument check, and the constant table in its eleven groups.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <string>
#include <vector>

#include "libs/system/lib_system.h"
#include "quorvanta/error_codes.h"
#include "runtime/errors/error_messages.h"
#include "runtime/registry/registry.h"
#include "support/command_call.h"
#include "support/generated_output.h"
#include "support/library_stack.h"
#include "vm/vm.h"

namespace {

// Registers the system library on a fresh VM state and checks what scripts then find: commands as
// globals and constants with their values. The tests of the other suite, SystemConstants, need no
// VM and read the constant list or run the generator directly. Word table and registries are reset
// before and after each fixture test, and the library stack is freed before that second reset.
class SystemRegistration : public ::testing::Test {
 protected:
  void SetUp() override {
    vm_words_reset();
    rt_reset_registries();
    ASSERT_EQ(libs.add(cc, {"system"}), 0);
  }
  void TearDown() override {
    libs.free_all();
    rt_reset_registries();
    vm_words_reset();
  }
  // Declared before libs and therefore destroyed after it, as libs was added to this state.
  qvCommandCall cc;
  qvLibraryStack libs;
};

std::string lower(std::string s) {
  // The cast to unsigned char is needed because tolower is undefined for negative values other
  // than EOF.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Scripts name commands in any case; the globals hold them in lower case.
TEST_F(SystemRegistration, EveryNameIsAGlobalCommandInAnyCase) {
  // The command array ends at the entry with a null name.
  for (const qvCommandEntry* e = lib_system_commands; e->name != nullptr; e++) {
    vm_get_global(cc.state(), lower(e->name).c_str());
    EXPECT_EQ(vm_type_of(cc.state(), -1), VM_TFUNCTION) << e->name;
    // Each lookup pushes one value, so popping it keeps the stack level through the loop.
    vm_pop(cc.state(), 1);
  }
  EXPECT_EQ(cc.call("GETMEMORYINFO", 0).code, 0);
  EXPECT_EQ(cc.call("getmemoryinfo", 2).code, ERR_WRONGUSAGE);
}

TEST_F(SystemRegistration, CommandsOfOtherPlatformsRefuseWhateverTheyAreGiven) {
  const char* names[] = {
      "ImageRequest",       "PermissionRequest",      "ReadRegistryKey", "WriteRegistryKey", "CreateShortcut",
      "OpenAmigaGuide",     "CloseAmigaGuide",        "GetShortcutPath", "ShowToast",        "ShowRinghioMessage",
      "GetApplicationList", "SendApplicationMessage", "PerformSelector", "Vibrate",          "CallJavaMethod"};
  for (const char* name : names) {
    // An argument check that ran first would complain about the empty call or about the odd mix of
    // types. The same code for both calls shows that the refusal comes before it.
    EXPECT_EQ(cc.call(name).code, ERR_UNSUPPORTEDFEAT) << name;
    EXPECT_EQ(cc.call(name, 1, "two", qvCallTable{}).code, ERR_UNSUPPORTEDFEAT) << name;
  }
}

// ---------------------------------------------------------------- constants

std::vector<const qvConstantEntry*> constant_list() {
  std::vector<const qvConstantEntry*> list;
  for (const qvConstantEntry* e = lib_system_constants(); e->name != nullptr; e++) list.push_back(e);
  return list;
}

TEST(SystemConstants, ElevenGroupsInOrder) {
  const std::vector<const qvConstantEntry*> list = constant_list();
  // This must be an ASSERT, because front() on an empty list is undefined.
  ASSERT_EQ(list.size(), 1182u);
  std::map<std::string, size_t> at;
  // emplace reports false for a name already in the map, so the loop proves all names distinct
  // while it records their positions.
  for (size_t i = 0; i < list.size(); i++) EXPECT_TRUE(at.emplace(list[i]->name, i).second) << list[i]->name;
  EXPECT_STREQ(list.front()->name, "SECONDS");
  // The first name of each group, and a late one of the last group.
  const char* firsts[] = {"SECONDS",    "DATEYEAR",   "CHIPMEMORY",       "NIL",
                          "REQ_NORMAL", "QUORVANTA",  "LANGUAGE_ENGLISH", "PLUGINCAPS_CONVERT",
                          "QV_VERSION", "BEEPSYSTEM", "ERR_NONE",         "ERR_MEM"};
  for (size_t i = 1; i < std::size(firsts); i++) {
    // The name is looked up with count first, since operator[] would quietly insert a missing one
    // at position 0.
    ASSERT_TRUE(at.count(firsts[i])) << firsts[i];
    EXPECT_LT(at[firsts[i - 1]], at[firsts[i]]) << firsts[i];
  }
  EXPECT_EQ(at["ERR_NONE"] + 1, at["ERR_MEM"]);
  // The names after ERR_NONE must be as many as the runtime's error constants, so ERR_NONE itself
  // is not counted among those.
  EXPECT_EQ(list.size() - at["ERR_NONE"] - 1, rt_error_constants().size());
  EXPECT_EQ(at["LANGUAGE_ZULU"] + 1, at["COUNTRY_UK"]);
  EXPECT_EQ(at["COUNTRY_ZAMBIA"] + 1, at["PLUGINCAPS_CONVERT"]);
}

TEST_F(SystemRegistration, ConstantsCarryTheirValues) {
  const std::map<std::string, double> values = {
      {"SECONDS", 0},
      {"LANGUAGE_RUSSIAN", 17},
      {"LANGUAGE_UNKNOWN", 18},
      {"LANGUAGE_ZULU", 183},
      {"COUNTRY_UKRAINE", 37},
      {"COUNTRY_UNKNOWN", 38},
      {"COUNTRY_ZAMBIA", 232},
      {"PLUGINCAPS_IPCADAPTER", 4194304},
      {"FILETYPEFLAGS_FPS", 8},
      {"HKEY_CURRENT_USER", 4},
      {"QV_VERSION", 9},
      {"QV_LITTLE_ENDIAN", 1},
      {"ERR_NONE", 0},
      {"ERR_MEM", 1000},
      {"REQ_HIDEICONS", 65536},
      {"CLIPBOARD_UNKNOWN", 4},
      {"DURATION_LONG", -2},
      {"DURATION_SHORT", -1},
      {"REQICON_QUESTION", 4},
      {"BEEPINFORMATION", 4},
      {"WORD", 6},
  };
  for (const auto& [name, value] : values) {
    const char* text = nullptr;
    // The value -99 is not among those expected, so a lookup that leaves number untouched fails
    // the comparison.
    double number = -99;
    ASSERT_EQ(vm_find_constant(cc.state(), name.c_str(), &text, &number), 1) << name;
    EXPECT_EQ(number, value) << name;
  }
  const char* text = nullptr;
  double number = 0;
  // A string constant comes back through text, a numeric one through number.
  ASSERT_EQ(vm_find_constant(cc.state(), "QUORVANTA", &text, &number), 1);
  EXPECT_EQ(std::string(text), std::string(54, 'x'));
  // The country with two codes makes one constant.
  size_t uk = 0;
  // Each comparison adds 0 or 1, so uk counts the entries with that name.
  for (const qvConstantEntry* e : constant_list()) uk += std::string(e->name) == "COUNTRY_UK";
  EXPECT_EQ(uk, 1u);
}

TEST(SystemConstants, LocaleGroupMatchesItsGenerator) {
  // The generated tables must match what the script produces, so change the generator and not the
  // .inc files.
  qv_expect_generator_output("gen_locale_tables.py",
                             {"src/platform/os/os_locale_tables.inc", "src/libs/system/system_locale_constants.inc"},
                             true);
}

}  // namespace
