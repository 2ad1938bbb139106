// The program runs applets: output, exit status, the end-of-run report and
// the start-up options, seen from outside.
#include <time.h>

#include <ostream>

#include "e2e_fixture.h"
#include "run_process.h"

namespace {

// Takes args by value, so a shared list such as kQuietArgs stays unchanged for the next test. The
// applet goes to the front and the options follow it.
std::vector<std::string> with(std::vector<std::string> args, const std::string& applet) {
  args.insert(args.begin(), applet);
  return args;
}

// ConsolePrint of one constant.
std::string print_k(const std::string& k) {
  // k is assembler operand text, not the bare value, so a string needs its own quotes: k"x" prints
  // x, while k1 is the number. In CALL r0 2 1 the 2 counts the function and its one argument, and
  // the 1 means that no result is kept.
  return "GETGLOBAL r0 k\"consoleprint\"\nLOADK r1 " + k + "\nCALL r0 2 1\n";
}

}  // namespace

TEST_F(qvE2ETest, HelloPrintsExactlyHello) {
  qvRunResult r = e2e_run(QV_PLAYER, with(kQuietArgs, QV_HELLO), dir_);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "hello\n");
  EXPECT_EQ(r.err, "");
}

// A run without a server never maps Xlib or the X libraries it needs: the
// loader's own trace names every file it maps, linked or opened later.
TEST_F(qvE2ETest, AWindowlessRunMapsNoXLibrary) {
  qvProcessOptions options;
  options.cwd = dir_;
  options.no_display = true;
  // The loader writes this trace to stderr, which is why stderr is searched below and not compared
  // with an empty string.
  options.env = {"LD_DEBUG=files"};
  std::vector<std::string> args = with(kQuietArgs, QV_HELLO);
  // Element 0 is the program to start, so this second insert at the front gives the order player,
  // applet, options.
  args.insert(args.begin(), QV_PLAYER);
  const qvProcessResult r = qv_run_process(args, options);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "hello\n");
  // Without this check the loop below would also pass when no trace was written at all, since a
  // missing name proves something only in a trace that is there.
  ASSERT_NE(r.err.find("file=libc.so.6"), std::string::npos) << r.err;  // the trace is on
  for (const char* file : {"libX11.so", "libxcb.so", "libXau.so", "libXdmcp.so", "libbsd.so", "libmd.so"}) {
    EXPECT_EQ(r.err.find(std::string("file=") + file), std::string::npos) << file << "\n" << r.err;
  }
}

using qvE2ETestTimed = qvE2ETest;

// With QUORVANTA_TRACE_STARTUP holding the start's CLOCK_MONOTONIC time in
// nanoseconds, each phase on the way to the first instruction is written to
// stderr once, in order, in microseconds since then; the output is the
// same.
TEST_F(qvE2ETestTimed, TheStartupTraceNamesEachPhaseInOrder) {
  // This must be read before the process starts: it is the zero point that the program's times are
  // measured from.
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  qvProcessOptions options;
  options.cwd = dir_;
  options.no_display = true;
  // The seconds are widened before the multiplication so that the product is computed in 64 bits.
  // For example, 12 s and 5 ns give 12000000005.
  options.env = {"QUORVANTA_TRACE_STARTUP=" +
                 std::to_string(static_cast<long long>(now.tv_sec) * 1000000000 + now.tv_nsec)};
  std::vector<std::string> args = with(kQuietArgs, QV_HELLO);
  args.insert(args.begin(), QV_PLAYER);
  const qvProcessResult r = qv_run_process(args, options);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "hello\n");
  const char* const phases[] = {"main",         "vm ready",      "libraries registered", "applet loaded",
                                "preload done", "displays open", "first instruction"};
  // at and last hold the position and the time of the phase before; each round compares against
  // them and then moves them on.
  size_t at = 0;
  long long last = 0;
  for (const char* phase : phases) {
    // The space at the end closes the phase name and puts the number right at found + line.size().
    const std::string line = std::string("startup: ") + phase + " ";
    // Searches from the start of the output and not from at, so that a phase in the wrong place is
    // reported as out of order and not as missing.
    const size_t found = r.err.find(line);
    ASSERT_NE(found, std::string::npos) << phase << "\n" << r.err;
    EXPECT_GE(found, at) << phase << " out of order\n" << r.err;
    EXPECT_EQ(r.err.find(line, found + 1), std::string::npos) << phase << " twice";
    // stoll stops at the first character that is no digit, so whatever follows the number does not
    // matter.
    const long long us = std::stoll(r.err.substr(found + line.size()));
    // Equal times are allowed, because two phases can fall within the same microsecond.
    EXPECT_GE(us, last) << phase;
    EXPECT_LT(us, 60000000) << phase;  // microseconds since the start above, not since boot
    at = found;
    last = us;
  }
}

