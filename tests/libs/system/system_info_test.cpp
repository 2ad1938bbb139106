// The information commands and the script catalog, with the environment
// (HOME, USER, LANG), the run configuration and the current directory set
// per case.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "libs/dos/lib_dos.h"
#include "libs/system/system_info.h"
#include "platform/platform_services.h"
#include "quorvanta/error_codes.h"
#include "runtime/applet/applet.h"
#include "runtime/console.h"
#include "runtime/errors/catalog.h"
#include "runtime/options/config.h"
#include "runtime/startup/startup.h"
#include "support/library_stack.h"
#include "system_fixture.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Sets environment variables for one test and puts the old values back.
class EnvGuard {
 public:
  // Only the first change of a name saves its old value. Setting LANG twice in one test therefore
  // still restores what was there before the test. A null value removes the variable.
  void set(const char *name, const char *value) {
    if (saved_.find(name) == saved_.end()) {
      const char *old = std::getenv(name);
      saved_[name] = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value != nullptr)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~EnvGuard() {
    for (const auto &[name, value] : saved_) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }

 private:
  // An empty optional means that the variable was not set, so the destructor removes it instead of
  // setting an empty text.
  std::map<std::string, std::optional<std::string>> saved_;
};

// Gives each case its own HOME, applet and run configuration, and puts the process's directory and
// environment back afterwards. The user's real home directory is not used for the preferences.
class InfoTest : public SystemLibTest {
 protected:
  qvTempDir home;
  // Declared after home, so it is destroyed first: HOME has its old value again before the
  // temporary directory object goes.
  EnvGuard env;
  qvConfig config{};
  qvApplet applet{};
  std::string old_cwd;

