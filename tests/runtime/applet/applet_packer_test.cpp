// The assembler's applet header block: a text with .applet becomes an
// applet that the loader reads back; a text without it stays a bare chunk.
#include <filesystem>
#include <fstream>
#include <iterator>

#include "applet_test_fixture.h"
#include "support/generated_output.h"

namespace {

using applet_test::AppletTest;

// Assembles small texts and checks both outcomes of the .applet header. With it, the bytes go
// through the fixture's load() and the applet, the run-wide settings and the declaration list are
// compared with the directives; without it, the bytes must equal plain assembly. This body follows
// the headers that get loaded, and qvasm_bytes(kBody) is the yardstick for the chunk. Faulty texts
// stop at the assembler, where the error code and the exact message are compared. The last test
// feeds stored seed files to the same load().
constexpr char kBody[] =
    "LOADK r0 k\"hello\"\n"
    "RETURN r0 2\n";

TEST_F(AppletTest, HeaderBlockMakesALoadableApplet) {
  std::string text = std::string(
                         ".applet version=9.1 flags=0x100\n"
                         ".title \"Demo\"\n"
                         ".author \"Someone\"\n"
                         ".identifier \"com.example.demo\"\n"
                         ".display 1 width=320 height=200 title=\"Main\" flags=0x400\n"
                         ".decl brush 2 file=\"pic.png\" data=\"PNG\" width=10 height=20 line=7\n"
                         ".decl button 3 x=1 y=2 width=30 height=40\n"
                         ".decl 14 4 file=\"careful\"\n"
                         ".constant answer 42\n"
                         ".constant greeting \"hi\"\n"
                         ".label start 3\n"
                         ".linkfile \"data.txt\" \"linked\"\n"
                         ".section 21 1\n") +
                     kBody;
  std::vector<uint8_t> bytes;
  bool is_applet = false;
  std::string error;
  ASSERT_EQ(qvasm_assemble_applet(text, bytes, &is_applet, &error), 0) << error;
  ASSERT_TRUE(is_applet);
  ASSERT_EQ(load(bytes), 0);

  EXPECT_STREQ(applet_->title, "Demo");
  EXPECT_STREQ(applet_->author, "Someone");
  EXPECT_STREQ(applet_->identifier, "com.example.demo");
  EXPECT_EQ(rt_applet_settings()->flags, 0x100u);
  EXPECT_EQ(rt_applet_settings()->hide_title_bar, 1);
  // The directives must leave no trace in the chunk: what the applet stores equals the body
  // assembled on its own.
  EXPECT_EQ(std::vector<uint8_t>(applet_->chunk, applet_->chunk + applet_->chunk_size), qvasm_bytes(kBody));
  // .display and the three .decl lines share one list in text order, so the display is decl(0) and
  // the brush, button and numeric kind are decl(1) to decl(3).
  ASSERT_EQ(decl_count(), 4);
  auto *def = static_cast<qvDisplayDecl *>(decl(0)->payload);
  EXPECT_EQ(def->width, 320);
  EXPECT_EQ(def->height, 200);
  EXPECT_STREQ(def->title, "Main");
  EXPECT_EQ(def->flags, 0x400u);
  EXPECT_EQ(decl(1)->source_line, 7);
  EXPECT_EQ(decl(1)->linked, 1);
  EXPECT_EQ(static_cast<qvLoadOptionsDecl *>(decl(1)->payload)->height, 20);
  auto *button = static_cast<qvButtonDecl *>(decl(2)->payload);
  EXPECT_EQ(button->x, 1);
  EXPECT_EQ(button->y, 2);
  EXPECT_EQ(button->width, 30);
  EXPECT_EQ(button->height, 40);
  // A kind may be written as a number: 14 in the text reads back as this constant.
  EXPECT_EQ(decl(3)->kind, RT_DECL_WARNING);
  EXPECT_STREQ(decl(3)->file_name, "careful");
  ASSERT_NE(applet_->constants, nullptr);
  EXPECT_STREQ(applet_->constants->name, "answer");
  EXPECT_DOUBLE_EQ(applet_->constants->number, 42);
  ASSERT_NE(applet_->constants->next, nullptr);
  EXPECT_STREQ(applet_->constants->next->string, "hi");
  ASSERT_NE(applet_->labels, nullptr);
  EXPECT_EQ(applet_->labels->value, 3);
  ASSERT_NE(applet_->linked_files, nullptr);
  EXPECT_STREQ(applet_->linked_files->name, "data.txt");
}

TEST_F(AppletTest, CompressedHeaderBlockWritesAContainer) {
  std::vector<uint8_t> bytes;
  bool is_applet = false;
  ASSERT_EQ(qvasm_assemble_applet(std::string(".applet compressed version=8.0\n.title \"Z\"\n") + kBody, bytes,
                                  &is_applet, nullptr),
            0);
  ASSERT_GE(bytes.size(), 8u);
  // The explicit length 4 keeps the zero byte in the expected string; without it the literal would
  // end after three characters.
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), std::string("QVZ\0", 4));
  ASSERT_EQ(load(bytes), 0);
  EXPECT_STREQ(applet_->title, "Z");
  EXPECT_EQ(applet_->version_major, 8);
}

