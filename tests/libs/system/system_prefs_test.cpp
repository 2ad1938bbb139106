// Preferences: the file's place and forms, the commands, and the guarantees
// that a failed save keeps the old file and a failed load keeps the table.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "libs/system/system_prefs.h"
#include "quorvanta/error_codes.h"
#include "run_process.h"
#include "runtime/applet/applet.h"
#include "runtime/json/json.h"
#include "system_fixture.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Saves, loads and deletes preferences with HOME pointing at a temporary directory, so the tests
// can inspect, cut or forge the real file. The applet's identifier names that file, and the
// "adapter" option chooses between JSON and the inbuilt form. Most loads go into the global table
// "u" by reference, which shows whether a load merged into the table or left it alone. TearDown
// withdraws the applet before freeing it and puts HOME back.
class PrefsTest : public SystemLibTest {
 protected:
  qvTempDir home;
  qvApplet applet{};
  std::string saved_home;

  void SetUp() override {
    SystemLibTest::SetUp();
    ASSERT_EQ(rt_json_create_record(), 0);
    ASSERT_FALSE(home.path.empty());
    // The value is copied into a string because setenv may invalidate the pointer that getenv
    // returned.
    if (const char *h = std::getenv("HOME")) saved_home = h;
    setenv("HOME", home.path.c_str(), 1);
    rt_init_applet(&applet);
    identify("com.example.prefs");
    vm_registry_set_pointer(L(), "applet", &applet);
  }
  void TearDown() override {
    vm_registry_set_pointer(L(), "applet", nullptr);
    rt_free_applet(&applet);
    rt_json_free_record();
    setenv("HOME", saved_home.c_str(), 1);
    SystemLibTest::TearDown();
  }

  // snprintf cuts an overlong identifier to the buffer and still terminates it.
  void identify(const char *identifier) {
    std::snprintf(applet.identifier, sizeof applet.identifier, "%s", identifier);
  }
  fs::path dir() const { return fs::path(home.path) / ".quorvantix" / "preferences"; }
  std::string file() const { return (dir() / "com.example.prefs").string(); }
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    // directory_iterator throws on a missing directory, and before the first save there may be
    // none. That case gives an empty list.
    if (fs::exists(dir()))
      for (const auto &e : fs::directory_iterator(dir())) names.push_back(e.path().filename().string());
    return names;
  }
  // LoadPrefs into the global table "u" (kept by reference) and u itself.
  qvCallResult load_into_u(qvCallValue options = nil) {
    // Without options the command gets one argument and not an explicit nil, so the plain call
    // form is tested.
    return options.is_nil() ? cc->call("LoadPrefs", ref_of("u")) : cc->call("LoadPrefs", ref_of("u"), options);
  }
  qvCallTable u() { return cc->global("u").tab(); }
};

// The key 0 matters for JSON, where object keys are strings: it has to come back as a number for
// u()[0] to find "first".
const qvCallTable kSettings{{"name", "Ann"}, {"level", 3}, {0, "first"}, {"nested", qvCallTable{{"x", 1.5}}}};

TEST_F(PrefsTest, JsonIsTheDefaultFormAndPythonReadsIt) {
  ASSERT_EQ(cc->call("SavePrefs", kSettings).code, 0);
  const std::string bytes = qv_read_file(file());
  ASSERT_FALSE(bytes.empty());
  EXPECT_NE(bytes.compare(0, 4, "PRFS"), 0);
  // A separate JSON parser reads the file, so a mistake shared by our writer and reader would
  // show. Printing 3 and not 3.0 also proves that whole numbers are written without a fraction.
  qvProcessResult py = qv_run_process(
      {"python3", "-c", "import json,sys; d=json.load(open(sys.argv[1])); print(d['name'], d['level'])", file()});
  EXPECT_EQ(py.status, 0) << py.err;
  EXPECT_EQ(py.out, "Ann 3\n");

  cc->set_global("u", qvCallTable{});
  ASSERT_EQ(load_into_u().code, 0);
  EXPECT_EQ(u()["name"].str(), "Ann");
  EXPECT_EQ(u()["level"].num(), 3);
  EXPECT_EQ(u()[0].str(), "first");
  EXPECT_EQ(u()["nested"].tab()["x"].num(), 1.5);
}

