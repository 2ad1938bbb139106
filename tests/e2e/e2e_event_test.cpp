// The event library seen from outside: through the real program a
// callback queued with RunCallback runs inside WaitEvent, which reports it.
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

}  // namespace