TEST_F(qvE2ETest, EndSetsTheExitStatusAndStopsTheScript) {
  // The print after End(5) is there to fail the test: empty output shows that no later instruction
  // ran.
  std::string app =
      assemble("end", e2e_applet(".line 3\nGETGLOBAL r0 k\"end\"\nLOADK r1 k5\nCALL r0 2 1\n" + print_k("k\"after\"")));
  qvRunResult r = run(with(kQuietArgs, app));
  EXPECT_EQ(r.status, 5);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
}

// With ExitOnError(0) a failing command lets the script go on. End must not be taken for such a
// failure, so "after" stays unprinted and the status is still 4.
TEST_F(qvE2ETest, EndWithTheErrorModeOffStillEndsNormally) {
  std::string app = assemble("end", e2e_applet(".line 1\nGETGLOBAL r0 k\"exitonerror\"\nLOADK r1 k0\nCALL r0 2 1\n"
                                               ".line 2\nGETGLOBAL r0 k\"end\"\nLOADK r1 k4\nCALL r0 2 1\n" +
                                               print_k("k\"after\"")));
  qvRunResult r = run(with(kQuietArgs, app));
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
}

TEST_F(qvE2ETest, ErrorFunctionGetsTheFailureAndTheScriptGoesOn) {
  // RaiseOnError(handler); Error("custom") at line 4; ConsolePrint("after")
  std::string body =
      ".function handler\n.params 4\n.maxstack 10\n.line 2\n"
      "GETGLOBAL r4 k\"consoleprint\"\nMOVE r5 r0\nMOVE r6 r1\nMOVE r7 r2\nMOVE r8 r3\nCALL r4 5 1\n"
      "RETURN r0 1\n.end\n.maxstack 6\n"
      ".line 3\nGETGLOBAL r0 k\"raiseonerror\"\nCLOSURE r1 handler\nCALL r0 2 1\n"
      ".line 4\nGETGLOBAL r0 k\"error\"\nLOADK r1 k\"custom\"\nCALL r0 2 1\n" +
      print_k("k\"after\"");
  qvRunResult r = run(with(kQuietArgs, assemble("app", e2e_applet(body))));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "1239 custom Error 4\nafter\n");
  EXPECT_EQ(r.err, "");
}

// One run that ends in an error. The body is wrapped by e2e_applet, extra goes behind the quiet
// options, and expected is the whole of stdout, including the newline that starts each report.
struct qvReportCase {
  const char* name;
  std::string body;
  std::vector<std::string> extra;
  std::string expected;
};

// Test listings show the case's name instead of its bytes.
void PrintTo(const qvReportCase& c, std::ostream* os) { *os << c.name; }

class qvReportTest : public qvE2ETest, public ::testing::WithParamInterface<qvReportCase> {};

TEST_P(qvReportTest, ErrorEndsTheRunWithAReportAndStatusZero) {
  const qvReportCase& c = GetParam();
  std::string app = assemble("app", e2e_applet(c.body));
  std::vector<std::string> args = with(kQuietArgs, app);
  // Appended in order, so an option and its value, such as -SETCONSTANTS and its list, stay next
  // to each other.
  args.insert(args.end(), c.extra.begin(), c.extra.end());
  qvRunResult r = run(args);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, c.expected);
  EXPECT_EQ(r.err, "");
}

// The .line directive sets the line number that the report shows, here main:12.
const std::string kErrorAt12 = ".line 12\nGETGLOBAL r0 k\"error\"\nLOADK r1 k\"my own text\"\nCALL r0 2 1\n";
const std::string kAssertAt12 = ".line 12\nGETGLOBAL r0 k\"assert\"\nLOADK r1 k0\nCALL r0 2 1\n";

