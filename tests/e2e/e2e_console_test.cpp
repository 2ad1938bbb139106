// The system library's console and desktop commands in the real program:
// lines read from a piped standard input, the bell on standard output, the
// version gate of Beep and ShowNotification, the URL opener found on PATH,
// the free memory beside what /proc/meminfo says, and the commands that
// only other platforms serve.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "e2e_fixture.h"
#include "run_process.h"

namespace {

const std::string kLatin1 = "\n.section 35 0";  // the applet's strings are ISO-8859-1

// r0 = <command>(<argument>); ConsolePrint(r0, "|")
std::string call_and_print(const std::string& command, const std::string& argument) {
  return "GETGLOBAL r0 k\"" + command + "\"\nLOADK r1 " + argument +
         "\nCALL r0 2 2\n"
         "GETGLOBAL r10 k\"consoleprint\"\nMOVE r11 r0\nLOADK r12 k\"|\"\nCALL r10 3 1\n";
}

std::string applet_body(const std::string& lines) { return ".maxstack 30\n" + lines; }

class qvConsoleE2E : public qvE2ETest {
 protected:
  qvProcessResult run_with_input(const std::string& app, const std::string& input,
                                 const std::vector<std::string>& extra = {}) {
    qvProcessOptions o = qv_input(input);
    o.cwd = dir_;
    std::vector<std::string> argv = {QV_PLAYER, app};
    argv.insert(argv.end(), kQuietArgs.begin(), kQuietArgs.end());
    argv.insert(argv.end(), extra.begin(), extra.end());
    return qv_run_process(argv, o);
  }
};

TEST_F(qvConsoleE2E, ConsolePromptReadsLinesWithoutTheirEnds) {
  const std::string prompt = call_and_print("consoleprompt", "k\"> \"");
  std::string app = assemble("app", e2e_applet(applet_body(prompt + prompt)));
  qvProcessResult r = run_with_input(app, "abc\r\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "> abc |\n>  |\n");
}

TEST_F(qvConsoleE2E, ConsolePromptConvertsInIsoMode) {
  const std::string prompt = call_and_print("consoleprompt", "k\"\"");
  std::string app = assemble("app", e2e_applet(applet_body(prompt), kLatin1));
  // The line comes back as the one byte E4, which the console prints as
  // UTF-8 again.
  qvProcessResult r = run_with_input(app, "\xC3\xA4\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "\xC3\xA4 |\n");
  r = run_with_input(app, "\xC3\n");
  EXPECT_NE((r.out + r.err).find("Error converting text to Unicode!"), std::string::npos) << r.out << r.err;
}

TEST_F(qvConsoleE2E, DebugPromptUnderNodebugLeavesTheInput) {
  const std::string body = call_and_print("debugprompt", "k\"dbg \"") + call_and_print("consoleprompt", "k\"con \"");
  std::string app = assemble("app", e2e_applet(applet_body(body)));
  qvProcessResult r = run_with_input(app, "first\nsecond\n", {"-NODEBUG"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, " |\ncon first |\n");
}

TEST_F(qvConsoleE2E, BeepRingsOnStandardOutput) {
  std::string app = assemble("app", e2e_applet(applet_body("GETGLOBAL r0 k\"beep\"\nCALL r0 1 1\n")));
  qvProcessResult r = run_with_input(app, "");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "\x07");
}

TEST_F(qvConsoleE2E, BeepAndNotificationsNeedAnApplet80) {
  const char* bodies[] = {
      "GETGLOBAL r0 k\"beep\"\nCALL r0 1 1\n",
      "GETGLOBAL r0 k\"shownotification\"\nLOADK r1 k\"t\"\nLOADK r2 k\"x\"\nCALL r0 3 1\n",
  };
  for (const char* body : bodies) {
    std::string app = assemble("old", e2e_applet(applet_body(body), " version=7.0"));
    qvProcessResult r = run_with_input(app, "");
    EXPECT_NE((r.out + r.err).find("compiled by Quorvanta 8.0 or higher"), std::string::npos) << r.out << r.err;
  }
}

TEST_F(qvConsoleE2E, OpenUrlHandsTheUrlAsOneArgument) {
  const std::string bin = make_dir("bin");
  const std::string log = dir_ + "/opened.txt";
  write_file("bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" >> '" + log + "'\n");
  std::filesystem::permissions(bin + "/xdg-open", std::filesystem::perms::owner_all);
  std::string app = assemble(
      "app", e2e_applet(applet_body("GETGLOBAL r0 k\"openurl\"\nLOADK r1 k\"http://127.0.0.1/a b;c\"\nCALL r0 2 1\n")));
  std::vector<std::string> args = {app};
  args.insert(args.end(), kQuietArgs.begin(), kQuietArgs.end());
  qvRunResult r = e2e_run(QV_PLAYER, args, dir_, bin + ":/usr/bin:/bin");
  EXPECT_EQ(r.status, 0) << r.err;
  std::ifstream in(log);
  std::stringstream recorded;
  recorded << in.rdbuf();
  EXPECT_EQ(recorded.str(), "1\nhttp://127.0.0.1/a b;c\n");
}

TEST_F(qvConsoleE2E, MemoryInfoIsTheFreeMemory) {
  const std::string body = call_and_print("getmemoryinfo", "k0") + call_and_print("getmemoryinfo", "k2");
  std::string app = assemble("app", e2e_applet(applet_body(body)));
  // Free memory moves while other programs run: the kernel's figure is read
  // before and after the run, and ours must lie within the two (20% slack).
  const auto kernel_free = [] {
    int status = -1;
    const std::string out = qv_run_output(
        {"python3", "-c", "print(next(int(l.split()[1]) for l in open('/proc/meminfo') if l.startswith('MemFree:')))"},
        &status);
    EXPECT_EQ(status, 0);
    return std::atof(out.c_str());
  };
  const double before = kernel_free();
  qvProcessResult r = run_with_input(app, "");
  const double after = kernel_free();
  ASSERT_GT(before, 0);
  ASSERT_GT(after, 0);
  // The second call fails: kind 2 is no memory kind.
  const double ours = std::atof(r.out.c_str());
  EXPECT_GE(ours, std::min(before, after) * 0.8) << r.out;
  EXPECT_LE(ours, std::max(before, after) * 1.2) << r.out;
  EXPECT_NE((r.out + r.err).find("Wrong usage"), std::string::npos) << r.out << r.err;
}

// The program registers the arexx library beside the system library's
// commands of other platforms; both refuse whatever they are given.
TEST_F(qvConsoleE2E, CommandsOfOtherPlatformsRefuse) {
  for (const char* command : {"sendrexxcommand", "readregistrykey"}) {
    std::string app = assemble(
        "app", e2e_applet(applet_body("GETGLOBAL r0 k\"" + std::string(command) + "\"\nLOADK r1 k1\nCALL r0 2 1\n")));
    qvProcessResult r = run_with_input(app, "");
    EXPECT_NE((r.out + r.err).find("This feature is currently not supported on this platform!"), std::string::npos)
        << command << r.out << r.err;
  }
}

}  // namespace
