// The vectorgraphics library in the real program: a stroked path measured
// with the FreeType instance its first use started, which shutdown ends.
#include "e2e_fixture.h"
#include "runtime/runtime_services.h"
#include "runtime/startup/startup.h"
#include "text/fonts/font_tt.h"

namespace {

bool freetype_at_displays = false;

int32_t look_at_start(qvVmState*) {
  freetype_at_displays = font_tt_library() != nullptr;
  return 0;
}

// StartPath(1); MoveTo(1, 0, 10); LineTo(1, 100, 10); SetLineCap(2)
// DebugPrint(GetPathExtents(1))
const std::string kStroke =
    ".line 1\nGETGLOBAL r0 k\"startpath\"\nLOADK r1 k1\nCALL r0 2 1\n"
    ".line 2\nGETGLOBAL r0 k\"moveto\"\nLOADK r1 k1\nLOADK r2 k0\nLOADK r3 k10\nCALL r0 4 1\n"
    ".line 3\nGETGLOBAL r0 k\"lineto\"\nLOADK r1 k1\nLOADK r2 k100\nLOADK r3 k10\nCALL r0 4 1\n"
    ".line 4\nGETGLOBAL r0 k\"setlinecap\"\nLOADK r1 k2\nCALL r0 2 1\n"
    ".line 5\nGETGLOBAL r0 k\"debugprint\"\nGETGLOBAL r1 k\"getpathextents\"\nLOADK r2 k1\nCALL r1 2 0\n"
    "CALL r0 0 1\n";

}  // namespace

TEST_F(qvE2ETest, AStrokedPathIsMeasuredAndNothingLeaks) {
  std::vector<std::string> args{assemble("paths", e2e_applet(".maxstack 10\n" + kStroke))};
  args.insert(args.end(), kQuietArgs.begin(), kQuietArgs.end());
  qvRunResult r = run(args);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  // The default line width is 1: square caps reach half a pixel beyond
  // both ends.
  EXPECT_NE(r.out.find("-0.5 9.5 100.5 10.5"), std::string::npos) << r.out << r.err;
  EXPECT_EQ(r.err.find("LeakSanitizer"), std::string::npos) << r.err;
}

TEST_F(qvE2ETest, TheFirstPathStartsFreeTypeAndShutdownEndsIt) {
  std::vector<std::string> args{"quorvanta", assemble("paths", e2e_applet(".maxstack 10\n" + kStroke))};
  args.insert(args.end(), kQuietArgs.begin(), kQuietArgs.end());
  ASSERT_EQ(font_tt_library(), nullptr);
  const int32_t ended = font_tt_done_count();
  freetype_at_displays = true;
  {
    qvRuntimeServices services = *rt_services();
    services.open_displays = look_at_start;
    rt_install_services(&services);
  }
  EXPECT_EQ(e2e_run_in_process(args), 0);
  rt_services_reset();
  EXPECT_FALSE(freetype_at_displays);
  EXPECT_EQ(font_tt_done_count(), ended + 1);
  EXPECT_EQ(font_tt_library(), nullptr);
}
