// The program's library table and the tests' library stacks built from it:
// a stack registers in start-up's order whatever order a test names its
// libraries in, and frees in the order of the program's shutdown.
#include "library_stack.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "command_call.h"
#include "program/program_libraries.h"
#include "quorvanta/error_codes.h"
#include "runtime/runtime_services.h"
#include "runtime/startup/startup.h"

namespace {

TEST(ProgramLibraries, EveryEntryIsALibraryOfStartupWithItsCommands) {
  const std::set<std::string> order(std::begin(rt_library_order), std::end(rt_library_order));
  std::set<std::string> seen;
  for (int i = 0; i < qv_program_library_count; i++) {
    const qvLibraryEntry &entry = qv_program_libraries[i];
    SCOPED_TRACE(entry.name);
    EXPECT_TRUE(order.count(entry.name)) << "start-up does not know it";
    EXPECT_TRUE(seen.insert(entry.name).second) << "listed twice";
    EXPECT_NE(entry.reg, nullptr);
    EXPECT_NE(entry.commands, nullptr);
    EXPECT_EQ(qv_program_library(entry.name), &entry);
  }
}

// Stand-in libraries that log what happens to them.
std::vector<std::string> journal;

template <int N>
int32_t log_register(qvVmState *) {
  journal.push_back("reg " + std::to_string(N));
  return N == 99 ? ERR_WRONGUSAGE : 0;
}
template <int N>
void log_free(qvVmState *) {
  journal.push_back("free " + std::to_string(N));
}

// Numbered by their place in start-up's order.
const qvLibraryEntry kStandIns[] = {
    {"arexx", log_register<24>, nullptr, log_free<24>},   {"bgpic", log_register<14>, nullptr, log_free<14>},
    {"display", log_register<11>, nullptr, log_free<11>}, {"string", log_register<0>, nullptr, log_free<0>},
    {"math", log_register<1>, nullptr, nullptr},          {"brush", log_register<13>, nullptr, log_free<13>},
    {"network", log_register<99>, nullptr, log_free<22>},
};
constexpr int kStandInCount = static_cast<int>(std::size(kStandIns));

TEST(LibraryStack, RegistersInStartupOrderAndFreesInShutdownOrder) {
  journal.clear();
  qvCommandCall cc;
  qvLibraryStack libs;
  ASSERT_EQ(libs.add(cc, kStandIns, kStandInCount, {"bgpic", "arexx", "display", "string", "math"}), 0);
  ASSERT_EQ(libs.add(cc, kStandIns, kStandInCount, {"brush"}), 0);
  EXPECT_TRUE(libs.has("display"));
  EXPECT_FALSE(libs.has("network"));
  EXPECT_EQ(journal, (std::vector<std::string>{"reg 0", "reg 1", "reg 11", "reg 14", "reg 24", "reg 13"}));
  journal.clear();
  libs.free_all();
  // Shutdown's order first (display, brush, bgpic); then what shutdown
  // leaves alone, last registered first.
  EXPECT_EQ(journal, (std::vector<std::string>{"free 11", "free 13", "free 14", "free 24", "free 0"}));
  journal.clear();
  libs.free_all();
  EXPECT_TRUE(journal.empty()) << "freed twice";
}

TEST(LibraryStack, AFailedRegistrationEndsTheStackAndIsFreedWithIt) {
  journal.clear();
  qvCommandCall cc;
  qvLibraryStack libs;
  EXPECT_EQ(libs.add(cc, kStandIns, kStandInCount, {"network", "arexx", "string"}), ERR_WRONGUSAGE);
  EXPECT_EQ(journal, (std::vector<std::string>{"reg 0", "reg 99"}));
  journal.clear();
  libs.free_all();
  EXPECT_EQ(journal, (std::vector<std::string>{"free 22", "free 0"}));
}

TEST(LibraryStack, ANameTheTableDoesNotHaveIsAFailure) {
  qvCommandCall cc;
  qvLibraryStack libs;
  EXPECT_NONFATAL_FAILURE(EXPECT_EQ(libs.add(cc, {"string", "strings"}), ERR_WRONGUSAGE), "\"strings\"");
  EXPECT_FALSE(libs.has("string")) << "nothing registered";
  EXPECT_NONFATAL_FAILURE(libs.add(cc, kStandIns, kStandInCount, {"sound"}), "\"sound\"");
}

// The program's own libraries, with the program's wiring: their commands
// answer, and what one library reaches of another through the wiring works.
TEST(LibraryStack, TheProgramsLibrariesWithItsWiring) {
  rt_services_reset();
  qvCommandCall cc;
  qvLibraryStack libs;
  ASSERT_EQ(libs.add(cc, {"string", "math"}), 0);
  EXPECT_EQ(cc.call("LeftStr", "wiring", 4).str(0), "wiri");
  EXPECT_EQ(cc.call("Max", 3, 7).num(0), 7);
  EXPECT_NE(rt_services()->open_displays, rt_default_services()->open_displays)
      << "the wiring's opener of the initial displays";
  EXPECT_NE(rt_services()->start_font_engine, rt_default_services()->start_font_engine);
  libs.free_all();
  rt_services_reset();
}

}  // namespace
