// Amiga bitmap fonts written by tests/tools/mkamigafont.py: opening by
// size, proportional and colour fonts, contents files inside containers,
// and a table of malformed files that must all be refused cleanly.
#include <unistd.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include "gfx/kernels/blit.h"
#include "gfx/store/bitmap.h"
#include "quorvanta/error_codes.h"
#include "run_process.h"
#include "runtime/errors/error_messages.h"
#include "runtime/options/config.h"
#include "runtime/vfs/vfs_names.h"

#include "temp_dir.h"
#include "text/fonts/font.h"
#include "text/fonts/font_bitmap.h"
#include "text/fonts/text_font_info.h"
#include "text/fonts/text_font_list.h"
#include "text_fixture.h"

// After the fixture: the layer head of the options pulls in the display.
#include "gfx/store/masks.h"
#include "text/render/text_draw.h"

namespace {

// What the writer printed.
struct Written {
  // These stay 0 when the writer prints no line for them, so a spec without measured text leaves
  // nothing useful to compare here.
  int32_t width = 0, min_x = 0, max_x = 0, origin = 0;
  // The expected picture of the spec's text, one string per pixel row from the top, with '#' for a
  // set pixel.
  std::vector<std::string> rows;
  // Name, then offset and size in the container, kept in printed order because the container case
  // takes the contents file by its index.
  std::vector<std::pair<std::string, std::pair<int64_t, int64_t>>> chunks;
};

// Works inside the temporary directory, so that fonts open by relative
// names as scripts give them.
class AmigaFonts : public qvTextTest {
 protected:
  // The base fixture goes first, and the old directory is noted before leaving it, since TearDown
  // needs it to get back.
  void SetUp() override {
    qvTextTest::SetUp();
    char here[4096] = "";
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    cwd = here;
    ASSERT_EQ(chdir(dir.path.c_str()), 0);
  }
  // EXPECT rather than ASSERT, so that the base fixture is still torn down when the directory
  // cannot be restored. As a member, `dir` is destroyed only after this has run, when the process
  // has already left the directory.
  void TearDown() override {
    EXPECT_EQ(chdir(cwd.c_str()), 0);
    qvTextTest::TearDown();
  }

  // Writes the fonts of a spec into the temporary directory.
  Written write(const std::string &spec) {
    // The spec goes into `dir`, but the fonts go into whatever directory is current at the call. A
    // case can therefore chdir into a sub-directory first to have its fonts written there.
    std::string path = dir.write("spec.json", spec);
    char here[4096];
    EXPECT_NE(getcwd(here, sizeof here), nullptr);
    qvProcessResult r = qv_run_process({"python3", QV_MKAMIGAFONT, path, here});
    EXPECT_EQ(r.status, 0) << r.err;
    Written w;
    std::istringstream in(r.out);
    std::string key;
    // The output is read as words: a key, then its values. A value that is not a number puts the
    // stream into a failed state, which ends this loop, and the keys after it are lost.
    while (in >> key) {
      if (key == "row") {
        // The row is read straight into the new last element. It is taken as a single word, so it
        // must not contain blanks.
        w.rows.emplace_back();
        in >> w.rows.back();
      } else if (key == "chunk") {
        std::string name;
        int64_t offset, size;
        in >> name >> offset >> size;
        w.chunks.push_back({name, {offset, size}});
      } else {
        // Keys not listed below still have their number consumed, which keeps the reading in step
        // with the next key.
        int32_t v;
        in >> v;
        if (key == "width") w.width = v;
        if (key == "min_x") w.min_x = v;
        if (key == "max_x") w.max_x = v;
        if (key == "origin") w.origin = v;
      }
    }
    return w;
  }
  static std::string file(const std::string &name) { return name; }
  qvFont *open(const std::string &name, int32_t size, int32_t *code) {
    // Starts as null so that the cases expecting a refusal can tell that no font was handed out.
    qvFont *font = nullptr;
    *code = text_open_font(name.c_str(), size, 0, 1, 0, 0, 0, &font);
    return font;
  }

