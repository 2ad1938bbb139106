// Directory locks and scans, changing and making directories, moving files
// and mount points.
#include "os_fs_fixture.h"

#include "platform/os/os_errors.h"
#include "platform/os/os_file.h"

#include <sys/stat.h>

#include <map>
#include <string>

namespace {

using OsDirTest = OsFsTest;

// Every entry of a scan, name -> is-directory.
std::map<std::string, int> scan_all(qvOsLock *lock) {
  // Runs the scan to its end, checking that the separate outputs agree with the file info. It
  // leaves the position at the end, so a second pass needs os_rewind_dir first.
  std::map<std::string, int> entries;
  const char *name = nullptr;
  int is_dir = -1;
  qvFileInfo info;
  while (os_next_dir_entry(lock, &name, &is_dir, &info) == 1) {
    // The map would silently merge a name delivered twice, so duplicates are caught before the
    // insertion.
    EXPECT_EQ(entries.count(name), 0u) << name;
    EXPECT_EQ(info.name, name);
    EXPECT_EQ(info.is_directory, is_dir);
    entries[name] = is_dir;
  }
  return entries;
}

TEST_F(OsDirTest, ScanYieldsEveryEntryOnceAndNeverDotOrDotDot) {
  write_file("a.txt", "12345");
  write_file(".hidden", "");
  ASSERT_EQ(mkdir(path("sub").c_str(), 0755), 0);
  ASSERT_EQ(symlink("nowhere", path("dangling").c_str()), 0);  // cannot be examined: skipped

  qvOsLock *lock = os_lock(dir_.c_str(), OS_LOCK_SHARED);
  ASSERT_NE(lock, nullptr);
  void *scan = nullptr;
  ASSERT_EQ(os_start_dir_scan(lock, &scan), 0);
  // The scan handle is the lock itself, which is why scan_all can take the lock.
  EXPECT_EQ(scan, lock);
  std::map<std::string, int> expected = {{"a.txt", 0}, {".hidden", 0}, {"sub", 1}};
  EXPECT_EQ(scan_all(lock), expected);
  EXPECT_EQ(os_rewind_dir(lock), 1);
  EXPECT_EQ(scan_all(lock), expected);
  os_end_dir_scan(scan);

  // Ending the scan does not release the lock: it can still be examined, and needs its own
  // os_unlock.
  qvFileInfo info;
  ASSERT_EQ(os_examine_lock(lock, &info), 1);
  EXPECT_EQ(info.is_directory, 1);
  EXPECT_EQ(std::string(info.name), dir_);
  os_unlock(lock);
}

TEST_F(OsDirTest, LockNamesTheResolvedPathAndRefusesScansOfFiles) {
  write_file("f.txt", "abc");
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  use_runtime_charset(RT_ENCODING_UTF8);

  // Backslashes count as separators. The path would shorten to an existing f.txt as text, but it
  // is resolved against the real directories.
  qvOsLock *lock = os_lock("sub\\..\\f.txt", OS_LOCK_SHARED);
  EXPECT_EQ(lock, nullptr);  // "sub" does not exist, so the path does not resolve
  lock = os_lock(".\\f.txt", OS_LOCK_SHARED);
  ASSERT_NE(lock, nullptr);
  char name[OS_PATH_SIZE];
  ASSERT_EQ(os_lock_name(lock, name, sizeof name), 1);
  // The lock was made on a relative name, yet reports the absolute path.
  EXPECT_EQ(std::string(name), path("f.txt"));
  qvFileInfo info;
  ASSERT_EQ(os_examine_lock(lock, &info), 1);
  EXPECT_EQ(info.is_directory, 0);
  EXPECT_EQ(info.size, 3);
  // A lock on a file is valid, but has nothing to scan: starting fails with ERR_NOTADIR and
  // records the path, while the next-entry and rewind calls just answer 0.
  EXPECT_EQ(os_start_dir_scan(lock, nullptr), ERR_NOTADIR);
  EXPECT_EQ(error_name(), path("f.txt"));
  EXPECT_EQ(os_next_dir_entry(lock, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(os_rewind_dir(lock), 0);
  os_unlock(lock);

  // An empty name is the current directory.
  lock = os_lock("", OS_LOCK_SHARED);
  ASSERT_NE(lock, nullptr);
  EXPECT_EQ(std::string(lock->name), dir_);
  os_unlock(lock);

  EXPECT_EQ(os_lock(path("missing").c_str(), OS_LOCK_SHARED), nullptr);
  EXPECT_EQ(os_lock("/dev/null", OS_LOCK_SHARED), nullptr);  // neither directory nor file
}

TEST_F(OsDirTest, OnlySharedLocksExist) {
  testing::internal::CaptureStdout();
  qvOsLock *lock = os_lock(dir_.c_str(), 2);
  // The capture works on the file descriptor, so text still buffered by stdio is pushed out first.
  std::fflush(stdout);
  std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(lock, nullptr);
  EXPECT_EQ(printed, "QVOS_LOCK_WRITE unsupported.\n");
}

TEST_F(OsDirTest, Latin1EntryNamesComeBackConverted) {
  // On disk the name is UTF-8, where C3 A9 is one accented letter. With the Latin-1 runtime
  // charset the scan must return it as the single byte E9.
  write_file("caf\xC3\xA9", "");
  use_runtime_charset(RT_ENCODING_LATIN1);
  qvOsLock *lock = os_lock(dir_.c_str(), OS_LOCK_SHARED);
  ASSERT_NE(lock, nullptr);
  std::map<std::string, int> expected = {{"caf\xE9", 0}};
  // No os_start_dir_scan came before: a new directory lock can be read straight away.
  EXPECT_EQ(scan_all(lock), expected);
  os_unlock(lock);

  // The lock itself can be made on a Latin-1 path.
  ASSERT_EQ(mkdir(path("\xC3\xA9t\xC3\xA9").c_str(), 0755), 0);
  lock = os_lock((dir_ + "/\xE9t\xE9").c_str(), OS_LOCK_SHARED);
  ASSERT_NE(lock, nullptr);
  // The name stored in the lock stays in the runtime charset, not in the UTF-8 form used on disk.
  EXPECT_EQ(std::string(lock->name), dir_ + "/\xE9t\xE9");
  os_unlock(lock);
}

TEST_F(OsDirTest, ChangeDirHandsBackTheOldDirectory) {
  use_runtime_charset(RT_ENCODING_UTF8);
  ASSERT_EQ(mkdir(path("inner").c_str(), 0755), 0);
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  char *old_dir = nullptr;
  // On success the old directory comes back as a string the caller must release with os_free.
  // Passing nullptr, as in the call that returns there, skips it.
  ASSERT_EQ(os_change_dir("inner", &old_dir), 0);
  ASSERT_NE(old_dir, nullptr);
  EXPECT_EQ(std::string(old_dir), dir_);
  char cwd[OS_PATH_SIZE];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(std::string(cwd), path("inner"));
  EXPECT_EQ(os_change_dir(old_dir, nullptr), 0);
  os_free(old_dir);

  EXPECT_EQ(os_change_dir("nowhere", &old_dir), ERR_CHANGEDIR);
  // old_dir still held the freed pointer; a failed change overwrites it with null, so there is
  // nothing to free.
  EXPECT_EQ(old_dir, nullptr);
  EXPECT_EQ(error_name(), "nowhere");
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(std::string(cwd), dir_);
}

TEST_F(OsDirTest, MakeDirCreatesOnceAndNamesTheFailure) {
  use_runtime_charset(RT_ENCODING_LATIN1);
  std::string name = dir_ + "/r\xE9pertoire";
  EXPECT_EQ(os_make_dir(name.c_str()), 0);
  struct stat st;
  // Looking the directory up by its UTF-8 bytes shows that the Latin-1 name was converted before
  // it was created.
  ASSERT_EQ(stat(path("r\xC3\xA9pertoire").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(os_make_dir(name.c_str()), ERR_CREATEDIR);
  // The error carries the name as the caller passed it, in Latin-1.
  EXPECT_EQ(error_name(), name);
}

TEST_F(OsDirTest, DeleteRenameAndMoveOnOneDevice) {
  write_file("a.txt", "A");
  // Return conventions differ: os_rename and os_delete_file answer 1 for success and 0 for
  // failure, while os_move_file answers 0 for success and an error code otherwise.
  EXPECT_EQ(os_rename(path("a.txt").c_str(), path("b.txt").c_str()), 1);
  EXPECT_EQ(read_file("b.txt"), "A");
  EXPECT_EQ(os_rename(path("a.txt").c_str(), path("c.txt").c_str()), 0);

  ASSERT_EQ(mkdir(path("d").c_str(), 0755), 0);
  EXPECT_EQ(os_move_file(path("b.txt").c_str(), path("d/b.txt").c_str()), 0);
  EXPECT_EQ(read_file("d/b.txt"), "A");
  // A bare target name moves into the current directory.
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  EXPECT_EQ(os_move_file("d/b.txt", "moved.txt"), 0);
  EXPECT_EQ(read_file("moved.txt"), "A");
  EXPECT_EQ(os_move_file("none.txt", "x.txt"), ERR_MOVEFILE);
  // Missing target directories are not created, and the source stays where it was, as the delete
  // below relies on it.
  EXPECT_EQ(os_move_file("moved.txt", "no/such/dir/x.txt"), ERR_MOVEFILE);

  EXPECT_EQ(os_delete_file(path("moved.txt").c_str()), 1);
  EXPECT_FALSE(exists("moved.txt"));
  EXPECT_EQ(os_delete_file(path("d").c_str()), 1);  // empty directory
  EXPECT_EQ(os_delete_file(path("d").c_str()), 0);
}

TEST_F(OsDirTest, MoveAcrossDevicesIsLeftToTheCaller) {
  struct stat shm, work;
  // The case needs two file systems. Where /dev/shm is missing or shares the work directory's
  // device, the move would not cross a boundary, so the test is skipped.
  if (stat("/dev/shm", &shm) != 0 || stat(dir_.c_str(), &work) != 0 || shm.st_dev == work.st_dev)
    GTEST_SKIP() << "/dev/shm is not a separate device here";
  // A writable array, because mkstemp replaces the X characters in place.
  char pattern[] = "/dev/shm/qv-move.XXXXXX";
  int fd = mkstemp(pattern);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "data", 4), 4);
  close(fd);
  // A distinct code, not ERR_MOVEFILE, lets the caller tell that it has to copy the file itself.
  EXPECT_EQ(os_move_file(pattern, path("moved").c_str()), ERR_WRONGUSAGE);
  EXPECT_FALSE(exists("moved"));
  struct stat st;
  EXPECT_EQ(stat(pattern, &st), 0);  // the source is untouched
  unlink(pattern);
}

TEST_F(OsDirTest, MountPoints) {
  ASSERT_EQ(mkdir(path("plain").c_str(), 0755), 0);
  EXPECT_EQ(os_is_mount_point("/"), 1);
  // A missing path also answers 1, so that result does not prove the path exists.
  EXPECT_EQ(os_is_mount_point(path("missing").c_str()), 1);
  EXPECT_EQ(os_is_mount_point(path("plain").c_str()), 0);
  EXPECT_EQ(os_is_mount_point(path("plain").c_str()), 0);
}

TEST_F(OsDirTest, VolumeQueriesAreUnsupported) {
  char name[32] = "x";
  EXPECT_EQ(os_get_volume_name(nullptr, name, sizeof name), 0);
  EXPECT_STREQ(name, "unimplemented");
  // Starting from 5 shows that both numbers are set to zero even though the call reports failure.
  int64_t free_bytes = 5, used = 5;
  EXPECT_EQ(os_get_volume_info("/", &free_bytes, &used), 0);
  EXPECT_EQ(free_bytes, 0);
  EXPECT_EQ(used, 0);
}

}  // namespace