// "PRFS" followed by exactly what the table writer puts on a stream.
TEST_F(PrefsTest, InbuiltFormIsTheMagicThenTheTableWritersBytes) {
  ASSERT_EQ(cc->call("SavePrefs", qvCallTable{{"a", 1}}, qvCallTable{{"adapter", "InBuilt"}}).code, 0);
  // The lengths 6 and 9 are spelled out because the literals contain zero bytes. "a" stands in a
  // literal of its own, or it would be read as part of the hex escape before it.
  const std::string expected = std::string("PRFS") + "QVT0" +
                               std::string(
                                   "\x03\0\0\0\x01"
                                   "a",
                                   6) +
                               std::string("\x02\x3f\xf0\0\0\0\0\0\0", 9) + std::string(1, '\0');
  EXPECT_EQ(qv_read_file(file()), expected);
  cc->set_global("u", qvCallTable{{"keep", true}});
  // No adapter is named here, so the loader must recognise the form from the file itself. Loading
  // merges: "keep" is still there afterwards.
  ASSERT_EQ(load_into_u().code, 0);
  EXPECT_EQ(u()["a"].num(), 1);
  EXPECT_TRUE(u()["keep"].boolean_value());
}

TEST_F(PrefsTest, MissingFileIsNoErrorAndLeavesTheTable) {
  cc->set_global("u", qvCallTable{{"x", 1}});
  EXPECT_EQ(load_into_u().code, 0);
  EXPECT_EQ(u().size(), 1u);
  // The routine itself reports the missing file.
  EXPECT_EQ(sys_load_prefs_file(L(), 0, nullptr), ERR_READFILE);
}

TEST_F(PrefsTest, UnknownSerializerIsNotFound) {
  EXPECT_EQ(cc->call("SavePrefs", kSettings, qvCallTable{{"adapter", "nosuch"}}).code, ERR_FINDPLUGIN);
  EXPECT_TRUE(files().empty());
  // A file must exist for the next check, so that a missing file, which is no error, cannot be the
  // reason for the result.
  ASSERT_EQ(cc->call("SavePrefs", kSettings).code, 0);
  cc->set_global("u", qvCallTable{});
  EXPECT_EQ(load_into_u(qvCallTable{{"adapter", "nosuch"}}).code, ERR_FINDPLUGIN);
}

// An identifier names one file in the preferences directory and nothing
// else.
TEST_F(PrefsTest, IdentifiersThatNameNoPlainFileAreRefused) {
  // "../x" would land beside the preferences directory and "a/b" would need a subdirectory, which
  // the checks after the loop look for. The empty name, "." and ".." would name directories.
  for (const char *bad : {"", "../x", "a/b", "a\\b", ".", ".."}) {
    SCOPED_TRACE(bad);
    identify(bad);
    EXPECT_EQ(cc->call("SavePrefs", qvCallTable{{"a", 1}}).code, ERR_WRONGUSAGE);
    cc->set_global("u", qvCallTable{});
    EXPECT_EQ(load_into_u().code, ERR_WRONGUSAGE);
    EXPECT_EQ(cc->call("DeletePrefs").code, ERR_WRONGUSAGE);
  }
  EXPECT_TRUE(files().empty());
  EXPECT_FALSE(fs::exists(fs::path(home.path) / ".quorvantix" / "x"));
  EXPECT_FALSE(fs::exists(dir() / "a"));
}

