// Looking at an applet before loading it: the magic, the quiet decision and
// the header pre-scan, each bounded by what was read.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "asm/qvapplet.h"
#include "quorvanta/error_codes.h"
#include "runtime/applet/applet.h"
#include "runtime/applet/linked_applet.h"
#include "runtime/errors/error_messages.h"
#include "runtime/startup/startup.h"
#include "support/temp_dir.h"

namespace {

// Each test works in a temporary directory of its own. SetUp stops a test whose directory could
// not be made, so no test goes on to build paths from an empty name.
class StartupProbe : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(tmp_.path.empty());
    dir_ = tmp_.path;
  }
  void TearDown() override { tmp_.remove(); }
  std::string file(const std::string& name, const std::string& bytes) { return tmp_.write(name, bytes); }
  qvTempDir tmp_;
  std::string dir_;
};

// "QVA", section 10 (version major.minor), optionally section 36 (flags).
std::string applet_head(int major, bool with_flags, uint32_t flags) {
  // The explicit length 4 keeps the zero byte of the magic; built from the bare literal, the
  // string would end after "QVA".
  std::string b("QVA\0", 4);
  b += '\x0a';
  b += static_cast<char>(major);
  b += '\x01';
  if (with_flags) {
    b += '\x24';
    // The flags go out highest byte first: 0x100 becomes 00 00 01 00.
    for (int shift = 24; shift >= 0; shift -= 8) b += static_cast<char>((flags >> shift) & 0xFF);
  }
  // Sixteen filler bytes follow, so the flags are not the last thing in the buffer, and without
  // section 36 the byte after the version is 1, not 36.
  b += std::string(16, '\x01');
  return b;
}

bool bytes_quiet(const std::string& b) {
  return rt_applet_bytes_quiet(reinterpret_cast<const uint8_t*>(b.data()), b.size());
}

}  // namespace

// Three bytes are too few for a magic and give a read error, while four bytes that match neither
// form give ERR_NOAPPLET.
TEST_F(StartupProbe, MagicNamesPlainCompressedOrNothing) {
  struct Case {
    std::string bytes;
    int32_t code;
    int compressed;
  };
  const Case cases[] = {
      {std::string("QVA\0rest", 8), 0, 0},
      {std::string("QVZ\0rest", 8), 0, 1},
      {"QVA!rest", ERR_NOAPPLET, 0},
      {"QVZ!rest", ERR_NOAPPLET, 0},
      {"QVX", ERR_READ, 0},
      {std::string("QVB\0", 4), ERR_NOAPPLET, 0},
  };
  for (const Case& c : cases) {
    // Starting from -1 shows that the flag is written on failure too, where it must come back as
    // 0.
    int compressed = -1;
    EXPECT_EQ(rt_check_applet_magic(file("a.qva", c.bytes).c_str(), &compressed), c.code) << c.bytes;
    EXPECT_EQ(compressed, c.compressed) << c.bytes;
  }
  int compressed = 0;
  EXPECT_EQ(rt_check_applet_magic((dir_ + "/none.qva").c_str(), &compressed), ERR_FILEEXIST);
  EXPECT_EQ(std::string(rt_error_args().name), dir_ + "/none.qva");
}

// Quiet needs bit 0x100 and a major version of at least 9. 0xFEFF sets the fifteen other low bits
// and must not count, and version 8 is refused even with the right bit.
TEST_F(StartupProbe, AppletFlagsDecideQuiet) {
  EXPECT_TRUE(bytes_quiet(applet_head(9, true, 0x100)));
  EXPECT_TRUE(bytes_quiet(applet_head(10, true, 0xFFFFFFFF)));
  EXPECT_FALSE(bytes_quiet(applet_head(9, true, 0xFEFF)));
  EXPECT_FALSE(bytes_quiet(applet_head(8, true, 0x100)));
  EXPECT_FALSE(bytes_quiet(applet_head(9, false, 0)));
  // The flags end at byte 12 (4 magic, 3 version, 1 section number, 4 flags). Eleven bytes cut the
  // word short, and a partial word is not quiet.
  EXPECT_FALSE(bytes_quiet(applet_head(9, true, 0x100).substr(0, 11)));

  EXPECT_EQ(rt_probe_quiet(file("q.qva", applet_head(9, true, 0x100)).c_str()), 1);
  EXPECT_EQ(rt_probe_quiet(file("l.qva", applet_head(9, true, 0)).c_str()), 0);
  EXPECT_EQ(rt_probe_quiet((dir_ + "/missing").c_str()), 0);
  EXPECT_EQ(rt_probe_quiet(file("short.qva", "QVA").c_str()), 0);

  // The same applet compressed.
  qvAsmApplet applet;
  applet.flags = 0x100;
  applet.compressed = true;
  std::vector<uint8_t> z = qvasm_pack_applet(applet);
  EXPECT_EQ(rt_probe_quiet(file("z.qva", std::string(z.begin(), z.end())).c_str()), 1);
  applet.flags = 0;
  // Packed again because z holds the bytes of the earlier flags. The 0 now expected shows that the
  // flag is read from the packed data and not assumed.
  z = qvasm_pack_applet(applet);
  EXPECT_EQ(rt_probe_quiet(file("z0.qva", std::string(z.begin(), z.end())).c_str()), 0);
}

