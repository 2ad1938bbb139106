// Declared fonts seen from outside: the real program opens them before the
// main chunk with its progress line, and a font that cannot be opened stops
// the start.
#include "e2e_fixture.h"
#include "run_process.h"

namespace {

// A bitmap font "t" of height 8 with one glyph, written by mkamigafont.py.
const char *kFontDescription = R"({
  "contents": "t.font", "entries": [{"name": "t/8", "ysize": 8}],
  "fonts": {"t/8": {"ysize": 8, "baseline": 6, "xsize": 5, "lochar": 65, "hichar": 65,
    "glyphs": {"A": ["..#..", ".#.#.", "#...#", "#####", "#...#", "#...#", "#...#", "....."]}}}
})";

const std::string kPrintMain = ".maxstack 4\nGETGLOBAL r0 k\"consoleprint\"\nLOADK r1 k\"main\"\nCALL r0 2 1\n";

class qvTextE2E : public qvE2ETest {
 protected:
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
  qvRunResult r = run({app, "-PRINTERROR", "-NOSOUND", "-NOMOUSEHOOK"});
  EXPECT_EQ(r.status, 0) << r.err;
  const size_t opening = r.out.find("Opening font t.font...");
  ASSERT_NE(opening, std::string::npos) << r.out << r.err;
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

}  // namespace
