// The plugin pack of a linked applet: extraction into a private directory,
// the duplicate rule, refused entry names, and removal.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "quorvanta/error_codes.h"
#include "runtime/applet/linked_applet.h"
#include "runtime/errors/error_messages.h"
#include "runtime/options/config.h"
#include "runtime/text/text_util.h"
#include "support/temp_dir.h"

namespace {

// Most significant byte first, the order of the numbers in the packs built here: 300 becomes 00 00
// 01 2C.
std::string be32_string(uint32_t v) {
  std::string s;
  for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>((v >> shift) & 0xFF);
  return s;
}

std::string plpk(const std::string& data) {
  // compressBound gives the worst-case size for the buffer. compress2 then writes the real length
  // back into size, and the resize below drops the unused tail so that no padding is counted in
  // the entry's stored size.
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string z(size, '\0');
  compress2(reinterpret_cast<Bytef*>(z.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
            static_cast<uLong>(data.size()), 9);
  z.resize(size);
  // The number is the length before compression. The length of the stream follows from the entry's
  // stored size, which covers these 8 header bytes as well.
  return "PLPK" + be32_string(static_cast<uint32_t>(data.size())) + z;
}

// A pack of entries {name, data} ("QVP!", flags, entries, empty name).
std::string pack(const std::vector<std::pair<std::string, std::string>>& entries, bool compressed) {
  // The flag also goes with the duplicate rule: the tests below expect the first entry of a name
  // to win in a plain pack and the later one in a compressed pack.
  std::string p = "QVP!" + be32_string(compressed ? 1 : 0);
  for (const auto& [name, data] : entries) {
    std::string stored = compressed ? plpk(data) : data;
    p += name + std::string(1, '\0') + be32_string(static_cast<uint32_t>(stored.size())) + stored;
  }
  return p + std::string(1, '\0');
}

// A file that cannot be opened reads as an empty string, so a match with non-empty text also
// proves that the file exists.
std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class PluginPack : public ::testing::Test {
 protected:
  void SetUp() override {
    rt_reset_run_options();
    rt_reset_error_state();
    ASSERT_FALSE(tmp_.path.empty());
    dir_ = tmp_.path;
    // Extraction makes its private directory below this path, which keeps the files of a test
    // inside tmp_.
    rt_copy_string(rt_run_options()->temp_dir, RT_PATH_FIELD, dir_.c_str());
  }
  void TearDown() override {
    rt_remove_plugin_temp_dir();
    rt_reset_run_options();
    tmp_.remove();
  }
  // A "program" of 100 bytes with the pack and an applet behind it.
  std::string program(const std::string& pack_bytes) {
    std::string path = dir_ + "/program";
    // The explicit length 4 keeps the zero byte of the applet tag. The unnamed stream closes at
    // the end of the statement, so the file is complete when its path is returned; a later call
    // overwrites it.
    std::ofstream(path, std::ios::binary) << std::string(100, 'P') << pack_bytes << std::string("QVA\0", 4);
    return path;
  }
  qvTempDir tmp_;
  std::string dir_;
};

}  // namespace

TEST_F(PluginPack, PlainEntriesKeepTheFirstOfAName) {
  std::string p = pack({{"one", "first"}, {"one", "second"}, {"two", "x"}}, false);
  ASSERT_EQ(rt_extract_plugin_pack(program(p).c_str(), 100), 0);
  // A copy, since the path has to outlast the removal below.
  std::string dir = rt_plugin_temp_dir();
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(dir.rfind(dir_ + "/", 0), 0u);
  EXPECT_EQ(read_all(dir + "/one.qvp"), "first");
  EXPECT_EQ(read_all(dir + "/two.qvp"), "x");
  struct stat st;
  ASSERT_EQ(stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat((dir + "/one.qvp").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  // The applet starts right after the pack.
  EXPECT_EQ(rt_run_options()->linked_offset, static_cast<int64_t>(100 + p.size()));

  rt_remove_plugin_temp_dir();
  EXPECT_FALSE(std::filesystem::exists(dir));
  EXPECT_STREQ(rt_plugin_temp_dir(), "");
}

TEST_F(PluginPack, CompressedEntriesOverwriteEarlierOnes) {
  std::string p = pack({{"one", "first"}, {"one", "second, longer"}}, true);
  ASSERT_EQ(rt_extract_plugin_pack(program(p).c_str(), 100), 0);
  EXPECT_EQ(read_all(std::string(rt_plugin_temp_dir()) + "/one.qvp"), "second, longer");
  EXPECT_EQ(rt_run_options()->linked_offset, static_cast<int64_t>(100 + p.size()));
}

TEST_F(PluginPack, NoPackLeavesTheOffset) {
  // Set beforehand, so that an unchanged value can be told from one that was never written.
  rt_run_options()->linked_offset = 100;
  ASSERT_EQ(rt_extract_plugin_pack(program("").c_str(), 100), 0);
  EXPECT_EQ(rt_run_options()->linked_offset, 100);
  EXPECT_STREQ(rt_plugin_temp_dir(), "");
}

TEST_F(PluginPack, EntryNamesThatLeaveTheDirectoryAreRefused) {
  for (const char* name : {"../evil", "a/b", "a\\b", "..", "."}) {
    std::string p = pack({{name, "data"}}, false);
    EXPECT_EQ(rt_extract_plugin_pack(program(p).c_str(), 100), ERR_PAKFORMAT) << name;
    EXPECT_STREQ(rt_error_args().name, name);
  }
  // Where "../evil" would land from a directory directly below dir_.
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/evil.qvp"));
}

TEST_F(PluginPack, DamagedPacksFail) {
  // 21 bytes: header to 8, name to 12, size to 16, data to 20, closing zero. The applet tag
  // follows each cut and is read as pack bytes: after 18 bytes the data becomes "daQV", "A" the
  // next name, and its size is missing.
  std::string good = pack({{"one", "data"}}, false);
  // Cut inside the name, the size and the data.
  for (size_t cut : {9u, 13u, 18u}) {
    rt_remove_plugin_temp_dir();
    EXPECT_EQ(rt_extract_plugin_pack(program(good.substr(0, cut)).c_str(), 100), ERR_READ) << cut;
  }
  std::string long_name = pack({{std::string(300, 'n'), "x"}}, false);
  EXPECT_EQ(rt_extract_plugin_pack(program(long_name).c_str(), 100), ERR_PAKFORMAT);
  // The stored size 12 is right (tag, length and "junk"), so only the wrong tag can be refused.
  // bad_stream below has the right tag and fails later, in zlib.
  std::string not_plpk =
      "QVP!" + be32_string(1) + "one" + std::string(1, '\0') + be32_string(12) + "ZZZZ" + be32_string(4) + "junk";
  EXPECT_EQ(rt_extract_plugin_pack(program(not_plpk + std::string(1, '\0')).c_str(), 100), ERR_PAKFORMAT);
  std::string bad_stream =
      "QVP!" + be32_string(1) + "one" + std::string(1, '\0') + be32_string(12) + "PLPK" + be32_string(4) + "junk";
  EXPECT_EQ(rt_extract_plugin_pack(program(bad_stream + std::string(1, '\0')).c_str(), 100), ERR_ZLIBDATA);
  EXPECT_EQ(rt_extract_plugin_pack((dir_ + "/absent").c_str(), 0), ERR_READFILE);
}