  void SetUp() override {
    SystemLibTest::SetUp();
    ASSERT_FALSE(home.path.empty());
    env.set("HOME", home.path.c_str());
    env.set("USER", "tester");
    // GetConstant looks names up in this VM, so the tables have to be registered before a case
    // asks for one.
    vm_register_constants(L(), lib_dos_constants, 0);
    vm_register_constants(L(), lib_system_constants(), 0);
    rt_init_applet(&applet);
    // The VM registry holds the addresses of these members, not copies. A case can therefore
    // change config or applet between two calls and the next command sees it, but both must
    // outlive the VM's use of them.
    vm_registry_set_pointer(L(), "applet", &applet);
    vm_registry_set_pointer(L(), "clargs", &config);
    old_cwd = fs::current_path().string();
  }
  // The catalog is closed while everything it may rely on is still there. The old directory is
  // restored before home is destroyed, because catalog cases work inside it. The base TearDown
  // comes last, as it destroys the VM.
  void TearDown() override {
    sys_close_script_catalog();
    fs::current_path(old_cwd);
    rt_free_extra_options(&config);
    rt_free_applet(&applet);
    rt_reset_run_options();
    rt_console_reset();
    SystemLibTest::TearDown();
  }
  std::vector<std::string> keys(const qvCallTable &t) {
    std::vector<std::string> names;
    for (const auto &[k, v] : t.entries) names.push_back(k.str());
    // Sorted so that comparisons do not depend on the order of the table's entries.
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(InfoTest, VersionNamesTheRealProcessor) {
  qvCallResult r = cc->call("GetVersion");
  ASSERT_EQ(r.code, 0);
  const qvCallTable &t = r[0].tab();
  EXPECT_EQ(t["application"].str(), "QuorvantaPlayer");
  EXPECT_EQ(t["version"].str(), "9.1");
  EXPECT_EQ(t["version_date"].str(), "23.04.22");
  EXPECT_EQ(t["kernel"].str(), "9.1");
  EXPECT_EQ(t["kernel_date"].str(), "23.04.22");
  EXPECT_EQ(t["beta"].num(), 0);
  EXPECT_EQ(t["platform"].str(), "Linux");
  EXPECT_EQ(t["bigendian"].num(), 0);
  // Together with the platform and byte order above, this ties the case to a little-endian x86_64
  // Linux build.
  EXPECT_EQ(t["cpu"].str(), "x86_64");
  // Compared with the command's own answer instead of a fixed list, so the two cannot drift apart.
  EXPECT_EQ(t["plugins"], cc->call("GetPlugins")[0]);
  EXPECT_EQ(cc->call("GetVersion", 1).code, 0);  // one argument is taken and ignored
}

TEST_F(InfoTest, SystemInfoHoldsTheFourLocationsOfThisPlatform) {
  qvCallResult r = cc->call("GetSystemInfo");
  ASSERT_EQ(r.code, 0);
  // The whole key set is compared, so an additional location fails as well as a missing one.
  EXPECT_EQ(keys(r[0].tab()), (std::vector<std::string>{"preferences", "tempfiles", "userhome", "username"}));
  EXPECT_EQ(r[0].tab()["userhome"].str(), home.path);
  EXPECT_EQ(r[0].tab()["username"].str(), "tester");
  EXPECT_EQ(r[0].tab()["preferences"].str(), home.path + "/.quorvantix/preferences");
  EXPECT_EQ(r[0].tab()["tempfiles"].str(), "/tmp");
  // Nothing in the test creates this directory, so finding it shows that asking for the locations
  // makes it.
  EXPECT_TRUE(fs::is_directory(home.path + "/.quorvantix/preferences"));
}

TEST_F(InfoTest, SystemPathKinds) {
  char buffer[1024];
  // Recorded here so that the start directory is the current one, whatever ran before in this
  // process.
  rt_record_start_directory();
  ASSERT_TRUE(sys_get_system_path(SYS_PATH_START_DIRECTORY, buffer, sizeof buffer));
  EXPECT_EQ(std::string(buffer), fs::current_path().string());
  EXPECT_TRUE(sys_get_system_path(SYS_PATH_PROGRAM, buffer, sizeof buffer));
  // Kinds that are not supported return false; they do not raise an error.
  EXPECT_FALSE(sys_get_system_path(1, buffer, sizeof buffer));
  EXPECT_FALSE(sys_get_system_path(99, buffer, sizeof buffer));
}

TEST_F(InfoTest, ProgramInfoByHowTheAppletCame) {
  std::snprintf(config.applet_path, sizeof config.applet_path, "app.qva");
  std::snprintf(config.program_path, sizeof config.program_path, "/opt/q/quorvanta");
  config.is_applet = 1;
  qvCallResult r = cc->call("GetProgramInfo");
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r.num(0), SYS_PRGTYPE_APPLET);
  EXPECT_EQ(r.str(1), "app.qva");
  EXPECT_EQ(r.str(2), "/opt/q/quorvanta");
  config.is_applet = 0;
  EXPECT_EQ(cc->call("GetProgramInfo").num(0), SYS_PRGTYPE_SCRIPT);
  // A linked program has no separate applet or script file, so the result shrinks from three
  // values to two and the program path moves to second place.
  rt_run_options()->linked = 1;
  r = cc->call("GetProgramInfo");
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r.num(0), SYS_PRGTYPE_PROGRAM);
  EXPECT_EQ(r.str(1), "/opt/q/quorvanta");
}

TEST_F(InfoTest, FileArgumentAsTypedOrAbsolute) {
  std::snprintf(config.file_argument, sizeof config.file_argument, "app.qva");
  std::snprintf(config.applet_full_path, sizeof config.applet_full_path, "/home/x/app.qva");
  EXPECT_EQ(cc->call("GetFileArgument").str(0), "app.qva");
  // Passing false is the same as leaving the argument out: the text comes back as typed.
  EXPECT_EQ(cc->call("GetFileArgument", false).str(0), "app.qva");
  EXPECT_EQ(cc->call("GetFileArgument", true).str(0), "/home/x/app.qva");
}

TEST_F(InfoTest, CommandLineListsTheUnknownOptionsInOrder) {
  qvCallResult r = cc->call("GetCommandLine");
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].tab().size(), 0u);
  // The second result is the number of options: 0 here, 3 after the additions below. The third
  // stays 1 in both calls.
  EXPECT_EQ(r.num(1), 0);
  EXPECT_EQ(r.num(2), 1);
  rt_add_extra_option(&config, "foo", "bar");
  // An option without a value is still listed, with an empty text as its param.
  rt_add_extra_option(&config, "baz", nullptr);
  rt_add_extra_option(&config, "na\xc3\xafve", "\xc3\xa9t\xc3\xa9");
  r = cc->call("GetCommandLine");
  ASSERT_EQ(r[0].tab().size(), 3u);
  EXPECT_EQ(r[0].tab()[0].tab()["arg"].str(), "foo");
  EXPECT_EQ(r[0].tab()[0].tab()["param"].str(), "bar");
  EXPECT_EQ(r[0].tab()[1].tab()["arg"].str(), "baz");
  EXPECT_EQ(r[0].tab()[1].tab()["param"].str(), "");
  EXPECT_EQ(r[0].tab()[2].tab()["arg"].str(), "na\xc3\xafve");
  EXPECT_EQ(r.num(1), 3);
  EXPECT_EQ(r.num(2), 1);
  // The options were stored as UTF-8 and are converted when the command is called: the two bytes
  // c3 af become the single byte ef. The mode is set back right after the call, before any check
  // is made.
  rt_set_text_mode(RT_ENCODING_LATIN1);
  r = cc->call("GetCommandLine");
  rt_set_text_mode(RT_ENCODING_UTF8);
  EXPECT_EQ(r[0].tab()[2].tab()["arg"].str(), "na\xefve");
  EXPECT_EQ(r[0].tab()[2].tab()["param"].str(), "\xe9t\xe9");
}

