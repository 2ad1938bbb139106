// Memory blocks: creation, typed access, fills, copies, tables, dumps and
// blocks borrowed from virtual string files.
#include <cmath>

#include "memblock_fixture.h"
#include "quorvanta/error_codes.h"

namespace {

// These go to the commands as their type argument. 2 is not among them, and PeekAndPoke and
// TablesBothWays pass it as the type that must be refused.
constexpr int kInteger = 1, kString = 3, kShort = 6, kByte = 7, kFloat = 11, kDouble = 12;

// The bytes of a block as a string.
std::string bytes_of(qvCommandCall &cc, const qvCallValue &block, int count) {
  // Reads through GetMemString from offset 0, so zero bytes come back too and the result does not
  // depend on the byte order Peek applies.
  qvCallResult r = cc.call("GetMemString", block, 0, count);
  EXPECT_EQ(r.code, 0);
  // After a failed call the helper returns an empty string instead of touching a missing result;
  // the EXPECT above has already recorded the failure.
  return r.code == 0 ? r.str(0) : std::string();
}

TEST_F(MemBlockTest, CreateAndFree) {
  // With nil for the id the command returns a handle, which the later calls take in place of a
  // number.
  qvCallResult h = cc.call("AllocMem", nil, 100);
  ASSERT_EQ(h.code, 0);
  EXPECT_EQ(cc.call("FreeMem", h[0]).code, 0);
  qvCallResult missing = cc.call("FreeMem", 0);
  EXPECT_EQ(missing.code, ERR_FINDMEMBLK);
  EXPECT_EQ(last_error_arg(), 0);
  EXPECT_EQ(cc.call("FreeMem", 5).code, ERR_FINDMEMBLK);
  EXPECT_EQ(last_error_arg(), 5);
  // A freed handle and an unknown number fail differently: the handle gives ERR_FINDARRAY, a
  // number ERR_FINDMEMBLK.
  EXPECT_EQ(cc.call("FreeMem", h[0]).code, ERR_FINDARRAY);
  EXPECT_EQ(cc.call("AllocMem", 1, 0).code, ERR_MEM);
  EXPECT_EQ(cc.call("AllocMem", 1, 16).code, 0);
  // Allocating on an id in use replaces its block. The two FreeMem calls below prove it: the first
  // succeeds and the second finds nothing, so the blocks do not stack.
  EXPECT_EQ(cc.call("AllocMem", 1, 16).code, 0);
  EXPECT_EQ(cc.call("FreeMem", 1).code, 0);
  EXPECT_EQ(cc.call("FreeMem", 1).code, ERR_FINDMEMBLK);
  // Replacing frees first, so a failing replacement leaves no block.
  ASSERT_EQ(cc.call("AllocMem", 2, 8).code, 0);
  EXPECT_EQ(cc.call("AllocMem", 2, -1).code, ERR_MEM);
  EXPECT_EQ(cc.call("Peek", 2, 0).code, ERR_FINDMEMBLK);
}

TEST_F(MemBlockTest, PeekAndPoke) {
  ASSERT_EQ(cc.call("AllocMem", 1, 8).code, 0);
  // Without a byte order argument the highest byte is stored first, so 0x12345678 lies in memory
  // as 12 34 56 78.
  ASSERT_EQ(cc.call("Poke", 1, 0, 0x12345678).code, 0);
  EXPECT_EQ(bytes_of(cc, 1, 4), "\x12\x34\x56\x78");
  EXPECT_EQ(cc.call("Peek", 1, 0).num(0), 305419896);
  // The same four bytes read lowest first give 0x78563412, which is 2018915346. Orders 1 and 2 are
  // expected to agree here.
  EXPECT_EQ(cc.call("Peek", 1, 0, kInteger, 2).num(0), 2018915346);
  EXPECT_EQ(cc.call("Peek", 1, 0, kInteger, 1).num(0), 2018915346);
  // The default read takes four bytes: from offset 5 it would need byte 8 of a block that ends at
  // byte 7, while offset 4 just fits.
  EXPECT_EQ(cc.call("Peek", 1, 8 - 3).code, ERR_MEMRANGE);
  EXPECT_EQ(cc.call("Peek", 1, 8 - 4).code, 0);
  EXPECT_EQ(cc.call("Peek", 1, -1).code, ERR_MEMRANGE);
  EXPECT_EQ(cc.call("Peek", 1, 0, 2).code, ERR_WRONGUSAGE);
  // A byte keeps the low eight bits, so -1 is stored as 0xFF, and Peek reads it back unsigned as
  // 255.
  EXPECT_EQ(cc.call("Poke", 1, 0, -1, kByte).code, 0);
  EXPECT_EQ(cc.call("Peek", 1, 0, kByte).num(0), 255);
  // -2 as a short is 0xFFFE, and order 2 stores its low byte first: FE FF. The default Peek below
  // takes the first byte as the high one and so sees 0xFEFF.
  EXPECT_EQ(cc.call("Poke", 1, 0, -2, kShort, 2).code, 0);
  EXPECT_EQ(bytes_of(cc, 1, 2), "\xFE\xFF");
  EXPECT_EQ(cc.call("Peek", 1, 0, kShort).num(0), 0xFEFF);
  EXPECT_EQ(cc.call("Poke", 1, 0, 1.5, kFloat).code, 0);
  // 1.5 in single precision is 0x3FC00000. The explicit length of 4 keeps the two zero bytes, at
  // which a plain literal would be cut off.
  EXPECT_EQ(bytes_of(cc, 1, 4), std::string("\x3F\xC0\x00\x00", 4));
  EXPECT_EQ(cc.call("Peek", 1, 0, kFloat).num(0), 1.5);
  // 1e300 is far beyond the largest float, about 3.4e38. The Poke still succeeds and what is
  // stored is infinity.
  EXPECT_EQ(cc.call("Poke", 1, 0, 1e300, kFloat).code, 0);
  EXPECT_EQ(cc.call("Peek", 1, 0, kFloat).num(0), HUGE_VAL);
  EXPECT_EQ(cc.call("Poke", 1, 0, -0.5, kDouble, 2).code, 0);
  EXPECT_EQ(cc.call("Peek", 1, 0, kDouble, 1).num(0), -0.5);
  // Strings need room for their zero byte.
  EXPECT_EQ(cc.call("Poke", 1, 3, "abcd", kString).code, 0);
  // Four characters and the zero byte take five bytes: from offset 3 they fill bytes 3 to 7, from
  // offset 4 they would need byte 8.
  EXPECT_EQ(cc.call("Poke", 1, 4, "abcd", kString).code, ERR_MEMRANGE);
  EXPECT_EQ(cc.call("Peek", 1, 3, kString).str(0), "abcd");
  // With a length given, Peek returns exactly that many bytes, the zero included; without one it
  // stops before the zero.
  EXPECT_EQ(cc.call("Peek", 1, 3, kString, 5).str(0), std::string("abcd\0", 5));
  EXPECT_EQ(cc.call("Peek", 1, 4, kString, 5).code, ERR_MEMRANGE);
  EXPECT_EQ(cc.call("Peek", 1, 8, kString).code, ERR_MEMRANGE);
  EXPECT_EQ(cc.call("Peek", 1, 0, kString, -1).code, ERR_WRONGUSAGE);
}

TEST_F(MemBlockTest, FillAndCopy) {
  ASSERT_EQ(cc.call("AllocMem", 1, 12).code, 0);
  ASSERT_EQ(cc.call("AllocMem", 2, 12).code, 0);
  // The arguments are block, value, size in bytes, offset and type. Clearing the block first gives
  // the bytes that later fills leave alone a known value.
  EXPECT_EQ(cc.call("FillMem", 1, 0, 12).code, 0);
  EXPECT_EQ(cc.call("FillMem", 1, 0x1234, 6, 0, kShort).code, 0);
  EXPECT_EQ(bytes_of(cc, 1, 8), std::string("\x12\x34\x12\x34\x12\x34\0\0", 8));
  // The size must be a multiple of the type's width: 6 bytes held three shorts above, 5 would
  // split one.
  EXPECT_EQ(cc.call("FillMem", 1, 0x1234, 5, 0, kShort).code, ERR_WRONGUSAGE);
  EXPECT_EQ(cc.call("FillMem", 1, 0xA1B2C3D4u, 8, 4, kInteger).code, 0);
  EXPECT_EQ(bytes_of(cc, 1, 12).substr(4), "\xA1\xB2\xC3\xD4\xA1\xB2\xC3\xD4");
  // The offset has to be a multiple of the width too: the four bytes from offset 2 lie inside the
  // block, but 2 is not a multiple of 4.
  EXPECT_EQ(cc.call("FillMem", 1, 1, 4, 2, kInteger).code, ERR_WRONGUSAGE);
  EXPECT_EQ(cc.call("FillMem", 1, 1, 4, 10).code, ERR_MEMRANGE);
  // A size of zero succeeds without doing anything, even with an offset that would otherwise be
  // refused.
  EXPECT_EQ(cc.call("FillMem", 1, 1, 0, -5).code, 0);
  EXPECT_EQ(cc.call("FillMem", 1, 1, 2, 0, kFloat).code, ERR_WRONGUSAGE);

  // Source and destination may not be the same block.
  EXPECT_EQ(cc.call("CopyMem", 1, 1, 4).code, ERR_WRONGUSAGE);
  // The fourth argument is the offset in the source and the fifth the one in the destination.
  // Bytes 4 to 11 of block 1 land at the start of block 2; with an offset of 5 on either side, the
  // eight bytes would end at 13 in a 12-byte block.
  EXPECT_EQ(cc.call("CopyMem", 1, 2, 8, 4).code, 0);
  EXPECT_EQ(bytes_of(cc, 2, 8), "\xA1\xB2\xC3\xD4\xA1\xB2\xC3\xD4");
  EXPECT_EQ(cc.call("CopyMem", 1, 2, 8, 5).code, ERR_MEMRANGE);
  EXPECT_EQ(cc.call("CopyMem", 1, 2, 8, 0, 5).code, ERR_MEMRANGE);
  EXPECT_EQ(cc.call("CopyMem", 1, 3, 8).code, ERR_FINDMEMBLK);
}

TEST_F(MemBlockTest, TablesBothWays) {
  ASSERT_EQ(cc.call("AllocMem", 1, 8).code, 0);
  qvCallTable values{{0, 1}, {1, 2}};
  // With endianswitch each integer is stored highest byte first; the same call without it, below,
  // stores the lowest byte first.
  EXPECT_EQ(cc.call("TableToMem", values, 1, kInteger, qvCallTable{{"endianswitch", 1}}).code, 0);
  EXPECT_EQ(bytes_of(cc, 1, 8), std::string("\0\0\0\x01\0\0\0\x02", 8));
  EXPECT_EQ(cc.call("TableToMem", values, 1, kInteger).code, 0);
  EXPECT_EQ(bytes_of(cc, 1, 8), std::string("\x01\0\0\0\x02\0\0\0", 8));
  qvCallResult t = cc.call("MemToTable", 1, kInteger);
  ASSERT_EQ(t.code, 0);
  EXPECT_EQ(t[0].tab().size(), 2u);
  EXPECT_EQ(t[0].tab()[0].num(), 1);
  EXPECT_EQ(t[0].tab()[1].num(), 2);
  // Elements past the end stop the copy; the ones before stay.
  EXPECT_EQ(cc.call("TableToMem", qvCallTable{{0, -1}, {1, -1}, {2, -1}}, 1, kShort, qvCallTable{{"offset", 4}}).code,
            ERR_MEMRANGE);
  // Offset 4 leaves room for two shorts, so the third element failed above. Both written ones hold
  // 0xFFFF, which reads as -1 because signed is set.
  qvCallResult s = cc.call("MemToTable", 1, kShort, qvCallTable{{"signed", 1}, {"offset", 4}, {"items", 2}});
  EXPECT_EQ(s[0].tab()[0].num(), -1);
  EXPECT_EQ(s[0].tab()[1].num(), -1);
  EXPECT_EQ(cc.call("MemToTable", 1, kShort, qvCallTable{{"offset", 4}, {"items", 3}}).code, ERR_MEMRANGE);
  EXPECT_EQ(cc.call("MemToTable", 1, 2).code, ERR_WRONGUSAGE);
  EXPECT_EQ(cc.call("MemToTable", 1, kDouble, qvCallTable{{"offset", -1}}).code, ERR_WRONGUSAGE);
  EXPECT_EQ(cc.call("TableToMem", 5, 1, kInteger).code, ERR_TABEXPECTED);
}

TEST_F(MemBlockTest, DumpText) {
  std::string bytes;
  // The bytes run from 0x3C in steps of 9 up to 0xE7. From the ninth on (0x84) they are outside
  // printable ASCII and show as dots.
  for (int i = 0; i < 20; i++) bytes.push_back(static_cast<char>(0x3C + i * 9));
  // Calls the formatter directly, without the command. Twenty bytes make one full row and one of
  // four bytes, whose hex part is padded so that the text columns line up.
  std::string dump = memblk_format_dump(reinterpret_cast<const uint8_t *>(bytes.data()), 20, 0);
  EXPECT_EQ(dump,
            "00000000: 3c 45 4e 57 60 69 72 7b 84 8d 96 9f a8 b1 ba c3 <ENW`ir{........\n"
            "00000010: cc d5 de e7                                     ....\n");
  ASSERT_EQ(cc.call("AllocMem", 1, 20).code, 0);
  // The length comes before the offset. A length of zero is a range error here, and 17 bytes from
  // offset 4 would end at 21 in a 20-byte block.
  EXPECT_EQ(cc.call("DumpMem", 1, 0, 4).code, ERR_MEMRANGE);
  EXPECT_EQ(cc.call("DumpMem", 1, 17, 4).code, ERR_MEMRANGE);
  EXPECT_EQ(cc.call("DumpMem", 1, 0, -1).code, ERR_WRONGUSAGE);
  testing::internal::CaptureStdout();
  // Two bytes from offset 16: the row label counts from the start of the block, hence 00000010.
  EXPECT_EQ(cc.call("DumpMem", 1, 2, 16).code, 0);
  fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout().substr(0, 10), "00000010: ");
}

