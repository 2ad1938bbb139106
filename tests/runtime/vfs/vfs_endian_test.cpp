// The endian readers and writers: byte order on the wire and round trips of
// every width in both orders, through a memory file and a host file.
#include "runtime/vfs/vfs_endian.h"
#include "vfs_test_fixture.h"

namespace vfs_test {
namespace {

using VfsEndian = VfsTest;

// Pairs a writer with the reader that undoes it. The readers are widened to int64_t so that 0xFFFF
// from an unsigned reader and -1 from a signed one stay different values.
struct Width {
  const char *what;
  int (*write)(qvVfsFile *, uint32_t);
  int64_t (*read)(qvVfsFile *);
  int bytes;
  bool big;
  bool sign_extends;
};

const Width kWidths[] = {
    {"be32", vfs_write_be32, [](qvVfsFile *f) -> int64_t { return vfs_read_be32(f); }, 4, true, false},
    {"le32", vfs_write_le32, [](qvVfsFile *f) -> int64_t { return vfs_read_le32(f); }, 4, false, false},
    {"be16", vfs_write_be16, [](qvVfsFile *f) -> int64_t { return vfs_read_be16(f); }, 2, true, false},
    {"be16s", vfs_write_be16, [](qvVfsFile *f) -> int64_t { return vfs_read_be16s(f); }, 2, true, true},
    {"le16s", vfs_write_le16, [](qvVfsFile *f) -> int64_t { return vfs_read_le16s(f); }, 2, false, true},
};

// The values lie on both sides of the sign bits of 8, 16 and 32 bits, where a wrong extension or a
// lost byte would show.
const uint32_t kValues[] = {0, 1, 0x7F, 0x80, 0xFF, 0x1234, 0x7FFF, 0x8000, 0xFFFF, 0x12345678, 0x80000000, 0xFFFFFFFF};

// What reading back a written value gives: the low bits, sign-extended for
// the signed readers.
int64_t expected(const Width &w, uint32_t value) {
  // The 32-bit readers are unsigned, so 0x80000000 is expected as 2147483648 and not as a negative
  // number.
  if (w.bytes == 4) return value;
  uint32_t low = value & 0xFFFF;
  // For example 0x12348000 would keep 0x8000, which is -32768 for a signed reader and 32768 for an
  // unsigned one.
  return w.sign_extends ? static_cast<int16_t>(low) : static_cast<int64_t>(low);
}

// Needs a file at position 0 that can be both read and written. The seek returns the position
// after writing, so it also checks the bytes produced: 12 values give 48 bytes at width 4 and 24
// at width 2.
void round_trip(qvVfsFile *file, const Width &w) {
  for (uint32_t value : kValues) ASSERT_EQ(w.write(file, value), 1);
  ASSERT_EQ(vfs_seek(file, 0, VFS_SEEK_BEGIN), static_cast<int64_t>(sizeof kValues / sizeof kValues[0]) * w.bytes);
  for (uint32_t value : kValues) EXPECT_EQ(w.read(file), expected(w, value)) << std::hex << value;
}

TEST_F(VfsEndian, EveryWidthRoundTripsInBothOrders) {
  for (const Width &w : kWidths) {
    SCOPED_TRACE(w.what);
    // Each width starts with an empty string file of capacity 0, so the very first write already
    // has to grow it.
    std::string memory_name = add_string_file(1, "", 0);
    qvVfsFile *file = vfs_open(memory_name.c_str(), VFS_OPEN_UPDATE, nullptr);
    ASSERT_NE(file, nullptr);
    round_trip(file, w);
    vfs_close(file);
    // Closing the handle does not release the string file, so its buffer and record are freed
    // here, after the close, and reference 1 can be used again for the next width.
    for (auto &[reference, f] : string_files().by_reference) {
      os_free(f->data);
      delete f;
    }
    string_files().by_reference.clear();

    file = vfs_open(path(std::string(w.what) + ".bin").c_str(), VFS_OPEN_UPDATE, nullptr);
    ASSERT_NE(file, nullptr);
    round_trip(file, w);
    vfs_close(file);
  }
}

TEST_F(VfsEndian, BytesLieInTheNamedOrder) {
  std::string name = path("order.bin");
  qvVfsFile *file = vfs_open(name.c_str(), VFS_OPEN_WRITE, nullptr);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(vfs_write_be32(file, 0x01020304), 1);
  EXPECT_EQ(vfs_write_le32(file, 0x01020304), 1);
  EXPECT_EQ(vfs_write_be16(file, 0xAABB0506), 1);  // only the low 16 bits
  EXPECT_EQ(vfs_write_le16(file, 0xAABB0506), 1);
  vfs_close(file);
  EXPECT_EQ(read_file("order.bin"), std::string("\x01\x02\x03\x04\x04\x03\x02\x01\x05\x06\x06\x05", 12));
}

TEST_F(VfsEndian, WritersReportARefusedByte) {
  static const char bytes[] = "abcd";
  qvMemoryDescriptor d;
  vfs_init_memory_name(&d, bytes, 4);
  qvVfsFile *file = vfs_open(d.name, VFS_OPEN_READ, nullptr);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(vfs_write_be32(file, 1), 0);
  // The refused write left the position at 0, so this reads "abcd", 0x61 to 0x64, with the lowest
  // byte first.
  EXPECT_EQ(vfs_read_le32(file), 0x64636261u);
  EXPECT_EQ(vfs_read_be16(file), 0xFFFFu);  // past the end: missing bytes read as 0xFF
  vfs_close(file);
}

}  // namespace
}  // namespace vfs_test
