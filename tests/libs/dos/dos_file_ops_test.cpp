// CopyFile, MoveFile and DeleteFile on real trees, synchronous and driven
// step by step, checked with the system's own tools (diff, cmp, stat,
// md5sum, find).
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "dos_fixture.h"
#include "platform/platform_services.h"
#include "quorvanta/error_codes.h"
#include "transfer/async_operation.h"

namespace {

// Copies, moves and deletes files and whole trees through the script commands, then lets shell
// tools judge what is on disk. A plain call runs to its end at once; with "async" it returns a
// handle, and each ContinueAsyncOperation does one step until it answers true or the operation is
// cancelled. Callbacks, the abort word and the event poll are ways to stop a copy from outside,
// and a stopped copy must remove its unfinished file. The derived fixture repeats moves across two
// file systems, where renaming is impossible.
class DosFileOpsTest : public DosTest {
 protected:
  void TearDown() override {
    // The abort word is global and outlives the test, so a value left set would stop the commands
    // of the next one.
    vm_words.abort.store(0);
    DosTest::TearDown();
  }
  // A shell command line run in the temporary directory; its output.
  std::string sh(const std::string &command) const { return run("cd '" + dir + "' && " + command); }
  // A three-level tree: an empty file, 1 MiB of random bytes, empty and
  // nested directories, a text file at each level.
  void make_tree(const std::string &name) const {
    // This gives six files and four directories. d.dat is the only file without .txt among the
    // letters, so a *.txt pattern finds nothing on the deepest level.
    sh("mkdir -p " + name + "/empty " + name + "/one/two/three && : > " + name + "/zero.bin && head -c 1048576 " +
       "/dev/urandom > " + name + "/one/random.bin && echo a > " + name + "/a.txt && echo b > " + name +
       "/one/b.txt && echo c > " + name + "/one/two/c.txt && echo d > " + name + "/one/two/three/d.dat");
  }
  static bool exists(const std::string &path) {
    struct stat st;
    // lstat does not follow links, so a link counts as existing even when its target does not.
    return lstat(path.c_str(), &st) == 0;
  }
  // A script callback that records each table it gets and answers with
  // `answer(table)`.
  qvCallValue callback(std::function<qvCallValue(const qvCallTable &)> answer) {
    // The answer is kept in the fixture because the registered function runs long after this call
    // returns. A second call replaces it, while calls keeps growing.
    answers = std::move(answer);
    cc.add("testcallback", [this](qvVmState *) {
      calls.push_back(cc.to_value(1).tab());
      cc.push(answers(calls.back()));
      return 1;
    });
    return cc.global("testcallback");
  }
  std::vector<qvCallTable> calls;
  std::function<qvCallValue(const qvCallTable &)> answers;
};

TEST_F(DosFileOpsTest, CopiesATreeWithItsDatesAndModes) {
  make_tree("A");
  // Gives one file an unusual mode and another an old date, which a copy could not get by default.
  sh("chmod 600 A/a.txt && touch -d '2001-02-03 04:05:06' A/one/b.txt");
  ASSERT_EQ(cc.call("CopyFile", path("A"), path("B")).code, 0);
  // diff prints nothing for equal trees, so any difference would add text before "same" or
  // suppress it.
  EXPECT_EQ(sh("diff -r A B && echo same"), "same\n");
  EXPECT_EQ(sh("cd A && find . -type f -exec stat -c '%n %Y %a' {} + | sort"),
            sh("cd B && find . -type f -exec stat -c '%n %Y %a' {} + | sort"));
  EXPECT_TRUE(exists(path("B/empty")));
}

TEST_F(DosFileOpsTest, LinksBackUpTheWalkAreNotEntered) {
  make_tree("A");
  // The first link leads to A itself, the second to the directory above it, where B is being
  // written. Following either would copy without end.
  sh("ln -s .. A/one/up && ln -s ../../.. A/one/two/top");
  ASSERT_EQ(cc.call("CopyFile", path("A"), path("B")).code, 0);
  EXPECT_EQ(sh("cd A && find . -type f | sort"), sh("cd B && find . -type f | sort"));
}

TEST_F(DosFileOpsTest, PatternWithoutDirectoryMatchingCopiesMatchingFilesAtEveryLevel) {
  make_tree("A");
  // With matchdir off, directories are entered though their names do not fit *.txt. The .bin and
  // .dat files stay behind.
  ASSERT_EQ(cc.call("CopyFile", path("A"), path("B"), qvCallTable{{"pattern", "*.txt"}, {"matchdir", false}}).code, 0);
  EXPECT_EQ(sh("cd B && find . -type f | sort"), "./a.txt\n./one/b.txt\n./one/two/c.txt\n");
}

TEST_F(DosFileOpsTest, RefusesWhatCannotBeCopied) {
  make_tree("A");
  // Some cases below would copy a.txt onto itself; the checksum shows that the refusal comes
  // before the file is opened for writing.
  const std::string sum = sh("md5sum A/a.txt");
  struct Case {
    std::vector<qvCallValue> args;
    int32_t code;
  };
  // A directory as destination receives the file under its own name, so a.txt into A is the same
  // file. A tree may not go into itself at any depth, a pattern needs a directory as source, and
  // the root is refused even when the pattern matches nothing.
  const std::vector<Case> cases = {
      {{path("A"), path("B"), qvCallTable{{"newname", "x"}}}, ERR_WRONGUSAGE},
      {{path("A/a.txt"), path("B"), qvCallTable{{"pattern", "*"}}}, ERR_NODIRPATTERN},
      {{path("A/a.txt"), path("B"), qvCallTable{}, 1}, ERR_TOOMANYARGS},
      {{path("A/a.txt"), path("A")}, ERR_WRONGUSAGE},
      {{path("A/a.txt"), path("A/")}, ERR_WRONGUSAGE},
      {{path("A"), path("A/sub")}, ERR_WRONGUSAGE},
      {{path("A"), path("A")}, ERR_WRONGUSAGE},
      {{path("A/"), path("A/one/two")}, ERR_WRONGUSAGE},
      {{path("A/a.txt"), path("B"), qvCallTable{{"buffersize", 0}}}, ERR_WRONGUSAGE},
      {{path("A/a.txt"), path("B"), qvCallTable{{"buffersize", -5}}}, ERR_WRONGUSAGE},
      {{"/", path("B"), qvCallTable{{"pattern", "qv-no-match-*"}}}, ERR_WRONGUSAGE},
      {{"", ""}, ERR_WRONGUSAGE},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(cc.call_values("CopyFile", c.args).code, c.code) << c.args[0].str() << " -> " << c.args[1].str();
  }
  EXPECT_EQ(sh("md5sum A/a.txt"), sum);
  EXPECT_FALSE(exists(path("A/sub")));
  EXPECT_FALSE(exists(path("B/a.txt")));
}

TEST_F(DosFileOpsTest, OverwriteAnswerZeroKeepsTheDestinationAndGoesOn) {
  put("A/a.txt", "new a");
  put("A/b.txt", "new b");
  put("B/a.txt", "old a");
  // Action 1 asks whether to overwrite, and 0 keeps the old file; any other call gets 2, which
  // does not stop the copy.
  const qvCallValue cb = callback([](const qvCallTable &t) { return qvCallValue(t["action"].num() == 1 ? 0 : 2); });
  ASSERT_EQ(cc.call("CopyFile", path("A"), path("B"), qvCallTable{{"callback", cb}, {"userdata", 7}}).code, 0);
  EXPECT_EQ(get("B/a.txt"), "old a");
  EXPECT_EQ(get("B/b.txt"), "new b");
  ASSERT_FALSE(calls.empty());
  // Without this flag the loop would also pass if the question had never been asked.
  bool asked = false;
  for (const qvCallTable &t : calls) {
    EXPECT_EQ(t["userdata"].num(), 7);
    if (t["action"].num() == 1) {
      asked = true;
      EXPECT_EQ(t["destination"].str(), path("B/a.txt"));
    }
  }
  EXPECT_TRUE(asked);
}

TEST_F(DosFileOpsTest, CallbackAnswersEndTheCopy) {
  sh("mkdir A && head -c 100000 /dev/urandom > A/big.bin");
  // A status answer of 1 stops without error; the partly written file goes.
  qvCallValue cb = callback([](const qvCallTable &) { return qvCallValue(1); });
  EXPECT_EQ(cc.call("CopyFile", path("A/big.bin"), path("B"), qvCallTable{{"callback", cb}}).code, 0);
  // The stop takes effect at the first report, made after one block of 16384 of the 100000 bytes,
  // so there is no second call.
  EXPECT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["copied"].num(), 16384);
  EXPECT_EQ(calls[0]["filesize"].num(), 100000);
  EXPECT_FALSE(exists(path("B/big.bin")));
  // A text that is no number fails the file.
  cb = callback([](const qvCallTable &) { return qvCallValue("x"); });
  EXPECT_EQ(cc.call("CopyFile", path("A/big.bin"), path("C"), qvCallTable{{"callback", cb}}).code, ERR_NUMCALLBACK);
  EXPECT_FALSE(exists(path("C/big.bin")));
}

