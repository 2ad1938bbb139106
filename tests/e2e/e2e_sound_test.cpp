// The sound library seen from outside: an applet plays a sample to its end
// through the real program, with the test ALSA configuration
// (alsa_test_config.h).
#include "alsa_test_config.h"
#include "e2e_fixture.h"
#include "run_process.h"

#include <filesystem>

namespace {

// LoadSample(1, "t.wav"); PlaySample(1); WaitSampleEnd(1)
const std::string kPlay =
    ".maxstack 10\n"
    "GETGLOBAL r0 k\"loadsample\"\nLOADK r1 k1\nLOADK r2 k\"t.wav\"\nCALL r0 3 1\n"
    "GETGLOBAL r0 k\"playsample\"\nLOADK r1 k1\nCALL r0 2 1\n"
    "GETGLOBAL r0 k\"waitsampleend\"\nLOADK r1 k1\nCALL r0 2 1\n";

// PlaySample(1); WaitSampleEnd(1), with sample 1 declared for the preload.
const std::string kPlayDeclared =
    ".maxstack 10\n"
    "GETGLOBAL r0 k\"playsample\"\nLOADK r1 k1\nCALL r0 2 1\n"
    "GETGLOBAL r0 k\"waitsampleend\"\nLOADK r1 k1\nCALL r0 2 1\n";

// PlayMusic(1); WaitPatternPosition(2), with music 1 declared for the
// preload.
const std::string kPlayDeclaredMusic =
    ".maxstack 10\n"
    "GETGLOBAL r0 k\"playmusic\"\nLOADK r1 k1\nCALL r0 2 1\n"
    "GETGLOBAL r0 k\"waitpatternposition\"\nLOADK r1 k2\nCALL r0 2 1\n";

// A custom music stream fed by its "FillMusicBuffer" handler:
//   function fill(msg) ConsolePrint(msg.samples); FillMusicBuffer(msg.id, "mute", msg.samples) end
//   InstallEventHandler({fillmusicbuffer = fill}); CreateMusic(1, 8000, 0)
//   PlayMusic(1); WaitEvent(); ConsolePrint("done")
// CreateMusic asks for two seconds at once; the pump asks again when less
// than a second is queued, and WaitEvent runs that request.
const std::string kCustomStream =
    ".function fill\n.params 1\n.maxstack 6\n"
    "GETGLOBAL r1 k\"consoleprint\"\nGETTABLE r2 r0 k\"samples\"\nCALL r1 2 1\n"
    "GETGLOBAL r1 k\"fillmusicbuffer\"\nGETTABLE r2 r0 k\"id\"\nLOADK r3 k\"mute\"\nGETTABLE r4 r0 k\"samples\"\n"
    "CALL r1 4 1\nRETURN r0 1\n.end\n"
    ".maxstack 10\n"
    "GETGLOBAL r0 k\"installeventhandler\"\nNEWTABLE r1 0 1\nCLOSURE r2 fill\n"
    "SETTABLE r1 k\"fillmusicbuffer\" r2\nCALL r0 2 1\n"
    "GETGLOBAL r0 k\"createmusic\"\nLOADK r1 k1\nLOADK r2 k8000\nLOADK r3 k0\nCALL r0 4 1\n"
    "GETGLOBAL r0 k\"playmusic\"\nLOADK r1 k1\nCALL r0 2 1\n"
    "GETGLOBAL r0 k\"waitevent\"\nCALL r0 1 1\n"
    "GETGLOBAL r0 k\"consoleprint\"\nLOADK r1 k\"done\"\nCALL r0 2 1\n";

class qvSoundE2E : public qvE2ETest {
 protected:
  qvProcessResult play(const std::vector<std::string> &extra, const std::string &applet = e2e_applet(kPlay)) {
    std::string raw(1600, '\0');
    for (size_t i = 0; i < raw.size(); i++) raw[i] = static_cast<char>(i * 5 % 256);
    pcm = raw;
    write_file("t.raw", raw);
    qvProcessResult sox = qv_run_process(
        {"sox", "-t", "raw", "-r", "8000", "-e", "unsigned", "-b", "8", "-c", "1", dir_ + "/t.raw", dir_ + "/t.wav"});
    EXPECT_EQ(sox.status, 0) << sox.err;
    qvProcessOptions o;
    o.cwd = dir_;
    o.env = {"HOME=" + dir_, "ALSA_CONFIG_PATH=" + write_file("alsa.conf", qv_alsa_test_config()),
             "QV_TEST_RECORD=" + dir_ + "/rec"};
    std::vector<std::string> argv = {QV_PLAYER, assemble("app", applet), "-QUIET", "-PRINTERROR", "-NOMOUSEHOOK"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return qv_run_process(argv, o);
  }
  // What the paced device recorded at the program's first open.
  std::string recorded() const { return qv_read_file(dir_ + "/rec.1"); }
  std::string pcm;
};

TEST_F(qvSoundE2E, AppletPlaysASampleToItsEnd) {
  qvProcessResult r = play({"-AUDIODEVICE", "qvsamples"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(recorded() == pcm) << recorded().size();
}

TEST_F(qvSoundE2E, NoSoundRecordsNothing) {
  qvProcessResult r = play({"-AUDIODEVICE", "qvsamples", "-NOSOUND"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(recorded().empty());
}

// A sample device that cannot be opened: PlaySample fails, the error is
// shown, and the run ends cleanly. The debug program's leak check ends it
// with status 1 when any of the ALSA configuration read for the open is left.
TEST_F(qvSoundE2E, AFailedPlayWithoutADeviceLeavesNothingBehind) {
  qvProcessResult r = play({"-AUDIODEVICE", "nosuch"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Cannot open audio device!"), std::string::npos) << r.out << r.err;
  EXPECT_EQ(r.err.find("LeakSanitizer"), std::string::npos) << r.err;
  EXPECT_TRUE(recorded().empty());
}

TEST_F(qvSoundE2E, PreloadLoadsADeclaredSampleBeforeTheMainChunk) {
  qvProcessResult r =
      play({"-AUDIODEVICE", "qvsamples"}, e2e_applet(kPlayDeclared, "\n.decl sample 1 file=\"t.wav\" line=3"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(recorded() == pcm);
}

TEST_F(qvSoundE2E, PreloadOfAMissingSampleStopsTheStart) {
  qvProcessResult r =
      play({"-AUDIODEVICE", "qvsamples"}, e2e_applet(kPlayDeclared, "\n.decl sample 1 file=\"none.wav\" line=3"));
  // The run reports the error and ends normally; the main chunk never ran.
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("Cannot read file none.wav !"), std::string::npos) << r.out << r.err;
  EXPECT_TRUE(recorded().empty());
}
TEST_F(qvSoundE2E, PreloadOpensADeclaredModuleBeforeTheMainChunk) {
  // A module of one pattern with a looping square on channel 1 (mkmod.py).
  qvProcessOptions mk;
  mk.input = R"({"samples": [{"data": [96, -96], "repeat": 16, "loop_start": 0, "loop_length": 16}],)"
             R"( "cells": [[0, 0, 0, 428, 1, 0, 0]]})";
  qvProcessResult made = qv_run_process({"python3", "../tools/mkmod.py", dir_ + "/t.mod"}, mk);
  ASSERT_EQ(made.status, 0) << made.err;
  qvProcessResult r = play({}, e2e_applet(kPlayDeclaredMusic, "\n.decl music 1 file=\"t.mod\" line=3"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find("Could not find music"), std::string::npos) << r.out;
  // The module played on "default", the paced device.
  EXPECT_GT(recorded().size(), 48000u) << r.out << r.err;
}
TEST_F(qvSoundE2E, CustomStreamIsFedByItsHandlerAtCreationAndWhenItRunsShort) {
  qvProcessResult r = play({"-AUDIODEVICE", "qvsamples"}, e2e_applet(kCustomStream));
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(r.out.rfind("16000\n", 0), 0u) << r.out;
  const std::string second = r.out.substr(6);
  ASSERT_GT(second.size(), 6u) << r.out;
  EXPECT_GT(std::stoi(second), 0) << r.out;
  EXPECT_EQ(second.substr(second.size() - 5), "done\n") << r.out;
}

// Through the audio adapter plugin, required on the command line with its
// items: the adapter's own thread pulls in real time and writes what it
// pulled per channel; no ALSA device opens.
TEST_F(qvSoundE2E, AnAdapterPluginPlaysASampleAndAModule) {
  const std::string bin = make_dir("bin");
  std::filesystem::create_directories(bin + "/Plugins");
  // The program finds its Plugins folder beside its own file.
  std::error_code linked;
  std::filesystem::create_hard_link(QV_PLAYER, bin + "/quorvanta", linked);
  if (linked) std::filesystem::copy_file(QV_PLAYER, bin + "/quorvanta");
  std::filesystem::copy_file(QV_TAUDIO_PLUGIN, bin + "/Plugins/taudio.qvp");
  qvProcessOptions mk;
  mk.input = R"({"samples": [{"data": [96, -96], "repeat": 16, "loop_start": 0, "loop_length": 16}],)"
             R"( "cells": [[0, 0, 0, 428, 1, 0, 0]]})";
  ASSERT_EQ(qv_run_process({"python3", "../tools/mkmod.py", dir_ + "/t.mod"}, mk).status, 0);
  std::string raw(1600, '\0');
  for (size_t i = 0; i < raw.size(); i++) raw[i] = static_cast<char>(i * 5 % 256);
  write_file("t.raw", raw);
  ASSERT_EQ(qv_run_process({"sox", "-t", "raw", "-r", "8000", "-e", "unsigned", "-b", "8", "-c", "1", dir_ + "/t.raw",
                            dir_ + "/t.wav"})
                .status,
            0);
  const struct {
    const char *name;
    std::string applet;
  } runs[] = {{"sample", e2e_applet(kPlay)},
              {"module", e2e_applet(kPlayDeclaredMusic, "\n.decl music 1 file=\"t.mod\" line=3")}};
  for (const auto &run : runs) {
    const std::string out = make_dir(std::string("out_") + run.name);
    qvProcessOptions o;
    o.cwd = dir_;
    o.env = {"HOME=" + dir_, "ALSA_CONFIG_PATH=" + write_file("alsa.conf", qv_alsa_test_config()),
             "QV_TEST_RECORD=" + dir_ + "/rec", "TAUDIO_DIR=" + out, "TAUDIO_REALTIME=1"};
    qvProcessResult r =
        qv_run_process({bin + "/quorvanta", assemble("app", run.applet), "-QUIET", "-PRINTERROR", "-NOMOUSEHOOK",
                        "-REQUIREPLUGINS", "taudio", "-REQUIRETAGS", "taudio[Channels=4, Frames=2048]"},
                       o);
    EXPECT_EQ(r.status, 0) << run.name << r.out << r.err;
    const std::string log = qv_read_file(out + "/taudio.log");
    EXPECT_EQ(log.rfind("register 0\nOpenAudio 0 0\n", 0), 0u) << run.name << log;
    EXPECT_NE(log.find("CloseAudio ok\n"), std::string::npos) << run.name << log;
    const std::string pulled = qv_read_file(out + "/channel1.raw");
    if (std::string(run.name) == "sample")
      EXPECT_TRUE(pulled == raw) << pulled.size();
    else
      EXPECT_GT(pulled.size(), 4u * 2048) << log;
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/rec.1"));
  EXPECT_TRUE(qv_read_file(dir_ + "/rec.log").empty());
}

}  // namespace
