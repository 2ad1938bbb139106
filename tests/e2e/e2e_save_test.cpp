// The whole-file savers, packs, unpacks and downloads seen from outside:
// the program runs under a file size limit (SIGXFSZ ignored, so that a
// write past the limit fails with EFBIG instead of ending the program),
// every save over an existing file fails, and each old file is still there
// as it was, with nothing left beside it.
#include <unistd.h>

#include <map>
#include <random>
#include <set>
#include <string>

#include "alsa_test_config.h"
#include "e2e_fixture.h"
#include "run_process.h"

namespace {

// The limit in bytes: below every file the saves write.
constexpr int kLimit = 512;

// Starts the program with RLIMIT_FSIZE set and SIGXFSZ ignored; both stay
// over the exec.
const char kLimited[] =
    "import os, resource, signal, sys\n"
    "signal.signal(signal.SIGXFSZ, signal.SIG_IGN)\n"
    "resource.setrlimit(resource.RLIMIT_FSIZE, (int(sys.argv[1]), int(sys.argv[1])))\n"
    "os.execv(sys.argv[2], sys.argv[2:])\n";

// name(args...); ConsolePrint(GetLastError())
std::string call_and_report(const std::string &name, const std::string &args, int count) {
  return "GETGLOBAL r0 k\"" + name + "\"\n" + args + "CALL r0 " + std::to_string(count + 1) +
         " 1\n"
         "GETGLOBAL r0 k\"consoleprint\"\nGETGLOBAL r1 k\"getlasterror\"\nCALL r1 1 2\nCALL r0 2 1\n";
}

TEST_F(qvE2ETest, SavesThatFailUnderAFileSizeLimitKeepTheOldFiles) {
  // Inputs made by independent tools, each larger than the limit once saved.
  ASSERT_EQ(qv_run_process({"convert", "-size", "96x96", "xc:", "+noise", "Random", dir_ + "/noise.png"}).status, 0);
  std::string raw(20000, '\0');
  for (size_t i = 0; i < raw.size(); i++) raw[i] = static_cast<char>(i * 37 % 251);
  write_file("t.raw", raw);
  ASSERT_EQ(qv_run_process({"sox", "-t", "raw", "-r", "8000", "-e", "unsigned", "-b", "8", "-c", "1", dir_ + "/t.raw",
                            dir_ + "/t.wav"})
                .status,
            0);
  const std::string text(4000, 'q');
  // Bytes that do not compress: a packed file of them, the container
  // python's zlib makes of them, and a document a loopback server sends.
  std::mt19937 engine(126);
  std::string noise(4000, '\0');
  for (char &c : noise) c = static_cast<char>(engine());
  write_file("noise.bin", noise);
  ASSERT_EQ(qv_run_process({"/usr/bin/python3", "-c",
                            "import sys, zlib; d = open(sys.argv[1], 'rb').read(); "
                            "open(sys.argv[2], 'wb').write(b'QVPK' + bytes(4) + zlib.compress(d))",
                            dir_ + "/noise.bin", dir_ + "/noise.qvpk"})
                .status,
            0);
  qvPeerProcess server(
      {"/usr/bin/python3", "-u", "-m", "http.server", "--bind", "127.0.0.1", "--directory", dir_, "0"});
  std::string port;
  // Python may take many seconds to start on a loaded machine.
  for (int i = 0; i < 6000 && port.empty(); i++) {
    const std::string &said = server.output();
    const size_t at = said.find(" port ");
    if (at != std::string::npos && said.find(' ', at + 6) != std::string::npos)
      port = said.substr(at + 6, said.find(' ', at + 6) - at - 6);
    else
      usleep(10000);
  }
  ASSERT_FALSE(port.empty()) << "the HTTP server did not start";

  // The destinations: name -> the save that goes there.
  const std::map<std::string, std::string> saves = {
      {"b.bmp", "LOADK r1 k1\nLOADK r2 k\"b.bmp\"\nLOADK r3 k-1\nLOADK r4 k0\n"},
      {"b.png", "LOADK r1 k1\nLOADK r2 k\"b.png\"\nLOADK r3 k-1\nLOADK r4 k1\n"},
      {"b.jpg", "LOADK r1 k1\nLOADK r2 k\"b.jpg\"\nLOADK r3 k-1\nLOADK r4 k2\n"},
      {"b.gif", "LOADK r1 k1\nLOADK r2 k\"b.gif\"\nLOADK r3 k-1\nLOADK r4 k3\n"},
      {"b.iff", "LOADK r1 k1\nLOADK r2 k\"b.iff\"\nLOADK r3 k-1\nLOADK r4 k4\n"},
  };
  std::string body =
      ".maxstack 10\n"
      "GETGLOBAL r0 k\"exitonerror\"\nLOADK r1 k0\nCALL r0 2 1\n" +
      call_and_report("loadbrush", "LOADK r1 k1\nLOADK r2 k\"noise.png\"\n", 2) +
      call_and_report("loadsample", "LOADK r1 k1\nLOADK r2 k\"t.wav\"\n", 2) +
      call_and_report("createpalette", "LOADK r1 k1\n", 1);
  for (const auto &[name, args] : saves) body += call_and_report("savebrush", args, 4);
  body += call_and_report("savepalette", "LOADK r1 k1\nLOADK r2 k\"p.iff\"\n", 2);
  body += call_and_report("stringtofile", "LOADK r1 k\"" + text + "\"\nLOADK r2 k\"s.txt\"\n", 2);
  body += call_and_report("savesample", "LOADK r1 k1\nLOADK r2 k\"s.wav\"\n", 2);
  body += call_and_report("compressfile", "LOADK r1 k\"noise.bin\"\nLOADK r2 k\"c.qvpk\"\n", 2);
  body += call_and_report("decompressfile", "LOADK r1 k\"noise.qvpk\"\nLOADK r2 k\"u.bin\"\n", 2);
  body += call_and_report(
      "downloadfile",
      "LOADK r1 k\"http://127.0.0.1:" + port + "/noise.bin\"\nNEWTABLE r2 0 1\nSETTABLE r2 k\"file\" k\"d.bin\"\n", 2);
  const std::string applet = assemble("app", e2e_applet(body));

  std::set<std::string> targets = {"p.iff", "s.txt", "s.wav", "c.qvpk", "u.bin", "d.bin"};
  for (const auto &entry : saves) targets.insert(entry.first);
  for (const std::string &name : targets) write_file(name, "old " + name);
  std::set<std::string> before;
  for (const std::string &name : list_dir(dir_)) before.insert(name);

  qvProcessOptions o;
  o.cwd = dir_;
  o.no_display = true;
  o.env = {"HOME=" + dir_, "ALSA_CONFIG_PATH=" + write_file("alsa.conf", qv_alsa_test_config())};
  before.insert("alsa.conf");
  qvProcessResult r = qv_run_process({"python3", "-c", kLimited, std::to_string(kLimit), QV_PLAYER, applet, "-QUIET",
                                      "-PRINTERROR", "-NOMOUSEHOOK", "-AUDIODEVICE", "qvsamples"},
                                     o);
  EXPECT_EQ(r.status, 0) << r.err;
  std::string expected = "0\n0\n0\n";
  for (size_t i = 0; i < saves.size() + 6; i++) expected += "1005\n";
  EXPECT_EQ(r.out, expected) << r.err;

  for (const std::string &name : targets) EXPECT_EQ(tmp_.read(name), "old " + name) << name;
  std::set<std::string> after;
  for (const std::string &name : list_dir(dir_)) after.insert(name);
  EXPECT_EQ(after, before);
}

}  // namespace
