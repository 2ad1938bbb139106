// The video library seen from outside: an applet whose declared video
// opens before the main chunk ends while two videos play, one straight on
// the display and one as a layer; the real program stops and frees both on
// its way out (the debug program's leak check fails the run otherwise).
#include "alsa_test_config.h"
#include "e2e_fixture.h"
#include "run_process.h"

namespace {

// OpenDisplay(1); PlayVideo(1); EnableLayers(); OpenVideo(2, "v/play_2s.cdxl");
// PlayVideo(2, 100, 0, {uselayer = True}); Wait(20);
// ConsolePrint(IsVideoPlaying(1) .. IsVideoPlaying(2))
const std::string kPlayTwo =
    ".maxstack 10\n"
    "GETGLOBAL r0 k\"opendisplay\"\nLOADK r1 k1\nCALL r0 2 1\n"
    "GETGLOBAL r0 k\"playvideo\"\nLOADK r1 k1\nCALL r0 2 1\n"
    "GETGLOBAL r0 k\"enablelayers\"\nCALL r0 1 1\n"
    "GETGLOBAL r0 k\"openvideo\"\nLOADK r1 k2\nLOADK r2 k\"v/play_2s.cdxl\"\nCALL r0 3 1\n"
    "GETGLOBAL r0 k\"playvideo\"\nLOADK r1 k2\nLOADK r2 k100\nLOADK r3 k0\nNEWTABLE r4 0 1\nLOADBOOL r5 1 0\n"
    "SETTABLE r4 k\"uselayer\" r5\nCALL r0 5 1\n"
    "GETGLOBAL r0 k\"wait\"\nLOADK r1 k20\nCALL r0 2 1\n"
    "GETGLOBAL r0 k\"consoleprint\"\nGETGLOBAL r1 k\"isvideoplaying\"\nLOADK r2 k1\nCALL r1 2 2\n"
    "GETGLOBAL r2 k\"isvideoplaying\"\nLOADK r3 k2\nCALL r2 2 2\nCONCAT r1 r1 r2\nCALL r0 2 1\n";

TEST_F(qvE2ETest, AnAppletEndsWhileTwoVideosPlay) {
  ASSERT_EQ(qv_run_process({"python3", QV_MKCDXL, dir_ + "/v"}).status, 0);
  qvProcessOptions o;
  o.cwd = dir_;
  o.env = {"HOME=" + dir_, "ALSA_CONFIG_PATH=" + write_file("alsa.conf", qv_alsa_test_config()),
           "QV_TEST_RECORD=" + dir_ + "/rec"};
  const std::string applet = e2e_applet(kPlayTwo, "\n.decl video 1 file=\"v/silent_2s.cdxl\" line=3");
  qvProcessResult r = qv_run_process({QV_PLAYER, assemble("app", applet), "-QUIET", "-PRINTERROR", "-NOMOUSEHOOK"}, o);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "11\n") << r.err;
  EXPECT_EQ(r.err.find("LeakSanitizer"), std::string::npos) << r.err;
}

}  // namespace
