// SETCONSTANTS: the text's grammar, and the constants it defines in a VM.
#include <gtest/gtest.h>

#include <cstring>

#include "asm/qvasm.h"
#include "platform/os/os_thread.h"
#include "quorvanta/error_codes.h"
#include "runtime/applet/applet.h"
#include "runtime/applet/start_constants.h"
#include "runtime/errors/error_messages.h"
#include "runtime/options/config.h"
#include "runtime/registry/registry.h"
#include "runtime/startup/startup.h"
#include "vm/vm.h"

namespace {

// One row of the table below; count is compared only when code is 0.
struct qvConstantsCase {
  const char* text;
  int32_t code;
  size_t count;
};

}  // namespace

TEST(StartConstants, ParsesTheThreeItemForms) {
  std::vector<qvScriptConstant> items;
  // An item without a value counts as the number 1, names are stored in lower case, and inside
  // brackets "]]" stands for one "]".
  ASSERT_EQ(rt_parse_set_constants("a|B=2|C=[x]]y]", &items), 0);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].name, "a");
  EXPECT_FALSE(items[0].string);
  EXPECT_EQ(items[0].number, 1);
  EXPECT_EQ(items[1].name, "b");
  EXPECT_EQ(items[1].number, 2);
  EXPECT_EQ(items[2].name, "c");
  ASSERT_TRUE(items[2].string);
  EXPECT_EQ(*items[2].string, "x]y");

  // The vector still holds three items from the first call, so the size of 2 shows that parsing
  // replaces its content. Blanks and tabs around the parts are skipped, and $10 is hexadecimal 16.
  // In the string the outer brackets delimit, "[[" gives "[" and "]]" gives "]", which leaves "[a]
  // b".
  ASSERT_EQ(rt_parse_set_constants(" Name_1$ = $10 |\tq! = [[[a]] b]", &items), 0);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].name, "name_1$");
  EXPECT_EQ(items[0].number, 16);
  EXPECT_EQ(*items[1].string, "[a] b");
}

TEST(StartConstants, RefusesWhatTheGrammarDoesNotHold) {
  // 63 characters are the longest name accepted. Both strings must outlive the table, which keeps
  // only their c_str() pointers.
  const std::string longest(63, 'n');
  const std::string too_long(64, 'n');
  // Refused are, in order: an empty item after the bar, empty and blank texts, a name that starts
  // with a digit, a blank inside a name, a single "[" inside a string, a string without its end,
  // an item without a name, and text after a value.
  const qvConstantsCase cases[] = {
      {"a|", ERR_ARGS, 0},
      {"", ERR_ARGS, 0},
      {"  ", ERR_ARGS, 0},
      {"9a", ERR_ARGS, 0},
      {"a b", ERR_ARGS, 0},
      {"a=[x[y]", ERR_ARGS, 0},
      {"a=[open", ERR_ARGS, 0},
      {"a|=2", ERR_ARGS, 0},
      {"a=2 x", ERR_ARGS, 0},
      {longest.c_str(), 0, 1},
      {too_long.c_str(), ERR_ARGS, 0},
  };
  for (const qvConstantsCase& c : cases) {
    std::vector<qvScriptConstant> items;
    EXPECT_EQ(rt_parse_set_constants(c.text, &items), c.code) << "'" << c.text << "'";
    if (c.code == 0) {
      EXPECT_EQ(items.size(), c.count);
    }
  }
  std::vector<qvScriptConstant> items;
  // Kept out of the table because only failure is required here, not a certain code.
  EXPECT_NE(rt_parse_set_constants("a=zz", &items), 0);
}

class StartConstantsVm : public ::testing::Test {
 protected:
  void SetUp() override {
    rt_reset_run_options();
    rt_reset_registries();
    rt_reset_error_state();
    L_ = vm_open();
    ASSERT_NE(L_, nullptr);
    rt_init_applet(&applet_);
    std::vector<uint8_t> chunk;
    ASSERT_EQ(qvasm_assemble("RETURN r0 1\n", chunk, nullptr), 0);
    // The applet needs memory of its own, as the assembled bytes are local to SetUp.
    applet_.chunk = static_cast<uint8_t*>(os_alloc(chunk.size(), 0));
    std::memcpy(applet_.chunk, chunk.data(), chunk.size());
    applet_.chunk_size = static_cast<int32_t>(chunk.size());
  }
  void TearDown() override {
    rt_free_applet(&applet_);
    vm_close(L_);
    rt_reset_run_options();
    rt_reset_registries();
  }
  void set_constants(const char* text) {
    qvRunOptions* options = rt_run_options();
    // One byte more than strlen for the closing zero that strcpy writes.
    options->set_constants = static_cast<char*>(os_alloc(std::strlen(text) + 1, 0));
    std::strcpy(options->set_constants, text);
  }

  qvVmState* L_ = nullptr;
  qvConfig config_{};
  qvApplet applet_;
};

TEST_F(StartConstantsVm, DefinesUserConstantsAndLoadsTheChunk) {
  set_constants("a|B=2|C=[x]]y]");
  const int top = vm_get_top(L_);
  ASSERT_EQ(rt_define_script_constants(L_, &config_, &applet_), 0);
  // Exactly one value is left on the stack: the loaded chunk as a function, ready to be called.
  EXPECT_EQ(vm_get_top(L_), top + 1);
  EXPECT_EQ(vm_type_of(L_, -1), VM_TFUNCTION);
  const char* str = nullptr;
  double num = 0;
  ASSERT_TRUE(vm_find_constant(L_, "a", &str, &num));
  // A null string marks a numeric constant; for "c" below the string is set instead.
  EXPECT_EQ(str, nullptr);
  EXPECT_EQ(num, 1);
  ASSERT_TRUE(vm_find_constant(L_, "b", &str, &num));
  EXPECT_EQ(num, 2);
  ASSERT_TRUE(vm_find_constant(L_, "c", &str, &num));
  ASSERT_NE(str, nullptr);
  EXPECT_STREQ(str, "x]y");
}

TEST_F(StartConstantsVm, ARepeatedNameIsReportedByName) {
  // "A" is stored as "a" and so collides with the first item, although the spelling and the value
  // differ. The error carries the lower-case name.
  set_constants("a|b|A=3");
  EXPECT_EQ(rt_define_script_constants(L_, &config_, &applet_), ERR_CSTDOUBLEDEF);
  EXPECT_STREQ(rt_error_args().name, "a");
}

TEST_F(StartConstantsVm, ABrokenChunkIsALoadError) {
  // Spoils the first byte of the chunk. No constants are set in this test, so the failure comes
  // from loading alone.
  applet_.chunk[0] = 'X';
  EXPECT_NE(rt_define_script_constants(L_, &config_, &applet_), 0);
}
