// The committed output of tools/gen_error_tables.py must be what the script
// writes now from tools/error_messages.txt: an edit of the data file or the
// script shows up here until the outputs are generated again.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string read_all(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(ErrorTablesGenerated, MatchTheGenerator) {
  fs::path root = fs::path(__FILE__).parent_path().parent_path().parent_path();
  fs::path fresh = fs::path(testing::TempDir()) / ("qv_error_tables_" + std::to_string(getpid()));
  fs::remove_all(fresh);
  std::string command =
      "python3 '" + (root / "tools" / "gen_error_tables.py").string() + "' --out '" + fresh.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;

  const fs::path committed[] = {root / "include" / "quorvanta" / "error_codes.h",
                                root / "src" / "runtime" / "generated" / "error_tables.inc"};
  for (const fs::path &file : committed) {
    fs::path generated = fresh / file.filename();
    ASSERT_TRUE(fs::exists(generated)) << generated;
    EXPECT_TRUE(read_all(generated) == read_all(file))
        << file << " differs from what tools/gen_error_tables.py writes now; run it again and commit the result";
  }
  fs::remove_all(fresh);
}

}  // namespace