INSTANTIATE_TEST_SUITE_P(
    Reports, qvReportTest,
    ::testing::Values(qvReportCase{"UserText", kErrorAt12, {}, "\nmain:12: my own text\n"},
                      qvReportCase{"CommandError", kAssertAt12, {}, "\nmain:12: Assertion failed!\n"},
                      qvReportCase{"FormatError", kErrorAt12, {"-FORMATERROR"}, "\n@_qverror12:main*my own text\n"},
                      qvReportCase{"PercentIsNoFormat",
                                   ".line 2\nGETGLOBAL r0 k\"error\"\nLOADK r1 k\"100% %s %d\"\nCALL r0 2 1\n",
                                   {},
                                   "\nmain:2: 100% %s %d\n"},
                      qvReportCase{"TrailingBarInConstants",
                                   print_k("k1"),
                                   {"-SETCONSTANTS", "a|B=2|"},
                                   "\nError: Wrong arguments specified!\n"},
                      qvReportCase{"RepeatedConstant",
                                   print_k("k1"),
                                   {"-SETCONSTANTS", "a|B=2|A=3"},
                                   "\nError: Constant #a was already declared!\n"},
                      qvReportCase{"ConstantOfTheApplet",
                                   ".constant MYC 42\n.label Start 3\n" + print_k("k1"),
                                   {"-SETCONSTANTS", "myc"},
                                   "\nError: Constant #myc was already declared!\n"},
                      // ConsolePrint() leaves no result, so the open call after it, one
                      // register up, would take -2 arguments: the loader refuses it.
                      qvReportCase{"OpenCallAboveItsArguments",
                                   ".function f\n.vararg 1\n.maxstack 2\nRETURN r0 1\n.end\n.maxstack 4\n"
                                   "CLOSURE r1 f\nGETGLOBAL r0 k\"consoleprint\"\nCALL r0 1 0\nCALL r1 0 2\n",
                                   {},
                                   "\nError: Bad bytecode!\n"},
                      // A declared brush whose file is missing stops the start.
                      qvReportCase{"MissingBrushFileStops",
                                   ".decl brush 1 file=\"a.png\" line=9\n" + print_k("k1"),
                                   {},
                                   "\nError: Cannot read file a.png !\n"},
                      qvReportCase{"NoPositionFormatted",
                                   print_k("k1"),
                                   {"-SETCONSTANTS", "|", "-FORMATERROR"},
                                   "\n@_qverror0:\"\"*Wrong arguments specified!\n"}),
    [](const ::testing::TestParamInfo<qvReportCase>& info) { return std::string(info.param.name); });

