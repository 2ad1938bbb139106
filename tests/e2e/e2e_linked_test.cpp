// Linked programs (qvasm --link) and shutdowns after failures at the start
// steps, which must end cleanly and leak nothing (the program is built
// with the leak checker in the test build: a leak makes the error output
// non-empty and the status non-zero).
#include <signal.h>

#include <filesystem>
#include <ostream>

#include "e2e_fixture.h"

namespace {

const std::string kPrintOk = "GETGLOBAL r0 k\"consoleprint\"\nLOADK r1 k\"linked ok\"\nCALL r0 2 1\n";

}  // namespace

class qvLinkedTest : public qvE2ETest {
 protected:
  // Links the player with the applet and a pack of `plugins` (name, file
  // text); returns the program's path.
  std::string link(const std::string& out_name, const std::vector<std::pair<std::string, std::string>>& plugins,
                   bool compress, const std::string& body = kPrintOk, const std::string& directives = "") {
    std::string app = assemble("app", e2e_applet(body, directives));
    std::vector<std::string> args = {"--link", QV_PLAYER};
    int n = 0;
    for (const auto& [name, text] : plugins) {
      std::string file = write_file("plugin" + std::to_string(n++), text);
      args.insert(args.end(), {"--plugin", name + "=" + file});
    }
    if (compress) args.push_back("--compress-plugins");
    std::string out = make_dir("bin") + "/" + out_name;
    args.insert(args.end(), {app, "-o", out});
    qvRunResult r = e2e_run(QV_QVASM, args, dir_);
    EXPECT_EQ(r.status, 0) << r.err;
    return out;
  }
};

TEST_F(qvLinkedTest, RunsItsAppletFromAnyDirectoryAndThroughPath) {
  std::string program = link("hello-linked", {}, false);
  std::string elsewhere = make_dir("elsewhere");
  // Linked runs are quiet: no banner even without -QUIET.
  qvRunResult direct = e2e_run(program, {"-PRINTERROR"}, elsewhere);
  EXPECT_EQ(direct.status, 0);
  EXPECT_EQ(direct.out, "linked ok\n");
  EXPECT_EQ(direct.err, "");

  qvRunResult by_path = e2e_run("hello-linked", {"-PRINTERROR"}, elsewhere, dir_ + "/bin:/usr/bin:/bin");
  EXPECT_EQ(by_path.status, 0);
  EXPECT_EQ(by_path.out, "linked ok\n");
  EXPECT_EQ(by_path.err, "");
}

TEST_F(qvLinkedTest, PluginPacksAreExtractedPrivatelyAndRemoved) {
  // One pack of plain entries and one of "PLPK" containers, each with a
  // name twice (the first plain one stays; a later compressed one
  // overwrites).
  std::string plain = link("plain-pack", {{"one", "first"}, {"one", "second"}, {"two", "x"}}, false);
  std::string packed = link("packed-pack", {{"one", "first"}, {"one", "second"}}, true);
  // The packed "plugins" are no shared objects: each is skipped, and the
  // quiet run still says why.
  const struct {
    std::string program;
    size_t reasons;
  } runs[] = {{plain, 2}, {packed, 1}};
  for (const auto& [program, reasons] : runs) {
    std::string temp = make_dir("temp");
    qvRunResult r = e2e_run(program, {"-PRINTERROR", "-TEMPDIR", temp}, dir_);
    EXPECT_EQ(r.status, 0) << program;
    std::string out = r.out;
    for (size_t i = 0; i < reasons; i++) {
      EXPECT_EQ(out.rfind("(Reason: Cannot load plugin: " + temp + "/", 0), 0u) << out;
      out.erase(0, out.find('\n') + 1);
    }
    EXPECT_EQ(out, "linked ok\n") << program;
    EXPECT_EQ(r.err, "") << program;
    EXPECT_TRUE(list_dir(temp).empty()) << program;
  }
}

