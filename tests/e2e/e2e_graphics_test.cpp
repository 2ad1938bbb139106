// The graphics library in the real program: its commands and constants are
// there, its attribute hooks answer once it has registered, its errors
// reach the end-of-run report, and shutdown frees what it holds.
#include <unistd.h>

#include <climits>

#include "display/window/async_draw.h"
#include "e2e_fixture.h"
#include "gfx/store/gfx_state.h"
#include "libs/graphics/clip_regions.h"
#include "libs/graphics/lib_graphics.h"
#include "runtime/registry/registry.h"
#include "runtime/runtime_services.h"
#include "runtime/startup/startup.h"

// The program's entry (src/main.cpp, built into this test under this name).
int qv_program_main(int argc, char** argv);

namespace {

// CreateClipRegion(1, 14, CENTER, 0, 10, 10); ConsolePrint("made")
const std::string kMake =
    ".line 1\nGETGLOBAL r0 k\"createclipregion\"\nLOADK r1 k1\nLOADK r2 k14\nLOADK r3 k-100000\nLOADK r4 k0\n"
    "LOADK r5 k10\nLOADK r6 k10\nCALL r0 7 1\n"
    ".line 2\nGETGLOBAL r0 k\"consoleprint\"\nLOADK r1 k\"made\"\nCALL r0 2 1\n";
// FreeClipRegion(2)
const std::string kFreeMissing = ".line 3\nGETGLOBAL r0 k\"freeclipregion\"\nLOADK r1 k2\nCALL r0 2 1\n";

struct qvSeenAtStart {
  intptr_t mask_mode = -1;
  int alpha_set = 0;
  int32_t alpha = 0;
};
qvSeenAtStart graphics_seen;

int32_t look_at_start(qvVmState* L) {
  gfx_state().mask_mode = 5;
  graphics_seen.mask_mode = rt_get_attr(L, GRAPHICS_ATTR_MASK_MODE, -1);
  graphics_seen.alpha_set = rt_set_attr(L, GRAPHICS_ATTR_ALPHA_INTENSITY, 77);
  graphics_seen.alpha = gfx_state().alpha_intensity;
  return 0;
}

}  // namespace

TEST_F(qvE2ETest, GraphicsErrorsReachTheReport) {
  std::vector<std::string> args{assemble("regions", e2e_applet(".maxstack 10\n" + kMake + kFreeMissing))};
  args.insert(args.end(), kQuietArgs.begin(), kQuietArgs.end());
  qvRunResult r = run(args);
  EXPECT_NE(r.out.find("made\n"), std::string::npos) << r.out << r.err;
  EXPECT_NE(r.out.find("Could not find clip region 2!"), std::string::npos) << r.out << r.err;
}

TEST_F(qvE2ETest, GraphicsRegistrationAnswersItsAttributesAndShutdownFreesItsObjects) {
  std::vector<std::string> args{"quorvanta", assemble("regions", e2e_applet(".maxstack 10\n" + kMake))};
  args.insert(args.end(), kQuietArgs.begin(), kQuietArgs.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The run moves into the applet's directory, which goes with the test.
  char cwd[PATH_MAX];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  {
    qvRuntimeServices services = *rt_services();
    services.open_displays = look_at_start;
    rt_install_services(&services);
  }
  EXPECT_EQ(qv_program_main(static_cast<int>(args.size()), argv.data()), 0);
  rt_services_reset();
  ASSERT_EQ(chdir(cwd), 0);
  EXPECT_EQ(graphics_seen.mask_mode, 5);
  EXPECT_EQ(graphics_seen.alpha_set, 1);
  EXPECT_EQ(graphics_seen.alpha, 77);
  // Shutdown: the region the script left, the off-screen display and the
  // scratch buffer are gone.
  EXPECT_EQ(graphics_count_clip_regions(), 0);
  EXPECT_EQ(*disp_async_draw_list(), nullptr);
  EXPECT_EQ(gfx_state().offscreen, nullptr);
  EXPECT_EQ(gfx_state().clip_scratch.plane.data, nullptr);
  gfx_reset_state();
}