TEST_F(DosFileOpsTest, AsynchronousCopyIsDrivenToTheSameResult) {
  make_tree("A");
  // A synchronous copy serves as the reference for the stepwise one.
  ASSERT_EQ(cc.call("CopyFile", path("A"), path("S")).code, 0);
  qvCallResult r = cc.call("CopyFile", path("A"), path("B"), qvCallTable{{"async", true}, {"buffersize", 65536}});
  ASSERT_EQ(r.code, 0);
  void *handle = r.pointer(0);
  int steps = 0;
  for (;;) {
    qvCallResult step = cc.call("ContinueAsyncOperation", handle);
    ASSERT_EQ(step.code, 0);
    ++steps;
    if (step[0].boolean_value()) break;
    // Bounds the loop, so an operation that never finishes fails the test instead of hanging it.
    ASSERT_LT(steps, 10000);
  }
  // The 1048576 random bytes alone take 16 blocks of 65536, and the other files need steps too.
  EXPECT_GT(steps, 16);
  EXPECT_EQ(sh("diff -r S B && echo same"), "same\n");
  // A finished operation gives up its handle. A stale handle and a plain number that was never one
  // fail with different codes.
  EXPECT_EQ(cc.call("ContinueAsyncOperation", handle).code, ERR_FINDARRAY);
  qvCallResult missing = cc.call("ContinueAsyncOperation", 5);
  EXPECT_EQ(missing.code, ERR_FINDASYNCOBJ);
  char text[128];
  // Only the code is passed in, so the 5 in the text comes from what the failed call recorded.
  rt_format_error(missing.code, text, sizeof text);
  EXPECT_STREQ(text, "Could not find async operation 5!");
}

