// The start-up scan: which files load, which become known-but-not-loaded
// nodes (SKIPPLUGINS, '_' names), and the pack directory shadowing the
// plugin directory.
#include <fstream>
#include <set>

#include "plugin_test_fixture.h"
#include "quorvanta/error_codes.h"

namespace plugin_test {
namespace {

using PluginScan = PluginTest;

// "name" for loaded nodes, "(name)" for known ones, in list order.
std::string list_text() {
  std::string out;
  for (qvPluginNode *n = plugin_first_node(); n != nullptr; n = n->next) {
    if (!out.empty()) out += " ";
    out += n->plugin != nullptr ? std::string(n->name) : "(" + std::string(n->name) + ")";
  }
  return out;
}

// The skip list as start-up stores it: NUL-ended names, then an empty one.
std::string skip_list(std::initializer_list<const char *> names) {
  std::string out;
  for (const char *n : names) out += std::string(n) + '\0';
  out += '\0';
  return out;
}

TEST_F(PluginScan, SkipListAndUnderscoreNames) {
  install("tlib");
  install("tglob");
  install("tobj");
  install("_lazy");
  std::ofstream(plugins_ / "readme.txt") << "not a plugin";
  std::ofstream(plugins_ / ".qvp") << "too short";
  fs::create_directories(plugins_ / "folder.qvp");
  struct Row {
    std::string skip;
    std::set<std::string> expected;
  } rows[] = {
      {skip_list({}), {"tlib.qvp", "tglob.qvp", "tobj.qvp", "(lazy.qvp)"}},
      {skip_list({"tlib"}), {"(tlib.qvp)", "tglob.qvp", "tobj.qvp", "(lazy.qvp)"}},
      {skip_list({"TGLOB.qvp", "tobj"}), {"tlib.qvp", "(tglob.qvp)", "(tobj.qvp)", "(lazy.qvp)"}},
      {skip_list({"*"}), {"(tlib.qvp)", "(tglob.qvp)", "(tobj.qvp)", "(lazy.qvp)"}},
  };
  for (const Row &row : rows) {
    int32_t counter = 0;
    ASSERT_EQ(plugin_scan_all(program_path().c_str(), row.skip.c_str(), &counter), 0);
    EXPECT_EQ(counter, 4);  // only counted
    EXPECT_EQ(plugin_first_node(), nullptr);
    ASSERT_EQ(plugin_scan_all(program_path().c_str(), row.skip.c_str(), nullptr), 0);
    std::set<std::string> got;
    for (qvPluginNode *n = plugin_first_node(); n != nullptr; n = n->next) {
      got.insert(n->plugin != nullptr ? std::string(n->name) : "(" + std::string(n->name) + ")");
    }
    EXPECT_EQ(got, row.expected) << list_text();
    plugin_unload_all();
  }
}

TEST_F(PluginScan, PackDirectoryShadowsThePluginDirectory) {
  fs::path pack = root_ / "pack";
  fs::create_directories(pack);
  install("tlib", "", pack);
  install("tlib");
  install("badname");  // fails and is reported, the scan goes on
  install("extonly");
  plugin_set_pack_directory(pack.c_str());
  ASSERT_EQ(plugin_scan_all(program_path().c_str(), nullptr, nullptr), 0);
  plugin_set_pack_directory(nullptr);
  int tlib_nodes = 0;
  for (qvPluginNode *n = plugin_first_node(); n != nullptr; n = n->next) {
    if (std::string(n->name) == "tlib.qvp") {
      tlib_nodes++;
      EXPECT_EQ(fs::path(n->path).parent_path(), pack);
    }
    EXPECT_NE(std::string(n->name), "badname.qvp");
  }
  EXPECT_EQ(tlib_nodes, 1);
  EXPECT_EQ(marks("tlib", "init"), 1);  // the second file was never opened
  EXPECT_EQ(marks("badname", "closed"), 1);
  // Loading a file of a known name hands out the node.
  qvPluginNode *node = nullptr;
  EXPECT_EQ(plugin_load((plugins_ / "tlib.qvp").c_str(), 0, &node), ERR_USERABORT);
  ASSERT_NE(node, nullptr);
  EXPECT_STREQ(node->name, "tlib.qvp");
}

TEST_F(PluginScan, LinkedAppletScansTheProgramDirectory) {
  install("extonly", "", root_);
  rt_run_options()->linked = 1;
  ASSERT_EQ(plugin_scan_all(program_path().c_str(), nullptr, nullptr), 0);
  ASSERT_NE(plugin_first_node(), nullptr);
  EXPECT_STREQ(plugin_first_node()->name, "extonly.qvp");
  // A missing directory is skipped without an error.
  EXPECT_EQ(plugin_scan_directory((root_ / "none").c_str(), nullptr, nullptr), 0);
}

}  // namespace
}  // namespace plugin_test
