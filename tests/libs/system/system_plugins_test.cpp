// The plugin commands over the plugin tests' test plugins: a scanned
// "Plugins" folder with tlib, the lazily loaded "_lazy" and tlatin (an
// author text in ISO-8859-1), and tglob loaded by path from elsewhere.
#include <filesystem>
#include <string>

#include "libs/system/system_plugins.h"
#include "plugins/plugins.h"
#include "quorvanta/error_codes.h"
#include "runtime/applet/applet.h"
#include "runtime/console.h"
#include "system_fixture.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Exercises the plugin commands on real plugin files copied into a temporary directory. SetUp
// scans and activates one folder, while tglob waits in another so that LoadPlugin has something
// new to load. Tests change the state with commands and read it back through HavePlugin or
// entry_of, which searches the GetPlugins table. The applet and the main state are published for
// the commands during set-up and withdrawn before the applet is freed. Libraries are freed while
// the VM state is still there, and the modules are unloaded after the base tear-down.
class PluginCommandsTest : public SystemLibTest {
 protected:
  qvTempDir dir;
  qvApplet applet{};

  void SetUp() override {
    SystemLibTest::SetUp();
    ASSERT_FALSE(dir.path.empty());
    rt_console_set_quiet(1);
    fs::create_directories(fs::path(dir.path) / "Plugins");
    fs::create_directories(fs::path(dir.path) / "elsewhere");
    // The file is called "_lazy", but the tests ask for it as "lazy".
    for (const char *name : {"tlib", "_lazy", "tlatin"}) install(name, "Plugins");
    install("tglob", "elsewhere");
    // The scan has to come first, since activation works on the plugins it has found.
    ASSERT_EQ(plugin_scan_directory((fs::path(dir.path) / "Plugins").c_str(), nullptr, nullptr), 0);
    ASSERT_EQ(plugin_activate_all(L()), 0);
    rt_init_applet(&applet);
    vm_registry_set_pointer(L(), "applet", &applet);
    rt_set_main_state(L());
  }
  void TearDown() override {
    rt_set_main_state(nullptr);
    vm_registry_set_pointer(L(), "applet", nullptr);
    rt_free_applet(&applet);
    plugin_free_libraries(L());
    SystemLibTest::TearDown();
    plugin_unload_all();
    rt_console_reset();
  }
  // The target folder must exist already, and copy_file throws if the source is missing or the
  // target is there, so a broken set-up does not pass unnoticed.
  void install(const std::string &file, const char *folder) {
    fs::copy_file(fs::path(QV_TEST_PLUGIN_DIR) / (file + ".qvp"), fs::path(dir.path) / folder / (file + ".qvp"));
  }
  // Only the code is passed in, so a name in the text comes from what the failed call left in the
  // runtime. Ask for the message before calling another command.
  std::string message(int32_t code) {
    char text[512];
    rt_format_error(code, text, sizeof text);
    return text;
  }
  // GetPlugins' entry of a module, or nil.
  qvCallValue entry_of(const char *module) {
    // The table is held by value because the call result is a temporary that would be gone before
    // the loop walks its entries.
    qvCallTable all = cc->call("GetPlugins")[0].tab();
    for (const auto &[index, info] : all.entries)
      if (info.tab()["modulename"].str() == module) return info;
    return nil;
  }
};

// One call of HavePlugin with its two expected results. They differ for a plugin that is known but
// not loaded yet.
struct HaveCase {
  std::vector<qvCallValue> args;
  bool available;
  bool loaded;
};

TEST_F(PluginCommandsTest, HavePluginByFileNameAndVersion) {
  // tlib has version 1, so asking for 99, or for 1 with a further 1, makes it unavailable. The
  // lazy plugin stays available even when 99 is asked for, with loaded still false.
  const HaveCase cases[] = {
      {{"tlib"}, true, true},          {{"TLIB.QVP"}, true, true},   {{"tlib", 1}, true, true},
      {{"tlib", 1, 1}, false, false},  {{"tlib", 99}, false, false}, {{"lazy"}, true, false},
      {{"lazy.qvp", 99}, true, false}, {{"nosuch"}, false, false},
  };
  for (const HaveCase &c : cases) {
    // The rows differ in length, so the arguments go in as a vector.
    qvCallResult r = cc->call_values("HavePlugin", c.args);
    SCOPED_TRACE(c.args[0].str());
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r[0].boolean_value(), c.available);
    EXPECT_EQ(r[1].boolean_value(), c.loaded);
  }
}

TEST_F(PluginCommandsTest, LoadPluginByPathMakesItsCommandsCallable) {
  // The path has no suffix. The loader adds ".qvp", as the path reported at the end of the test
  // shows.
  const std::string path = (fs::path(dir.path) / "elsewhere" / "tglob").string();
  EXPECT_EQ(cc->call("HavePlugin", "tglob")[0].boolean_value(), false);
  // Tags with string keys and string or number values are accepted; the refusals test covers a
  // table value and a numeric key.
  ASSERT_EQ(cc->call("LoadPlugin", path, qvCallTable{{"colour", "red"}, {"size", 3}}).code, 0);
  EXPECT_EQ(cc->call("HavePlugin", "tglob")[1].boolean_value(), true);
  EXPECT_EQ(cc->call("echo", "hi").str(0), "hi");
  EXPECT_EQ(entry_of("tglob").tab()["path"].str(), path + ".qvp");
}