// Names match in any case, and the value must be true or a non-zero number, also as $10 or 0x1.
// Text inside strings and comments is skipped: in the third row the "quiet = 0" belongs to the
// title, so the later $10 decides.
TEST_F(StartupProbe, SourceTextOptionsTableDecidesQuiet) {
  struct Case {
    const char* text;
    int quiet;
  };
  const Case cases[] = {
      {"@options {quiet = true}", 1},
      {"@OPTIONS{Quiet=1}", 1},
      {"@options {title = \"x, quiet = 0\", quiet = $10}", 1},
      {"@options\n{\n  version = 2,\n  quiet = 0x1\n}", 1},
      {"@options {quiet = false}", 0},
      {"@options {quiet = 0}", 0},
      {"@options {quiet = #CONST}", 0},
      {"@options {quiet = \"yes\"}", 0},
      {"; @options {quiet = true}", 0},
      {"/* @options {quiet = true} */", 0},
      {"/* never closed @options {quiet = true}", 0},
      {"\"@options {quiet = true}\"", 0},
      {"@optionsx {quiet = true}", 0},
      {"quiet = true", 0},
      {"@options {quietly = 1}", 0},
      {"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(rt_scan_source_quiet(c.text), c.quiet) << c.text;
  EXPECT_EQ(rt_probe_quiet(file("s.hws", "@options {quiet = true}\n").c_str()), 1);
}

TEST_F(StartupProbe, HeaderScanFillsStringsAndStopsAtTheEnd) {
  qvApplet applet;
  rt_init_applet(&applet);
  std::string b("QVA\0", 4);
  b += std::string("\x0a\x09\x01", 3);
  b += std::string("\x0bTitle\xe9\0", 8);  // ISO-8859-1, converted
  b += std::string(
      "\x0c\xff"
      "1.0\0",
      6);                                   // 0xFF becomes "$"
  // Section 29 gets no data here, so the next byte already opens section 36 with its four bytes. A
  // wrong size for either would lose the author that follows.
  b += std::string("\x1d\x24\0\0\0\0", 6);  // 29, 36
  b += std::string(
      "\x23\x01\x0e"
      "Ann\xc3\xa9\0",
      9);                                 // raw from here
  b += std::string("\x0fno terminator");  // runs past the end
  rt_scan_header_sections(reinterpret_cast<const uint8_t*>(b.data()), b.size(), &applet);
  EXPECT_STREQ(applet.title, "Title\xc3\xa9");
  EXPECT_STREQ(applet.version, "$1.0");
  EXPECT_STREQ(applet.author, "Ann\xc3\xa9");
  EXPECT_STREQ(applet.description, "");

  // Cut anywhere, the walk stays inside the bytes (the sanitizer checks).
  for (size_t n = 0; n <= b.size(); n++) {
    // Each cut is copied into a vector of exactly n bytes. Passing a prefix of b instead would
    // hide an overrun, as the bytes read would still belong to b.
    std::vector<uint8_t> cut(b.begin(), b.begin() + static_cast<long>(n));
    rt_scan_header_sections(cut.data(), cut.size(), &applet);
  }
  rt_free_applet(&applet);
}

TEST_F(StartupProbe, PrescanReadsPlainAndCompressedApplets) {
  qvAsmApplet a;
  // 11 and 14 are the section numbers of the title and the author.
  a.strings = {{11, "Packed title"}, {14, "Someone"}};
  for (bool compressed : {false, true}) {
    a.compressed = compressed;
    std::vector<uint8_t> bytes = qvasm_pack_applet(a);
    std::string path = file("p.qva", std::string(bytes.begin(), bytes.end()));
    qvApplet applet;
    rt_init_applet(&applet);
    // The caller states whether the file is packed, with the same 0 or 1 that
    // rt_check_applet_magic stores.
    ASSERT_EQ(rt_prescan_header(path.c_str(), compressed ? 1 : 0, &applet), 0);
    EXPECT_STREQ(applet.title, "Packed title");
    EXPECT_STREQ(applet.author, "Someone");
    rt_free_applet(&applet);
  }
}

// The offset sits in bytes 32 to 35, highest byte first: 00 12 34 56 gives 0x123456. The pattern
// DE AD C0 DE stands for no applet and reads as 0.
TEST(LinkedSlot, OffsetWordOrNone) {
  uint8_t slot[RT_LINKED_SLOT_SIZE] = {};
  slot[32] = 0xDE, slot[33] = 0xAD, slot[34] = 0xC0, slot[35] = 0xDE;
  EXPECT_EQ(rt_linked_offset_of(slot), 0);
  slot[32] = 0x00, slot[33] = 0x12, slot[34] = 0x34, slot[35] = 0x56;
  EXPECT_EQ(rt_linked_offset_of(slot), 0x123456);
  // The test program itself is not linked.
  EXPECT_EQ(rt_read_linked_slot(), 0);
}
