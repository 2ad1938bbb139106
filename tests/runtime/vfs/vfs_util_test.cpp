// Copying, whole-file reads and temporary names: their results and every
// error they report.
#include "runtime/vfs/vfs_util.h"
#include "vfs_test_fixture.h"

namespace vfs_test {
namespace {

using VfsUtil = VfsTest;

// The source is given first by name and then as an open handle. With a handle the name argument is
// not used for opening, the copy starts at byte 0 wherever the handle stands, and closing it stays
// the caller's duty.
TEST_F(VfsUtil, CopiesHostFilesAndKeepsAnOpenSourceOpen) {
  std::string bytes = pattern_bytes(100000);
  write_file("src.bin", bytes);
  ASSERT_EQ(vfs_copy_file(path("src.bin").c_str(), nullptr, path("dst.bin").c_str(), nullptr), 0);
  EXPECT_EQ(read_file("dst.bin"), bytes);

  qvVfsFile *open_source = vfs_open(path("src.bin").c_str(), VFS_OPEN_READ, nullptr);
  ASSERT_NE(open_source, nullptr);
  char skip[10];
  // This moves the handle to offset 10, so a copy that began at the current position would yield
  // 99990 bytes instead of 100000.
  ASSERT_EQ(vfs_read(open_source, skip, 10), 10u);
  ASSERT_EQ(vfs_copy_file("ignored", nullptr, path("dst2.bin").c_str(), open_source), 0);
  EXPECT_EQ(read_file("dst2.bin"), bytes);  // rewound first
  EXPECT_EQ(vfs_getc(open_source), -1);     // still open, at its end
  vfs_close(open_source);

  // A source of no bytes is a successful copy; reading nothing must not be taken for a read error.
  write_file("empty.bin", "");
  ASSERT_EQ(vfs_copy_file(path("empty.bin").c_str(), nullptr, path("empty2.bin").c_str(), nullptr), 0);
  EXPECT_EQ(read_file("empty2.bin"), "");
}

// The code tells which step failed and the recorded name tells which side: the source for
// ERR_READFILE and ERR_READ, the target for ERR_WRITEFILE, ERR_WRITE and ERR_CLOSEFILE.
TEST_F(VfsUtil, CopyErrorsNameTheirFile) {
  ASSERT_EQ(add_backend(&kFake, VFS_CAP_FILEADAPTER), 0);
  write_file("src.bin", "data");
  std::string missing = path("missing.bin");
  EXPECT_EQ(vfs_copy_file(missing.c_str(), nullptr, path("x").c_str(), nullptr), ERR_READFILE);
  EXPECT_EQ(error_name(), missing);

  std::string bad_target = path("no/such/dir/x");
  EXPECT_EQ(vfs_copy_file(path("src.bin").c_str(), nullptr, bad_target.c_str(), nullptr), ERR_WRITEFILE);
  EXPECT_EQ(error_name(), bad_target);

  // An adapter that claims more than it has: a short read.
  fake().files["liar"] = FakeFile{std::string(100, 'x')};
  // The copy is promised 20000 bytes and gets 100, so it must report the gap and not leave a
  // shortened file behind a result of 0.
  fake().files["liar"].claimed_size = 20000;
  EXPECT_EQ(vfs_copy_file("liar", "plugin", path("y").c_str(), nullptr), ERR_READ);
  EXPECT_EQ(error_name(), "liar");

  // The full device takes writes into the stream buffer and fails them when
  // they are flushed: a short write, or a close that loses the bytes.
  if (access("/dev/full", W_OK) == 0) {
    // 40000 bytes overflow the stream buffer, so the device's refusal shows during a write. The 4
    // bytes of src.bin fit in the buffer and are refused only when the close flushes them.
    fake().files["big"] = FakeFile{pattern_bytes(40000)};
    EXPECT_EQ(vfs_copy_file("big", "plugin", "/dev/full", nullptr), ERR_WRITE);
    EXPECT_EQ(error_name(), "/dev/full");
    EXPECT_EQ(vfs_copy_file(path("src.bin").c_str(), nullptr, "/dev/full", nullptr), ERR_CLOSEFILE);
    EXPECT_EQ(error_name(), "/dev/full");
  }
}

TEST_F(VfsUtil, CopiesStreamsToTheirEnd) {
  ASSERT_EQ(add_backend(&kFake, VFS_CAP_FILEADAPTER), 0);
  // The sizes stand around the 16384-byte request: nothing, a single byte, exactly one block, one
  // byte more, and 50000, which is three blocks and 848 bytes.
  for (size_t size : {0u, 1u, 16384u, 16385u, 50000u}) {
    SCOPED_TRACE(size);
    std::string bytes = pattern_bytes(size);
    fake().files["s"] = FakeFile{bytes, true, true};
    // The log is emptied for each size so that the check below sees the requests of this copy
    // alone.
    fake().reads.clear();
    ASSERT_EQ(vfs_copy_file("s", "plugin", path("out").c_str(), nullptr), 0);
    EXPECT_EQ(read_file("out"), bytes);
    // Each request is for a full block, even when one byte is left as with 16385, so the copy
    // finds the end from what the read returns.
    for (int64_t n : fake().reads) EXPECT_EQ(n, 16384);
  }
}

TEST_F(VfsUtil, ReadsWholeFiles) {
  std::string bytes = pattern_bytes(5000);
  write_file("w.bin", bytes);
  uint8_t *data = nullptr;
  size_t length = 0;
  // The last argument reserves extra bytes behind the content. They are not counted in the length,
  // which stays 5000 here.
  ASSERT_EQ(vfs_read_whole_file(path("w.bin").c_str(), nullptr, nullptr, &data, &length, 0, 1), 0);
  ASSERT_EQ(length, 5000u);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(data), length), bytes);
  data[5000] = 0;  // the reserved byte
  os_free(data);

