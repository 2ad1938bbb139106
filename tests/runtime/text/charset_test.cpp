// The character-set layer in both text modes: classes, case, compares and
// conversions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/os/os_thread.h"
#include "runtime/registry/tag_item.h"
#include "runtime/text/charset.h"
#include "support/utf8_literal.h"

namespace {

// The text mode is shared by the whole process. Going back to UTF-8 after each test keeps the
// tests independent of their order, and DefaultModeIsUtf8 depends on it.
class Charset : public ::testing::Test {
 protected:
  void TearDown() override { rt_set_text_mode(RT_ENCODING_UTF8); }
};

TEST_F(Charset, DefaultModeIsUtf8) {
  EXPECT_EQ(rt_text_mode(), RT_ENCODING_UTF8);
  rt_set_text_mode(RT_ENCODING_LATIN1);
  EXPECT_EQ(rt_text_mode(), RT_ENCODING_LATIN1);
}

// In UTF-8 mode rt_stricmp must agree with rt_utf8_stricmp, so each pair goes through both.
TEST_F(Charset, Utf8CaseInsensitiveCompare) {
  struct Case {
    std::string a, b;
    int sign;
  };
  const Case cases[] = {
      {"Hello World", "hELLO wORLD", 0},
      {u8(u8"ΑΒΓΔ ελληνικά"), u8(u8"αβγδ ΕΛΛΗΝΙΚΆ"), 0},  // Greek
      {u8(u8"Привет, МИР"), u8(u8"пРИВЕТ, мир"), 0},      // Cyrillic
      {u8(u8"µ"), u8(u8"Μ"), 0},                          // micro sign folds to mu
      {u8(u8"ΣΊΣΥΦΟΣ"), u8(u8"σίσυφος"), 0},
      {"abc", "abd", -1},
      {"abd", "ABC", 1},
      {"ab", "abc", -1},  // the first text ends first
      {"abc", "AB", 1},
      {"", "", 0},
      {"", "a", -1},
  };
  for (const Case &c : cases) {
    int r = rt_stricmp(c.a.c_str(), c.b.c_str());
    // Only the sign is promised, so the result is reduced to -1, 0 or 1: a result of 5 gives 1 - 0
    // = 1.
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
    r = rt_utf8_stricmp(c.a.c_str(), c.b.c_str());
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
  }
  // At most n bytes of each, and exactly n bytes of each (zero bytes included).
  EXPECT_EQ(rt_strnicmp("HELLOx", "helloy", 5), 0);
  // The sixth bytes, x and y, are the first to differ, so a limit of 5 finds the texts equal and 6
  // does not.
  EXPECT_NE(rt_strnicmp("HELLOx", "helloy", 6), 0);
  // The length is given, so the compare has to go on past the zero byte; the next line proves it
  // with a difference behind that byte.
  EXPECT_EQ(rt_utf8_memicmp("A\0b", "a\0B", 3), 0);
  EXPECT_NE(rt_utf8_memicmp("A\0b", "a\0c", 3), 0);
  // Invalid bytes do not stop the compare: C3 28 reads as two characters.
  EXPECT_EQ(rt_stricmp("\xC3(X", "\xC3(x"), 0);
  // The texts differ only after the invalid byte, so a compare that stopped there would call them
  // equal.
  EXPECT_LT(rt_stricmp("\xC3(a", "\xC3(b"), 0);
}

// The compare takes a short cut for ASCII; it must give what the folding
// table gives, for every pair of ASCII characters and for mixed texts.
TEST_F(Charset, Utf8CompareMatchesTheFoldingTable) {
  // The plain form of the compare: decode one character from each side, fold both, and stop at the
  // first difference. If one text ends first, it is the smaller one.
  auto reference = [](const std::string &a, const std::string &b) {
    const char *pa = a.data(), *ea = pa + a.size(), *pb = b.data(), *eb = pb + b.size();
    while (pa < ea && pb < eb) {
      uint32_t ca, cb;
      // The decoder returns the number of bytes it used, and the loop moves on by that much, also
      // over invalid bytes.
      pa += rt_utf8_decode(pa, ea, &ca);
      pb += rt_utf8_decode(pb, eb, &cb);
      ca = rt_uni_fold(ca);
      cb = rt_uni_fold(cb);
      if (ca != cb) return ca < cb ? -1 : 1;
    }
    return pa < ea ? 1 : (pb < eb ? -1 : 0);
  };
  auto sign = [](int r) { return (r > 0) - (r < 0); };
  // Starts at 1 because a zero byte would end the text. That leaves 127 * 127 = 16129 pairs.
  for (int x = 1; x < 128; x++) {
    for (int y = 1; y < 128; y++) {
      std::string a(1, static_cast<char>(x)), b(1, static_cast<char>(y));
      ASSERT_EQ(sign(rt_utf8_stricmp(a.c_str(), b.c_str())), reference(a, b)) << x << "," << y;
    }
  }
  // Chosen for the places where a short cut can go wrong. "[" lies between "Z" and "a", so against
  // "a" the sign would turn round if letters were folded to upper case. The Kelvin sign (E2 84 AA)
  // folds to plain "k". The lone C3 and 80 are invalid apart but form one character when they land
  // side by side.
  const char *pieces[] = {"a",
                          "A",
                          "z",
                          "[",
                          "`",
                          "{",
                          "\xC3\xA9",
                          "\xC3\x89",
                          "\xCE\xA3",
                          "\xCF\x82",
                          "\xE2\x84\xAA",
                          "k",
                          "K",
                          "\xC3",
                          "\x80",
                          "\xF0\x9F\x98\x80",
                          "~",
                          "\x7F"};
  // A fixed seed gives the same texts on each run, so a failure can be repeated.
  uint32_t seed = 12345;
  // Takes the upper half of the state, as the low bits of such a generator repeat after few steps.
  // Unsigned overflow wraps and is wanted here.
  auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
  for (int i = 0; i < 20000; i++) {
    std::string a, b;
    // Zero to five pieces, so empty texts and texts that are the start of the other turn up too.
    for (int k = next() % 6; k > 0; k--) a += pieces[next() % std::size(pieces)];
    for (int k = next() % 6; k > 0; k--) b += pieces[next() % std::size(pieces)];
    ASSERT_EQ(sign(rt_utf8_stricmp(a.c_str(), b.c_str())), reference(a, b))
        << testing::PrintToString(a) << " / " << testing::PrintToString(b);
  }
}

TEST_F(Charset, Latin1Compare) {
  rt_set_text_mode(RT_ENCODING_LATIN1);
  EXPECT_EQ(rt_stricmp("\xE9t\xE9", "\xC9T\xC9"), 0);
  EXPECT_EQ(rt_latin1_stricmp("\xE9", "\xC9"), 0);
  // The Latin-1 compare folds to upper case and returns the difference of the two bytes: 'C' - 'D'
  // is -1.
  EXPECT_EQ(rt_latin1_stricmp("abc", "ABD"), 'C' - 'D');
  // The shorter text counts as having a zero byte here, so the result is 'C' - 0.
  EXPECT_EQ(rt_latin1_stricmp("abc", "AB"), 'C');
  EXPECT_EQ(rt_strnicmp("abcX", "ABCy", 3), 0);
  EXPECT_EQ(rt_latin1_toupper(0xFF), 0xFF);  // y diaeresis has no upper case here
  EXPECT_EQ(rt_toupper(0xFF), 0xFFu);
  EXPECT_EQ(rt_toupper(0xE9), 0xC9u);
  EXPECT_EQ(rt_tolower(0xC9), 0xE9u);
  EXPECT_NE(rt_stricmp("\xFF", "\x9F"), 0);
}

// The tables have their own view of some bytes. 0xD7 is a letter without case, but 0xF7 is no
// letter. 0xA6 and 0xBE are upper case without being letters. 0xDE and 0xFE are upper and lower
// case, yet neither maps to the other.
TEST_F(Charset, Latin1Tables) {
  // {byte, graph, letter, lower, upper, to lower, to upper}
  struct Row {
    int c, graph, alpha, lower, upper, tolower, toupper;
  };
  const Row rows[] = {
      {'A', 1, 1, 0, 1, 'a', 'A'},    {'z', 1, 1, 1, 0, 'z', 'Z'},    {'5', 1, 0, 0, 0, '5', '5'},
      {' ', 0, 0, 0, 0, ' ', ' '},    {0x7E, 1, 0, 0, 0, 0x7E, 0x7E}, {0x7F, 0, 0, 0, 0, 0x7F, 0x7F},
      {0xA0, 0, 0, 0, 0, 0xA0, 0xA0}, {0xA1, 1, 0, 0, 0, 0xA1, 0xA1}, {0xA6, 1, 0, 0, 1, 0xA6, 0xA6},
      {0xA8, 1, 0, 1, 0, 0xA8, 0xA8}, {0xB5, 1, 0, 1, 0, 0xB5, 0xB5}, {0xBE, 1, 0, 0, 1, 0xBE, 0xBE},
      {0xC0, 1, 1, 0, 1, 0xE0, 0xC0}, {0xD6, 1, 1, 0, 1, 0xF6, 0xD6}, {0xD7, 1, 1, 0, 0, 0xD7, 0xD7},
      {0xDE, 1, 1, 0, 1, 0xDE, 0xDE}, {0xDF, 1, 1, 1, 0, 0xDF, 0xDF}, {0xE9, 1, 1, 1, 0, 0xE9, 0xC9},
      {0xF7, 1, 0, 0, 0, 0xF7, 0xF7}, {0xFD, 1, 1, 1, 0, 0xFD, 0xDD}, {0xFE, 1, 1, 1, 0, 0xFE, 0xFE},
      {0xFF, 1, 1, 1, 0, 0xFF, 0xFF},
  };
  for (const Row &r : rows) {
    EXPECT_EQ(rt_latin1_isgraph(r.c), r.graph) << std::hex << r.c;
    EXPECT_EQ(rt_latin1_isalpha(r.c), r.alpha) << std::hex << r.c;
    EXPECT_EQ(rt_latin1_islower(r.c), r.lower) << std::hex << r.c;
    EXPECT_EQ(rt_latin1_isupper(r.c), r.upper) << std::hex << r.c;
    EXPECT_EQ(rt_latin1_tolower(r.c), r.tolower) << std::hex << r.c;
    EXPECT_EQ(rt_latin1_toupper(r.c), r.toupper) << std::hex << r.c;
  }
  // Counts of the class tables.
  int graph = 0, alpha = 0, lower = 0, upper = 0;
  // Adding up the answers works only because each class function returns exactly 0 or 1.
  for (int c = 0; c < 256; c++) {
    graph += rt_latin1_isgraph(c);
    alpha += rt_latin1_isalpha(c);
    lower += rt_latin1_islower(c);
    upper += rt_latin1_isupper(c);
  }
  // 94 characters from 0x21 to 0x7E and 95 from 0xA1 to 0xFF.
  EXPECT_EQ(graph, 94 + 95);
  EXPECT_EQ(alpha, 52 + 55 + 8);
  EXPECT_EQ(lower, 26 + 4 + 24 + 8);
  EXPECT_EQ(upper, 26 + 4 + 23 + 7);
  EXPECT_TRUE(rt_latin1_isalnum('7'));
  EXPECT_FALSE(rt_latin1_isalnum('-'));
  // Values outside 0 to 255 must be caught before a table is read: they belong to no class and
  // keep their value.
  EXPECT_EQ(rt_latin1_isalpha(256), 0);
  EXPECT_EQ(rt_latin1_tolower(-5), -5);
}

TEST_F(Charset, UnicodeSpotRows) {
  // Rows of the tables that the Unicode data has held since long before 8.0.
  EXPECT_EQ(rt_uni_toupper(0xB5), 0x39Cu);  // micro sign: delta 743
  EXPECT_EQ(rt_uni_fold(0xB5), 0x3BCu);     // delta 775
  // Here upper and lower case alternate, each even code being the upper case of the next one:
  // 0x100 and 0x101, up to 0x12E and 0x12F.
  for (uint32_t c = 0x100; c <= 0x12E; c += 2) {
    EXPECT_EQ(rt_uni_tolower(c), c + 1);
    EXPECT_EQ(rt_uni_toupper(c + 1), c);
  }
  EXPECT_EQ(rt_uni_tolower(0x130), 0x69u);  // capital I with dot above, simple mapping
  EXPECT_EQ(rt_uni_toupper(0xDF), 0xDFu);   // sharp s: no single-character upper case
  EXPECT_EQ(rt_uni_fold(0x1E9E), 0xDFu);    // capital sharp s folds to sharp s
  EXPECT_EQ(rt_uni_toupper(0x1F80), 0x1F88u);
  EXPECT_EQ(rt_uni_fold(0x1F88), 0x1F80u);
  // This letter has three forms: 0x1C4 upper, 0x1C5 title and 0x1C6 lower case.
  EXPECT_EQ(rt_uni_totitle(0x1C6), 0x1C5u);  // dz with caron: title case is Dz
  EXPECT_EQ(rt_uni_toupper(0x1C6), 0x1C4u);
  EXPECT_EQ(rt_uni_fold(0x3A3), 0x3C3u);
  EXPECT_EQ(rt_uni_fold(0x3C2), 0x3C3u);  // final sigma
  EXPECT_EQ(rt_uni_tolower(0x410), 0x430u);
  EXPECT_EQ(rt_uni_toupper(0x10428), 0x10400u);  // Deseret
  EXPECT_EQ(rt_uni_tolower('A'), uint32_t{'a'});
  // 0x110000 is the first value past the end of Unicode and comes back unchanged.
  EXPECT_EQ(rt_uni_tolower(0x110000), 0x110000u);
  // ASCII takes a short way past the tables; it agrees with Latin-1's.
  for (int c = 0; c < 0x80; ++c) {
    EXPECT_EQ(rt_uni_tolower(static_cast<uint32_t>(c)), static_cast<uint32_t>(rt_latin1_tolower(c))) << c;
    EXPECT_EQ(rt_uni_toupper(static_cast<uint32_t>(c)), static_cast<uint32_t>(rt_latin1_toupper(c))) << c;
  }
  // The version depends on the data built in, so the test asks only that there is one.
  EXPECT_EQ(std::string(rt_uni_version()).empty(), false);
}

// The classes overlap in ways that are easy to break. 0xA0 is a space that prints but has no
// graph, and 0x2028 is a space that does not print. 0xB2 and 0x2160 are alphanumeric while neither
// letter nor digit. 0x660 is a digit but no hex digit, and the full-width A (0xFF21) is a hex
// digit.
TEST_F(Charset, UnicodeClasses) {
  struct Row {
    uint32_t c;
    int alpha, lower, upper, cntrl, digit, xdigit, punct, space, graph, print, alnum;
  };
  const Row rows[] = {
      {'A', 1, 0, 1, 0, 0, 1, 0, 0, 1, 1, 1},    {'g', 1, 1, 0, 0, 0, 0, 0, 0, 1, 1, 1},
      {'7', 0, 0, 0, 0, 1, 1, 0, 0, 1, 1, 1},    {'!', 0, 0, 0, 0, 0, 0, 1, 0, 1, 1, 0},
      {' ', 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0},    {'\t', 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0},
      {'\n', 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0},   {0x7F, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0},
      {0xAD, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0},   {0xA0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0},
      {0xB2, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1},   {0xE9, 1, 1, 0, 0, 0, 0, 0, 0, 1, 1, 1},
      {0x3A9, 1, 0, 1, 0, 0, 0, 0, 0, 1, 1, 1},  {0x301, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0},
      {0x660, 0, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1},  {0x2028, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0},
      {0x3000, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0}, {0x4E00, 1, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1},
      {0xFF21, 1, 0, 1, 0, 0, 1, 0, 0, 1, 1, 1}, {0xFF47, 1, 1, 0, 0, 0, 0, 0, 0, 1, 1, 1},
      {0x2160, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1}, {0x1F600, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0},
      {0x20AC, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0}, {0x110000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(::testing::Message() << "U+" << std::hex << r.c);
    EXPECT_EQ(rt_uni_isalpha(r.c), r.alpha);
    EXPECT_EQ(rt_uni_islower(r.c), r.lower);
    EXPECT_EQ(rt_uni_isupper(r.c), r.upper);
    EXPECT_EQ(rt_uni_iscntrl(r.c), r.cntrl);
    EXPECT_EQ(rt_uni_isdigit(r.c), r.digit);
    EXPECT_EQ(rt_uni_isxdigit(r.c), r.xdigit);
    EXPECT_EQ(rt_uni_ispunct(r.c), r.punct);
    EXPECT_EQ(rt_uni_isspace(r.c), r.space);
    EXPECT_EQ(rt_uni_isgraph(r.c), r.graph);
    EXPECT_EQ(rt_uni_isprint(r.c), r.print);
    EXPECT_EQ(rt_uni_isalnum(r.c), r.alnum);
  }
  int xdigits = 0;
  for (uint32_t c = 0; c < 0x110000; c++) xdigits += rt_uni_isxdigit(c);
  // 22 in ASCII (0-9, A-F, a-f) and the same 22 in full width.
  EXPECT_EQ(xdigits, 44);
}

// The same calls follow the mode. In Latin-1 a code above 0xFF such as 0x3A9 has no class and no
// case.
TEST_F(Charset, ModeDispatch) {
  EXPECT_TRUE(rt_isalpha(0x3A9));
  EXPECT_EQ(rt_toupper(0x3C9), 0x3A9u);
  EXPECT_TRUE(rt_isalnum(0x660));
  EXPECT_FALSE(rt_isgraph(' '));
  rt_set_text_mode(RT_ENCODING_LATIN1);
  EXPECT_FALSE(rt_isalpha(0x3A9));
  EXPECT_EQ(rt_toupper(0x3C9), 0x3C9u);
  EXPECT_TRUE(rt_isalpha(0xE9));
  // The Latin-1 table gives 0xAD a graph, while the Unicode one treats it as a control character.
  EXPECT_TRUE(rt_isgraph(0xAD));
}

// The text is changed where it stands, so a character is replaced only if its new form takes as
// many bytes as the old one.
TEST_F(Charset, CaseChangeInPlace) {
  std::string s = u8(u8"Grüße ΑΒΓ ǅ İ ſ ß a\xC3(");
  rt_strupper(s.data());
  // Long s (two bytes) has a one-byte upper case and stays; so does the lone
  // byte C3, read as U+00C3; U+01C5 becomes U+01C4 (same length); sharp s
  // has no single-character upper case.
  EXPECT_EQ(s, u8(u8"GRÜßE ΑΒΓ Ǆ İ ſ ß A") + "\xC3(");
  std::string t = u8(u8"ÀÉÎ ΑΒΓ Ǆ K İ");
  rt_strlower(t.data());
  // U+212A Kelvin is not in the text; U+0130 lowers to "i" (one byte) and so
  // stays.
  EXPECT_EQ(t, u8(u8"àéî αβγ ǆ k İ"));

  rt_set_text_mode(RT_ENCODING_LATIN1);
  // An array, because the text is written to; a pointer to the literal would lead into read-only
  // memory.
  char l1[] = "abc\xE9\xFF\xDF";
  rt_strupper(l1);
  EXPECT_STREQ(l1, "ABC\xC9\xFF\xDF");
  rt_strlower(l1);
  EXPECT_STREQ(l1, "abc\xE9\xFF\xDF");
}

TEST_F(Charset, CharToStr) {
  // Four bytes for the longest UTF-8 character and one for the closing zero, which the returned
  // length leaves out.
  char buf[5];
  EXPECT_EQ(rt_char_to_str(buf, 0xE9), 2);
  EXPECT_STREQ(buf, "\xC3\xA9");
  EXPECT_EQ(rt_char_to_str(buf, 0x1F600), 4);
  rt_set_text_mode(RT_ENCODING_LATIN1);
  EXPECT_EQ(rt_char_to_str(buf, 0xE9), 1);
  EXPECT_STREQ(buf, "\xE9");
  // A character that Latin-1 cannot hold becomes a question mark, not an error.
  EXPECT_EQ(rt_char_to_str(buf, 0x3A9), 1);
  EXPECT_STREQ(buf, "?");
}

TEST_F(Charset, Conversions) {
  char out[64];
  // Length 0 means up to the closing zero. Seven characters go in, and the two above 0x7F take two
  // bytes each, so nine come out.
  EXPECT_EQ(rt_latin1_to_utf8("caf\xE9 \xA9\x7F", out, 0), 9u);
  EXPECT_STREQ(out, "caf\xC3\xA9 \xC2\xA9\x7F");
  EXPECT_EQ(rt_latin1_to_utf8("a\0\xE9", out, 3), 4u);  // explicit length: the zero byte goes along
  // Compares five bytes, so the zero written after the four converted ones is checked too.
  EXPECT_EQ(std::memcmp(out, "a\0\xC3\xA9\0", 5), 0);

  struct Case {
    std::string utf8;
    std::string latin1;
  };
  // C1 81 is read as (1 << 6) + 1 = 0x41, the letter A. Whatever does not fit becomes one question
  // mark for the whole sequence, be it the four bytes of the emoji or the seven that begin with
  // F8.
  const Case cases[] = {
      {u8(u8"café"), "caf\xE9"},
      {u8(u8"€uro"), "?uro"},  // above U+00FF
      {u8(u8"😀!"), "?!"},
      {"\xC3\xBF\xC2\xA0", "\xFF\xA0"},
      {"\xE9t\xE9", "\xE9t\xE9"},             // stray ISO-8859-1 bytes pass
      {"\xC1\x81", "A"},                      // overlong forms are read
      {"\xF8\x80\x80\x80\x80\x80\x80", "?"},  // longer than six bytes
      {"", ""},
  };
  for (const Case &c : cases) {
    char buf[64];
    size_t n = rt_utf8_to_latin1(c.utf8.c_str(), buf, 0);
    EXPECT_EQ(std::string(buf, n), c.latin1) << c.utf8;
    // The closing zero is written for the empty text as well, where n is 0.
    EXPECT_EQ(buf[n], '\0');
  }

  // The _dup forms allocate their result, and the caller gives it back through rt_free_text.
  char *dup = rt_latin1_to_utf8_dup("\xE9\xE8", 0);
  ASSERT_NE(dup, nullptr);
  EXPECT_STREQ(dup, "\xC3\xA9\xC3\xA8");
  rt_free_text(dup);
  dup = rt_utf8_to_latin1_dup(u8(u8"Ωé").c_str(), 0);
  ASSERT_NE(dup, nullptr);
  EXPECT_STREQ(dup, "?\xE9");
  rt_free_text(dup);

  // Tag 1 carries the length in bytes and the zero pair ends the list. Four bytes are passed but
  // only three converted, which gives six bytes of UTF-8.
  const qvTagItem length3[] = {{1, 3}, {0, 0}};
  char *conv = rt_convert_encoding("\xE9\xE9\xE9\xE9", RT_ENCODING_LATIN1, RT_ENCODING_UTF8, length3);
  ASSERT_NE(conv, nullptr);
  EXPECT_STREQ(conv, "\xC3\xA9\xC3\xA9\xC3\xA9");
  rt_free_text(conv);
  conv = rt_convert_encoding("\xC3\xA9x", RT_ENCODING_UTF8, RT_ENCODING_LATIN1, nullptr);
  ASSERT_NE(conv, nullptr);
  EXPECT_STREQ(conv, "\xE9x");
  rt_free_text(conv);
  // Null also means that there was nothing to convert: with equal encodings no copy is made, so a
  // caller has to go on with its own text.
  EXPECT_EQ(rt_convert_encoding("x", RT_ENCODING_UTF8, RT_ENCODING_UTF8, nullptr), nullptr);
  EXPECT_EQ(rt_convert_encoding("x", 2, RT_ENCODING_UTF8, nullptr), nullptr);
}

}  // namespace