TEST_F(PrefsTest, FailedSaveKeepsTheOldFileAndLeavesNoOther) {
  ASSERT_EQ(cc->call("SavePrefs", qvCallTable{{"a", 1}}, qvCallTable{{"adapter", "inbuilt"}}).code, 0);
  // The inbuilt writer refuses the boolean. The new value 2 for "a" would show up after the reload
  // if the old file had been overwritten in place.
  EXPECT_EQ(cc->call("SavePrefs", qvCallTable{{"a", 2}, {"b", true}}, qvCallTable{{"adapter", "inbuilt"}}).code,
            ERR_WRONGUSAGE);
  // Comparing the whole listing also catches a temporary file left behind by the failed save.
  EXPECT_EQ(files(), std::vector<std::string>{"com.example.prefs"});
  cc->set_global("u", qvCallTable{});
  ASSERT_EQ(load_into_u().code, 0);
  EXPECT_EQ(u().size(), 1u);
  EXPECT_EQ(u()["a"].num(), 1);
}

TEST_F(PrefsTest, FileCutShortLeavesTheTableAsItWas) {
  ASSERT_EQ(cc->call("SavePrefs", qvCallTable{{"aa", 1}, {"text", "a long enough string"}},
                     qvCallTable{{"adapter", "inbuilt"}})
                .code,
            0);
  std::string bytes = qv_read_file(file());
  // The file is cut inside the string value, so that its last bytes are "a lon".
  const size_t cut = bytes.find("a long") + 5;
  // If the text is not found, npos + 5 wraps round to 4, so the check compares with the same
  // wrapped value.
  ASSERT_NE(cut, std::string::npos + 5);
  fs::resize_file(file(), cut);
  cc->set_global("u", qvCallTable{{"keep", 7}});
  EXPECT_EQ(load_into_u().code, ERR_READ);
  // Nothing from the damaged file may reach the table, not even an entry such as "aa" that could
  // be read whole before the cut.
  EXPECT_EQ(u().size(), 1u);
  EXPECT_EQ(u()["keep"].num(), 7);
}

TEST_F(PrefsTest, PrfsWithoutTableMagicIsRefused) {
  fs::create_directories(dir());
  // The nine bytes include the final zero, which needs the explicit length. The file has the right
  // "PRFS" but "QVT9" where the writer puts "QVT0".
  home.write(".quorvantix/preferences/com.example.prefs", std::string("PRFSQVT9\0", 9));
  cc->set_global("u", qvCallTable{});
  EXPECT_EQ(load_into_u().code, ERR_READTABLE);
}

TEST_F(PrefsTest, DeleteRemovesTheFileAndTwiceIsNoError) {
  ASSERT_EQ(cc->call("SavePrefs", kSettings).code, 0);
  ASSERT_TRUE(fs::exists(file()));
  EXPECT_EQ(cc->call("DeletePrefs").code, 0);
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_EQ(cc->call("DeletePrefs").code, 0);
}

TEST_F(PrefsTest, RoutineWithoutTargetPushesANewTable) {
  ASSERT_EQ(cc->call("SavePrefs", qvCallTable{{"a", 5}}).code, 0);
  const int top = vm_get_top(L());
  // With 0 for the target, the result is left as one new value on the stack, and the test removes
  // it again through the saved top.
  ASSERT_EQ(sys_load_prefs_file(L(), 0, nullptr), 0);
  ASSERT_EQ(vm_get_top(L()), top + 1);
  EXPECT_EQ(cc->to_value(-1).tab()["a"].num(), 5);
  vm_set_top(L(), top);
}

TEST_F(PrefsTest, ArgumentsAreChecked) {
  EXPECT_EQ(cc->call("SavePrefs").code, ERR_MISSINGPARAMTR);
  EXPECT_NE(cc->call("SavePrefs", 5).code, 0);
  // The options must be a table even when the settings themselves are fine.
  EXPECT_NE(cc->call("SavePrefs", kSettings, 5).code, 0);
  EXPECT_EQ(cc->call("DeletePrefs", 1).code, ERR_TOOMANYARGS);
}

}  // namespace
