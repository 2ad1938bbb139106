// The committed output of tools/gen_charset_tables.py must be what the
// script writes now: a change to the script, or a python3 with other
// Unicode data, shows up here until the tables are generated again.
#include <gtest/gtest.h>

#include <unistd.h>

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

TEST(GeneratedTables, MatchTheGenerator) {
  fs::path root = fs::path(__FILE__).parent_path().parent_path().parent_path();
  fs::path committed = root / "src" / "runtime" / "generated";
  fs::path fresh = fs::path(testing::TempDir()) / ("qv_charset_tables_" + std::to_string(getpid()));
  fs::remove_all(fresh);
  std::string command =
      "python3 '" + (root / "tools" / "gen_charset_tables.py").string() + "' --out '" + fresh.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;

  const char *files[] = {"unicode_tables.inc", "collation_base_map.inc", "collation_case.bin", "collation_nocase.bin"};
  for (const char *file : files) {
    ASSERT_TRUE(fs::exists(fresh / file)) << file;
    EXPECT_TRUE(read_all(fresh / file) == read_all(committed / file))
        << file << " differs from what tools/gen_charset_tables.py writes now; run it again and commit the result";
  }
  // Nothing else is generated there, so nothing can be forgotten.
  size_t count = 0;
  for (const auto &entry : fs::directory_iterator(fresh)) count += entry.is_regular_file() ? 1 : 0;
  EXPECT_EQ(count, std::size(files));
  fs::remove_all(fresh);
}

}  // namespace
