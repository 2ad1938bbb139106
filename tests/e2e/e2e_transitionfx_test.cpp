// A program that ends while an asynchronous layer effect still runs: the
// displays (and the pictures and layers they own) are freed before the
// drawing jobs, so the job's clean-up meets them gone and must touch none
// of them. Under the sanitizers any touch or leak fails the run.
#include <string>
#include <vector>

#include "command_call.h"
#include "e2e_fixture.h"
#include "runtime/runtime_services.h"

int qv_program_main(int argc, char** argv);

namespace {

bool with_loaded_picture = false;
bool started = false;
qvRuntimeServices original;

// Runs where the display would open, with every library registered: the
// effect is started and left running.
int32_t start_effect(qvVmState* L) {
  if (int32_t rc = original.open_displays(L)) return rc;
  qvCommandCall cc(L);
  EXPECT_EQ(cc.call("SelectDisplay", 1).code, 0);
  EXPECT_EQ(cc.call("CreateBrush", 1, 16, 12, 0x00FF00).code, 0);
  EXPECT_EQ(cc.call("EnableLayers").code, 0);
  EXPECT_EQ(cc.call("DisplayBrush", 1, 4, 4, qvCallTable{{"hidden", 1}}).code, 0);
  qvCallTable options{{"type", 0}, {"async", true}};
  if (with_loaded_picture) {
    EXPECT_EQ(cc.call("CreateBGPic", 7, 64, 48, 0x0000FF).code, 0);
    options.entries.emplace_back("bgpicemu", true);
    options.entries.emplace_back("bgpic", 7);
  }
  const qvCallResult r = cc.call("ShowLayerFX", 1, options);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.size(), 1u);
  if (r.size() == 1) {
    EXPECT_EQ(cc.call("AsyncDrawFrame", r.pointer(0)).code, 0);
  }
  started = r.code == 0;
  return 0;
}

int run_program(qvE2ETest& test, const std::string& applet) {
  std::vector<std::string> args{"quorvanta", applet};
  args.insert(args.end(), kQuietArgs.begin(), kQuietArgs.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  original = *rt_services();
  qvRuntimeServices services = original;
  services.open_displays = start_effect;
  rt_install_services(&services);
  const int status = qv_program_main(static_cast<int>(args.size()), argv.data());
  rt_services_reset();
  (void)test;
  return status;
}

using E2ETransitions = qvE2ETest;

TEST_F(E2ETransitions, AProgramEndingDuringAnAsyncLayerEffectShutsDownClean) {
  with_loaded_picture = false;
  started = false;
  EXPECT_EQ(run_program(*this, assemble("fx", e2e_applet(""))), 0);
  EXPECT_TRUE(started);
}

TEST_F(E2ETransitions, AProgramEndingDuringAnAsyncPictureChangeEffectShutsDownClean) {
  with_loaded_picture = true;
  started = false;
  EXPECT_EQ(run_program(*this, assemble("fx", e2e_applet(""))), 0);
  EXPECT_TRUE(started);
}

}  // namespace
