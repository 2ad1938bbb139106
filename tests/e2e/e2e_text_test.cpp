// Declared fonts seen from outside: the real program opens them before the
// main chunk with its progress line, and a font that cannot be opened stops
// the start.
#include <cstdio>

#include "e2e_fixture.h"
#include "run_process.h"
#include "temp_dir.h"

namespace {

// A bitmap font "t" of height 8 with one glyph, written by mkamigafont.py.
const char *kFontDescription = R"({
  "contents": "t.font", "entries": [{"name": "t/8", "ysize": 8}],
  "fonts": {"t/8": {"ysize": 8, "baseline": 6, "xsize": 5, "lochar": 65, "hichar": 65,
    "glyphs": {"A": ["..#..", ".#.#.", "#...#", "#####", "#...#", "#...#", "#...#", "....."]}}}
})";

// The printed "main" is the marker that the main chunk ran; the cases below look for it, or for
// its absence, in the output.
const std::string kPrintMain = ".maxstack 4\nGETGLOBAL r0 k\"consoleprint\"\nLOADK r1 k\"main\"\nCALL r0 2 1\n";

class qvTextE2E : public qvE2ETest {
 protected:
  // The ASSERT inside ends only this helper, not the calling test, which carries on after a failed
  // font build with the failure already recorded.
  void make_font() {
    qvProcessResult r = qv_run_process({"python3", QV_MKAMIGAFONT, write_file("fonts.json", kFontDescription), dir_});
    ASSERT_EQ(r.status, 0) << r.err;
  }
};

TEST_F(qvTextE2E, DeclaredFontsOpenBeforeTheMainChunk) {
  make_font();
  const std::string app = assemble("app", e2e_applet(kPrintMain,
                                                     "\n.decl font 1 file=\"t.font\" value=8 flags=0x10000 line=2"
                                                     "\n.decl font 2 file=\"topaz\" value=8 line=3"));
  // Unlike the other runs here, this one leaves out -QUIET, because it looks for the progress
  // line.
  qvRunResult r = run({app, "-PRINTERROR", "-NOSOUND", "-NOMOUSEHOOK"});
  EXPECT_EQ(r.status, 0) << r.err;
  const size_t opening = r.out.find("Opening font t.font...");
  ASSERT_NE(opening, std::string::npos) << r.out << r.err;
  // Searching from the offset of the opening line keeps an earlier "done" from satisfying the
  // check.
  EXPECT_NE(r.out.find("done", opening), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("main\n"), std::string::npos) << r.out << r.err;
  EXPECT_LT(opening, r.out.find("main\n"));
}

TEST_F(qvTextE2E, AFontThatCannotBeOpenedStopsTheStart) {
  const std::string app = assemble("app", e2e_applet(kPrintMain, "\n.decl font 1 file=\"none.font\" value=8 line=2"));
  qvRunResult r = run({app, "-QUIET", "-PRINTERROR", "-NOSOUND", "-NOMOUSEHOOK"});
  EXPECT_EQ(r.out.find("main\n"), std::string::npos) << r.out;
  // The name is reported without its ".font" ending.
  EXPECT_NE((r.out + r.err).find("Cannot open font none with size 8!"), std::string::npos) << r.out << r.err;
}

// The bytes as an assembler string literal.
std::string literal(const std::string &bytes) {
  // Every byte is escaped, so quotes, backslashes, newlines and zeros in font data cannot end or
  // alter the literal: a newline becomes \x0A. The loop variable must stay unsigned, since a
  // negative char would be widened and print more than two digits.
  std::string out = "\"";
  char hex[8];
  for (unsigned char c : bytes) {
    std::snprintf(hex, sizeof hex, "\\x%02X", c);
    out += hex;
  }
  return out + "\"";
}

// Most significant byte first: 70000 is 0x00011170 and gives the bytes 00 01 11 70. The braced
// list keeps the zero bytes, which a C string would stop at.
std::string be32(uint32_t v) {
  return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                     static_cast<char>(v)};
}

TEST_F(qvTextE2E, AFontLinkedIntoTheAppletOpensByItsName) {
  const std::string vera = qv_read_file(std::string(QV_VERA_DIR) + "/Vera.ttf");
  ASSERT_FALSE(vera.empty());
  // The width of "AV" in the linked font, then in the built-in Vera Sans.
  const std::string print_width =
      "GETGLOBAL r0 k\"consoleprint\"\nGETGLOBAL r1 k\"textwidth\"\nLOADK r2 k\"AV\"\nCALL r1 2 2\nCALL r0 2 1\n";
  const std::string main =
      ".maxstack 6\nGETGLOBAL r0 k\"setfont\"\nLOADK r1 k\"MySans\"\nLOADK r2 k20\nCALL r0 3 1\n" + print_width +
      "GETGLOBAL r0 k\"setfont\"\nLOADK r1 k\":::default_sans\"\nLOADK r2 k20\nCALL r0 3 1\n" + print_width;
  // Length 8 matches the eight filler bytes written below, so the font starts right after them, at
  // offset 16. With 70000 the filler stays the same and the run must report a short read.
  for (uint32_t length : {8u, 70000u}) {
    const std::string data = be32(6) + be32(length) + std::string(8, 'x') + vera;
    const std::string app =
        assemble("linked" + std::to_string(length), e2e_applet(main, "\n.linkfile \"::font:MySans\" " + literal(data)));
    qvRunResult r = run({app, "-QUIET", "-PRINTERROR", "-NOSOUND", "-NOMOUSEHOOK"});
    if (length == 8) {
      EXPECT_EQ(r.status, 0) << r.err;
      // Equal widths show that the linked data gives the same measure as the built-in font.
      EXPECT_EQ(r.out, "21\n21\n") << r.err;
    } else {
      // No width at all may appear, so the failure has to come before the first print.
      EXPECT_EQ(r.out.find("21"), std::string::npos) << r.out;
      EXPECT_NE((r.out + r.err).find("Could not read all characters from file!"), std::string::npos) << r.out << r.err;
    }
  }
}

}  // namespace
