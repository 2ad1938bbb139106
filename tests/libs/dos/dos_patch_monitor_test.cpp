// ApplyPatch against patches made by python3, its progress reports, and
// MonitorDirectory on a platform that watches nothing.
#include <string>
#include <vector>

#include "dos_fixture.h"
#include "libs/dos/files/dos_directory.h"
#include "quorvanta/error_codes.h"
#include "runtime/applet/applet.h"

namespace {

// Runs ApplyPatch over files in the temporary directory and checks the result's bytes, or the
// percentages that the progress callback gathers in reports. The patch is a plain XOR stream,
// tried at full length, shorter than the source and empty. The last test expects MonitorDirectory
// to fail and checks its error codes and that the library's directory list stays empty.
class DosPatchTest : public DosTest {
 protected:
  void SetUp() override {
    DosTest::SetUp();
    cc.add("onprogress", [this](qvVmState *) {
      reports.push_back(static_cast<int>(cc.to_value(1).tab()["progress"].num()));
      return 0;
    });
  }
  // Applies patch `patch` to `source` into `result` (names in the
  // temporary directory): the command's code.
  int32_t apply(const std::string &source, const std::string &patch, const std::string &result, bool report) {
    void *in = open(path(source));
    void *diff = open(path(patch));
    void *out = open(path(result), 1006);
    qvCallResult r =
        report ? cc.call("ApplyPatch", in, diff, out, cc.global("onprogress")) : cc.call("ApplyPatch", in, diff, out);
    for (void *file : {in, diff, out}) EXPECT_EQ(cc.call("CloseFile", file).code, 0);
    return r.code;
  }
  // Runs a python3 program in the temporary directory.
  void sh_python(const std::string &program) const {
    qvProcessOptions options;
    options.cwd = dir;
    options.input = program;
    ASSERT_EQ(qv_run_process({"python3", "-"}, options).status, 0);
  }
  std::vector<int> reports;
};

TEST_F(DosPatchTest, XorPatchTurnsTheOldFileIntoTheNewOne) {
  // The patch holds old ^ new for each byte, so XORing it onto the old file gives old ^ (old ^
  // new) = new.
  sh_python(
      "import os\n"
      "old = os.urandom(200000); new = os.urandom(200000)\n"
      "open('old.bin','wb').write(old); open('new.bin','wb').write(new)\n"
      "open('p.bin','wb').write(bytes(a ^ b for a, b in zip(old, new)))\n");
  ASSERT_EQ(apply("old.bin", "p.bin", "out.bin", false), 0);
  EXPECT_EQ(run("cd '" + dir + "' && cmp new.bin out.bin && echo same"), "same\n");
}

TEST_F(DosPatchTest, PastThePatchEveryByteIsComplemented) {
  put("src.bin", std::string("\x00\x0f\xf0\xff", 4));
  put("empty.bin", "");
  put("short.bin", std::string("\x01", 1));
  ASSERT_EQ(apply("src.bin", "empty.bin", "out.bin", false), 0);
  // Beyond the end of the patch a source byte is XORed with 0xff, so 0x0f becomes 0xf0. With the
  // one-byte patch, 0x00 ^ 0x01 gives 0x01 and the other three bytes are complemented.
  EXPECT_EQ(get("out.bin"), std::string("\xff\xf0\x0f\x00", 4));
  ASSERT_EQ(apply("src.bin", "short.bin", "out2.bin", false), 0);
  EXPECT_EQ(get("out2.bin"), std::string("\x01\xf0\x0f\x00", 4));
  EXPECT_TRUE(reports.empty());
}

TEST_F(DosPatchTest, ProgressReportsEachWholePercentageThatChanges) {
  struct Case {
    size_t size;
    std::vector<int> first;
    int last;
    size_t count;
  };
  // Percentages are rounded down: of 12 bytes, one is 8.3, two are 16.7 and three are 25 percent,
  // giving 8, 16, 25. With 1000 bytes, ten in a row share a percentage, hence 100 reports.
  const Case cases[] = {
      {50, {2, 4, 6}, 100, 50},
      {12, {8, 16, 25}, 100, 12},
      {1000, {1, 2, 3}, 100, 100},
      {1, {100}, 100, 1},
  };
  for (const Case &c : cases) {
    reports.clear();
    put("src.bin", std::string(c.size, 'a'));
    put("p.bin", "");
    ASSERT_EQ(apply("src.bin", "p.bin", "out.bin", true), 0);
    // This has to stop the test on a mismatch, because the range of first.size() reports and
    // back() below need that many elements.
    ASSERT_EQ(reports.size(), c.count) << c.size;
    EXPECT_EQ(std::vector<int>(reports.begin(), reports.begin() + c.first.size()), c.first) << c.size;
    EXPECT_EQ(reports.back(), c.last) << c.size;
  }
}

TEST_F(DosPatchTest, MonitorDirectoryFailsAndLeavesNothing) {
  EXPECT_EQ(cc.call("MonitorDirectory", nil, dir, qvCallTable{{"userdata", qvCallTable{{1, 2}}}}).code, ERR_MONITORDIR);
  EXPECT_EQ(cc.call("MonitorDirectory", 3, dir).code, ERR_MONITORDIR);
  EXPECT_EQ(*dos_directory_list(), nullptr);

  qvApplet applet{};
  rt_init_applet(&applet);
  applet.version_major = 7;
  applet.version_minor = 9;
  applet.applet_loaded = 1;
  // With this applet registered the same call ends in ERR_OLDAPPLET. The applet lives on the
  // stack, so the registry pointer is cleared before it is freed.
  vm_registry_set_pointer(cc.state(), "applet", &applet);
  rt_set_main_state(cc.state());
  EXPECT_EQ(cc.call("MonitorDirectory", nil, dir).code, ERR_OLDAPPLET);
  rt_set_main_state(nullptr);
  vm_registry_set_pointer(cc.state(), "applet", nullptr);
  rt_free_applet(&applet);
}

}  // namespace
