// Whole-file commands, line iteration and virtual file names.
#include "dos_fixture.h"
#include "quorvanta/error_codes.h"

namespace {

using WholeFileTest = DosTest;

TEST_F(WholeFileTest, FileToStringAndBack) {
  qvCallResult empty = cc.call("FileToString", put("empty", ""));
  ASSERT_EQ(empty.code, 0);
  EXPECT_EQ(empty.str(0), "");
  // The second result is the length in bytes.
  EXPECT_EQ(empty.num(1), 0);
  std::string data(40000, '\0');
  // Since 7 and 256 have no common factor, the pattern runs through all 256 byte values, zero and
  // line breaks among them, before it repeats. Any conversion or stop at a zero byte would show.
  for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<char>(i * 7);
  ASSERT_EQ(cc.call("StringToFile", data, path("data")).code, 0);
  EXPECT_EQ(get("data"), data);
  qvCallResult r = cc.call("FileToString", path("data"));
  EXPECT_EQ(r.str(0), data);
  EXPECT_EQ(r.num(1), 40000);
  qvCallResult missing = cc.call("FileToString", path("missing"));
  EXPECT_EQ(missing.code, ERR_READFILE);
  EXPECT_EQ(last_error_name(), path("missing"));
  EXPECT_EQ(cc.call("StringToFile", "x", path("no/dir")).code, ERR_WRITEFILE);
}

// A directory is no file to read: every reader fails at once with its open
// error, naming it (rather than sizing a buffer from the directory's end
// offset, or opening and failing at the first read).
TEST_F(WholeFileTest, DirectoriesDoNotOpenAsFiles) {
  // An empty relative name stands for the test's own directory.
  const std::string dir = path("");
  for (const std::string &name : {dir, std::string(".")}) {
    for (const char *command : {"FileToString", "FileLines", "CRC32", "MD5", "OpenFile"}) {
      SCOPED_TRACE(std::string(command) + " " + name);
      // OpenFile takes an id before the name and a mode after it; the other commands take the name
      // first.
      qvCallResult r = std::string(command) == "OpenFile" ? cc.call(command, 1, name, 1005) : cc.call(command, name);
      EXPECT_EQ(r.code, ERR_READFILE);
      EXPECT_EQ(last_error_name(), name);
    }
  }
}

// Collects what the FileLines iterator hands out until it ends.
std::vector<std::string> all_lines(qvCommandCall &cc, const std::string &file) {
  std::vector<std::string> lines;
  qvCallResult it = cc.call("FileLines", file);
  EXPECT_EQ(it.code, 0);
  // EXPECT does not leave the function, and ASSERT cannot be used in one that returns a value, so
  // this return keeps it[0] from being read after a failure.
  if (it.code != 0) return lines;
  // The iterator is a script value. Storing it in a global lets cc.call invoke it by name, and a
  // later all_lines call replaces it.
  cc.set_global("qvtest_next", it[0]);
  // The bound stops an iterator that never ends, and it also limits the result to 100 pieces.
  for (int guard = 0; guard < 100; guard++) {
    qvCallResult r = cc.call("qvtest_next");
    EXPECT_EQ(r.code, 0);
    // Either no result or a nil ends the iteration; the size is tested first so that r[0] exists.
    if (r.size() == 0 || r[0].is_nil()) break;
    lines.push_back(r.str(0));
  }
  return lines;
}

TEST_F(WholeFileTest, FileLinesPiecesAndBreaks) {
  // The final newline yields no extra empty line.
  EXPECT_EQ(all_lines(cc, put("a", "one\ntwo\n")), (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(all_lines(cc, put("b", "one\r\ntwo")), (std::vector<std::string>{"one", "two"}));
  // Long lines come in pieces of at most 1024 bytes: 3000 = 1024 + 1024 + 952, with the break
  // dropped.
  std::vector<std::string> pieces = all_lines(cc, put("long", std::string(3000, 'x') + "\n"));
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(pieces[0].size(), 1024u);
  EXPECT_EQ(pieces[1].size(), 1024u);
  EXPECT_EQ(pieces[2].size(), 952u);
  EXPECT_EQ(cc.call("FileLines", path("missing")).code, ERR_READFILE);
}

TEST_F(WholeFileTest, VirtualStringFiles) {
  // The length of 11 is given because the text holds a zero byte, at which a plain literal would
  // end.
  qvCallResult name = cc.call("DefineVirtualFileFromString", std::string("hello\0world", 11), "greeting.txt");
  ASSERT_EQ(name.code, 0);
  // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(name.str(0).rfind(":::chunkS", 0), 0u);
  qvCallResult back = cc.call("FileToString", name[0]);
  EXPECT_EQ(back.str(0), std::string("hello\0world", 11));
  // A viewed string cannot be written; a writable copy can.
  EXPECT_EQ(cc.call("OpenFile", nil, name[0], 1006).code, ERR_WRITEFILE);
  // The last argument, 1, asks for the writable copy. It starts empty and must grow to take the
  // 70000 bytes.
  qvCallResult copy = cc.call("DefineVirtualFileFromString", "", "scratch", 1);
  ASSERT_EQ(copy.code, 0);
  ASSERT_EQ(cc.call("StringToFile", std::string(70000, 'q'), copy[0]).code, 0);
  EXPECT_EQ(cc.call("FileToString", copy[0]).num(1), 70000);

  // Not while a script's file has it open.
  void *f = open(name.str(0));
  EXPECT_EQ(cc.call("UndefineVirtualStringFile", name[0]).code, ERR_WRONGUSAGE);
  // The refused call must leave the file defined and still readable through the open stream.
  EXPECT_EQ(cc.call("ReadString", f, 5).str(0), "hello");
  cc.call("CloseFile", f);
  // Nor while a FileLines iterator reads it; once it has ended, yes.
  qvCallResult lines = cc.call("FileLines", name[0]);
  ASSERT_EQ(lines.code, 0);
  // The iterator holds the file from the FileLines call on, before its first piece is asked for.
  EXPECT_EQ(cc.call("UndefineVirtualStringFile", name[0]).code, ERR_WRONGUSAGE);
  cc.set_global("qvtest_lines", lines[0]);
  // Reading on to the end is what releases the file, so the loop must not stop at the first piece.
  for (int guard = 0; guard < 10; guard++) {
    qvCallResult r = cc.call("qvtest_lines");
    if (r.size() == 0 || r[0].is_nil()) break;
  }
  EXPECT_EQ(cc.call("UndefineVirtualStringFile", name[0]).code, 0);
  EXPECT_EQ(cc.call("FileToString", name[0]).code, ERR_READFILE);
  // The name is already gone, so undefining it again is a usage error, as it is for an ordinary
  // path.
  EXPECT_EQ(cc.call("UndefineVirtualStringFile", name[0]).code, ERR_WRONGUSAGE);
  EXPECT_EQ(cc.call("UndefineVirtualStringFile", path("plain")).code, ERR_WRONGUSAGE);
  EXPECT_EQ(cc.call("DefineVirtualFileFromString", "x", "").code, ERR_WRONGUSAGE);
}

TEST_F(WholeFileTest, VirtualFileRanges) {
  put("container", "0123456789abcdef");
  // Offset 4 and length 8 cover bytes 4 to 11 of the container, "456789ab".
  qvCallResult part = cc.call("DefineVirtualFile", path("container"), 4, 8, "part.bin");
  ASSERT_EQ(part.code, 0);
  EXPECT_EQ(cc.call("FileToString", part[0]).str(0), "456789ab");
  // Offsets count from the start of the part and not of the container: 4 + 2 = 6, so three bytes
  // give "678".
  qvCallResult inner = cc.call("DefineVirtualFile", part[0], 2, 3, "inner.bin");
  ASSERT_EQ(inner.code, 0);
  EXPECT_EQ(cc.call("FileToString", inner[0]).str(0), "678");
  // 6 + 3 = 9 goes past the part's length of 8. It is refused although the container has bytes
  // there.
  EXPECT_EQ(cc.call("DefineVirtualFile", part[0], 6, 3, "x").code, ERR_WRONGUSAGE);
  EXPECT_EQ(cc.call("DefineVirtualFile", path("container"), 0, 0, "x").code, ERR_WRONGUSAGE);
  EXPECT_EQ(cc.call("DefineVirtualFile", "", 0, 1, "x").code, ERR_WRONGUSAGE);
}

}  // namespace