TEST(AppletPackerText, WithoutAHeaderBlockTheChunkIsUnchanged) {
  std::vector<uint8_t> bytes;
  // Starts as true so that the check below proves the call itself wrote false.
  bool is_applet = true;
  ASSERT_EQ(qvasm_assemble_applet(kBody, bytes, &is_applet, nullptr), 0);
  EXPECT_FALSE(is_applet);
  EXPECT_EQ(bytes, qvasm_bytes(kBody));
}

TEST(AppletPackerText, DirectiveErrorsNameTheirLine) {
  const std::pair<const char *, const char *> cases[] = {
      {".title \"x\"\n", "line 1: .title needs .applet before it"},
      {".applet\n.applet\n", "line 2: .applet given twice"},
      {".applet\n.function f\n.title \"x\"\n.end\n", "line 3: .title is only allowed outside .function blocks"},
      {".applet version=9\n", "line 1: version=MAJOR.MINOR expected"},
      {".applet\n.decl crayon 1\n", "line 2: integer expected, got 'crayon'"},
      {".applet\n.decl brush 1 colour=3\n", "line 2: unknown key 'colour'"},
      {".applet\n.display 1 width=3 width=4\n", "line 2: 'width' given twice"},
      {".applet\n.label 1x 2\n", "line 2: .label takes a name and a value"},
  };
  for (const auto &[text, message] : cases) {
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_EQ(qvasm_assemble_applet(text, bytes, nullptr, &error), QVASM_ERR_SYNTAX) << text;
    EXPECT_EQ(error, message);
  }
  std::vector<uint8_t> bytes;
  std::string error;
  // The plain entry point has no way to return an applet, so it rejects even a well-formed header.
  EXPECT_EQ(qvasm_assemble(".applet\nRETURN r0 1\n", bytes, &error), QVASM_ERR_SYNTAX);
  EXPECT_EQ(error, "line 1: .applet makes an applet: write it with qvasm -o FILE.qva");
}

// The fuzz seeds are packer output that loads: a seed the loader refuses
// would steer the fuzzer away from the paths it is meant to start on.
TEST_F(AppletTest, FuzzSeedsLoad) {
  namespace fs = std::filesystem;
  fs::path corpus = fs::path(qv_source_root()) / "fuzz" / "corpus" / "applet_loader";
  int seeds = 0;
  for (const auto &entry : fs::directory_iterator(corpus)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Each pass frees the applet of the pass before, the first one the empty applet from SetUp;
    // the last is left to TearDown. Settings and text mode are run-wide, so they are put back too,
    // or one seed could affect the next.
    rt_free_applet(applet_);
    rt_reset_applet_settings();
    rt_set_text_mode(RT_ENCODING_UTF8);
    EXPECT_EQ(load(bytes), 0) << entry.path();
    seeds++;
  }
  // An empty directory would run no pass of the loop and so check nothing.
  EXPECT_GT(seeds, 0);
}

}  // namespace