TEST_F(InfoTest, ApplicationInfoIsTheHeaderTexts) {
  std::snprintf(applet.title, sizeof applet.title, "Title");
  std::snprintf(applet.identifier, sizeof applet.identifier, "com.example.x");
  // Copied by value, because the call result that holds the table is a temporary.
  qvCallTable t = cc->call("GetApplicationInfo")[0].tab();
  EXPECT_EQ(t["title"].str(), "Title");
  EXPECT_EQ(t["identifier"].str(), "com.example.x");
  EXPECT_EQ(t["author"].str(), "");
  // All six fields are present even though only two were filled; the others are empty texts.
  EXPECT_EQ(t.size(), 6u);
}

TEST_F(InfoTest, LanguagesAndCountries) {
  qvCallTable unknown = cc->call("GetLanguageInfo", 9999)[0].tab();
  EXPECT_EQ(unknown["code"].str(), "??");
  EXPECT_EQ(unknown["name"].str(), "unknown");
  EXPECT_EQ(cc->call("GetLanguageInfo", 1)[0].tab()["code"].str(), "de");
  // The country's number is taken from its constant, so the case also checks that the constants
  // and the country table agree.
  qvCallResult greece = cc->call("GetConstant", "#COUNTRY_GREECE");
  ASSERT_EQ(greece.code, 0);
  qvCallTable gr = cc->call("GetCountryInfo", greece[0])[0].tab();
  EXPECT_EQ(gr["alpha2"].str(), "GR");
  EXPECT_EQ(gr["alpha3"].str(), "GRE");
  EXPECT_EQ(cc->call("GetCountryInfo", -1)[0].tab()["alpha3"].str(), "???");

  // LANG is read on every call, so a change takes effect at once. Without LANG the results are 18
  // and 38, which the constant table below names LANGUAGE_UNKNOWN and COUNTRY_UNKNOWN.
  env.set("LANG", "fr_FR.UTF-8");
  EXPECT_EQ(cc->call("GetSystemLanguage").num(0), 4);
  EXPECT_EQ(cc->call("GetSystemCountry").num(0), 11);
  env.set("LANG", nullptr);
  EXPECT_EQ(cc->call("GetSystemLanguage").num(0), 18);
  EXPECT_EQ(cc->call("GetSystemCountry").num(0), 38);
}

