// File objects and streams: lines, encodings, binary values, modes and
// errors.
#include "dos_fixture.h"
#include "quorvanta/error_codes.h"

namespace {

using StreamTest = DosTest;

// Each case runs from a freshly written and opened file and ends with an expected empty line,
// because ReadLine at the end of the file returns an empty string with code 0 rather than an
// error. So {"x\r", 0} reads "x" and then "", with no error to mark the end.
TEST_F(StreamTest, ReadLineBreaks) {
  struct Case {
    const char *bytes;
    // Second argument of ReadLine: 0 strips the line break, 1 leaves it on the line just as the
    // file has it, so "a\r\nb\n" gives "a\r\n" and then "b\n".
    int keep;
    std::vector<std::string> lines;
  } cases[] = {
      {"a\rb", 0, {"a", "b", ""}},   {"a\r\nb", 0, {"a", "b", ""}}, {"a\r\nb\n", 1, {"a\r\n", "b\n", ""}},
      {"a\rb", 1, {"a\r", "b", ""}}, {"x\r", 0, {"x", ""}},         {"", 0, {""}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.bytes)) + " keep " + std::to_string(c.keep));
    // Both I/O modes must split the bytes alike. The mode is set before the file is opened, and
    // the file is opened anew for each so that reading starts at its first byte.
    for (int mode : {0, 1}) {
      ASSERT_EQ(cc.call("SetIOMode", mode).code, 0);
      void *f = open(put("lines", c.bytes));
      for (const std::string &line : c.lines) {
        qvCallResult r = cc.call("ReadLine", f, c.keep);
        ASSERT_EQ(r.code, 0);
        EXPECT_EQ(r.str(0), line);
      }
      EXPECT_EQ(cc.call("CloseFile", f).code, 0);
    }
  }
}

TEST_F(StreamTest, ReadLineDropsByteOrderMarksOfUtf8Lines) {
  // The mark is dropped from the start of later lines too, not just at the start of the file. The
  // third line holds nothing but the mark and so reads as empty.
  void *f = open(put("bom",
                     "\xEF\xBB\xBF"
                     "one\n\xEF\xBB\xBF"
                     "two\n\xEF\xBB\xBF\n"));
  EXPECT_EQ(cc.call("ReadLine", f).str(0), "one");
  EXPECT_EQ(cc.call("ReadLine", f).str(0), "two");
  EXPECT_EQ(cc.call("ReadLine", f).str(0), "");
  // Lines of no more than two bytes keep what they hold.
  void *two = open(put("two", "\xEF\xBB\n"));
  EXPECT_EQ(cc.call("ReadLine", two).str(0), "\xEF\xBB");
  // An ISO-8859-1 file keeps the bytes and converts them.
  void *g = open(put("latin", "\xEF\xBB\xBFx\n"), 1005, qvCallTable{{"encoding", 0}});
  // With encoding 0 the three mark bytes count as three characters, and each becomes two bytes of
  // UTF-8: EF gives C3 AF, BB gives C2 BB and BF gives C2 BF.
  EXPECT_EQ(cc.call("ReadLine", g).str(0), "\xC3\xAF\xC2\xBB\xC2\xBFx");
}

