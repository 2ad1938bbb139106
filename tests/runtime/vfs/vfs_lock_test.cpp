// Locks through each back end, their names and information, directory
// scans and rewinds, and the file-attribute query.
#include <algorithm>

#include "runtime/vfs/vfs_lock.h"
#include "runtime/vfs/vfs_util.h"
#include "vfs_test_fixture.h"

namespace vfs_test {
namespace {

using VfsLock = VfsTest;

// Checks that one lock type gives the same answers whether the host, a directory adapter, a file
// adapter, a chunk name or a string file stands behind it. Cases fill the fixture's fake state,
// enter an adapter with add_backend where one is needed, take a lock and then query it through its
// name, information and directory scan. The fixture clears adapters and fake state around each
// case, so a case that enters none sees only the host and the built-in names. The adapters here
// differ in which entry points they offer, which decides between a real answer and a fallback.
const qvVfsAdapter kFiles = make_file_adapter("fakefs");
const qvVfsAdapter kDirs = make_dir_adapter("arcfs", true, true);
const qvVfsAdapter kBareDirs = make_dir_adapter("barefs", false, false);

// Drains the scan from wherever the lock stands, marking directories with a trailing slash. It
// neither starts nor rewinds, so a second call without vfs_rewind_dir would find nothing left.
// Names are copied at once because the pointer belongs to the lock.
std::vector<std::string> scan(qvFileLock *lock) {
  std::vector<std::string> names;
  const char *name;
  int is_dir = -1;
  while (vfs_next_dir_entry(lock, nullptr, &name, &is_dir, nullptr) != nullptr)
    names.push_back(std::string(name) + (is_dir ? "/" : ""));
  return names;
}

TEST_F(VfsLock, HostDirectoriesScanAndRewind) {
  write_file("b.txt", "bb");
  write_file("a.txt", "a");
  ASSERT_EQ(mkdir(path("sub").c_str(), 0755), 0);

  // Adapters are asked for but none is entered, so the host directory answers and the adapter name
  // stays null.
  qvFileLock *lock = vfs_lock(dir_.c_str(), VFS_LOCK_SHARED | VFS_LOCK_ADAPTERS, nullptr);
  ASSERT_NE(lock, nullptr);
  EXPECT_EQ(vfs_lock_adapter_name(lock), nullptr);
  char full[PATH_MAX];
  ASSERT_EQ(vfs_lock_name(lock, full, sizeof full), 1);
  EXPECT_EQ(std::string(full), dir_);
  qvFileInfo info;
  ASSERT_EQ(vfs_examine_lock(lock, &info), 0);
  EXPECT_EQ(info.is_directory, 1);

  void *scan_handle = nullptr;
  ASSERT_EQ(vfs_start_dir_scan(lock, &scan_handle), 0);
  // The lock serves as its own scan handle; no second object is handed out that would need
  // releasing.
  EXPECT_EQ(scan_handle, lock);
  auto names = scan(lock);
  // The host lists entries in no fixed order, so sort before comparing.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "b.txt", "sub/"}));
  EXPECT_EQ(vfs_rewind_dir(lock), 0);
  EXPECT_EQ(scan(lock).size(), 3u);
  vfs_unlock(lock);

  std::string file = path("b.txt");
  // From here the lock is on a plain file: starting a scan and rewinding report ERR_NOTADIR, while
  // asking for the next entry just returns null, even with every output left out.
  lock = vfs_lock(file.c_str(), VFS_LOCK_SHARED, "inbuilt");
  ASSERT_NE(lock, nullptr);
  ASSERT_EQ(vfs_examine_lock(lock, &info), 0);
  EXPECT_EQ(info.is_directory, 0);
  EXPECT_EQ(info.size, 2);
  EXPECT_EQ(vfs_start_dir_scan(lock, nullptr), ERR_NOTADIR);
  EXPECT_EQ(error_name(), file);
  EXPECT_EQ(vfs_rewind_dir(lock), ERR_NOTADIR);
  EXPECT_EQ(vfs_next_dir_entry(lock, nullptr, nullptr, nullptr, nullptr), nullptr);
  vfs_unlock(lock);

  EXPECT_EQ(vfs_lock(path("missing").c_str(), VFS_LOCK_SHARED, nullptr), nullptr);
  EXPECT_EQ(vfs_lock(dir_.c_str(), VFS_LOCK_SHARED, "plugin"), nullptr);  // the host is not admitted
  // Unlocking null has to be harmless, so callers may unlock after a failed lock.
  vfs_unlock(nullptr);
}

TEST_F(VfsLock, DirectoryAdaptersServeFirstWithStatDir) {
  ASSERT_EQ(add_backend(&kDirs, VFS_CAP_DIRADAPTER), 0);
  // Type 0 is a file and 1 a directory, which scan shows as "more/".
  fake_dirs().dirs["zip:/music"] = {{"song.mod", 0}, {"more", 1}};

  EXPECT_EQ(vfs_lock("zip:/music", VFS_LOCK_SHARED, nullptr), nullptr);  // adapters only with bit 4
  qvFileLock *lock = vfs_lock("zip:/music", VFS_LOCK_SHARED | VFS_LOCK_ADAPTERS, nullptr);
  ASSERT_NE(lock, nullptr);
  EXPECT_STREQ(vfs_lock_adapter_name(lock), "arcfs");
  char full[256];
  ASSERT_EQ(vfs_lock_name(lock, full, sizeof full), 1);
  EXPECT_STREQ(full, "archive:zip:/music");  // the full name StatDir reported
  qvFileInfo info;
  ASSERT_EQ(vfs_examine_lock(lock, &info), 0);
  EXPECT_EQ(info.is_directory, 1);
  // The 0x7 comes from fake_stat_dir; an adapter without that entry point gets 15 instead, as the
  // next case shows.
  EXPECT_EQ(info.protection, 0x7);
  EXPECT_EQ(info.dates[1], static_cast<int64_t>(rt_runtime_start_date()));  // preset, StatDir left it

  ASSERT_EQ(vfs_start_dir_scan(lock, nullptr), 0);
  EXPECT_EQ(scan(lock), (std::vector<std::string>{"song.mod", "more/"}));
  EXPECT_EQ(vfs_rewind_dir(lock), 0);
  const char *name = nullptr;
  ASSERT_STREQ(vfs_next_dir_entry(lock, nullptr, &name, nullptr, &info), "song.mod");
  // A pointer comparison, as is the one on info.name: both must be the lock's own entry_name, not
  // the string the adapter supplied.
  EXPECT_EQ(name, lock->entry_name);
  EXPECT_EQ(info.size, 123);
  EXPECT_EQ(info.name, lock->entry_name);
  // The fake still moves back to its first entry but now returns 0, and that result alone must
  // turn into ERR_REWINDDIR.
  fake_dirs().rewind_result = 0;
  EXPECT_EQ(vfs_rewind_dir(lock), ERR_REWINDDIR);
  vfs_unlock(lock);
  // One close for one successful open; the refused lock above never reached the adapter's close.
  EXPECT_EQ(fake_dirs().closes, 1);
}

// Both optional entry points are null here. Missing StatDir falls back to defaults, a directory
// with protection 15, whereas a missing rewind is an error, since nothing can stand in for it.
TEST_F(VfsLock, DirectoryAdapterWithoutRewindOrStatDir) {
  ASSERT_EQ(add_backend(&kBareDirs, VFS_CAP_DIRADAPTER), 0);
  fake_dirs().dirs["tar:/x"] = {{"f", 0}};
  qvFileLock *lock = vfs_lock("tar:/x", VFS_LOCK_SHARED | VFS_LOCK_ADAPTERS, nullptr);
  ASSERT_NE(lock, nullptr);
  char full[64];
  ASSERT_EQ(vfs_lock_name(lock, full, sizeof full), 1);
  EXPECT_STREQ(full, "tar:/x");  // no full name reported: the given one
  qvFileInfo info;
  ASSERT_EQ(vfs_examine_lock(lock, &info), 0);
  EXPECT_EQ(info.is_directory, 1);
  EXPECT_EQ(info.protection, 15);
  EXPECT_EQ(vfs_rewind_dir(lock), ERR_PLUGINSUPPORT);
  vfs_unlock(lock);
}

TEST_F(VfsLock, FileAdapterLocksAnswerThroughStat) {
  ASSERT_EQ(add_backend(&kFiles, VFS_CAP_FILEADAPTER), 0);
  fake().files["net/doc.txt"] = FakeFile{"12345"};
  qvFileLock *lock = vfs_lock("net/doc.txt", VFS_LOCK_SHARED | VFS_LOCK_ADAPTERS, "plugin");
  ASSERT_NE(lock, nullptr);
  EXPECT_STREQ(vfs_lock_adapter_name(lock), "fakefs");
  // The lock takes the name that the adapter's stat reported, "fake:/" plus the requested name,
  // and the error text below uses it too.
  EXPECT_STREQ(lock->name, "fake:/net/doc.txt");
  qvFileInfo info;
  ASSERT_EQ(vfs_examine_lock(lock, &info), 0);
  EXPECT_EQ(info.size, 5);
  EXPECT_EQ(info.is_directory, 0);
  EXPECT_STREQ(info.comment, "fake comment");
  EXPECT_EQ(vfs_start_dir_scan(lock, nullptr), ERR_NOTADIR);
  EXPECT_EQ(error_name(), "fake:/net/doc.txt");
  vfs_unlock(lock);
  EXPECT_EQ(vfs_lock("net/none.txt", VFS_LOCK_SHARED | VFS_LOCK_ADAPTERS, "plugin"), nullptr);
}

TEST_F(VfsLock, ChunkLocksNameTheLocalPathAndTheirStringFile) {
  char cwd[PATH_MAX];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // The container "/nowhere" is never opened for this: the lock's name is built from the current
  // directory and the last part of the inner name, so "dir\song.mod" becomes "song.mod" there.
  qvFileLock *lock = vfs_lock(":::chunk0:9*dir\\song.mod?/nowhere", VFS_LOCK_SHARED, nullptr);
  ASSERT_NE(lock, nullptr);
  char full[PATH_MAX + 32];
  ASSERT_EQ(vfs_lock_name(lock, full, sizeof full), 1);
  EXPECT_EQ(std::string(full), std::string(cwd) + "/song.mod");
  EXPECT_EQ(vfs_rewind_dir(lock), ERR_NOTADIR);
  vfs_unlock(lock);

  std::string name = add_string_file(12, "twelve bytes", 16);
  // No adapter is entered and "plugin" does not admit the host, yet the lock succeeds: a string
  // file is found by its reference, without any back end.
  lock = vfs_lock(name.c_str(), VFS_LOCK_SHARED | VFS_LOCK_ADAPTERS, "plugin");
  ASSERT_NE(lock, nullptr);
  EXPECT_EQ(lock->memory, string_files().by_reference[12]);
  // Moves the size from 12 to 20 after the lock was taken, to show that examining reads the live
  // record. Only the number is used, not the bytes behind it.
  string_files().by_reference[12]->size = 20;
  qvFileInfo info;
  ASSERT_EQ(vfs_examine_lock(lock, &info), 0);
  EXPECT_EQ(info.size, 20);  // the string file's size now
  vfs_unlock(lock);

  // Three ways to fail: a reference with no string file, a size that is not a number, and an inner
  // name of 1100 characters.
  EXPECT_EQ(vfs_lock(":::chunkS99:1*x?unused", VFS_LOCK_SHARED, nullptr), nullptr);
  EXPECT_EQ(vfs_lock(":::chunk1:x?c", VFS_LOCK_SHARED, nullptr), nullptr);
  std::string long_name = ":::chunk0:1*" + std::string(1100, 'n') + "?c";
  EXPECT_EQ(vfs_lock(long_name.c_str(), VFS_LOCK_SHARED, nullptr), nullptr);  // never cut to another name
}

TEST_F(VfsLock, FileAttributes) {
  write_file("doc.txt", "abc");
  // Sets the mode explicitly, because the protection a new file gets depends on the process umask.
  ASSERT_EQ(chmod(path("doc.txt").c_str(), 0640), 0);
  qvFileAttributes attrs;
  ASSERT_EQ(vfs_get_file_attributes(path("doc.txt").c_str(), &attrs, 0), 1);
  EXPECT_EQ(attrs.type, 0);
  EXPECT_EQ(attrs.size, 3);
  EXPECT_EQ(attrs.protection, 0x1 | 0x2 | 0x200);
  EXPECT_EQ(std::string(attrs.full_path), path("doc.txt"));
  EXPECT_STREQ(attrs.comment, "");
  // For a host file, slots 0 and 2 carry the same time.
  EXPECT_EQ(std::memcmp(&attrs.times[0], &attrs.times[2], sizeof attrs.times[0]), 0);
  EXPECT_GE(attrs.times[0].year, 2020);

  ASSERT_EQ(vfs_get_file_attributes(dir_.c_str(), &attrs, 1), 1);  // no adapter answers: the host
  EXPECT_EQ(attrs.type, 1);
  EXPECT_EQ(vfs_get_file_attributes(path("missing").c_str(), &attrs, 1), 0);

  // Adapters answer only when the last argument is 1; the same name asked with 0 fails further
  // down, although the adapter is still entered.
  ASSERT_EQ(add_backend(&kFiles, VFS_CAP_FILEADAPTER), 0);
  fake().files["remote.bin"] = FakeFile{"1234567"};
  ASSERT_EQ(vfs_get_file_attributes("remote.bin", &attrs, 1), 1);
  EXPECT_EQ(attrs.size, 7);
  EXPECT_EQ(attrs.protection, 0x3);
  EXPECT_STREQ(attrs.full_path, "fake:/remote.bin");
  EXPECT_STREQ(attrs.comment, "fake comment");
  qvOsDateTime start;
  vfs_start_date_time(&start);
  EXPECT_EQ(std::memcmp(&attrs.times[2], &start, sizeof start), 0);  // preset times as they are
  EXPECT_EQ(vfs_get_file_attributes("remote.bin", &attrs, 0), 0);    // not asked: no host file of that name

  fake().comment = std::string(200, 'c');
  ASSERT_EQ(vfs_get_file_attributes("remote.bin", &attrs, 1), 1);
  // A 200-character comment is cut to 79, leaving room for the terminator.
  EXPECT_EQ(std::strlen(attrs.comment), 79u);
}

}  // namespace
}  // namespace vfs_test