// A run ended by SIGINT, SIGTERM or SIGHUP goes through the normal shutdown:
// the plugin directory and the inflated applet are removed, the console
// output still buffered comes out, and the program exits.
TEST_F(qvLinkedTest, StopSignalsEndTheRunThroughTheShutdown) {
  const std::string started = dir_ + "/started";
  // ConsolePrint("running"); StringToFile("", started); loop Wait(1)
  const std::string body =
      "GETGLOBAL r0 k\"consoleprint\"\nLOADK r1 k\"running\"\nCALL r0 2 1\n"
      "GETGLOBAL r0 k\"stringtofile\"\nLOADK r1 k\"\"\nLOADK r2 k\"" +
      started +
      "\"\nCALL r0 3 1\n"
      "loop: GETGLOBAL r0 k\"wait\"\nLOADK r1 k1\nCALL r0 2 1\nJMP loop\n";
  std::string program = link("stoppable", {{"one", "first"}, {"two", "x"}}, true, body, " compressed");
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    std::filesystem::remove(started);
    std::string temp = make_dir("temp");
    qvRunResult r = e2e_run_signalled(program, {"-PRINTERROR", "-TEMPDIR", temp}, dir_, sig, started);
    EXPECT_EQ(r.status, 0);
    // The two packed "plugins" are no shared objects: each says why.
    std::string out = r.out;
    for (int i = 0; i < 2; i++) {
      EXPECT_EQ(out.rfind("(Reason: Cannot load plugin: " + temp + "/", 0), 0u) << out;
      out.erase(0, out.find('\n') + 1);
    }
    EXPECT_EQ(out, "running\n");
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(list_dir(temp).empty());
  }
}

TEST_F(qvLinkedTest, UnpatchedPlayerTakesItsAppletFromTheCommandLine) {
  std::string app = assemble("app", e2e_applet(kPrintOk));
  qvRunResult r = run({app, "-QUIET", "-PRINTERROR"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "linked ok\n");
}

TEST_F(qvLinkedTest, LinkRefusesAProgramWithoutSlot) {
  std::string app = assemble("app", e2e_applet(kPrintOk));
  std::string not_a_player = write_file("plain.bin", std::string(4096, 'x'));
  qvRunResult r = e2e_run(QV_QVASM, {"--link", not_a_player, app, "-o", dir_ + "/out"}, dir_);
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("slot"), std::string::npos);
}

struct qvFailureCase {
  const char* name;
  std::string applet;  // assembled text; empty: the file is named but missing
  std::vector<std::string> args;
  std::string expected_end;  // the report's last line
};

// Test listings show the case's name instead of its bytes.
void PrintTo(const qvFailureCase& c, std::ostream* os) { *os << c.name; }

class qvStartFailureTest : public qvE2ETest, public ::testing::WithParamInterface<qvFailureCase> {};

TEST_P(qvStartFailureTest, ShutsDownCleanly) {
  const qvFailureCase& c = GetParam();
  std::string app = c.applet.empty() ? "missing.qva" : assemble("app", c.applet);
  std::vector<std::string> args = {app, "-QUIET", "-PRINTERROR"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  qvRunResult r = run(args);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  ASSERT_GE(r.out.size(), c.expected_end.size()) << r.out;
  EXPECT_EQ(r.out.substr(r.out.size() - c.expected_end.size()), c.expected_end) << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    Steps, qvStartFailureTest,
    ::testing::Values(
        qvFailureCase{"Options", e2e_applet(kPrintOk), {"-SCRWIDTH", "abc"}, "Value expected!\n"},
        qvFailureCase{"MissingFile", "", {}, "does not exist!\n"},
        qvFailureCase{"Constants", e2e_applet(kPrintOk), {"-SETCONSTANTS", "9x"}, "Wrong arguments specified!\n"},
        qvFailureCase{"BrokenChunk", e2e_applet(kPrintOk + ".patch 1 0x00"), {}, "Bad bytecode signature!\n"},
        qvFailureCase{
            "Preload", e2e_applet(kPrintOk, "\n.decl brush 1 file=\"x.png\" line=7"), {}, "Cannot read file x.png !\n"},
        qvFailureCase{
            "RequiredPlugin", e2e_applet(kPrintOk), {"-REQUIREPLUGINS", "jpg"}, "This program requires jpg.qvp!\n"},
        qvFailureCase{"Script",
                      e2e_applet(".line 5\nGETGLOBAL r0 k\"nothing\"\nCALL r0 1 1\n"),
                      {},
                      "main:5: Function nothing() not found!\n"}),
    [](const ::testing::TestParamInfo<qvFailureCase>& info) { return std::string(info.param.name); });