  // An open file is rewound and stays open.
  qvVfsFile *file = vfs_open(path("w.bin").c_str(), VFS_OPEN_READ, nullptr);
  ASSERT_NE(file, nullptr);
  // Reading on from offset 100 would return 4900 bytes, so the length below proves the rewind.
  vfs_seek(file, 100, VFS_SEEK_BEGIN);
  ASSERT_EQ(vfs_read_whole_file(nullptr, nullptr, file, &data, &length, 0, 0), 0);
  EXPECT_EQ(length, 5000u);
  os_free(data);
  EXPECT_EQ(vfs_eof(file), 1);
  vfs_close(file);

  write_file("empty.bin", "");
  // With no content and no reserve there is nothing to allocate: success comes with a null
  // pointer, which callers must expect.
  ASSERT_EQ(vfs_read_whole_file(path("empty.bin").c_str(), nullptr, nullptr, &data, &length, 0, 0), 0);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(length, 0u);
  // Four reserved bytes need a block even for an empty file, so the pointer is set and has to be
  // freed although the length is 0.
  ASSERT_EQ(vfs_read_whole_file(path("empty.bin").c_str(), nullptr, nullptr, &data, &length, 0, 4), 0);
  EXPECT_NE(data, nullptr);
  EXPECT_EQ(length, 0u);
  os_free(data);

  std::string missing = path("missing");
  // The variable still holds the address freed just above, so the null check below shows that a
  // failing call clears it and leaves no stale pointer to free twice.
  EXPECT_EQ(vfs_read_whole_file(missing.c_str(), nullptr, nullptr, &data, &length, 1, 0), ERR_READFILE);
  EXPECT_EQ(error_name(), missing);
  EXPECT_EQ(data, nullptr);

  ASSERT_EQ(add_backend(&kFake, VFS_CAP_FILEADAPTER), 0);
  fake().files["liar"] = FakeFile{"short"};
  fake().files["liar"].claimed_size = 50;
  EXPECT_EQ(vfs_read_whole_file("liar", "plugin", nullptr, &data, &length, 1, 0), ERR_READ);
  EXPECT_EQ(error_name(), "liar");
  EXPECT_EQ(data, nullptr);
  // Adapters are asked only on request.
  fake().files["there"] = FakeFile{"x"};
  EXPECT_EQ(vfs_read_whole_file("there", nullptr, nullptr, &data, &length, 0, 0), ERR_READFILE);
}

TEST_F(VfsUtil, TempNamesKeepTheExtensionAndTheirFile) {
  // Static storage lets the lambda below read the string without a capture. Assigning a new folder
  // later redirects the installed hook as well.
  static std::string temp;
  temp = dir_;
  qvPlatformServices hooks = *os_services();
  hooks.temp_dir = [] { return temp.c_str(); };
  os_install_services(&hooks);

  // The extension starts at the last dot of the last path component; a dot in a folder name or at
  // the start of a name does not count. In the last row it is taken from the part before the
  // question mark.
  struct Row {
    const char *name;
    const char *ext;
  } rows[] = {
      {"pics/photo.JPG", ".JPG"}, {"archive.tar.gz", ".gz"}, {"noext", ""},
      {"dir.d/noext", ""},        {".hidden", ""},           {":::chunk5:10*data\\song.mod?/x/applet.qva", ".mod"},
  };
  std::vector<std::string> made;
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    char buffer[PATH_MAX];
    ASSERT_EQ(vfs_temp_name_with_ext(buffer, sizeof buffer, row.name), 0);
    std::string name = buffer;
    std::string prefix = dir_ + "/quorvanta.";
    ASSERT_EQ(name.compare(0, prefix.size(), prefix), 0) << name;
    // Six characters stand between the prefix and the extension, so .JPG makes the name 10 longer
    // than the prefix.
    EXPECT_EQ(name.size(), prefix.size() + 6 + std::strlen(row.ext));
    EXPECT_EQ(name.substr(prefix.size() + 6), row.ext);
    struct stat st;
    EXPECT_EQ(stat(buffer, &st), 0);  // the file stays, so the name stays ours
    EXPECT_EQ(st.st_size, 0);
    for (const std::string &other : made) EXPECT_NE(other, name);
    made.push_back(name);
  }

  // Eight bytes cannot hold even the fixed part of the name, and the buffer must come back as an
  // empty string, not a cut-off path.
  char small[8];
  EXPECT_EQ(vfs_temp_name_with_ext(small, sizeof small, "a.png"), ERR_WRITEFILE);
  EXPECT_STREQ(small, "");
  // The hook now returns a folder that does not exist, and the error names that folder, not the
  // file name that was tried.
  temp = path("no-such-dir");
  char buffer[PATH_MAX];
  EXPECT_EQ(vfs_temp_name_with_ext(buffer, sizeof buffer, "a.png"), ERR_WRITEFILE);
  EXPECT_EQ(error_name(), temp);
}

}  // namespace
}  // namespace vfs_test
