// Turning codes into message texts: placeholders, file parts and chunk
// names, free texts, user codes, replacement texts and the buffer bounds.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "runtime/errors/error_messages.h"

namespace {

// Records a name and a number in the shared error state, formats a code and compares the resulting
// text. The code selects the message, and the message's placeholder decides whether the name or
// the number is used, so both must be recorded before formatting. User codes and replacement texts
// feed the same formatter, which is why the fixture resets the error state around each test. The
// helpers for filling, matching and escaping texts are also tested directly.
class ErrorFormat : public testing::Test {
 protected:
  void SetUp() override { rt_reset_error_state(); }
  void TearDown() override { rt_reset_error_state(); }

  static std::string format(int32_t code) {
    char buffer[2048];
    size_t len = rt_format_error(code, buffer, sizeof buffer);
    // The result is the length actually written, without the NUL. This has to be a non-fatal
    // check, since gtest's ASSERT macros only work in functions returning void.
    EXPECT_EQ(len, std::strlen(buffer));
    return buffer;
  }
};

TEST_F(ErrorFormat, CodesWithRecordedArguments) {
  struct Case {
    int32_t code;
    const char *name;
    int32_t arg;
    const char *expected;
  };
  const Case cases[] = {
      {ERR_READFILE, "/x/a.png", 0, "Cannot read file a.png !"},
      {ERR_READFILE, "dir\\sub\\a.png", 0, "Cannot read file a.png !"},
      {ERR_READFILE, "PROGDIR:a.png", 0, "Cannot read file a.png !"},
      {ERR_READFILE, "a:b:c.png", 0, "Cannot read file b:c.png !"},  // the first ":" only
      {ERR_READFILE, "a.png", 0, "Cannot read file a.png !"},
      {ERR_LOADVIDEO, "/v/clip.avi", 0, "File \"clip.avi\" not recognized as a video stream!"},
      // Not a file-part code: the whole name.
      {ERR_WRITEFILE, "/x/a.png", 0, "Cannot write to file /x/a.png !"},
      {ERR_NOTADIR, "/tmp/stuff", 0, "/tmp/stuff is not a directory!"},
      {ERR_STRORNUM, "", 2, "String or number expected in argument 2!"},
      {ERR_STRORNUM, "", -7, "String or number expected in argument -7!"},
      {ERR_STRORNUM, "", INT32_MIN, "String or number expected in argument -2147483648!"},
      // A "%d" text ignores the name; a text without placeholder ignores both.
      {ERR_FINDBRUSH, "/x/a.png", 5, "Could not find brush 5!"},
      {ERR_MEM, "/x/a.png", 5, "Out of memory!"},
      {ERR_WRONGUSAGE, "", 0, "Wrong usage/parameters for this command!\nRead the documentation!"},
      {ERR_MALFORMPAT1, "", 0, "Malformed pattern! (ends with \"%\")"},
      // Recorded texts are never read as formats.
      {ERR_NOTADIR, "%s%n%d%x", 3, "%s%n%d%x is not a directory!"},
      {0, "", 0, "No error occurred!"},
  };
  for (const Case &c : cases) {
    // Both values are set for every case, even where the text uses only one, so nothing is left
    // over from the case before.
    rt_set_error_name(c.name);
    rt_set_error_arg(c.arg);
    EXPECT_EQ(format(c.code), c.expected) << c.code << " " << c.name;
  }
}

TEST_F(ErrorFormat, ChunkNamesGiveTheLinkedFilesName) {
  struct Case {
    const char *chunk;
    const char *file;
  };
  // A chunk name is read as offset, ":", size, "*", file name, "?". In the first case 1024 and
  // 5000 are skipped, "gfx/title.png" is cut out between "*" and "?", and its file part
  // "title.png" is shown. If a piece is missing the name becomes "unknown".
  const Case cases[] = {
      {":::chunk1024:5000*gfx/title.png?/apps/demo.qva", "title.png"},
      {":::chunk0:0*plain.png?", "plain.png"},
      {":::chunkS-1:20*a\\b\\c.png?unused", "c.png"},
      {":::chunkS17:20*memory.wav?unused", "memory.wav"},
      {":::chunk12*broken.png?/x", "unknown"},  // no size
      {":::chunk1:2*no-container", "unknown"},  // no "?"
      {":::chunkX1:2*a.png?/x", "unknown"},     // no offset
  };
  for (const Case &c : cases) {
    rt_set_error_name(c.chunk);
    // Any "%s" message does it, not only the file-part codes, and the name
    // text keeps the result.
    EXPECT_EQ(format(ERR_WRITEFILE), std::string("Cannot write to file ") + c.file + " !") << c.chunk;
    // Formatting has a side effect here: the recorded chunk name is overwritten with the short
    // file name.
    EXPECT_STREQ(rt_error_args().name, c.file) << c.chunk;
  }
  // A message without "%s" leaves the chunk name alone.
  rt_set_error_name(":::chunk1:2*a.png?/x");
  rt_set_error_arg(4);
  EXPECT_EQ(format(ERR_FINDBRUSH), "Could not find brush 4!");
  EXPECT_STREQ(rt_error_args().name, ":::chunk1:2*a.png?/x");
}

TEST_F(ErrorFormat, FreeTextsAreShownAsTheyAre) {
  rt_set_error_name("Cannot open font x.ttf with size 12!");
  EXPECT_EQ(format(ERR_OPENFONT), "Cannot open font x.ttf with size 12!");
  rt_set_error_name("100%s sure: %d %n %%");
  // The recorded text is the whole message for these codes, so its "%d" must not pick up the 9
  // recorded next.
  rt_set_error_arg(9);
  EXPECT_EQ(format(ERR_ERRORCALLED), "100%s sure: %d %n %%");
  rt_set_error_name(nullptr);
  EXPECT_EQ(format(ERR_ERRORCALLED), "");
}

TEST_F(ErrorFormat, CodesWithoutTextAreUnknown) {
  // 999 and 1671 lie just outside the built-in range, 1249 is a hole and 1660 has no message. The
  // extreme values would overflow if an index were computed by subtraction before the range check.
  for (int32_t code : {1, 999, 1249, 1660, 1671, 1672, -1, -1000, INT32_MIN, INT32_MAX}) {
    EXPECT_EQ(format(code), "Unknown error code!") << code;
  }
}

TEST_F(ErrorFormat, UserCodesCountFrom1671) {
  EXPECT_EQ(format(RT_FIRST_USER_CODE), "Unknown error code!");
  EXPECT_EQ(rt_add_error_code("Sprite sheet %s is broken!"), 1671);
  EXPECT_EQ(rt_add_error_code("Level %d is locked!"), 1672);
  // An empty text still takes up a number. Code 1673 then formats as an empty string, unlike 1674,
  // which was never added and is unknown.
  EXPECT_EQ(rt_add_error_code(""), 1673);
  rt_set_error_name("/levels/sheet.png");
  rt_set_error_arg(3);
  // User texts show the recorded name whole; the path is not cut down to its file part.
  EXPECT_EQ(format(1671), "Sprite sheet /levels/sheet.png is broken!");
  EXPECT_EQ(format(1672), "Level 3 is locked!");
  EXPECT_EQ(format(1673), "");
  EXPECT_EQ(format(1674), "Unknown error code!");
  EXPECT_EQ(format(-1), "Unknown error code!");

  rt_reset_error_state();
  EXPECT_EQ(format(1671), "Unknown error code!");
  // The reset drops the added codes, so numbering starts over at 1671.
  EXPECT_EQ(rt_add_error_code("again"), 1671);
}

TEST_F(ErrorFormat, BufferBoundsAndNameLimit) {
  rt_set_error_name("/x/a.png");
  char buffer[8];
  std::memset(buffer, 'x', sizeof buffer);
  // With size 0 not even a NUL may be written, which the 'x' fill makes visible.
  EXPECT_EQ(rt_format_error(ERR_READFILE, buffer, 0), 0u);
  EXPECT_EQ(buffer[0], 'x');
  EXPECT_EQ(rt_format_error(ERR_READFILE, buffer, 1), 0u);
  EXPECT_STREQ(buffer, "");
  // Eight bytes hold seven characters and the NUL. Unlike snprintf, the function returns the
  // shortened length, not the length the full text would have had.
  EXPECT_EQ(rt_format_error(ERR_READFILE, buffer, sizeof buffer), 7u);
  EXPECT_STREQ(buffer, "Cannot ");
  rt_set_error_name("Free text that is long");
  EXPECT_EQ(rt_format_error(ERR_ERRORCALLED, buffer, sizeof buffer), 7u);
  EXPECT_STREQ(buffer, "Free te");

  std::string long_name(3000, 'n');
  rt_set_error_name(long_name.c_str());
  EXPECT_EQ(std::strlen(rt_error_args().name), RT_ERROR_NAME_SIZE - 1);
  // Setting the name from a piece of itself is fine.
  rt_set_error_name("/dir/file.png");
  // Skipping the five characters of "/dir/" leaves "file.png". Source and destination overlap in
  // the same buffer, so the setter must cope with that.
  rt_set_error_name(rt_error_args().name + 5);
  EXPECT_STREQ(rt_error_args().name, "file.png");
}

TEST_F(ErrorFormat, FillMessage) {
  char buffer[64];
  rt_fill_message(buffer, sizeof buffer, rt_builtin_message(116), "x.ttf", 12);
  EXPECT_STREQ(buffer, "Cannot open font x.ttf with size 12!");
  // A null name fills in as empty, "%%" becomes "%", and the unknown "%x" and the lone "%" at the
  // end are copied as they are.
  rt_fill_message(buffer, sizeof buffer, "%s %d %% %x %", nullptr, 0);
  EXPECT_STREQ(buffer, " 0 % %x %");
  EXPECT_EQ(rt_fill_message(buffer, 4, "%s!", "abcdef", 0), 3u);
  EXPECT_STREQ(buffer, "abc");
}

TEST_F(ErrorFormat, SpecifiersMatch) {
  struct Case {
    const char *reference;
    const char *candidate;
    bool match;
  };
  // The same specifiers must appear in the same order, because arguments are matched by position.
  // A width as in "%5d" counts as a difference, "%%" does not count as a specifier, and a lone "%"
  // is refused.
  const Case cases[] = {
      {"Cannot read file %s !", "Datei %s kann nicht gelesen werden!", true},
      {"Cannot read file %s !", "%s%s%n", false},
      {"Cannot read file %s !", "Datei kann nicht gelesen werden!", false},
      {"Argument %d!", "Argument %s!", false},
      {"Argument %d!", "Argument %5d!", false},
      {"Out of memory!", "Kein Speicher mehr!", true},
      {"Out of memory!", "100%% voll", true},
      {"Out of memory!", "Ende %", false},
      {"Cannot open font %s with size %d!", "Schrift %s in Größe %d fehlt!", true},
      {"Cannot open font %s with size %d!", "Größe %d der Schrift %s fehlt!", false},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(rt_message_specifiers_match(c.reference, c.candidate), c.match) << c.candidate;
  }
}

TEST_F(ErrorFormat, ReplacementTextsNeedMatchingSpecifiers) {
  int id = rt_code_message_id(ERR_READFILE);
  EXPECT_TRUE(rt_set_message_override(id, "Datei %s kann nicht gelesen werden!"));
  rt_set_error_name("/x/a.png");
  EXPECT_EQ(format(ERR_READFILE), "Datei a.png kann nicht gelesen werden!");
  EXPECT_STREQ(rt_get_message(id), "Datei %s kann nicht gelesen werden!");

  // A mismatching text is refused and the previous one stays.
  EXPECT_FALSE(rt_set_message_override(id, "%s%s%n"));
  EXPECT_EQ(format(ERR_READFILE), "Datei a.png kann nicht gelesen werden!");
  EXPECT_FALSE(rt_set_message_override(-1, "x"));
  EXPECT_FALSE(rt_set_message_override(RT_MESSAGE_COUNT, "x"));

  EXPECT_TRUE(rt_set_message_override(RT_MSG_UNKNOWN_CODE, "Unbekannter Fehlercode!"));
  EXPECT_EQ(format(999), "Unbekannter Fehlercode!");
  // A null text removes the replacement for this id only; the one for the unknown-code message
  // stays until all are cleared.
  EXPECT_TRUE(rt_set_message_override(id, nullptr));
  EXPECT_EQ(format(ERR_READFILE), "Cannot read file a.png !");
  rt_clear_message_overrides();
  EXPECT_EQ(format(999), "Unknown error code!");
}

TEST_F(ErrorFormat, MessagesById) {
  EXPECT_STREQ(rt_get_message(95), "done");
  EXPECT_STREQ(rt_get_message(-1), "");
  EXPECT_STREQ(rt_get_message(RT_MESSAGE_COUNT), "");
  // An id without a built-in text (reserved for later texts).
  int empty = -1;
  for (int id = 0; id < RT_MESSAGE_COUNT && empty < 0; id++) {
    if (!rt_builtin_message(id)) empty = id;
  }
  // Were no gap found, the checks below would run with -1 and test an id out of range instead.
  ASSERT_GE(empty, 0);
  EXPECT_STREQ(rt_get_message(empty), "");
  // With no built-in text there are no specifiers to match, so "%s" is refused and plain text is
  // accepted.
  EXPECT_FALSE(rt_set_message_override(empty, "%s"));
  EXPECT_TRUE(rt_set_message_override(empty, "Text"));
  EXPECT_STREQ(rt_get_message(empty), "Text");
}

TEST_F(ErrorFormat, EscapePercent) {
  // Each "%" is doubled, so filling the result as a message gives the original text back. Where
  // there is nothing to double, or the text is null, no string is returned.
  EXPECT_EQ(rt_escape_percent("50% of %s"), std::optional<std::string>("50%% of %%s"));
  EXPECT_EQ(rt_escape_percent("%"), std::optional<std::string>("%%"));
  EXPECT_EQ(rt_escape_percent("no percent"), std::nullopt);
  EXPECT_EQ(rt_escape_percent(""), std::nullopt);
  EXPECT_EQ(rt_escape_percent(nullptr), std::nullopt);
}

}  // namespace