TEST_F(PluginCommandsTest, LoadPluginRefusals) {
  qvCallResult r = cc->call("LoadPlugin", "tlib", qvCallTable{{"skiprequire", true}});
  EXPECT_EQ(r.code, ERR_PLUGINDOUBLET);
  EXPECT_EQ(message(r.code), "Plugin tlib.qvp has already been loaded!");
  const std::string path = (fs::path(dir.path) / "elsewhere" / "tglob").string();
  EXPECT_EQ(cc->call("LoadPlugin", path, qvCallTable{{"tag", qvCallTable{}}}).code, ERR_WRONGUSAGE);
  EXPECT_EQ(cc->call("LoadPlugin", path, qvCallTable{{1, "x"}}).code, ERR_WRONGUSAGE);
  // The refused tags must not leave the plugin loaded behind the error.
  EXPECT_EQ(cc->call("HavePlugin", "tglob")[0].boolean_value(), false);
  EXPECT_NE(cc->call("LoadPlugin", (fs::path(dir.path) / "nosuch").string()).code, 0);

  // This path is loadable, so the refusal comes from the applet's version, 5.9, together with its
  // loaded mark. The fields stay set, which is why this case stands last.
  applet.version_major = 5;
  applet.version_minor = 9;
  applet.applet_loaded = 1;
  EXPECT_EQ(cc->call("LoadPlugin", path).code, ERR_OLDAPPLET);
}

TEST_F(PluginCommandsTest, DisableAndEnableByModuleName) {
  ASSERT_EQ(cc->call("DisablePlugin", "tlib.qvp").code, 0);
  // A disabled plugin keeps its entry in the table; only the flag changes.
  EXPECT_TRUE(entry_of("tlib").tab()["disabled"].boolean_value());
  ASSERT_EQ(cc->call("EnablePlugin", "TLIB").code, 0);
  EXPECT_FALSE(entry_of("tlib").tab()["disabled"].boolean_value());
  qvCallResult r = cc->call("DisablePlugin", "nosuch");
  EXPECT_EQ(r.code, ERR_FINDPLUGIN);
  EXPECT_EQ(message(r.code), "Cannot find plugin nosuch!");
}

TEST_F(PluginCommandsTest, PluginTableInTheTextMode) {
  qvCallTable all = cc->call("GetPlugins")[0].tab();
  EXPECT_EQ(all.size(), 2u);  // the lazy one is not loaded
  // GetVersion must carry the same plugin table that GetPlugins returns.
  EXPECT_EQ(cc->call("GetVersion")[0].tab()["plugins"], qvCallValue(all));
  qvCallTable tlib = entry_of("tlib").tab();
  EXPECT_EQ(tlib["name"].str(), "Test plugin tlib");
  EXPECT_EQ(tlib["version"].num(), 1);
  EXPECT_EQ(tlib["capabilities"].num(), PLUGINCAPS_LIBRARY | PLUGINCAPS_EXTENSION);
  EXPECT_EQ(tlib["author"].str(), "");
  EXPECT_EQ(tlib["filetypes"].tab().size(), 0u);
  // A file type the host added to the record, without a MIME type.
  qvPluginNode *node = plugin_first_node();
  while (node != nullptr && std::string(node->name) != "tlib.qvp") node = node->next;
  ASSERT_NE(node, nullptr);
  // The null MIME type has to reach the script as an empty string, not as a missing field.
  ASSERT_EQ(plugin_add_file_type(plugin_get_info(node->plugin), 2, "Test sound", nullptr, "tsn|tsx", 77, 1), 1);
  qvCallTable types = entry_of("tlib").tab()["filetypes"].tab();
  ASSERT_EQ(types.size(), 1u);
  EXPECT_EQ(types[0].tab()["type"].num(), 2);
  EXPECT_EQ(types[0].tab()["name"].str(), "Test sound");
  EXPECT_EQ(types[0].tab()["extensions"].str(), "tsn|tsx");
  EXPECT_EQ(types[0].tab()["mimetype"].str(), "");
  EXPECT_EQ(types[0].tab()["formatid"].num(), 77);
  EXPECT_EQ(types[0].tab()["flags"].num(), 1);
  EXPECT_EQ(entry_of("tlatin").tab()["author"].str(), "J\xc3\xbcrgen M\xc3\xb8ller");
  // The text mode decides the bytes a script sees: the two bytes c3 bc in UTF-8 become the single
  // byte fc here. Pure ASCII names are the same in both modes.
  rt_set_text_mode(RT_ENCODING_LATIN1);
  EXPECT_EQ(entry_of("tlatin").tab()["author"].str(), "J\xfcrgen M\xf8ller");
  EXPECT_EQ(entry_of("tlib").tab()["name"].str(), "Test plugin tlib");
  // The mode is not tied to the fixture, so it is put back by hand. EXPECT failures do not end the
  // test, so this line is still reached after one.
  rt_set_text_mode(RT_ENCODING_UTF8);
}

}  // namespace