TEST_F(StreamTest, BinaryValues) {
  void *f = open(put("ff", "\xFF\xFE"));
  // Without flags the value is big-endian and unsigned: FF FE is 0xFFFE, or 65534. Flag 2 makes it
  // signed, 65534 - 65536 = -2, and flag 1 takes the low byte first, 0xFEFF = 65279.
  EXPECT_EQ(cc.call("ReadShort", f).num(0), 65534);
  cc.call("Seek", f, 0);
  EXPECT_EQ(cc.call("ReadShort", f, 2).num(0), -2);
  cc.call("Seek", f, 0);
  EXPECT_EQ(cc.call("ReadShort", f, 1).num(0), 65279);
  cc.call("Seek", f, 0);
  EXPECT_EQ(cc.call("ReadByte", f, 2).num(0), -1);
  EXPECT_EQ(cc.call("ReadByte", f).num(0), 254);
  EXPECT_EQ(cc.call("ReadByte", f).code, ERR_READ);
  // The file is already at its end, yet the answer is a usage error and not a read error: a width
  // of 5 is refused whatever data is left.
  EXPECT_EQ(cc.call("ReadFloat", f, 5).code, ERR_WRONGUSAGE);

  void *w = open(path("values"), 1006);
  // Needs more than 32 bits, yet a double holds it exactly, so the comparisons after reading it
  // back can ask for equality.
  const double big = -1099511627776.0;  // -2^40
  EXPECT_EQ(cc.call("WriteInt", w, big, 8).code, 0);
  EXPECT_EQ(cc.call("WriteInt", w, big, 8 | 1).code, 0);
  // Flags 8 and 4 exclude each other. The refused call must write nothing, or the offsets checked
  // below would shift.
  EXPECT_EQ(cc.call("WriteInt", w, 1, 8 | 4).code, ERR_WRONGUSAGE);
  EXPECT_EQ(cc.call("WriteInt", w, 4294967295.0, 4).code, 0);
  EXPECT_EQ(cc.call("WriteInt", w, -2, 1).code, 0);
  EXPECT_EQ(cc.call("WriteFloat", w, 1.5, 4).code, 0);
  EXPECT_EQ(cc.call("WriteFloat", w, 0.25).code, 0);
  EXPECT_EQ(cc.call("WriteShort", w, 0x1234).code, 0);
  EXPECT_EQ(cc.call("ReadInt", w).code, ERR_WRITEONLY);
  EXPECT_EQ(cc.call("CloseFile", w).code, 0);
  // In 64-bit two's complement -2^40 is FFFFFF0000000000, stored high byte first. The copy written
  // with flag 1 takes bytes 8 to 15 and is checked by reading it back.
  EXPECT_EQ(get("values").substr(0, 8), std::string("\xFF\xFF\xFF\x00\x00\x00\x00\x00", 8));
  // Bytes 16 to 19 are 4294967295 and bytes 20 to 23 are -2 with its low byte first.
  EXPECT_EQ(get("values").substr(16, 8), std::string("\xFF\xFF\xFF\xFF\xFE\xFF\xFF\xFF", 8));
  // The last 14 bytes are the 4-byte float 1.5, the 8-byte double 0.25 and the short 0x1234. The
  // explicit length is needed because the literal contains zero bytes.
  EXPECT_EQ(get("values").substr(24), std::string("\x3F\xC0\x00\x00\x3F\xD0\0\0\0\0\0\0\x12\x34", 14));

  void *r = open(path("values"));
  EXPECT_EQ(cc.call("ReadInt", r, 8).num(0), big);
  EXPECT_EQ(cc.call("ReadInt", r, 8 | 1).num(0), big);
  // Flag 4 reads the integer as unsigned; the same four FF bytes taken as signed would be -1.
  EXPECT_EQ(cc.call("ReadInt", r, 4).num(0), 4294967295.0);
  EXPECT_EQ(cc.call("ReadInt", r, 1).num(0), -2);
  EXPECT_EQ(cc.call("ReadFloat", r, 4).num(0), 1.5);
  EXPECT_EQ(cc.call("ReadFloat", r).num(0), 0.25);
  // 8 + 8 + 4 + 4 + 4 + 8 = 36, which leaves just the two bytes of the short unread.
  EXPECT_EQ(cc.call("FilePos", r).num(0), 36);
  EXPECT_EQ(cc.call("WriteByte", r, 1).code, ERR_READONLY);
}

TEST_F(StreamTest, SeekPositionsAndLength) {
  void *f = open(put("seek", "0123456789"));
  // With no third argument, -1 means the end of the file and not an offset.
  EXPECT_EQ(cc.call("Seek", f, -1).code, 0);
  EXPECT_EQ(cc.call("FilePos", f).num(0), 10);
  EXPECT_EQ(cc.call("Eof", f).num(0), 1);
  // With a third argument -1 is a real offset. Mode 0 counts from the current position, 10 - 1 =
  // 9, and mode 2 below counts from the end, 10 - 3 = 7.
  EXPECT_EQ(cc.call("Seek", f, -1, 0).code, 0);
  EXPECT_EQ(cc.call("ReadChr", f).num(0), '9');
  EXPECT_EQ(cc.call("Seek", f, -3, 2).code, 0);
  EXPECT_EQ(cc.call("ReadString", f).str(0), "789");
  EXPECT_EQ(cc.call("FileLength", f).num(0), 10);
  cc.call("Seek", f, 0);
  // The count does not fit a signed 32-bit integer and far exceeds the ten bytes there are.
  // ReadBytes fails instead of returning the shorter rest.
  EXPECT_EQ(cc.call("ReadBytes", f, 4000000000.0).code, ERR_READ);
}