TEST_F(InfoTest, ConstantTablesFollowThePlatformTables) {
  std::map<std::string, double> c;
  // The list ends at an entry with a null name. emplace refuses a name it already holds, so a
  // duplicate constant fails here.
  for (const qvConstantEntry *e = lib_system_constants(); e->name != nullptr; e++) {
    EXPECT_TRUE(c.emplace(e->name, e->num).second) << e->name;
  }
  size_t languages = 0, countries = 0;
  for (const auto &[name, value] : c) {
    // rfind with position 0 matches only at the start of the name; the comparison adds 1 or 0.
    languages += name.rfind("LANGUAGE_", 0) == 0;
    countries += name.rfind("COUNTRY_", 0) == 0;
  }
  // The numbers run from 0 without gaps, so 184 languages end at 183 and 233 countries at 232. The
  // unknown entries sit inside the range at 18 and 38, so new entries must not shift them.
  EXPECT_EQ(languages, 184u);
  EXPECT_EQ(countries, 233u);
  EXPECT_EQ(c["LANGUAGE_ENGLISH"], 0);
  EXPECT_EQ(c["LANGUAGE_RUSSIAN"], 17);
  EXPECT_EQ(c["LANGUAGE_UNKNOWN"], 18);
  EXPECT_EQ(c["LANGUAGE_ABKHAZIAN"], 19);
  EXPECT_EQ(c["LANGUAGE_ZULU"], 183);
  EXPECT_EQ(c["COUNTRY_UK"], 0);
  EXPECT_EQ(c["COUNTRY_UKRAINE"], 37);
  EXPECT_EQ(c["COUNTRY_UNKNOWN"], 38);
  EXPECT_EQ(c["COUNTRY_AFGHANISTAN"], 39);
  EXPECT_EQ(c["COUNTRY_ZAMBIA"], 232);
  EXPECT_EQ(c["PLUGINCAPS_IPCADAPTER"], 4194304);
  EXPECT_EQ(c["PRGTYPE_PROGRAM"], 2);
  EXPECT_EQ(c["QV_LITTLE_ENDIAN"], 1);
}

TEST_F(InfoTest, GetConstantReadsAConstantReference) {
  EXPECT_EQ(cc->call("GetConstant", "#MODE_READ").num(0), 1005);
  EXPECT_EQ(cc->call("GetConstant", "#STDOUT").str(0), "::stdout");
  // The leading # is required. A well-formed name that does not exist gives a different error from
  // one that cannot be a name, such as 1x.
  EXPECT_EQ(cc->call("GetConstant", "MODE_READ").code, ERR_WRONGUSAGE);
  EXPECT_EQ(cc->call("GetConstant", "#NOSUCH").code, ERR_FINDCST);
  EXPECT_EQ(cc->call("GetConstant", "#1x").code, ERR_SYNTAXERROR);
}

TEST_F(InfoTest, UnicodeFollowsTheTextMode) {
  EXPECT_TRUE(cc->call("IsUnicode")[0].boolean_value());
  rt_set_text_mode(RT_ENCODING_LATIN1);
  EXPECT_FALSE(cc->call("IsUnicode")[0].boolean_value());
  // Set back by hand so that later checks run in UTF-8 again.
  rt_set_text_mode(RT_ENCODING_UTF8);
}

TEST_F(InfoTest, MatchAllPatterns) {
  for (const char *p : {"", "*", "#?"}) EXPECT_TRUE(sys_is_match_all_pattern(p)) << p;
  // Only the three exact spellings above count. "**" is refused although it also matches
  // everything, since the test is not a pattern analysis.
  for (const char *p : {"#?x", "??", "**", "*.*"}) EXPECT_FALSE(sys_is_match_all_pattern(p)) << p;
}

// ---------------------------------------------------------------- catalogs

class CatalogTest : public InfoTest {
 protected:
  void SetUp() override {
    InfoTest::SetUp();
    // Starts from a copy of the current services and replaces only the three catalog calls,
    // leaving the others as they were.
    qvPlatformServices services = *os_services();
    services.open_catalog = rt_platform_catalog_open;
    services.catalog_string = rt_platform_catalog_string;
    services.close_catalog = rt_platform_catalog_close;
    os_install_services(&services);
    rt_console_set_quiet(1);
    // The catalog is looked up relative to the current directory, so the case must run where
    // Catalogs/german lies.
    fs::current_path(home.path);
    // Each line is one string, counted from 0: "Null" is 0, "Eins" is 1 and "Zwei" is 2.
    home.write("Catalogs/german/app.catalog", "Null\nEins\nZwei\n");
  }
  // The base TearDown closes the catalog and still needs the services installed above, so they are
  // reset only after it.
  void TearDown() override {
    InfoTest::TearDown();
    os_services_reset();
  }
};

