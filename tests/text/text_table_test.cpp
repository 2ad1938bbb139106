// The text library's tables as typed in, its commands as script globals in
// any case, and a long run of opening and closing fonts that must leave
// nothing behind.
#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "command_table.h"
#include "platform/dynlib/first_use.h"
#include "quorvanta/error_codes.h"
#include "text/fonts/font_tt.h"
#include "text/fonts/text_font_list.h"
#include "text_fixture.h"

namespace {

// The library's commands in their table order.
const std::vector<std::string> kCommands = {"SetFont",
                                            "SetFontColor",
                                            "TextHeight",
                                            "TextWidth",
                                            "ResetTabs",
                                            "AddTab",
                                            "Locate",
                                            "SetMargins",
                                            "SetFontStyle",
                                            "Print",
                                            "NPrint",
                                            "TextOut",
                                            "CreateTextObject",
                                            "DisplayTextObject",
                                            "FreeTextObject",
                                            "InKeyStr",
                                            "TextExtent",
                                            "ScaleTextObject",
                                            "CopyTextObject",
                                            "RotateTextObject",
                                            "OpenFont",
                                            "CloseFont",
                                            "UseFont",
                                            "GetAvailableFonts",
                                            "FreeGlyphCache",
                                            "SetDefaultEncoding",
                                            "AddFontPath",
                                            "GetKerningPair",
                                            "GetDefaultEncoding",
                                            "GetFontColor",
                                            "GetFontStyle",
                                            "GetCharMaps",
                                            "SetBulletColor",
                                            "GetBulletColor"};
// The vectors are compared whole, so a command that is added, dropped or moved in the table fails
// here until kCommands is changed to match.
TEST(TextTables, CommandsInTheLibraryOrder) {
  ASSERT_EQ(kCommands.size(), 34u);
  EXPECT_EQ(qv_table_names(lib_text_commands), kCommands);
}

using TextRegistration = qvTextTest;

// Scripts name commands in any case; the globals hold them in lower case.
TEST_F(TextRegistration, EveryCommandIsAGlobalInAnyCase) {
  // The table has no count; an entry with a null name ends it.
  for (const qvCommandEntry *e = lib_text_commands; e->name != nullptr; e++) {
    std::string lower = e->name;
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF, and plain char may be signed.
    for (char &c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The lookup leaves its value on top of the stack, where index -1 reads it; the pop below
    // keeps the stack level from one command to the next.
    vm_get_global(cc.state(), lower.c_str());
    EXPECT_EQ(vm_type_of(cc.state(), -1), VM_TFUNCTION) << e->name;
    vm_pop(cc.state(), 1);
  }
  // Two characters measure 16 pixels in the font that is current at the start, so the upper-case
  // name really ran the command and did not merely resolve.
  EXPECT_EQ(cc.call("TEXTWIDTH", "ab").num(0), 16);
  // Called without its argument, the command must answer with its own missing-parameter error,
  // which shows that the name was found.
  EXPECT_EQ(cc.call("inkeystr").code, ERR_MISSINGPARAMTR);
}

TEST(TextTables, NinetyFourConstantsWithTheirValues) {
  // A row with a null text is a numeric constant; a row with a text is a string constant, whose
  // number must still be 0.
  struct Constant {
    const char *name;
    double value;
    const char *text;
  };
  const Constant want[] = {
      {"NORMAL", 1, nullptr},
      {"BOLD", 2, nullptr},
      {"ITALIC", 4, nullptr},
      {"UNDERLINED", 8, nullptr},
      {"ALL", 0, nullptr},
      {"ALPHANUMERICAL", 1, nullptr},
      {"NUMERICAL", 3, nullptr},
      {"ALPHABETICAL", 2, nullptr},
      {"HEXNUMERICAL", 4, nullptr},
      {"ANTIALIAS", 16, nullptr},
      {"SHADOW", 32, nullptr},
      {"BORDER", 64, nullptr},
      {"EDGE", 64, nullptr},
      {"SHDWNORTH", 0, nullptr},
      {"SHDWNORTHEAST", 1, nullptr},
      {"SHDWEAST", 2, nullptr},
      {"SHDWSOUTHEAST", 3, nullptr},
      {"SHDWSOUTH", 4, nullptr},
      {"SHDWSOUTHWEST", 5, nullptr},
      {"SHDWWEST", 6, nullptr},
      {"SHDWNORTHWEST", 7, nullptr},
      {"BITMAP_DEFAULT", 0, ":::default_bitmap"},
      {"TRUETYPE_DEFAULT", 0, ":::default_truetype"},
      {"SANS", 0, ":::default_sans"},
      {"SERIF", 0, ":::default_serif"},
      {"MONOSPACE", 0, ":::default_mono"},
      {"FONTENGINE_NATIVE", 0, nullptr},
      {"FONTENGINE_INBUILT", 4, nullptr},
      {"FONTWEIGHT_THIN", 0, nullptr},
      {"FONTWEIGHT_EXTRALIGHT", 40, nullptr},
      {"FONTWEIGHT_ULTRALIGHT", 40, nullptr},
      {"FONTWEIGHT_LIGHT", 50, nullptr},
      {"FONTWEIGHT_BOOK", 75, nullptr},
      {"FONTWEIGHT_NORMAL", 80, nullptr},
      {"FONTWEIGHT_REGULAR", 80, nullptr},
      {"FONTWEIGHT_MEDIUM", 100, nullptr},
      {"FONTWEIGHT_SEMIBOLD", 180, nullptr},
      {"FONTWEIGHT_DEMIBOLD", 180, nullptr},
      {"FONTWEIGHT_BOLD", 200, nullptr},
      {"FONTWEIGHT_EXTRABOLD", 205, nullptr},
      {"FONTWEIGHT_ULTRABOLD", 205, nullptr},
      {"FONTWEIGHT_HEAVY", 210, nullptr},
      {"FONTWEIGHT_BLACK", 210, nullptr},
      {"FONTWEIGHT_EXTRABLACK", 215, nullptr},
      {"FONTWEIGHT_ULTRABLACK", 215, nullptr},
      {"FONTSLANT_ROMAN", 0, nullptr},
      {"FONTSLANT_ITALIC", 100, nullptr},
      {"FONTSLANT_OBLIQUE", 110, nullptr},
      {"ENCODING_ISO8859_1", 0, nullptr},
      {"ENCODING_RAW", 0, nullptr},
      {"ENCODING_UTF8", 1, nullptr},
      {"ENCODING_AMIGA", 2, nullptr},
      {"BULLET_NONE", 0, nullptr},
      {"BULLET_DASH", 1, nullptr},
      {"BULLET_CROSS", 2, nullptr},
      {"BULLET_CIRCLE", 3, nullptr},
      {"BULLET_BOX", 4, nullptr},
      {"BULLET_CHECKMARK", 5, nullptr},
      {"BULLET_ARROW", 6, nullptr},
      {"BULLET_DIAMOND", 7, nullptr},
      {"BULLET_NUMERIC", 8, nullptr},
      {"BULLET_NUMERICSINGLE", 9, nullptr},
      {"BULLET_NUMERICDOUBLE", 10, nullptr},
      {"BULLET_LALPHA", 11, nullptr},
      {"BULLET_LALPHASINGLE", 12, nullptr},
      {"BULLET_LALPHADOUBLE", 13, nullptr},
      {"BULLET_UALPHA", 14, nullptr},
      {"BULLET_UALPHASINGLE", 15, nullptr},
      {"BULLET_UALPHADOUBLE", 16, nullptr},
      {"BULLET_LROMAN", 17, nullptr},
      {"BULLET_LROMANSINGLE", 18, nullptr},
      {"BULLET_LROMANDOUBLE", 19, nullptr},
      {"BULLET_UROMAN", 20, nullptr},
      {"BULLET_UROMANSINGLE", 21, nullptr},
      {"BULLET_UROMANDOUBLE", 22, nullptr},
      {"BULLET_HOLLOWCIRCLE", 23, nullptr},
      {"FRAMEMODE_FULL", 0, nullptr},
      {"FRAMEMODE_SINGLE", 1, nullptr},
      {"FONTTYPE_BITMAP", 0, nullptr},
      {"FONTTYPE_COLOR", 1, nullptr},
      {"FONTTYPE_VECTOR", 2, nullptr},
      {"CHARMAP_DEFAULT", 0, nullptr},
      {"CHARMAP_MSSYMBOL", 1, nullptr},
      {"CHARMAP_UNICODE", 2, nullptr},
      {"CHARMAP_SJIS", 3, nullptr},
      {"CHARMAP_BIG5", 4, nullptr},
      {"CHARMAP_WANSUNG", 5, nullptr},
      {"CHARMAP_JOHAB", 6, nullptr},
      {"CHARMAP_ADOBESTANDARD", 7, nullptr},
      {"CHARMAP_ADOBEEXPERT", 8, nullptr},
      {"CHARMAP_ADOBECUSTOM", 9, nullptr},
      {"CHARMAP_ADOBELATIN1", 10, nullptr},
      {"CHARMAP_OLDLATIN2", 11, nullptr},
      {"CHARMAP_APPLEROMAN", 12, nullptr},
  };
  // This ties the list to the 94 used as the bound in the loop, so a row added or removed here
  // stops the build.
  static_assert(sizeof want / sizeof want[0] == 94);
  int n = 0;
  // The index n moves in step with the table entry, so order is checked as well as content: the
  // third entry must be ITALIC with the value 4.
  for (const qvConstantEntry *e = lib_text_constants; e->name != nullptr; e++, n++) {
    // This has to stop the test before want[n] is read, since a library table with more than 94
    // entries would otherwise run past the end of the array.
    ASSERT_LT(n, 94);
    EXPECT_STREQ(e->name, want[n].name);
    EXPECT_EQ(e->num, want[n].value) << e->name;
    // Texts are compared by content, while for a numeric constant the pointer itself must be null;
    // an empty string would not do.
    if (want[n].text != nullptr) {
      EXPECT_STREQ(e->str, want[n].text);
    } else {
      EXPECT_EQ(e->str, nullptr) << e->name;
    }
  }
  // The loop ends quietly if the library's table is too short, so the count is what catches
  // missing entries at the end.
  EXPECT_EQ(n, 94);
}

using TextShutdown = qvTextTest;

TEST_F(TextShutdown, ManyOpenCloseCyclesKeepOneSharedFontPerKey) {
  for (int i = 0; i < 500; i++) {
    // The two names alternate while the font number runs from 1 to 5, so both names are opened
    // under each number over the cycles.
    const char *name = i % 2 ? "topaz" : ":::default_bitmap";
    ASSERT_EQ(cc.call("OpenFont", 1 + i % 5, name, 8).code, 0);
    ASSERT_EQ(cc.call("CloseFont", 1 + i % 5).code, 0);
    // The sizes tried run from 7 to 11, and 8 alone opens, when i % 5 is 1. For i = 7 the size is
    // 9 and the call must fail with 1064; these failures must leave no entry in the shared list
    // either.
    EXPECT_EQ(cc.call("OpenFont", 1, name, 7 + i % 5).code, i % 5 == 1 ? 0 : 1064);
  }
  // Both names lead to the same font at size 8, so after 500 cycles the list holds one shared font
  // and not one for each name or each opening.
  EXPECT_EQ(text_shared_font_count(), 1);
}

// Without FreeType a TrueType font fails to open as a missing font does
// (the library reported once), bitmap fonts still open, and TrueType works
// again once FreeType is reachable.
TEST_F(TextShutdown, TrueTypeFontsWaitForFreeTypeToBeReachable) {
  // The test needs FreeType not to be loaded yet, because the file name set below matters at the
  // library's first use; with the library already up, the failure could not be provoked.
  ASSERT_EQ(font_tt_library(), nullptr);
  os_first_use_library_file(QV_DYNLIB_FREETYPE, "libqv_nowhere.so.9");
  testing::internal::CaptureStderr();
  const int32_t missing = cc.call("OpenFont", 1, ":::default_sans", 12).code;
  EXPECT_NE(missing, 0);
  // A second face is tried so that the error code can be compared with the first one, and so that
  // a repeated report would show up in the captured output.
  EXPECT_EQ(cc.call("OpenFont", 1, ":::default_serif", 12).code, missing);
  EXPECT_EQ(cc.call("OpenFont", 2, "topaz", 8).code, 0);
  const std::string said = testing::internal::GetCapturedStderr();
  // Position 0 means that the report comes first in the output. It names the usual library file,
  // not the substitute set above.
  EXPECT_EQ(said.find("Cannot open library libfreetype.so.6"), 0u) << said;
  // Searching from position 1 skips the first report, so any hit would be a second one.
  EXPECT_EQ(said.find("Cannot open library", 1), std::string::npos) << said;
  // Null puts the normal file name back. The same face that failed above must now open, so neither
  // the missing library nor the failed font may be remembered as final.
  os_first_use_library_file(QV_DYNLIB_FREETYPE, nullptr);
  EXPECT_EQ(cc.call("OpenFont", 1, ":::default_sans", 12).code, 0);
  EXPECT_GT(cc.call("TextWidth", "Ab").num(0), 0);
}

TEST_F(TextShutdown, TrueTypeCyclesEndFreeTypeOnce) {
  for (int i = 0; i < 500; i++) {
    // The name depends on i % 2 and the size on i % 5, so ten different pairs come up every ten
    // rounds: i = 0 gives serif at 10, i = 5 gives sans at 10.
    const char *name = i % 2 ? ":::default_sans" : ":::default_serif";
    ASSERT_EQ(cc.call("OpenFont", 1 + i % 5, name, 10 + i % 5).code, 0);
    ASSERT_EQ(cc.call("TextWidth", "Ab").code, 0);
    ASSERT_EQ(cc.call("CloseFont", 1 + i % 5).code, 0);
  }
  // Every font number was closed in its own round, yet two names at five sizes still make ten
  // shared fonts: CloseFont does not drop the shared font.
  EXPECT_EQ(text_shared_font_count(), 10);
  // The counter may already have risen in earlier tests of the same process, so the difference is
  // what gets checked.
  const int32_t ended = font_tt_done_count();
  text_free_all(cc.state());
  // Freeing everything must end FreeType exactly once, not once for each of the ten fonts, and
  // must clear the library pointer so that a later use can start it again.
  EXPECT_EQ(font_tt_done_count(), ended + 1);
  EXPECT_EQ(font_tt_library(), nullptr);
  EXPECT_EQ(text_shared_font_count(), 0);
}

}  // namespace
