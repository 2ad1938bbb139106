// The text library's tables as typed in, and a long run of opening and
// closing fonts that must leave nothing behind.
#include <string>
#include <vector>

#include "text/font_tt.h"
#include "text/text_font_list.h"
#include "text_fixture.h"

namespace {

TEST(TextTables, CommandsInTheLibraryOrder) {
  const std::vector<std::string> want = {
      "SetFont",     "SetFontColor",    "TextHeight",         "TextWidth",         "ResetTabs",
      "AddTab",      "Locate",          "SetMargins",         "SetFontStyle",      "Print",
      "NPrint",      "TextOut",         "CreateTextObject",   "DisplayTextObject", "FreeTextObject",
      "TextExtent",  "ScaleTextObject", "CopyTextObject",     "RotateTextObject",  "OpenFont",
      "CloseFont",   "UseFont",         "GetAvailableFonts",  "FreeGlyphCache",    "SetDefaultEncoding",
      "AddFontPath", "GetKerningPair",  "GetDefaultEncoding", "GetFontColor",      "GetFontStyle",
      "GetCharMaps", "SetBulletColor",  "GetBulletColor"};
  std::vector<std::string> got;
  for (const qvCommandEntry *e = lib_text_commands; e->name != nullptr; e++) got.push_back(e->name);
  EXPECT_EQ(got, want);
}

TEST(TextTables, NinetyFourConstants) {
  int n = 0;
  for (const qvConstantEntry *e = lib_text_constants; e->name != nullptr; e++) n++;
  ASSERT_EQ(n, 94);
  struct Spot {
    int index;
    const char *name;
    double value;
    const char *text;
  };
  for (const Spot &s : std::vector<Spot>{{0, "NORMAL", 1, nullptr},
                                         {12, "EDGE", 64, nullptr},
                                         {21, "BITMAP_DEFAULT", 0, ":::default_bitmap"},
                                         {25, "MONOSPACE", 0, ":::default_mono"},
                                         {47, "FONTSLANT_OBLIQUE", 110, nullptr},
                                         {51, "ENCODING_AMIGA", 2, nullptr},
                                         {52, "BULLET_NONE", 0, nullptr},
                                         {75, "BULLET_HOLLOWCIRCLE", 23, nullptr},
                                         {81, "CHARMAP_DEFAULT", 0, nullptr},
                                         {93, "CHARMAP_APPLEROMAN", 12, nullptr}}) {
    const qvConstantEntry &e = lib_text_constants[s.index];
    EXPECT_STREQ(e.name, s.name);
    EXPECT_EQ(e.num, s.value) << s.name;
    if (s.text != nullptr) {
      EXPECT_STREQ(e.str, s.text);
    }
  }
}

using TextShutdown = qvTextTest;

TEST_F(TextShutdown, ManyOpenCloseCyclesKeepOneSharedFontPerKey) {
  for (int i = 0; i < 500; i++) {
    const char *name = i % 2 ? "topaz" : ":::default_bitmap";
    ASSERT_EQ(cc.call("OpenFont", 1 + i % 5, name, 8).code, 0);
    ASSERT_EQ(cc.call("CloseFont", 1 + i % 5).code, 0);
    EXPECT_EQ(cc.call("OpenFont", 1, name, 7 + i % 5).code, i % 5 == 1 ? 0 : 1064);
  }
  EXPECT_EQ(text_shared_font_count(), 1);
}

TEST_F(TextShutdown, TrueTypeCyclesEndFreeTypeOnce) {
  for (int i = 0; i < 500; i++) {
    const char *name = i % 2 ? ":::default_sans" : ":::default_serif";
    ASSERT_EQ(cc.call("OpenFont", 1 + i % 5, name, 10 + i % 5).code, 0);
    ASSERT_EQ(cc.call("TextWidth", "Ab").code, 0);
    ASSERT_EQ(cc.call("CloseFont", 1 + i % 5).code, 0);
  }
  EXPECT_EQ(text_shared_font_count(), 10);
  const int32_t ended = font_tt_done_count();
  text_cleanup(cc.state());
  EXPECT_EQ(font_tt_done_count(), ended + 1);
  EXPECT_EQ(font_tt_library(), nullptr);
  EXPECT_EQ(text_shared_font_count(), 0);
}

}  // namespace