TEST_F(CatalogTest, StringsComeFromTheCatalogOfTheUsersLanguage) {
  env.set("LANG", "de_DE.UTF-8");
  ASSERT_EQ(cc->call("OpenCatalog", "app.catalog").code, 0);
  EXPECT_EQ(cc->call("GetCatalogString", 1, "x").str(0), "Eins");
  // The file has three strings; a number beyond them returns the caller's default.
  EXPECT_EQ(cc->call("GetCatalogString", 7, "x").str(0), "x");
  // A second catalog closes the first (LeakSanitizer sees the rest).
  ASSERT_EQ(cc->call("OpenCatalog", "app.catalog", 2).code, 0);
  EXPECT_EQ(cc->call("GetCatalogString", 2, "x").str(0), "Zwei");
  EXPECT_EQ(cc->call("CloseCatalog").code, 0);
  EXPECT_EQ(cc->call("GetCatalogString", 1, "x").str(0), "x");
}

TEST_F(CatalogTest, WithoutTheLanguageTheDefaultsStand) {
  env.set("LANG", "C");
  // Opening succeeds although no catalog fits the language, and every lookup then falls back to
  // the default.
  ASSERT_EQ(cc->call("OpenCatalog", "app.catalog").code, 0);
  EXPECT_EQ(cc->call("GetCatalogString", 1, "x").str(0), "x");
}

TEST_F(CatalogTest, MissingCatalogIsNoErrorAndSaysFailed) {
  env.set("LANG", "de_DE.UTF-8");
  // SetUp made the console quiet; the message under test is printed only when that is undone.
  rt_console_set_quiet(0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(cc->call("OpenCatalog", "none.catalog").code, 0);
  // Fetching the text also ends the capture, so failures reported below reach the real output.
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Opening catalog none.catalog"), std::string::npos) << out;
  EXPECT_NE(out.find("failed"), std::string::npos) << out;
  EXPECT_EQ(cc->call("GetCatalogString", 1, "x").str(0), "x");
}

// The entries of a linked catalog directory are a raw pointer: a script
// cannot hand one over.
TEST_F(CatalogTest, DirectoryEntriesOnlyFromThePreload) {
  int dummy = 0;
  // Both a genuine pointer and a plain number are refused, so it is the key's presence that
  // counts. The empty table below is accepted.
  EXPECT_EQ(cc->call("OpenCatalog", "x", qvCallTable{{"__direntries", &dummy}}).code, ERR_WRONGUSAGE);
  EXPECT_EQ(cc->call("OpenCatalog", "x", qvCallTable{{"__direntries", 5}}).code, ERR_WRONGUSAGE);
  EXPECT_EQ(cc->call("OpenCatalog", "x", qvCallTable{}).code, 0);
}

}  // namespace

// ---------------------------------------------------------------- shutdown

int32_t ignore_errors(qvVmState *) { return 0; }

// What the library holds at the end of a run goes with system_free_all
// (LeakSanitizer sees the rest), and the library registers again after it.
TEST_F(CatalogTest, ShutdownFreesWhatTheLibraryHolds) {
  env.set("LANG", "de_DE.UTF-8");
  // Two timers, each with object data, a catalog and an error function leave something in each of
  // these stores for the shutdown to free.
  for (int id : {1, 2}) {
    ASSERT_EQ(cc->call("StartTimer", id).code, 0);
    ASSERT_EQ(cc->call("SetObjectData", SYS_TIMER_TYPE, id, "k", "value").code, 0);
  }
  ASSERT_EQ(cc->call("OpenCatalog", "app.catalog").code, 0);
  ASSERT_EQ(cc->call("RaiseOnError", static_cast<qvVmCFunction>(ignore_errors)).code, 0);
  // Called while the VM is still alive. The commands stay callable afterwards: the string falls
  // back to its default and timer 1 is gone.
  system_free_all(L());
  EXPECT_EQ(cc->call("GetCatalogString", 1, "x").str(0), "x");
  EXPECT_NE(cc->call("GetTimer", 1).code, 0);
  // The registries are emptied before the library is added a second time to the same VM, so that
  // it registers as at a fresh start.
  rt_reset_registries();
  qvLibraryStack libs;
  ASSERT_EQ(libs.add(*cc, {"system"}), 0);
  EXPECT_EQ(cc->call("StartTimer", 1).code, 0);
  EXPECT_EQ(cc->call("GetConstant", "#ERR_MEM").num(0), 1000);
}
