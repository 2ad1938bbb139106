// The arexx library: its three commands in order, each refusing with
// ERR_UNSUPPORTEDFEAT before any argument check.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "libs/arexx/lib_arexx.h"
#include "quorvanta/error_codes.h"
#include "support/command_call.h"
#include "support/command_table.h"
#include "support/library_stack.h"

namespace {

const std::vector<std::string> k_order = {"SendRexxCommand", "RunRexxScript", "CreateRexxPort"};

TEST(ArexxLibrary, CommandTableInOrder) { EXPECT_EQ(qv_table_names(lib_arexx_commands), k_order); }

TEST(ArexxLibrary, EveryCommandRefusesWhateverItIsGiven) {
  qvCommandCall cc;
  qvLibraryStack libs;
  ASSERT_EQ(libs.add(cc, {"arexx"}), 0);
  for (const std::string& name : k_order) {
    EXPECT_EQ(cc.call(name.c_str()).code, ERR_UNSUPPORTEDFEAT) << name;
    EXPECT_EQ(cc.call(name.c_str(), "PORT", 1, qvCallTable{}).code, ERR_UNSUPPORTEDFEAT) << name;
  }
}

}  // namespace