  qvTempDir dir;
  std::string cwd;
};

// A proportional font "t" of height 8 with its own advances and kerns.
const char *kProportional = R"({
  "contents": "t.font", "entries": [{"name": "t/8", "ysize": 8}, {"name": "t/11", "ysize": 11}],
  "text": "AbCz",
  "fonts": {"t/8": {"ysize": 8, "baseline": 6, "xsize": 6, "lochar": 65, "hichar": 98, "flags": 32,
    "glyphs": {
      "A": ["..#..", ".#.#.", "#...#", "#####", "#...#", "#...#", "#...#", "....."],
      "C": [".###", "#...", "#...", "#...", "#...", "#...", ".###", "...."],
      "b": ["#...", "#...", "###.", "#..#", "#..#", "#..#", "###.", "...."]},
    "fallback": ["######", "#....#", "#....#", "#....#", "#....#", "#....#", "######", "......"],
    "space": {"A": 6, "b": 5, "C": 5, "fallback": 7},
    "kern": {"A": 1, "b": -1, "C": 0, "fallback": 2}}}
})";

// The text mixes the ways a glyph is found: 'A', 'b' and 'C' lie in the range 65 to 98 and have
// their own glyphs, while 'z' (122) lies above hichar and takes the fallback. The widths and rows
// to expect come from the writer, so two separate implementations are compared.
TEST_F(AmigaFonts, ProportionalFontDrawsAndMeasuresAsWritten) {
  Written w = write(kProportional);
  int32_t code;
  qvFont *font = open(file("t.font"), 8, &code);
  ASSERT_EQ(code, 0);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->kind, FONT_KIND_BITMAP);
  EXPECT_EQ(font->height, 8);
  EXPECT_EQ(font->baseline, 6);
  qvTextExtent e;
  ASSERT_EQ(font_text_extent(font, "AbCz", 4, 1, 0, &e), 0);
  EXPECT_EQ(e.width, w.width);
  EXPECT_EQ(e.min_x, w.min_x);
  EXPECT_EQ(e.max_x, w.max_x);
  // The vertical bounds are inclusive and relative to the baseline: 8 rows with the baseline at 6
  // run from -6 to 8 - 6 - 1 = 1.
  EXPECT_EQ(e.min_y, -6);
  EXPECT_EQ(e.max_y, 1);
  // Must stop the case on failure, because rows[0] and rows[y] are indexed below.
  ASSERT_EQ(w.rows.size(), 8u);
  const int width = static_cast<int>(w.rows[0].size());
  qvBitmap *mask = bmp_alloc_mask(nullptr, width, 8, 1, nullptr, 0);
  // Drawing starts at the writer's origin, not at 0, so that column 0 of the mask lines up with
  // the first character of the printed rows.
  ASSERT_EQ(font_render_text(font, mask, w.origin, 0, "AbCz", 4, 1, 0, nullptr, -1), 0);
  for (int y = 0; y < 8; y++) {
    std::string got;
    for (int x = 0; x < width; x++) got += bmp_read_pixel(mask, x, y, true) ? '#' : '.';
    EXPECT_EQ(got, w.rows[y]) << "row " << y;
  }
  bmp_free_mask(mask);
}

TEST_F(AmigaFonts, SizesAreExactAndNamesShareOneFont) {
  write(kProportional);
  // Sizes 8 and 11 are listed, so 9 matches no entry, and the nearest size is not taken instead.
  // The message gives the name without its ".font" suffix.
  EXPECT_EQ(cc.call("OpenFont", 1, "t.font", 9).code, ERR_OPENFONT);
  EXPECT_EQ(std::string(rt_error_args().name), "Cannot open font t with size 9!");
  // A font in a sub-directory opens under the inbuilt engine through the
  // bitmap search under engine 0.
  ASSERT_EQ(mkdir("sub", 0700), 0);
  // The contents file and the directory of its sizes move together, because the entry "t/8" is
  // looked up beside the contents file.
  ASSERT_EQ(rename("t.font", "sub/t.font"), 0);
  ASSERT_EQ(rename("t", "sub/t"), 0);
  ASSERT_EQ(cc.call("SetFont", "sub/t.font", 8, qvCallTable{{"engine", 4}}).code, 0);
  // The first copy was moved into sub/, so a second one is written for the opens by plain name
  // below.
  write(kProportional);
  // A path needs the inbuilt engine, which falls back to the bitmap search.
  EXPECT_EQ(cc.call("SetFont", "sub/t.font", 8).code, ERR_FONTPATH2);
  ASSERT_EQ(cc.call("OpenFont", 1, "t.font", 8).code, 0);
  // Neither the missing suffix nor the capital letter makes this another font: objects 1 and 2
  // must end up with the same qvFont pointer.
  ASSERT_EQ(cc.call("OpenFont", 2, "T", 8).code, 0);
  qvFontObject *a, *b;
  ASSERT_EQ(text_get_font({1, nullptr}, &a), 0);
  ASSERT_EQ(text_get_font({2, nullptr}, &b), 0);
  EXPECT_EQ(a->font, b->font);
  // The size asked for is the size of the strike, so nothing is scaled.
  EXPECT_EQ(a->font->scale_x, 1.0);
  EXPECT_EQ(text_shared_font_count(), 2);  // the one in sub/ and t
}

