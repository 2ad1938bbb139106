// The layer's main edge cases as one table: linked ranges, memory
// descriptors and string files, clamped seeks, emulated seeking on a
// stream, chunk locks, block copies, whole-stream reads and linked names.
#include <functional>

#include "runtime/vfs/vfs_lock.h"
#include "runtime/vfs/vfs_util.h"
#include "vfs_test_fixture.h"

namespace vfs_test {
namespace {

// One row of the table: the label appears in the trace of a failure, and the function receives the
// running fixture. Rows share a single test, so a row has to set up what it needs itself, such as
// registering the fake adapter.
struct Case {
  const char *what;
  std::function<void(VfsTest &)> run;
};

// The rows are lambdas outside the class, so the fixture's helpers are named again here in a
// public section to let them be called from there.
class VfsAcceptance : public VfsTest {
 public:
  using VfsTest::add_string_file;
  using VfsTest::error_name;
  using VfsTest::path;
  using VfsTest::read_all;
  using VfsTest::read_file;
  using VfsTest::write_file;
};

// The cast holds only because EdgeCases passes its own object, which is a VfsAcceptance. Handing
// in another fixture derived from VfsTest would be undefined behaviour.
VfsAcceptance &self(VfsTest &t) { return static_cast<VfsAcceptance &>(t); }

// Gives the expected date in local time. tm_year counts from 1900 and tm_mon from 0, so 102 and 10
// mean November 2002; tm_isdst of -1 leaves it to mktime to find out whether daylight saving
// applies.
int64_t chunk_date() {
  struct tm tm {};
  tm.tm_year = 102;
  tm.tm_mon = 10;
  tm.tm_mday = 4;
  tm.tm_hour = 10;
  tm.tm_min = 30;
  tm.tm_isdst = -1;
  return static_cast<int64_t>(mktime(&tm));
}

// A failed ASSERT inside a row returns from that lambda only, so the rows after it still run.
const Case kCases[] = {
    {"100 bytes at 5000 of a container",
     [](VfsTest &t) {
       std::string container = pattern_bytes(6000);
       self(t).write_file("container.bin", container);
       char name[512];
       // The range starts at 4000 + 1000 = 5000 in the container and is 100 bytes long.
       ASSERT_EQ(vfs_make_chunk_name("pics/inner.png", name, sizeof name, 4000, 100, 1000,
                                     self(t).path("container.bin").c_str()),
                 1);
       qvVfsFile *file = vfs_open(name, VFS_OPEN_READ, nullptr);
       ASSERT_NE(file, nullptr);
       EXPECT_EQ(vfs_size(file), 100);
       EXPECT_EQ(file->is_virtual, 1);
       EXPECT_EQ(VfsAcceptance::read_all(file), container.substr(5000, 100));
       // The container has 900 more bytes after the range, so -1 here shows that reading stops at
       // the end of the window and not at the end of the host file.
       EXPECT_EQ(vfs_getc(file), -1);
       EXPECT_EQ(vfs_eof(file), 1);
       EXPECT_EQ(vfs_close(file), 1);
       EXPECT_STREQ(vfs_display_name(name), "inner.png");
     }},
    {"a memory descriptor refuses writes, reads its bytes, examines as size n with flags 15",
     [](VfsTest &) {
       static const char bytes[] = "memory bytes";
       qvMemoryDescriptor d;
       // The length is passed explicitly and leaves out the array's terminating zero: the text has
       // 12 characters.
       vfs_init_memory_name(&d, bytes, 12);
       EXPECT_EQ(vfs_open(d.name, VFS_OPEN_WRITE, nullptr), nullptr);
       EXPECT_EQ(vfs_open(d.name, VFS_OPEN_UPDATE, nullptr), nullptr);
       qvVfsFile *file = vfs_open(d.name, VFS_OPEN_READ, nullptr);
       ASSERT_NE(file, nullptr);
       EXPECT_EQ(VfsAcceptance::read_all(file), "memory bytes");
       EXPECT_EQ(vfs_putc(file, 'x'), 0);  // opened for reading, still never written
       qvFileInfo info;
       ASSERT_EQ(vfs_examine(file, &info), 1);
       EXPECT_EQ(info.size, 12);
       EXPECT_EQ(info.protection, 15);
       EXPECT_EQ(info.is_directory, 0);
       EXPECT_EQ(info.dates[0], static_cast<int64_t>(rt_runtime_start_date()));
       EXPECT_EQ(info.dates[1], static_cast<int64_t>(rt_runtime_start_date()));
       EXPECT_STREQ(info.name, "Unnamed");
       EXPECT_EQ(vfs_close(file), 1);
       EXPECT_STREQ(bytes, "memory bytes");
     }},
    {"a write of 70000 bytes grows the capacity from 65536 to 131072",
     [](VfsTest &t) {
       // The string file starts empty with room for 65536 bytes, so a single write of 70000 cannot
       // fit and has to enlarge the buffer; the new capacity is twice the old one.
       std::string name = self(t).add_string_file(5, "", 65536);
       qvVfsFile *file = vfs_open(name.c_str(), VFS_OPEN_WRITE, nullptr);
       ASSERT_NE(file, nullptr);
       std::string data = pattern_bytes(70000);
       EXPECT_EQ(vfs_write(file, data.data(), data.size()), 70000u);
       qvVirtualStringFile *m = string_files().by_reference[5];
       EXPECT_EQ(m->capacity, 131072);
       EXPECT_EQ(m->size, 70000);
       // Compares the whole content after the growth, so bytes lost or misplaced while enlarging
       // the buffer would show up.
       EXPECT_EQ(std::string(reinterpret_cast<char *>(m->data), 70000), data);
       EXPECT_EQ(vfs_close(file), 1);
       EXPECT_EQ(string_files().by_reference[5], m);  // the string file stays its owner's
     }},
    {"a seek past the end is clamped to the size, one before the start to 0",
     [](VfsTest &t) {
       // A seek returns the position held before it, not the new one, which is why each result
       // below is the place where the previous step ended. The new position is read from the
       // handle.
       std::string name = self(t).add_string_file(6, "abcd", 4);
       qvVfsFile *file = vfs_open(name.c_str(), VFS_OPEN_READ, nullptr);
       ASSERT_NE(file, nullptr);
       EXPECT_EQ(vfs_getc(file), 'a');
       EXPECT_EQ(vfs_seek(file, 10, VFS_SEEK_BEGIN), 1);
       EXPECT_EQ(file->position, 4);
       EXPECT_EQ(vfs_seek(file, -100, VFS_SEEK_CURRENT), 4);
       EXPECT_EQ(file->position, 0);
       // Two before the end of 4 is position 2, where 'c' lies; reading it moves to 3, the value
       // the next seek returns.
       EXPECT_EQ(vfs_seek(file, -2, VFS_SEEK_END), 0);
       EXPECT_EQ(vfs_getc(file), 'c');
       // Adding INT64_MAX to position 3 does not fit in an int64_t, so the clamp has to work
       // without forming that sum.
       EXPECT_EQ(vfs_seek(file, INT64_MAX, VFS_SEEK_CURRENT), 3);
       EXPECT_EQ(file->position, 4);
       vfs_close(file);
     }},
    {"emulated seeking on a stream: 100 to 150 reads 50, to 20 rewinds, mode 2 gives -1",
     [](VfsTest &) {
       ASSERT_EQ(add_backend(&kFake, VFS_CAP_FILEADAPTER), 0);
       std::string bytes = pattern_bytes(100000, 13);
       // The two flags make the fake file a stream that cannot tell its size, which forces the
       // layer to emulate seeks by reading.
       fake().files["stream.bin"] = FakeFile{bytes, true, true};
       qvVfsFile *file = vfs_open("stream.bin", VFS_OPEN_READ | VFS_OPEN_ADAPTERS | VFS_OPEN_EMULATE_SEEK, "plugin");
       ASSERT_NE(file, nullptr);
       EXPECT_EQ(vfs_is_stream(file), 1);
       // The handle stores the adapter's read mode, not the layer's, and keeps the emulation flag
       // beside it for later seeks.
       EXPECT_EQ(file->mode, (VFS_ADAPTER_READ | VFS_OPEN_EMULATE_SEEK));
       char buffer[100];
       ASSERT_EQ(vfs_read(file, buffer, 100), 100u);

       // The logs are emptied so that the expectations below see only the calls made by the next
       // seek.
       fake().reads.clear();
       fake().seeks.clear();
       // Going forward from 100 to 150 is done by reading 50 bytes and dropping them; the result
       // is the old position, 100.
       EXPECT_EQ(vfs_seek(file, 150, VFS_SEEK_BEGIN), 100);
       EXPECT_EQ(fake().reads, std::vector<int64_t>{50});
       EXPECT_EQ(fake().seeks, (std::vector<std::pair<int64_t, int>>{{0, 0}}));  // only asked where it is
       EXPECT_EQ(vfs_getc(file), static_cast<unsigned char>(bytes[150]));

       fake().reads.clear();
       fake().seeks.clear();
       // The byte read at 150 left the position at 151. A stream cannot step back, so the layer
       // returns to the start and then reads 20 bytes to arrive at 20.
       EXPECT_EQ(vfs_seek(file, 20, VFS_SEEK_BEGIN), 151);
       EXPECT_EQ(fake().seeks, (std::vector<std::pair<int64_t, int>>{{0, 0}, {0, 1}}));  // rewound
       EXPECT_EQ(fake().reads, std::vector<int64_t>{20});
       EXPECT_EQ(vfs_getc(file), static_cast<unsigned char>(bytes[20]));

       // A distance from the end needs the size, which this stream does not know, so such a seek
       // fails even with an offset of 0.
       EXPECT_EQ(vfs_seek(file, 0, VFS_SEEK_END), -1);
       EXPECT_EQ(vfs_seek(file, -10, VFS_SEEK_END), -1);
       EXPECT_EQ(vfs_seek(file, -30, VFS_SEEK_CURRENT), -1);  // before the start

       // A long skip goes through the fixed buffer, never one of the whole distance.
       fake().reads.clear();
       // The failed seeks left the position at 21, so the target is 40021. The 40000 bytes to skip
       // are split as 16384 + 16384 + 7232.
       EXPECT_EQ(vfs_seek(file, 40000, VFS_SEEK_CURRENT), 21);
       EXPECT_EQ(fake().reads, (std::vector<int64_t>{16384, 16384, 7232}));
       EXPECT_EQ(vfs_getc(file), static_cast<unsigned char>(bytes[40021]));

       // Past the end the skip comes up short.
       EXPECT_EQ(vfs_seek(file, 200000, VFS_SEEK_BEGIN), -1);
       vfs_close(file);

       // Without the emulation flag a stream only answers position queries.
       file = vfs_open("stream.bin", VFS_OPEN_READ | VFS_OPEN_ADAPTERS, "plugin");
       ASSERT_NE(file, nullptr);
       // A real move is refused, while a move by 0 from the current place still reports the
       // position, here 0 because nothing was read and the refused seek moved nothing.
       EXPECT_EQ(vfs_seek(file, 10, VFS_SEEK_BEGIN), -1);
       EXPECT_EQ(vfs_seek(file, 0, VFS_SEEK_CURRENT), 0);
       vfs_close(file);
     }},
    {"a chunk lock is dated 2002-11-04 10:30:00 and its scan gives 1250",
     [](VfsTest &t) {
       self(t).write_file("applet.qva", pattern_bytes(3000));
       char name[512];
       ASSERT_EQ(
           vfs_make_chunk_name("data\\level.dat", name, sizeof name, 1000, 1250, 0, self(t).path("applet.qva").c_str()),
           1);
       qvFileLock *lock = vfs_lock(name, VFS_LOCK_SHARED | VFS_LOCK_ADAPTERS, nullptr);
       ASSERT_NE(lock, nullptr);
       qvFileInfo info;
       // Success is 0 here, whereas vfs_examine on an open file reports it as 1.
       ASSERT_EQ(vfs_examine_lock(lock, &info), 0);
       EXPECT_EQ(info.is_directory, 0);
       EXPECT_EQ(info.size, 1250);
       EXPECT_EQ(info.protection, 15);
       EXPECT_STREQ(info.comment, "");
       for (int64_t date : info.dates) EXPECT_EQ(date, chunk_date());
       // A range is a file, not a directory, so the scan is refused, the error carries the full
       // chunk name, and asking for an entry afterwards gives null.
       EXPECT_EQ(vfs_start_dir_scan(lock, nullptr), ERR_NOTADIR);
       EXPECT_EQ(VfsAcceptance::error_name(), name);
       EXPECT_EQ(vfs_next_dir_entry(lock, nullptr, nullptr, nullptr, nullptr), nullptr);
       vfs_unlock(lock);
     }},
    {"a copy of 40000 bytes moves blocks of 16384, 16384 and 7232",
     [](VfsTest &t) {
       // EdgeCases resets the back ends before each row, so every row that uses the fake adapter
       // registers it again.
       ASSERT_EQ(add_backend(&kFake, VFS_CAP_FILEADAPTER), 0);
       std::string bytes = pattern_bytes(40000);
       fake().files["big.bin"] = FakeFile{bytes};
       ASSERT_EQ(vfs_copy_file("big.bin", "plugin", self(t).path("copy.bin").c_str(), nullptr), 0);
       // The log holds one request per block: two full ones and the remaining 40000 - 32768 = 7232
       // bytes.
       EXPECT_EQ(fake().reads, (std::vector<int64_t>{16384, 16384, 7232}));
       EXPECT_EQ(self(t).read_file("copy.bin"), bytes);
     }},
    {"a whole stream of 20000 bytes of unknown size is read",
     [](VfsTest &) {
       ASSERT_EQ(add_backend(&kFake, VFS_CAP_FILEADAPTER), 0);
       std::string bytes = pattern_bytes(20000);
       fake().files["live.bin"] = FakeFile{bytes, true, true};
       uint8_t *data = nullptr;
       size_t length = 0;
       // The size is not known beforehand, so the buffer has to grow with the data. The last
       // argument asks for 16 bytes beyond the content, making 20015 the last valid index. The
       // caller owns the buffer and releases it with os_free.
       ASSERT_EQ(vfs_read_whole_file("live.bin", "plugin", nullptr, &data, &length, 1, 16), 0);
       ASSERT_EQ(length, 20000u);
       EXPECT_EQ(std::string(reinterpret_cast<char *>(data), length), bytes);
       data[20015] = 0;  // the extra bytes are there (the sanitizer would object otherwise)
       os_free(data);
     }},
    {"a linked name is found with \"\\\" as \"/\" and in another case",
     [](VfsTest &t) {
       std::string applet = pattern_bytes(4000, 3);
       self(t).write_file("applet.qva", applet);
       // The callback below captures nothing, so the entries and the program path must be static;
       // they also stay valid for as long as the callback remains installed.
       static qvLinkedFile entries[2];
       entries[0] = qvLinkedFile{&entries[1], "Data\\Pics\\Logo.PNG", "", 500, 64};
       // The same path with a font prefix sits in the list too, so the lookup must pick the plain
       // entry and report is_font as 0.
       entries[1] = qvLinkedFile{nullptr, "::font:Data\\Pics\\Logo.PNG", "", 0, 1};
       static std::string program;
       program = self(t).path("applet.qva");
       vfs_set_linked_source([](qvVmState *, qvVfsLinkedSet *out) {
         *out = qvVfsLinkedSet{entries, 1000, program.c_str()};
         return 1;
       });
       int is_font = -1;
       const char *chunk = vfs_resolve_linked_file(nullptr, "data/pics/logo.png", 0, &is_font);
       EXPECT_EQ(is_font, 0);
       // The set's base of 1000 and the entry's offset of 500 give 1500. The chunk name keeps the
       // spelling of the entry, not that of the request.
       EXPECT_EQ(std::string(chunk), ":::chunk1500:64*Data\\Pics\\Logo.PNG?" + program);
       qvVfsFile *file = vfs_open(chunk, VFS_OPEN_READ, nullptr);
       ASSERT_NE(file, nullptr);
       EXPECT_EQ(VfsAcceptance::read_all(file), applet.substr(1500, 64));
       vfs_close(file);
       EXPECT_STREQ(vfs_display_name(chunk), "Logo.PNG");
       const char *unknown = "data/pics/other.png";
       // This compares pointers: a name that is not linked comes back as the caller's own string,
       // not as a copy.
       EXPECT_EQ(vfs_resolve_linked_file(nullptr, unknown, 0, &is_font), unknown);
     }},
};

// Runs the rows in table order within one fixture. Replacing the fake's state first drops files
// and call logs of the previous row, which would otherwise falsify the recorded reads and seeks.
TEST_F(VfsAcceptance, EdgeCases) {
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.what);
    fake() = FakeState{};
    reset_backends();
    c.run(*this);
  }
}

}  // namespace
}  // namespace vfs_test