TEST_F(MemBlockTest, BlocksBorrowedFromVirtualFiles) {
  // The final 1 makes a file that can be written to; the view defined without it further down
  // refuses Poke.
  qvCallResult name = cc.call("DefineVirtualFileFromString", "abcd", "data", 1);
  ASSERT_EQ(name.code, 0);
  qvCallResult block = cc.call("AllocMemFromVirtualFile", nil, name[0]);
  ASSERT_EQ(block.code, 0);
  EXPECT_EQ(cc.call("Peek", block[0], 0).num(0), 0x61626364);
  // Growing the file moves its buffer; the block follows it.
  void *f = open(name.str(0), 1004);
  // Moves to the end of the file, so the four old bytes stay and the file grows to 100004 bytes.
  // Offset 100004 is therefore the first one out of range.
  ASSERT_EQ(cc.call("Seek", f, 0, 2).code, 0);
  ASSERT_EQ(cc.call("WriteBytes", f, std::string(100000, 'z')).code, 0);
  EXPECT_EQ(cc.call("Peek", block[0], 99999, kByte).num(0), 'z');
  EXPECT_EQ(cc.call("Peek", block[0], 100004, kByte).code, ERR_MEMRANGE);
  EXPECT_EQ(cc.call("Poke", block[0], 0, 0x41, kByte).code, 0);
  EXPECT_EQ(cc.call("ReadString", f, 0).code, 0);
  cc.call("CloseFile", f);
  // The file stays while a block uses it.
  EXPECT_EQ(cc.call("UndefineVirtualStringFile", name[0]).code, ERR_WRONGUSAGE);
  EXPECT_EQ(cc.call("FreeMem", block[0]).code, 0);
  EXPECT_EQ(cc.call("UndefineVirtualStringFile", name[0]).code, 0);
  EXPECT_EQ(cc.call("AllocMemFromVirtualFile", nil, name[0]).code, ERR_WRONGUSAGE);

  // A viewed script string is read-only through a block.
  qvCallResult view = cc.call("DefineVirtualFileFromString", "wxyz", "view");
  qvCallResult viewer = cc.call("AllocMemFromVirtualFile", 3, view[0]);
  ASSERT_EQ(viewer.code, 0);
  EXPECT_EQ(cc.call("Peek", 3, 0, kString).str(0), "wxyz");
  EXPECT_EQ(cc.call("Poke", 3, 0, 1, kByte).code, ERR_WRONGUSAGE);
  // The path of an ordinary file is refused: the name has to be that of a virtual string file.
  EXPECT_EQ(cc.call("AllocMemFromVirtualFile", 4, path("x")).code, ERR_WRONGUSAGE);
}