TEST_F(StreamTest, OpenModesAndBom) {
  void *f = open(path("bom"), 1006, qvCallTable{{"writebom", 1}});
  EXPECT_EQ(cc.call("WriteString", f, "x").code, 0);
  cc.call("CloseFile", f);
  EXPECT_EQ(get("bom"), "\xEF\xBB\xBFx");
  // With encoding 0 the writebom request has no effect, so the file stays empty.
  void *g = open(path("nobom"), 1006, qvCallTable{{"writebom", 1}, {"encoding", 0}});
  cc.call("CloseFile", g);
  EXPECT_EQ(get("nobom"), "");

  EXPECT_EQ(cc.call("OpenFile", nil, path("bom"), 1000).code, ERR_WRONGUSAGE);
  EXPECT_EQ(cc.call("OpenFile", nil, "", 1006).code, ERR_WRONGUSAGE);
  qvCallResult missing = cc.call("OpenFile", nil, path("missing"));
  EXPECT_EQ(missing.code, ERR_READFILE);
  EXPECT_EQ(last_error_name(), path("missing"));
  // The parent directory does not exist, so even a mode that creates files fails, with the write
  // error and not the read error.
  EXPECT_EQ(cc.call("OpenFile", nil, path("no/such/dir"), 1006).code, ERR_WRITEFILE);

  // A numeric id is reused: the first file is closed.
  ASSERT_EQ(cc.call("OpenFile", 7, path("bom")).code, 0);
  ASSERT_EQ(cc.call("OpenFile", 7, path("bom")).code, 0);
  // ReadBytes hands out the mark unlike ReadLine, and the second open starts again at byte 0.
  EXPECT_EQ(cc.call("ReadBytes", 7, 3).str(0), "\xEF\xBB\xBF");
  EXPECT_EQ(cc.call("CloseFile", 7).code, 0);
  qvCallResult gone = cc.call("CloseFile", 7);
  EXPECT_EQ(gone.code, ERR_FINDFILE);
  EXPECT_EQ(last_error_arg(), 7);
  // A pointer that is no open file gets a different error from an unknown numeric id. The result
  // object merely lends its address here.
  EXPECT_EQ(cc.call("CloseFile", &gone).code, ERR_FINDARRAY);
}

// ReadString by the file's encoding and the requested one, against file
// bytes that `cmp` compares with what was written.
TEST_F(StreamTest, ReadStringEncodingTable) {
  // The literal is split before the a because a hex escape takes in all hex digits that follow it:
  // \xBF followed directly by a would be read as \xBFa.
  const std::string utf8 =
      "\xEF\xBB\xBF"
      "a\xC3\xA9z";  // BOM, a, e-acute, z
  const std::string latin = "a\xE9z";
  struct Row {
    int file_encoding;
    int requested;
    // A count of 0 reads the whole file. Otherwise it counts bytes or characters, as noted at each
    // row: two units of the UTF-8 file are EF BB as bytes but a and e-acute as characters.
    int count;
    const std::string *bytes;
    std::string expected;
  } rows[] = {
      {-1, 1, 0, &utf8, utf8},          // everything, unchanged
      {-1, 0, 2, &utf8, "\xEF\xBB"},    // bytes
      {-1, 1, 2, &utf8, "a\xC3\xA9"},   // characters, the mark skipped
      {1, 1, 3, &utf8, "a\xC3\xA9z"},   // characters
      {1, 0, 3, &utf8, "a\xE9z"},       // to ISO-8859-1
      {0, 0, 2, &latin, "a\xE9"},       // bytes
      {0, 1, 3, &latin, "a\xC3\xA9z"},  // to UTF-8
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(std::to_string(row.file_encoding) + "/" + std::to_string(row.requested));
    // The source is written through the library and checked with cmp.
    void *w = open(path("src"), 1006);
    ASSERT_EQ(cc.call("WriteBytes", w, *row.bytes).code, 0);
    cc.call("CloseFile", w);
    put("ref", *row.bytes);
    EXPECT_EQ(qv_run_process({"cmp", "-s", path("src"), path("ref")}).status, 0);
    void *f = open(path("src"), 1005, qvCallTable{{"encoding", row.file_encoding}});
    qvCallResult r = cc.call("ReadString", f, row.count, row.requested);
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.str(0), row.expected);
    cc.call("CloseFile", f);
  }
}