TEST_F(qvE2ETest, MissingAppletIsReportedWithoutPosition) {
  qvRunResult r = run(with(kQuietArgs, "nothere.qva"));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "\nError: File nothere.qva does not exist!\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(qvE2ETest, WrongMagicIsNoApplet) {
  // Each sample is 12 bytes, a four-byte signature and eight of filler, and the last one starts
  // like a ZIP archive. The escape \x04 ends before the filler because x is no hex digit.
  for (const char* bytes : {"QVA!xxxxxxxx", "QVZ!xxxxxxxx", "PK\x03\x04xxxxxxxx"}) {
    std::string path = write_file("bad.qva", bytes);
    qvRunResult r = run(with(kQuietArgs, path));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "\nError: " + path + " is no Quorvanta applet!\n") << bytes;
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(qvE2ETest, ExitOnErrorOffLetsTheScriptReadTheLastError) {
  // ExitOnError(0); Assert(0); ConsolePrint(GetLastError());
  // ConsolePrint(GetLastError())  -- the second follows a successful call
  std::string body =
      ".line 1\nGETGLOBAL r0 k\"exitonerror\"\nLOADK r1 k0\nCALL r0 2 1\n"
      ".line 2\nGETGLOBAL r0 k\"assert\"\nLOADK r1 k0\nCALL r0 2 1\n"
      ".line 3\nGETGLOBAL r0 k\"consoleprint\"\nGETGLOBAL r1 k\"getlasterror\"\nCALL r1 1 2\nCALL r0 2 1\n"
      ".line 4\nGETGLOBAL r0 k\"consoleprint\"\nGETGLOBAL r1 k\"getlasterror\"\nCALL r1 1 2\nCALL r0 2 1\n";
  qvRunResult r = run(with(kQuietArgs, assemble("app", e2e_applet(body))));
  EXPECT_EQ(r.status, 0);
  // 1493 is the code of the failed Assert(0). No report appears in the output, since the script
  // handles the error itself.
  EXPECT_EQ(r.out, "1493\n0\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(qvE2ETest, BannerUnlessQuiet) {
  std::string app = assemble("app", e2e_applet(print_k("k\"x\"")));
  qvRunResult loud = run({app, "-PRINTERROR", "-NOSOUND"});
  EXPECT_EQ(loud.status, 0);
  // rfind with position 0 can match only at the very start, so this tests that the output begins
  // with the banner.
  EXPECT_EQ(loud.out.rfind("QuorvantaPlayer 9.1 [Linux] [64-bit]", 0), 0u) << loud.out;
  EXPECT_NE(loud.out.find("\n \n"), std::string::npos);
  // The script's own output comes last, after the banner and the progress texts.
  EXPECT_EQ(loud.out.substr(loud.out.size() - 2), "x\n");

  // The applet's own flags ask for quiet: no banner, no progress.
  std::string quiet_app = assemble("quiet", e2e_applet(print_k("k\"x\""), " flags=256"));
  // The options are the same as in the loud run, so only the applet's flags can make the
  // difference.
  qvRunResult quiet = run({quiet_app, "-PRINTERROR", "-NOSOUND"});
  EXPECT_EQ(quiet.out, "x\n");
  EXPECT_EQ(quiet.err, "");
}

// EQ 0 skips the jump behind it when both values are equal, so the LOADK of 1 runs; otherwise the
// jump leaves the 0 in place. The two results are first copied to r7 and r8, because the call
// needs ConsolePrint in r5 and its arguments in r6 and r7, which would overwrite them.
TEST_F(qvE2ETest, GlobalsTableIsUnderG) {
  // ConsolePrint(_g._g == _g, _g.consoleprint == consoleprint) as 1 or 0.
  std::string compare =
      "GETGLOBAL r0 k\"_g\"\n"
      "GETTABLE r1 r0 k\"_g\"\n"
      "LOADK r5 k0\nEQ 0 r0 r1\nJMP next\nLOADK r5 k1\n"
      "next: GETTABLE r2 r0 k\"consoleprint\"\nGETGLOBAL r3 k\"consoleprint\"\n"
      "LOADK r6 k0\nEQ 0 r2 r3\nJMP out\nLOADK r6 k1\n"
      "out: GETGLOBAL r4 k\"consoleprint\"\nMOVE r7 r5\nMOVE r8 r6\nMOVE r5 r4\nMOVE r6 r7\nMOVE r7 r8\n"
      "CALL r5 3 1\n";
  qvRunResult r = run(with(kQuietArgs, assemble("app", e2e_applet(".maxstack 12\n" + compare))));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "1 1\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(qvE2ETest, CompressedAppletLeavesTheTemporaryDirectoryEmpty) {
  std::string app = assemble("zipped", e2e_applet(print_k("k\"packed\""), " compressed"));
  // A fresh directory of its own, so that anything found in it after the run was left by the
  // program.
  std::string temp = make_dir("temp");
  std::vector<std::string> args = with(kQuietArgs, app);
  args.insert(args.end(), {"-TEMPDIR", temp});
  qvRunResult r = run(args);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "packed\n");
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(list_dir(temp).empty());
}

TEST_F(qvE2ETest, WithoutAnAppletTheConsoleAsksForOneAndEndOfInputRunsNothing) {
  // No display and standard input at its end: the console requester asks
  // and the answer is a cancel.
  qvRunResult r = run({"-NOSOUND", "-NOMOUSEHOOK"});
  EXPECT_EQ(r.status, 0);
  // Only searched for, because without the quiet options the prompt is not the only text on
  // stdout.
  EXPECT_NE(r.out.find("Select Quorvanta applet to run"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "");
}