TEST_F(MemBlockTest, FilesAndPointers) {
  ASSERT_EQ(cc.call("AllocMem", 1, 8).code, 0);
  void *w = open(path("mem"), 1006);
  ASSERT_EQ(cc.call("Poke", 1, 0, 0x01020304).code, 0);
  EXPECT_EQ(cc.call("WriteMem", w, 1, 4).code, 0);
  EXPECT_EQ(cc.call("ReadMem", w, 1, 4).code, ERR_WRITEONLY);
  EXPECT_EQ(cc.call("WriteMem", w, 1, 4, 6).code, ERR_MEMRANGE);
  EXPECT_EQ(cc.call("WriteMem", w, 1, 4, -1).code, ERR_WRONGUSAGE);
  cc.call("CloseFile", w);
  EXPECT_EQ(get("mem"), "\x01\x02\x03\x04");
  void *r = open(path("mem"));
  // Reads into offset 4, so the second half of the block now repeats the first half, and the Peek
  // below can tell that the offset was used.
  EXPECT_EQ(cc.call("ReadMem", r, 1, 4, 4).code, 0);
  EXPECT_EQ(cc.call("Peek", 1, 4).num(0), 0x01020304);
  // The file holds four bytes and the read before took them all, so this one meets the end of the
  // file.
  EXPECT_EQ(cc.call("ReadMem", r, 1, 4).code, ERR_READ);
  EXPECT_EQ(cc.call("ReadMem", 99, 1, 4).code, ERR_FINDFILE);

  qvCallResult p = cc.call("GetMemPointer", 1, 4);
  ASSERT_EQ(p.code, 0);
  // An offset equal to the size is a usage error here and in GetMemString, where Peek reports a
  // range error.
  EXPECT_EQ(cc.call("GetMemPointer", 1, 8).code, ERR_WRONGUSAGE);
  // Block 2 starts at byte 4 of block 1 and is four bytes long: an integer fits at its offset 0
  // and no longer at 1.
  ASSERT_EQ(cc.call("AllocMemFromPointer", 2, p[0], 4).code, 0);
  EXPECT_EQ(cc.call("Peek", 2, 0).num(0), 0x01020304);
  EXPECT_EQ(cc.call("Peek", 2, 1).code, ERR_MEMRANGE);
  EXPECT_EQ(cc.call("AllocMemFromPointer", 3, 5, 4).code, ERR_UDEXPECTED);
  EXPECT_EQ(cc.call("GetMemString", 1, 8).code, ERR_WRONGUSAGE);
  EXPECT_EQ(cc.call("GetMemString", 1, 4, 5).code, ERR_WRONGUSAGE);
  // Without a count the string runs from the offset to the end of the block.
  EXPECT_EQ(cc.call("GetMemString", 1, 4).str(0), "\x01\x02\x03\x04");
}

}  // namespace