TEST_F(AmigaFonts, FontPathsAreSearchedByBareName) {
  ASSERT_EQ(mkdir("lib", 0700), 0);
  ASSERT_EQ(chdir("lib"), 0);
  write(kProportional);
  // Back to the parent before searching, as "t" would otherwise be beside the current directory's
  // own files. The first SetFont must fail, which shows that the later success comes from the
  // added path.
  ASSERT_EQ(chdir(".."), 0);
  EXPECT_EQ(cc.call("SetFont", "t", 8).code, ERR_OPENFONT);
  ASSERT_EQ(cc.call("AddFontPath", dir.path + "/lib").code, 0);
  ASSERT_EQ(cc.call("SetFont", "t", 8).code, 0);
  EXPECT_EQ(std::string(text_current_font()->name), "t");
  // The advance is the glyph's space plus its kern: 6 + 1 = 7 for 'A', although its picture is
  // only 5 pixels wide.
  EXPECT_EQ(cc.call("TextWidth", "A").num(0), 7);
}

TEST_F(AmigaFonts, IncompleteEntriesArePassedOverAndTheTaggedFormOpens) {
  // Both entries claim size 8 and the unusable one comes first, so the open succeeds only if the
  // search goes on after a matching entry that leads to no font.
  write(R"({"contents": "t.font", "id": 3842,
    "entries": [{"name": "::incomplete", "ysize": 8}, {"name": "t/8", "ysize": 8}],
    "fonts": {"t/8": {"ysize": 8, "baseline": 6, "xsize": 8, "lochar": 65, "hichar": 65,
      "glyphs": {"A": ["########", "#......#", "#......#", "#......#", "#......#", "#......#", "#......#", "########"]}}}})");
  int32_t code;
  qvFont *font = open(file("t.font"), 8, &code);
  ASSERT_EQ(code, 0);
  // A character above hichar draws the last glyph, which is empty here.
  qvBitmap *mask = bmp_alloc_mask(nullptr, 16, 8, 1, nullptr, 0);
  ASSERT_EQ(font_render_text(font, mask, 0, 0, "AZ", 2, 1, 0, nullptr, -1), 0);
  // Shows that 'A' was really drawn; without it, the empty cell of 'Z' in columns 8 to 15 would
  // prove nothing.
  EXPECT_NE(bmp_read_pixel(mask, 0, 0, true), 0u);
  for (int x = 8; x < 16; x++) EXPECT_EQ(bmp_read_pixel(mask, x, 0, true), 0u);
  bmp_free_mask(mask);
}

TEST_F(AmigaFonts, ColourFontTakesPensFromPickedPlanes) {
  // A planepick of 5 is binary 101: the file holds planes 0 and 2 only, and plane 1 reads as zero.
  // The glyph therefore uses just the pens that can be made from bits 0 and 2, which are 0, 1, 4
  // and 5.
  write(R"({"contents": "c.font", "entries": [{"name": "c/4", "ysize": 4}],
    "fonts": {"c/4": {"ysize": 4, "baseline": 3, "xsize": 4, "lochar": 65, "hichar": 65,
      "colour": {"depth": 3, "planepick": 5, "colors": [0, 3840, 240, 15, 3968, 4095]},
      "glyphs": {"A": ["0145", "5410", "1111", "0000"]}}}})");
  int32_t code;
  qvFont *font = open(file("c.font"), 4, &code);
  ASSERT_EQ(code, 0);
  EXPECT_EQ(font->kind, FONT_KIND_COLOR);
  EXPECT_EQ(font->color_image.depth, 3);
  // The colours are 12-bit, and each 4-bit part is doubled into a byte: entry 4 is 3968 = 0xF80,
  // which becomes 0xFF8800.
  EXPECT_EQ(font->color_image.palette[4], 0xFF8800u);
  qvBitmap *rgb = bmp_alloc_rgb(4, 4, 0, nullptr);
  // The background is no colour of the font, so a pixel left alone by pen 0 can be told from a
  // drawn one.
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 4; x++) bmp_write_pixel(rgb, x, y, 0x123456, false);
  ASSERT_EQ(font_render_text(font, rgb, 0, 0, "A", 1, 1, 0, nullptr, 0xFFFFFF), 0);
  // Pen 0 is transparent; pens 1, 4 and 5 show their colours.
  EXPECT_EQ(bmp_read_pixel(rgb, 0, 0, false) & 0xFFFFFF, 0x123456u);
  // The text colour passed above is white, so red here shows that the font's own palette is used.
  // Pen 5 is white itself and could not show that.
  EXPECT_EQ(bmp_read_pixel(rgb, 1, 0, false) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(bmp_read_pixel(rgb, 2, 0, false) & 0xFFFFFF, 0xFF8800u);
  EXPECT_EQ(bmp_read_pixel(rgb, 3, 0, false) & 0xFFFFFF, 0xFFFFFFu);
  bmp_free_rgb(rgb);
}

