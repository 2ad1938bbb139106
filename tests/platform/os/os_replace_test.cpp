// Replacing writes (OS_OPEN_REPLACE): the file a saver leaves looks like the
// one a plain write leaves, whether it went through a temporary file or, where
// that cannot look the same, was written in place; a failed write leaves the
// old file.
#include "os_fs_fixture.h"

#include "platform/os/os_file.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// The owner given to files that are not the test's own (nobody).
constexpr uid_t kOther = 65534;

std::string payload() {
  std::string bytes(70000, '\0');
  for (size_t i = 0; i < bytes.size(); i++) bytes[i] = static_cast<char>((i * 13 + i / 509) & 0xFF);
  return bytes;
}

bool write_whole(const std::string &name, const std::string &bytes, int flags) {
  qvOsFile *file = os_open_file(name.c_str(), flags);
  if (file == nullptr) return false;
  const bool written = os_write(file, bytes.data(), bytes.size()) == bytes.size();
  return os_close_file(file) == 1 && written;
}

// As a user other than root when the test runs as root: directory
// permissions do not stop root.
bool write_whole_as_other(const std::string &name, const std::string &bytes) {
  if (geteuid() != 0) return write_whole(name, bytes, OS_OPEN_WRITE | OS_OPEN_REPLACE);
  const pid_t child = fork();
  if (child == 0) {
    const bool dropped =
        setgroups(0, nullptr) == 0 && setresgid(kOther, kOther, kOther) == 0 && setresuid(kOther, kOther, kOther) == 0;
    _exit(dropped && write_whole(name, bytes, OS_OPEN_WRITE | OS_OPEN_REPLACE) ? 0 : 1);
  }
  int status = 0;
  return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct stat stat_of(const std::string &path) {
  struct stat st {};
  lstat(path.c_str(), &st);
  return st;
}

std::set<std::string> names_in(const std::string &dir) {
  std::set<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

mode_t current_umask() {
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

using OsReplaceTest = OsFsTest;

// Each row: what is at the destination before, the save, and what must hold
// after beside the bytes. `replaced`: the destination's file is a new one
// (the temporary file renamed over it); otherwise it was written in place.
TEST_F(OsReplaceTest, ReplacingWriteLeavesWhatAPlainWriteLeaves) {
  const std::string bytes = payload();
  struct Row {
    const char *what;
    std::string target;                  // where the saved bytes are read back
    std::function<std::string()> setup;  // the name saved to
    bool replaced;
    bool as_other;
  };
  const std::vector<Row> rows = {
      {"a new file", "new.bin", [&] { return path("new.bin"); }, true, false},
      {"an existing file keeps its mode", "mode.bin",
       [&] {
         write_file("mode.bin", "old");
         chmod(path("mode.bin").c_str(), 0640);
         return path("mode.bin");
       },
       true, false},
      {"a symbolic link: its target is replaced, the link stays", "target.bin",
       [&] {
         write_file("target.bin", "old");
         chmod(path("target.bin").c_str(), 0604);
         symlink("target.bin", path("link.bin").c_str());
         return path("link.bin");
       },
       true, false},
      {"a hard-linked file is written in place", "linked.bin",
       [&] {
         write_file("linked.bin", "old");
         link(path("linked.bin").c_str(), path("second.bin").c_str());
         return path("linked.bin");
       },
       false, false},
      {"a writable file in a read-only directory is written in place", "ro/file.bin",
       [&] {
         write_file("ro/file.bin", "old");
         chmod(path("ro/file.bin").c_str(), 0666);
         if (geteuid() == 0) {
           chmod(dir_.c_str(), 0711);  // the other user passes through
           EXPECT_EQ(chown(path("ro").c_str(), kOther, kOther), 0);
           EXPECT_EQ(chown(path("ro/file.bin").c_str(), kOther, kOther), 0);
         }
         chmod(path("ro").c_str(), 0555);
         return path("ro/file.bin");
       },
       false, true},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    const std::string name = row.setup();
    const std::string target = path(row.target);
    const std::string dir = target.substr(0, target.find_last_of('/'));
    const struct stat old = stat_of(target);
    const std::set<std::string> before = names_in(dir);
    const bool ok =
        row.as_other ? write_whole_as_other(name, bytes) : write_whole(name, bytes, OS_OPEN_WRITE | OS_OPEN_REPLACE);
    ASSERT_TRUE(ok);
    EXPECT_TRUE(qv_read_file(target) == bytes);
    const struct stat now = stat_of(target);
    EXPECT_TRUE(S_ISREG(now.st_mode));
    if (old.st_ino != 0) {
      EXPECT_EQ(now.st_mode & 07777, old.st_mode & 07777);
      EXPECT_EQ(now.st_uid, old.st_uid);
      EXPECT_EQ(now.st_gid, old.st_gid);
      EXPECT_EQ(now.st_ino != old.st_ino, row.replaced);
    } else {
      EXPECT_EQ(now.st_mode & 07777, 0666 & ~current_umask());
    }
    std::set<std::string> expected = before;
    expected.insert(target.substr(dir.size() + 1));
    EXPECT_EQ(names_in(dir), expected);
  }
  EXPECT_TRUE(S_ISLNK(stat_of(path("link.bin")).st_mode));
  EXPECT_TRUE(qv_read_file(path("second.bin")) == bytes);
  chmod(path("ro").c_str(), 0755);
}

TEST_F(OsReplaceTest, FifoIsWrittenInPlaceToItsReader) {
  const std::string bytes = payload();
  ASSERT_EQ(mkfifo(path("pipe").c_str(), 0600), 0);
  std::string read;
  std::thread reader([&] { read = qv_read_file(path("pipe")); });
  EXPECT_TRUE(write_whole(path("pipe"), bytes, OS_OPEN_WRITE | OS_OPEN_REPLACE));
  reader.join();
  EXPECT_TRUE(read == bytes) << read.size();
  EXPECT_TRUE(S_ISFIFO(stat_of(path("pipe")).st_mode));
  EXPECT_EQ(names_in(dir_), std::set<std::string>{"pipe"});
}

TEST_F(OsReplaceTest, AnotherOwnersFileIsWrittenInPlace) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a file to another owner";
  write_file("theirs.bin", "old");
  ASSERT_EQ(chown(path("theirs.bin").c_str(), kOther, kOther), 0);
  const struct stat old = stat_of(path("theirs.bin"));
  ASSERT_TRUE(write_whole(path("theirs.bin"), payload(), OS_OPEN_WRITE | OS_OPEN_REPLACE));
  const struct stat now = stat_of(path("theirs.bin"));
  EXPECT_EQ(now.st_ino, old.st_ino);
  EXPECT_EQ(now.st_uid, kOther);
  EXPECT_TRUE(qv_read_file(path("theirs.bin")) == payload());
}

TEST_F(OsReplaceTest, FailedReplacingWritesLeaveTheDestinationAlone) {
  // A writer that gives up: the old bytes stay.
  write_file("kept.bin", "old bytes");
  qvOsFile *file = os_open_file(path("kept.bin").c_str(), OS_OPEN_WRITE | OS_OPEN_REPLACE);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(os_write(file, "new", 3), 3u);
  EXPECT_EQ(read_file("kept.bin"), "old bytes");
  os_discard_file(file);
  EXPECT_EQ(read_file("kept.bin"), "old bytes");

  // A rename that fails is a failing close: here a directory has taken the
  // new file's name meanwhile.
  file = os_open_file(path("taken").c_str(), OS_OPEN_WRITE | OS_OPEN_REPLACE);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(os_write(file, "new", 3), 3u);
  ASSERT_EQ(mkdir(path("taken").c_str(), 0755), 0);
  EXPECT_EQ(os_close_file(file), 0);
  EXPECT_TRUE(S_ISDIR(stat_of(path("taken")).st_mode));
  EXPECT_EQ(names_in(dir_), (std::set<std::string>{"kept.bin", "taken"}));
}

}  // namespace