TEST_F(DosFileOpsTest, CancellingInTheMiddleLeavesNoPartialFile) {
  // A sparse file takes little disk space, but in blocks of 16384 it needs 4096 copies, so 20
  // steps end well before the middle.
  sh("mkdir A && truncate -s 64M A/big.bin");
  qvCallResult r = cc.call("CopyFile", path("A/big.bin"), path("B"), qvCallTable{{"async", true}});
  ASSERT_EQ(r.code, 0);
  for (int i = 0; i < 20; ++i) ASSERT_EQ(cc.call("ContinueAsyncOperation", r[0]).code, 0);
  EXPECT_TRUE(exists(path("B/big.bin")));
  ASSERT_EQ(cc.call("CancelAsyncOperation", r[0]).code, 0);
  EXPECT_FALSE(exists(path("B/big.bin")));
  EXPECT_EQ(cc.call("CancelAsyncOperation", r[0]).code, ERR_FINDARRAY);
}

TEST_F(DosFileOpsTest, CallbackThatCancelsItsOwnOperationEndsIt) {
  sh("mkdir A && head -c 100000 /dev/urandom > A/big.bin");
  void *handle = nullptr;
  int32_t nested = -1;
  int32_t continued = -1;
  cc.add("selfcancel", [&](qvVmState *) {
    // The operation is running its own step at this moment, so it cannot be continued again, but
    // it can be cancelled.
    continued = cc.call("ContinueAsyncOperation", handle).code;
    nested = cc.call("CancelAsyncOperation", handle).code;
    // The answer is not the stopping 1, so it is the nested cancel that ends the operation.
    cc.push(0);
    return 1;
  });
  qvCallResult r = cc.call("CopyFile", path("A/big.bin"), path("B"),
                           qvCallTable{{"async", true}, {"callback", cc.global("selfcancel")}});
  ASSERT_EQ(r.code, 0);
  // The callback reads the handle by reference; it is set in time because nothing is copied before
  // the first step.
  handle = r.pointer(0);
  // The first step opens the streams, the second copies and reports.
  for (int i = 0; i < 2; ++i) {
    qvCallResult step = cc.call("ContinueAsyncOperation", handle);
    ASSERT_EQ(step.code, 0);
    EXPECT_EQ(step[0].boolean_value(), i == 1);
  }
  EXPECT_EQ(continued, ERR_WRONGUSAGE);
  EXPECT_EQ(nested, 0);
  // The cancelled operation must also have left the list, though its step was still running when
  // it was cancelled.
  EXPECT_EQ(*xfer_async_list(), nullptr);
  EXPECT_FALSE(exists(path("B/big.bin")));
}