TEST_F(AmigaFonts, ColourFontKeepsAtMost256Colours) {
  std::string colours;
  // Colour i has the value i, since 300 stays below 4096; each palette entry can thus be checked
  // from its index.
  for (int i = 0; i < 300; i++) colours += (i ? "," : "") + std::to_string(i % 4096);
  write(R"({"contents": "c.font", "entries": [{"name": "c/2", "ysize": 2}],
    "fonts": {"c/2": {"ysize": 2, "baseline": 1, "xsize": 2, "lochar": 65, "hichar": 65,
      "colour": {"depth": 8, "planepick": 255, "colors": [)" +
        colours + R"(]}, "glyphs": {"A": ["12", "34"]}}}})");
  int32_t code;
  qvFont *font = open(file("c.font"), 2, &code);
  ASSERT_EQ(code, 0);
  EXPECT_EQ(font->color_image.depth, 8);
  EXPECT_EQ(font->color_image.palette[255], 0x00FFFFu);  // colour 255 is 0x0FF
  // Attributes and palette extraction see the colours and pen 0.
  ASSERT_EQ(cc.call("OpenFont", 3, "c.font", 2).code, 0);
  qvFontAttributes attrs;
  text_font_attributes(font, &attrs);
  EXPECT_EQ(attrs.type, 1);
  EXPECT_EQ(attrs.depth, 8);
  EXPECT_EQ(attrs.transparent_pen, 0);
  const uint32_t *palette;
  int32_t depth;
  ASSERT_EQ(text_font_palette({3, nullptr}, &palette, &depth), 0);
  EXPECT_EQ(depth, 8);
  EXPECT_EQ(palette[255], 0x00FFFFu);
  // The two refusals differ: object 4 exists but its font has no palette, while object 5 was never
  // opened.
  ASSERT_EQ(cc.call("OpenFont", 4, "topaz", 8).code, 0);
  EXPECT_EQ(text_font_palette({4, nullptr}, &palette, &depth), ERR_NEEDPALETTEIMAGE);
  EXPECT_EQ(text_font_palette({5, nullptr}, &palette, &depth), ERR_FINDFONT2);
}

TEST_F(AmigaFonts, ContentsInsideAContainerOpenTheirChunkEntries) {
  Written w = write(R"({"contents": "t.font", "container": "box.bin",
    "entries": [{"name": "{chunk:t8}", "ysize": 8}],
    "fonts": {"t8": {"ysize": 8, "baseline": 6, "xsize": 8, "lochar": 65, "hichar": 65,
      "glyphs": {"A": ["#.......", "........", "........", "........", "........", "........", "........", "........"]}}}})");
  // Two chunks are expected, the contents file and the one font; the check also guards the
  // indexing of chunks[0] below.
  ASSERT_EQ(w.chunks.size(), 2u);
  char name[2048];
  ASSERT_EQ(vfs_make_chunk_name("t.font", name, sizeof name, w.chunks[0].second.first, w.chunks[0].second.second, 0,
                                file("box.bin").c_str()),
            1);
  int32_t code;
  qvFont *font = open(name, 8, &code);
  ASSERT_EQ(code, 0);
  qvBitmap *mask = bmp_alloc_mask(nullptr, 8, 8, 1, nullptr, 0);
  ASSERT_EQ(font_render_text(font, mask, 0, 0, "A", 1, 1, 0, nullptr, -1), 0);
  // The glyph has a single set pixel at its top left, so one set and one clear neighbour show that
  // the right chunk was read.
  EXPECT_NE(bmp_read_pixel(mask, 0, 0, true), 0u);
  EXPECT_EQ(bmp_read_pixel(mask, 1, 0, true), 0u);
  bmp_free_mask(mask);

  // Appended to a program of 100 bytes: the entries' offsets count from
  // where the applet starts.
  dir.write("linked.bin", std::string(100, 'p') + qv_read_file(file("box.bin")));
  ASSERT_EQ(vfs_make_chunk_name("t.font", name, sizeof name, w.chunks[0].second.first, w.chunks[0].second.second, 100,
                                file("linked.bin").c_str()),
            1);
  // A run-wide option, not a property of the name, so it must be set before the open and put back
  // to 0 for the cases that follow. The checks between are EXPECTs so that a failure still reaches
  // the reset.
  rt_run_options()->linked_offset = 100;
  EXPECT_NE(open(name, 8, &code), nullptr);
  EXPECT_EQ(code, 0);
  rt_run_options()->linked_offset = 0;
}

// One font file of 2 glyphs; each case breaks one thing.
std::string malformed(const std::string &font_extra, const std::string &spec_extra = "") {
  // `spec_extra` lands at the top level of the spec and `font_extra` inside the font's object,
  // after its glyphs. Both are pasted in as they are, so a non-empty one must begin with a comma.
  return R"({"contents": "m.font", "entries": [{"name": "m/8", "ysize": 8}])" + spec_extra +
         R"(, "fonts": {"m/8": {"ysize": 8, "baseline": 6, "xsize": 8, "lochar": 65, "hichar": 66,
      "glyphs": {"A": ["########", "........", "........", "........", "........", "........", "........", "........"]})" +
         font_extra + "}}}";
}

TEST_F(AmigaFonts, MalformedFilesAreRefused) {
  struct Case {
    const char *what;
    std::string spec;
  };
  // A patch gives an offset, a byte count and the value to write over the finished file: [122, 1,
  // 70] turns lochar from 65 into 70, above the hichar of 66. The colour cases spell out their
  // whole spec because malformed() has no colour section to break.
  std::vector<Case> cases = {
      {"lochar above hichar", malformed(R"(, "patch": [[122, 1, 70]])")},
      {"location past the strip", malformed(R"(, "patch": [[200, 2, 400]])")},
      {"modulo 0xFFFF", malformed(R"(, "patch": [[128, 2, 65535]])")},
      {"strip pointer past the end", malformed(R"(, "patch": [[124, 4, 100000]])")},
      {"location pointer past the end", malformed(R"(, "patch": [[130, 4, 4294967200]])")},
      {"ysize 0", malformed(R"(, "patch": [[110, 2, 0]])")},
      {"wrong id", malformed(R"(, "patch": [[50, 2, 3841]])")},
      {"negative entry count", malformed("", R"(, "count": -1)")},
      {"contents cut", malformed("", R"(, "contents_truncate": 100)")},
      {"chunk entry outside a container",
       R"({"contents": "m.font", "entries": [{"name": ":::chunk10:20*x.font", "ysize": 8}]})"},
      {"depth 9", R"({"contents": "m.font", "entries": [{"name": "m/8", "ysize": 8}],
         "fonts": {"m/8": {"ysize": 8, "baseline": 6, "xsize": 8, "lochar": 65, "hichar": 65,
         "colour": {"depth": 2, "file_depth": 9, "colors": [0, 4095]}}}})"},
      {"plane pointer past the end", R"({"contents": "m.font", "entries": [{"name": "m/8", "ysize": 8}],
         "fonts": {"m/8": {"ysize": 8, "baseline": 6, "xsize": 8, "lochar": 65, "hichar": 65,
         "colour": {"depth": 1, "colors": [0, 4095]}, "patch": [[154, 4, 99999]]}}})"},
  };
  // Each cut becomes a case of its own; 49, for example, adds "truncate": 49 to the font's object.
  for (int cut : {0, 49, 52, 111, 125, 131, 139, 141, 200, 230})
    cases.push_back({"truncated", malformed(R"(, "truncate": )" + std::to_string(cut))});
  // The cases share one directory and the name m.font, so each write replaces the contents file of
  // the case before. EXPECT lets the remaining cases run after a failure, and `what` says which
  // one it was.
  for (const Case &c : cases) {
    write(c.spec);
    int32_t code;
    qvFont *font = open(file("m.font"), 8, &code);
    EXPECT_EQ(code, ERR_OPENFONT) << c.what;
    EXPECT_EQ(font, nullptr) << c.what;
  }
}

