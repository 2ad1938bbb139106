// End to end: the program scans its "Plugins" folder at start, an applet
// calls a plugin command, REQUIREPLUGINS loads a lazy plugin, and
// FreeLibrary runs at shutdown. Each test runs a copy of the built program
// beside its own "Plugins" folder, with stdin from /dev/null.
#include <fstream>
#include <string>
#include <vector>

#include "plugin_test_fixture.h"
#include "run_process.h"
#include "support/asm/qvapplet.h"

namespace plugin_test {
namespace {

class PluginProgram : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    fs::copy_file(QV_PROGRAM, program_path());
  }
  // Writes an applet whose main chunk is `body` and runs the program on it
  // with the extra options; the output (stdout and stderr). Its display is
  // declared hidden (0x800), so the program opens no window and runs
  // without an X server.
  std::string run(const std::string &body, const std::vector<std::string> &options = {}) {
    std::vector<uint8_t> bytes;
    bool is_applet = false;
    std::string error;
    const std::string source = ".applet version=9.0\n.display 1 flags=0x800\n" + body;
    EXPECT_EQ(qvasm_assemble_applet(source, bytes, &is_applet, &error), 0) << error;
    fs::path applet = root_ / "test.qva";
    std::ofstream(applet, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    std::vector<std::string> args{program_path(), "-QUIET", "-PRINTERROR", "-NOSOUND", "-NOMOUSEHOOK"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(applet.string());
    qvProcessOptions options_run;
    options_run.merge_err = true;
    return qv_run_process(args, options_run).out;
  }
};

const char kAddAndPrint[] =
    "GETGLOBAL r0 k\"tlib\"\n"
    "GETTABLE r1 r0 k\"print\"\n"
    "GETTABLE r2 r0 k\"add\"\n"
    "LOADK r3 k2\n"
    "LOADK r4 k3\n"
    "CALL r2 3 2\n"
    "CALL r1 2 1\n"
    "RETURN r0 1\n";

TEST_F(PluginProgram, AppletCallsTlibAdd) {
  install("tlib");
  std::string out = run(kAddAndPrint);
  EXPECT_EQ(out, "5\n");
  EXPECT_EQ(marks("tlib", "freed"), 1);
  EXPECT_EQ(marks("tlib", "closed"), 1);
}

TEST_F(PluginProgram, RequirePluginsLoadsTheLazyPlugin) {
  install("tlib");
  install("_lazy");
  std::string out = run(kAddAndPrint, {"-REQUIREPLUGINS", "lazy"});
  EXPECT_EQ(marks("_lazy", "init"), 1) << out;
  EXPECT_EQ(marks("_lazy", "required"), 1) << out;
  out = run(".decl plugin 1 file=\"lazy\" value=2\n" + std::string(kAddAndPrint));
  EXPECT_NE(out.find("This program requires lazy.qvp 2.0!"), std::string::npos) << out;
}

// A plugin that cannot be opened is skipped; quiet drops the progress line
// but never the reason.
TEST_F(PluginProgram, QuietRunStillPrintsWhyAPluginFailed) {
  std::ofstream(plugins_ / "broken.qvp") << "not a shared object";
  install("tlib");
  std::string out = run(kAddAndPrint);
  EXPECT_EQ(out.rfind("(Reason: ", 0), 0u) << out;
  EXPECT_EQ(out.find("Loading plugin"), std::string::npos) << out;
  EXPECT_EQ(out.find("failed"), std::string::npos) << out;
  EXPECT_EQ(out.substr(out.size() - 2), "5\n") << out;
}

}  // namespace
}  // namespace plugin_test