TEST_F(DosFileOpsTest, AbortStopsASynchronousCopyAndRemovesThePartialFile) {
  sh("mkdir A && truncate -s 256M A/big.bin");
  std::atomic<bool> done{false};
  const std::string target = path("B/big.bin");
  // The main thread is busy inside the copy, so a second one watches the target grow and sets the
  // abort word once it exceeds 1 MiB.
  std::thread watcher([&] {
    struct stat st;
    while (!done.load()) {
      if (stat(target.c_str(), &st) == 0 && st.st_size > 1048576) {
        vm_words.abort.store(1);
        return;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  const int32_t code = cc.call("CopyFile", path("A/big.bin"), path("B")).code;
  // Must come before the join: if the copy ended without the size being reached, the watcher would
  // otherwise loop for ever.
  done.store(true);
  watcher.join();
  EXPECT_EQ(code, ERR_USERABORT);
  EXPECT_FALSE(exists(target));
}

// An event poll that asks the script to stop at its third call.
int polls = 0;
// The return value decides: 1 stops the copy, 0 lets it go on, although the code is stored at
// every call.
int stop_at_third_poll(qvVmState *, int mode, int *out_code) {
  EXPECT_EQ(mode, 2);
  *out_code = ERR_USERABORT;
  return ++polls == 3 ? 1 : 0;
}

TEST_F(DosFileOpsTest, EventPollBetweenStepsCanStopASynchronousCopy) {
  sh("mkdir A && head -c 100000 /dev/urandom > A/big.bin");
  const qvPlatformServices saved = *os_services();
  // Starts from a copy of the current services so that only the poll differs. The saved set goes
  // back in before the results are checked.
  qvPlatformServices services = saved;
  services.event_poll = stop_at_third_poll;
  os_install_services(&services);
  polls = 0;
  // A stop by the poll ends the copy with code 0, unlike the abort word, which gives
  // ERR_USERABORT. The file takes seven blocks, so the third poll comes before its end.
  EXPECT_EQ(cc.call("CopyFile", path("A/big.bin"), path("B")).code, 0);
  os_install_services(&saved);
  EXPECT_EQ(polls, 3);
  EXPECT_FALSE(exists(path("B/big.bin")));
}

TEST_F(DosFileOpsTest, DeletesContentsOrTheWholeDirectory) {
  make_tree("d");
  // A trailing slash empties the directory and keeps it; without the slash the directory goes too.
  ASSERT_EQ(cc.call("DeleteFile", path("d") + "/").code, 0);
  EXPECT_TRUE(exists(path("d")));
  EXPECT_EQ(sh("ls -A d | wc -l"), "0\n");
  make_tree("d");
  ASSERT_EQ(cc.call("DeleteFile", path("d")).code, 0);
  EXPECT_FALSE(exists(path("d")));
  // A missing path is fine unless it must exist.
  EXPECT_EQ(cc.call("DeleteFile", path("d")).code, 0);
  qvCallResult must = cc.call("DeleteFile", path("d"), qvCallTable{{"mustexist", true}});
  EXPECT_EQ(must.code, ERR_LOCK2);
  EXPECT_EQ(last_error_name(), path("d"));
}

TEST_F(DosFileOpsTest, RootAndEmptyNamesAreRefusedBeforeAnythingIsLocked) {
  const std::string marker = put("keep.txt", "x");
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // Makes the temporary directory current, so an empty name taken for the current directory would
  // hit only the marker file.
  ASSERT_EQ(chdir(dir.c_str()), 0);
  // The pattern matches nothing and recursion is off, so even a root that was not refused would
  // lose no files.
  EXPECT_EQ(cc.call("DeleteFile", "/", qvCallTable{{"pattern", "qv-no-match-*"}, {"recursive", false}}).code,
            ERR_WRONGUSAGE);
  EXPECT_EQ(cc.call("DeleteFile", "").code, ERR_WRONGUSAGE);
  EXPECT_EQ(cc.call("DeleteFile", "\\").code, ERR_WRONGUSAGE);
  EXPECT_EQ(cc.call("DeleteFile", path("keep.txt"), qvCallTable{}, 1).code, ERR_TOOMANYARGS);
  EXPECT_EQ(chdir(cwd), 0);
  EXPECT_TRUE(exists(marker));
}

TEST_F(DosFileOpsTest, ProtectedFilesNeedForce) {
  put("p.txt", "x");
  sh("chmod 444 p.txt");
  ASSERT_EQ(cc.call("DeleteFile", path("p.txt")).code, 0);
  // The command reports success although the protected file is still there, so the return code
  // alone does not prove a deletion.
  EXPECT_TRUE(exists(path("p.txt")));
  ASSERT_EQ(cc.call("DeleteFile", path("p.txt"), qvCallTable{{"force", true}}).code, 0);
  EXPECT_FALSE(exists(path("p.txt")));
}

TEST_F(DosFileOpsTest, DeletingATreeRemovesLinksNotWhatTheyPointTo) {
  make_tree("outside");
  make_tree("d");
  sh("ln -s ../outside d/link && ln -s ../outside/a.txt d/one/file-link");
  const std::string before = sh("find outside | wc -l");
  ASSERT_EQ(cc.call("DeleteFile", path("d")).code, 0);
  EXPECT_FALSE(exists(path("d")));
  EXPECT_EQ(sh("find outside | wc -l"), before);
}

TEST_F(DosFileOpsTest, MovesWithinOneFileSystemByRenaming) {
  put("a.txt", "a");
  put("b.txt", "b");
  // The inode stays the same under the new name, which shows a rename rather than a copy and
  // delete.
  const std::string inode = sh("stat -c %i a.txt");
  // An existing destination is refused, not overwritten. A missing parent directory, as in the
  // later case, is not created either.
  EXPECT_EQ(cc.call("MoveFile", path("a.txt"), path("b.txt")).code, ERR_WRONGUSAGE);
  ASSERT_EQ(cc.call("MoveFile", path("a.txt"), path("sub")).code, 0);
  EXPECT_EQ(sh("stat -c %i sub"), inode);
  EXPECT_FALSE(exists(path("a.txt")));
  EXPECT_EQ(cc.call("MoveFile", path("missing"), path("x")).code, ERR_READFILE);
  EXPECT_EQ(cc.call("MoveFile", path("b.txt"), path("no/such/dir/x")).code, ERR_LOCK2);
  EXPECT_EQ(cc.call("MoveFile", path("b.txt"), path("x"), qvCallTable{}, 1).code, ERR_TOOMANYARGS);
}

// A directory on another device than the temporary directory, such as the
// shared-memory file system; empty when there is none.
std::string other_device_dir(const std::string &than) {
  struct stat mine;
  if (stat(than.c_str(), &mine) != 0) return {};
  for (const char *candidate : {"/dev/shm", "/run/shm", "/run/user", "/tmp", "/var/tmp"}) {
    struct stat st;
    // Different device numbers mean that a rename between the two directories cannot work, which
    // forces the copying path.
    if (stat(candidate, &st) == 0 && S_ISDIR(st.st_mode) && st.st_dev != mine.st_dev && access(candidate, W_OK) == 0) {
      return candidate;
    }
  }
  return {};
}

class DosCrossDeviceTest : public DosFileOpsTest {
 protected:
  void SetUp() override {
    DosFileOpsTest::SetUp();
    const std::string base = other_device_dir(dir);
    // Skipping here keeps the test body from running, but TearDown still runs, which is why it
    // checks far for being empty.
    if (base.empty()) GTEST_SKIP() << "no second file system";
    char name[] = "/qv-move-XXXXXX";
    std::string pattern = base + name;
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    // Set only after mkdtemp has replaced the X characters in place, so the cleanup never removes
    // a directory it did not create.
    far = pattern;
  }
  void TearDown() override {
    if (!far.empty()) run("rm -rf '" + far + "'");
    DosFileOpsTest::TearDown();
  }
  std::string far;
};

TEST_F(DosCrossDeviceTest, MovesAFileByCopyingAndDeleting) {
  // The source disappears with the move, so a second copy is kept for comparison.
  sh("head -c 300000 /dev/urandom > a.bin && cp a.bin ref.bin");
  ASSERT_EQ(cc.call("MoveFile", path("a.bin"), far + "/moved.bin").code, 0);
  EXPECT_EQ(run("cmp '" + path("ref.bin") + "' '" + far + "/moved.bin' && echo same"), "same\n");
  EXPECT_FALSE(exists(path("a.bin")));
}

TEST_F(DosCrossDeviceTest, CancelledMoveKeepsTheSourceWhole) {
  sh("head -c 1000000 /dev/urandom > a.bin && cp a.bin ref.bin");
  qvCallResult r = cc.call("MoveFile", path("a.bin"), far + "/moved.bin", qvCallTable{{"async", true}});
  ASSERT_EQ(r.code, 0);
  // About 62 blocks are needed for 1000000 bytes, so ten steps leave the target unfinished.
  for (int i = 0; i < 10; ++i) ASSERT_EQ(cc.call("ContinueAsyncOperation", r[0]).code, 0);
  ASSERT_TRUE(exists(far + "/moved.bin"));
  ASSERT_EQ(cc.call("CancelAsyncOperation", r[0]).code, 0);
  EXPECT_FALSE(exists(far + "/moved.bin"));
  // The source is deleted only once its copy is complete, so a cancelled move loses nothing.
  EXPECT_EQ(sh("cmp a.bin ref.bin && echo same"), "same\n");
}

TEST_F(DosCrossDeviceTest, MovesATreeHoldingALinkWithoutTouchingItsTarget) {
  make_tree("outside");
  make_tree("A");
  // Builds the expected result: across devices the link becomes a real directory with its target's
  // contents. The relative link itself would point nowhere from the new place.
  sh("ln -s ../outside A/link && cp -r A ref && rm ref/link && cp -r outside ref/link");
  const std::string before = sh("find outside | wc -l");
  ASSERT_EQ(cc.call("MoveFile", path("A"), far + "/A").code, 0);
  EXPECT_FALSE(exists(path("A")));
  EXPECT_EQ(run("diff -r '" + path("ref") + "' '" + far + "/A' && echo same"), "same\n");
  // Deleting the source after the copy must remove only the link and leave the directory behind it
  // as it was.
  EXPECT_EQ(sh("find outside | wc -l"), before);
}

}  // namespace