TEST_F(AmigaFonts, EntryNamesWithoutTerminatorStayInside) {
  // With 300 letters and no terminating zero, the end of the name has to come from the reader's
  // own limit. The outcome is the ordinary open error.
  write(R"({"contents": "m.font", "entries": [{"name": ")" + std::string(300, 'x') +
        R"(", "ysize": 8, "unterminated": true}]})");
  int32_t code;
  EXPECT_EQ(open(file("m.font"), 8, &code), nullptr);
  EXPECT_EQ(code, ERR_OPENFONT);
}

}  // namespace

// The run drawing copies a colour font's pens into the pen plane (pen 0
// leaves the pixel), with the italic row shift and the underline in the
// fragment's pen.
TEST_F(AmigaFonts, ColourFontRunsGoIntoThePenPlane) {
  write(R"({"contents": "c.font", "entries": [{"name": "c/4", "ysize": 4}],
    "fonts": {"c/4": {"ysize": 4, "baseline": 3, "xsize": 4, "lochar": 65, "hichar": 65,
      "colour": {"depth": 3, "planepick": 7, "colors": [0, 3840, 240, 15, 3968, 4095, 1, 2]},
      "glyphs": {"A": ["0145", "5410", "1111", "0000"]}}}})");
  int32_t code;
  qvFont *font = open(file("c.font"), 4, &code);
  ASSERT_EQ(code, 0);
  qvTextDrawTarget t{};
  ASSERT_EQ(text_alloc_draw_work(&t.work, 32, 8, 0), 0);
  t.clipwidth = 16;
  t.clipheight = 8;
  auto draw = [&](uint32_t style) {
    // Each call draws on a fresh plane, so the styles cannot mix. On the first call the pointer is
    // still null from the value-initialised target.
    bmp_free_palette(t.image.pixels);
    t.image.pixels = bmp_alloc_palette(16, 8, 1);
    // Pen 9 is used by neither the glyph (0, 1, 4, 5) nor the fragment (6), so it marks the pixels
    // that were not touched.
    bmp_fill_plane_rect(t.image.pixels, 0, 0, 16, 8, 9);
    qvTextFragment f{};
    // A copy of the current style: the changes below stay out of the global text state.
    qvTextStyle s = text_state()->s;
    s.font = font;
    s.style = style;
    // No pixel of the glyph has pen 6, so a 6 in the result can only come from the underline.
    s.pen = 6;
    ASSERT_EQ(text_fragment_set(&f, "A", 1, 0, 4, 0, s, 0), 0);
    ASSERT_EQ(text_draw_run(&t, &f, 4, 0, 0, "A", 1, 0, -90000), 0);
  };
  auto rows = [&] {
    std::vector<std::string> out;
    qvScopedPlane p(t.image.pixels, false);
    for (int y = 0; y < 5; y++) {
      std::string row;
      // The window starts two columns left of the text at x = 4, so stray pixels on either side
      // would show. One digit per pixel works because the pens here stay below 10.
      for (int x = 2; x < 10; x++) row += static_cast<char>('0' + p.data[y * p.row_bytes + x]);
      out.push_back(row);
    }
    return out;
  };
  draw(TEXT_STYLE_NORMAL);
  // Row 0 of the glyph is "0145": its pen 0 keeps the background 9, and the two untouched columns
  // before it give "99914599".
  EXPECT_EQ(rows(), (std::vector<std::string>{"99914599", "99541999", "99111199", "99999999", "99999999"}));
  draw(TEXT_STYLE_ITALIC);
  // Only the top row moves, by one pixel to the right, which puts its last pen at x = 8, just past
  // the 4-pixel cell.
  EXPECT_EQ(rows(), (std::vector<std::string>{"99991459", "99541999", "99111199", "99999999", "99999999"}));
  draw(TEXT_STYLE_UNDERLINED);
  // The underline is in row 4, one below the baseline at 3 and so under the 4-row glyph, and spans
  // the cell's columns 4 to 7.
  EXPECT_EQ(rows(), (std::vector<std::string>{"99914599", "99541999", "99111199", "99999999", "99666699"}));
  // Frees the plane of the last draw; the earlier ones were freed at the start of the next call.
  bmp_free_palette(t.image.pixels);
  text_free_draw_work(&t.work);
}