TEST_F(StreamTest, WriteStringCountsAndConversions) {
  void *f = open(path("w"), 1006, qvCallTable{{"encoding", 0}});
  // The string has four bytes but three characters. The count is in characters, so 4 is more than
  // it holds.
  EXPECT_EQ(cc.call("WriteString", f, "a\xC3\xA9z", 4).code, ERR_STRTOOSHORT);
  EXPECT_EQ(cc.call("WriteString", f, "a\xC3\xA9z", 2).code, 0);  // two characters, converted
  EXPECT_EQ(cc.call("WriteBytes", f, "\xC3\xA9").code, 0);        // raw bytes unchanged
  qvCallResult bad = cc.call("WriteString", f, "\xC3");
  EXPECT_EQ(bad.code, ERR_INVALIDUTF8ARG);
  // The bad string is the second argument, after the file. A lone C3 starts a two-byte sequence
  // that never finishes.
  EXPECT_EQ(last_error_arg(), 2);
  EXPECT_EQ(cc.call("WriteLine", f, "\xC3\xA9").code, 0);
  ASSERT_EQ(cc.call("UseCarriageReturn", 1).code, 0);
  EXPECT_EQ(cc.call("WriteLine", f, "").code, 0);
  // 0x20AC does not fit in one byte, so AC is what remains.
  EXPECT_EQ(cc.call("WriteChr", f, 0x20AC).code, 0);  // ISO-8859-1 file: low byte
  cc.call("CloseFile", f);
  // In order: a E9 from WriteString, C3 A9 from WriteBytes, E9 and a newline, then the empty line
  // with its carriage return, then AC. The two refused calls have left no bytes.
  EXPECT_EQ(get("w"), "a\xE9\xC3\xA9\xE9\n\r\n\xAC");

  void *u = open(path("u"), 1006);
  EXPECT_EQ(cc.call("WriteChr", u, 0x20AC).code, 0);
  // One past 0x10FFFF, the last Unicode code point. The check of the file below shows that nothing
  // was written for it.
  EXPECT_EQ(cc.call("WriteChr", u, 0x110000).code, ERR_WRONGUSAGE);
  cc.call("CloseFile", u);
  EXPECT_EQ(get("u"), "\xE2\x82\xAC");
  void *r = open(path("u"));
  EXPECT_EQ(cc.call("ReadChr", r).num(0), 0x20AC);
  EXPECT_EQ(cc.call("ReadChr", r).code, ERR_READ);
  // C3 needs a continuation byte, and "(" is not one. Bad bytes in a file have their own error
  // code, apart from the one for a bad argument.
  void *bad_utf8 = open(put("bad", "\xC3("));
  EXPECT_EQ(cc.call("ReadString", bad_utf8, 1, 1).code, ERR_INVALIDUTF8);
}

TEST_F(StreamTest, SettingsAreChecked) {
  EXPECT_EQ(cc.call("SetIOMode", 2).code, ERR_WRONGUSAGE);
  EXPECT_EQ(cc.call("SetIOMode").code, ERR_MISSINGPARAMTR);
  EXPECT_EQ(cc.call("OpenFile", nil).code, ERR_MISSINGPARAMTR);
  // The checks read a number constant from value and a string constant from text.
  const char *text = nullptr;
  double value = 0;
  ASSERT_TRUE(vm_find_constant(cc.state(), "mode_read", &text, &value));
  EXPECT_EQ(value, 1005);
  ASSERT_TRUE(vm_find_constant(cc.state(), "io_fake64", &text, &value));
  EXPECT_EQ(value, 8);
  ASSERT_TRUE(vm_find_constant(cc.state(), "stdout", &text, &value));
  EXPECT_STREQ(text, "::stdout");
  EXPECT_EQ(cc.call("openfile", nil, put("case", "x")).code, 0);
}

}  // namespace
