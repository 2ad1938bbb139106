// The event library seen from outside: through the real program a
// callback queued with RunCallback runs inside WaitEvent, which reports it,
// and declared buttons and keys preload.
#include "e2e_fixture.h"

namespace {

// RunCallback(cb, "called"); ConsolePrint(WaitEvent().action), where cb
// prints its message's user data.
const std::string kCallbackThenWait =
    ".function cb\n.params 1\n.maxstack 4\n.line 1\n"
    "GETGLOBAL r1 k\"consoleprint\"\nGETTABLE r2 r0 k\"userdata\"\nCALL r1 2 1\nRETURN r0 1\n.end\n"
    ".maxstack 6\n.line 2\n"
    "GETGLOBAL r0 k\"runcallback\"\nCLOSURE r1 cb\nLOADK r2 k\"called\"\nCALL r0 3 1\n"
    ".line 3\nGETGLOBAL r0 k\"waitevent\"\nCALL r0 1 2\n"
    "GETGLOBAL r1 k\"consoleprint\"\nGETTABLE r2 r0 k\"action\"\nCALL r1 2 1\n";

TEST_F(qvE2ETest, RunCallbackRunsInsideWaitEventWhichReportsIt) {
  std::vector<std::string> args = kQuietArgs;
  args.insert(args.begin(), assemble("event", e2e_applet(kCallbackThenWait)));
  qvRunResult r = run(args);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "called\nRunCallback\n");
  EXPECT_EQ(r.err, "");
}

// An applet that declares a button and a key label: the preload creates
// them through CreateButton and CreateKeyDown, and the script runs on.
TEST_F(qvE2ETest, DeclaredButtonsAndKeysPreloadAndTheAppletRunsToItsEnd) {
  const std::string body = ".maxstack 4\n.line 4\nGETGLOBAL r0 k\"consoleprint\"\nLOADK r1 k\"done\"\nCALL r0 2 1\n";
  const std::string decls = "\n.decl button 1 x=0 y=0 width=10 height=10 line=2\n.decl keydown 2 file=\"ESC\" line=3";
  std::vector<std::string> args = kQuietArgs;
  args.insert(args.begin(), assemble("buttons", e2e_applet(body, decls)));
  qvRunResult r = run(args);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "done\n");
  EXPECT_EQ(r.err, "");
}

}  // namespace
