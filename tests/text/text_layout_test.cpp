// The layout engine through core calls, measured in topaz (8 pixels a
// character, 8 rows, baseline 6).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "quorvanta/error_codes.h"
#include "text/fonts/font.h"
#include "text/fonts/text_font_list.h"
#include "text/layout/text_layout.h"
#include "text/layout/text_list.h"
#include "text_fixture.h"

namespace {

// One laid-out fragment reduced to what the tests compare: its text and its position. The styles
// are checked separately through nth().
struct Frag {
  std::string text;
  int32_t x, y;
  bool operator==(const Frag &o) const { return text == o.text && x == o.x && y == o.y; }
};

// gtest finds this when it prints a failed comparison, so a mismatch shows the texts and positions
// rather than raw bytes.
std::ostream &operator<<(std::ostream &os, const Frag &f) {
  return os << "(\"" << f.text << "\", " << f.x << ", " << f.y << ")";
}

class qvTextLayoutTest : public qvTextTest {
 protected:
  // The base fixture goes first because the style is copied from the text state and the layout
  // takes its VM from cc. The font is then set to the default one, so the pixel numbers in the
  // tests hold whatever font the copied style named. Encoding 1 is UTF-8 here; tests that need
  // single-byte text set 0.
  void SetUp() override {
    qvTextTest::SetUp();
    text_init_options(&o);
    o.style = text_state()->s;
    o.style.font = font_default();
    o.encoding = 1;
    layout.vm = cc.state();
    layout.align = TEXT_ALIGN_LEFT;
    layout.tabs_as_spaces = 1;
  }
  // The fragments are freed while the base fixture is still up.
  void TearDown() override {
    text_free_layout(&layout);
    qvTextTest::TearDown();
  }
  // Lays out one text and returns the error code. The previous result is freed first, so a test
  // can call it repeatedly, even after a failed run. Options and layout settings are not reset
  // between calls: a wrap width or tab list set for one run still holds for the next until the
  // test changes it.
  int32_t run(const char *text) {
    text_free_layout(&layout);
    o.text = text;
    return text_layout(&o, &layout);
  }
  // Copies by length, so a fragment's text need not end in a zero byte.
  std::vector<Frag> frags() const {
    std::vector<Frag> v;
    for (const qvTextFragment *f = layout.fragments; f != nullptr; f = f->next)
      v.push_back({std::string(f->text, f->length), f->x, f->y});
    return v;
  }
  // Counts from 0 and returns null past the end of the list. The tests dereference the result
  // directly, so a layout with too few fragments crashes the test instead of failing an
  // expectation.
  const qvTextFragment *nth(int n) const {
    const qvTextFragment *f = layout.fragments;
    while (f != nullptr && n-- > 0) f = f->next;
    return f;
  }

  qvTextOptions o;
  // Zeroed so that the free at the start of the first run() finds an empty layout.
  qvTextLayout layout{};
};

TEST_F(qvTextLayoutTest, FragmentsFollowStyleTags) {
  ASSERT_EQ(run("Hello [b]world[/b]!"), 0);
  // "Hello " is 6 characters, so "world" starts at 6 * 8 = 48, and the "!" follows 5 characters
  // later at 88.
  EXPECT_EQ(frags(), (std::vector<Frag>{{"Hello ", 0, 0}, {"world", 48, 0}, {"!", 88, 0}}));
  EXPECT_EQ(nth(0)->style.style & TEXT_STYLE_BOLD, 0u);
  EXPECT_NE(nth(1)->style.style & TEXT_STYLE_BOLD, 0u);
  EXPECT_EQ(nth(2)->style.style & TEXT_STYLE_BOLD, 0u);
  // Bold does not set hastags, and neither do italic and underline; the colour tag in TagForms
  // does.
  EXPECT_EQ(o.hastags, 0);

  // A doubled bracket stands for a literal one: three characters remain, 24 pixels wide, and no
  // tag is read.
  ASSERT_EQ(run("[[b]]"), 0);
  EXPECT_EQ(frags(), (std::vector<Frag>{{"[b]", 0, 0}}));
  EXPECT_EQ(nth(0)->metrics.advance, 24);
}

TEST_F(qvTextLayoutTest, TagForms) {
  ASSERT_EQ(run("[ color = $FF0000 ]x"), 0);
  EXPECT_EQ(nth(0)->style.color, 0xFF0000u);
  EXPECT_EQ(o.hastags, 1);
  // The longer name is still read as a colour tag, whereas "[bx]" is refused as unknown in the
  // error cases below.
  ASSERT_EQ(run("[colorful=$FF]x"), 0);
  EXPECT_EQ(nth(0)->style.color, 0xFFu);
  ASSERT_EQ(run("[\tcolor=$FF]x"), 0);  // a tab after '[' reads the same
  EXPECT_EQ(nth(0)->style.color, 0xFFu);
  ASSERT_EQ(run("[i]a[u]b"), 0);
  EXPECT_EQ(o.hastags, 0);
  const uint32_t white = o.style.color;
  // A closing tag without an opening one is no error and leaves the colour the text started with.
  ASSERT_EQ(run("[/color]x"), 0);
  EXPECT_EQ(nth(0)->style.color, white);
  ASSERT_EQ(run("[color=#BULLET_NUMERIC]x"), 0);
  EXPECT_EQ(nth(0)->style.color, 8u);

  // Values to recognise: a shadow tag that leaves out its size or direction must keep these from
  // the starting style.
  o.style.shadowdir = 5;
  o.style.shadowsize = 7;
  ASSERT_EQ(run("[shadow=0,3]x"), 0);
  EXPECT_EQ(nth(0)->style.shadowsize, 3);
  EXPECT_EQ(nth(0)->style.shadowdir, 5);
  ASSERT_EQ(run("[shadow=$FF]x"), 0);
  EXPECT_EQ(nth(0)->style.shadowcolor, 0xFFu);
  EXPECT_EQ(nth(0)->style.shadowsize, 7);
  EXPECT_EQ(nth(0)->style.shadowdir, 5);
  EXPECT_NE(nth(0)->style.style & TEXT_STYLE_SHADOW, 0u);
  // "edge" and "border" name the same style, so one can close the other. A size of 8 is accepted
  // here; 9 is refused in the error cases.
  ASSERT_EQ(run("[edge=$12,8]x[/border]y"), 0);
  EXPECT_EQ(nth(0)->style.bordersize, 8);
  EXPECT_EQ(nth(0)->style.bordercolor, 0x12u);
  EXPECT_EQ(nth(1)->style.style & TEXT_STYLE_BORDER, 0u);

  // Pen tags need a palette target; without one they give ERR_PALETTEMODE.
  layout.palette_target = 1;
  o.style.pen = 5;
  ASSERT_EQ(run("[pen=2]x[/pen]y"), 0);
  EXPECT_EQ(nth(0)->style.pen, 2);
  EXPECT_EQ(nth(1)->style.pen, 5);
}

// More tabs after '[' than the count of colour tags expected: every push
// lands in the growing stack.
TEST_F(qvTextLayoutTest, ColourStackGrowsWithEveryPush) {
  std::string text;
  for (int i = 0; i < 40; i++) text += "[\tcolor=" + std::to_string(i) + "]a";
  // One closing tag more than was opened: the surplus one must not pop below the bottom, so the
  // last fragment has the starting colour again.
  for (int i = 0; i < 41; i++) text += "[/color]b";
  ASSERT_EQ(run(text.c_str()), 0);
  EXPECT_EQ(layout.last->style.color, o.style.color);
}

TEST_F(qvTextLayoutTest, TagErrorsKeepFragmentsMadeSoFar) {
  struct Case {
    const char *text;
    int32_t palette;
    int32_t code;
  };
  const Case cases[] = {
      {"a]b", 0, ERR_TEXTSYNTAX},
      {"[x]", 0, ERR_UNKTEXTFMT},
      {"[bx]", 0, ERR_UNKTEXTFMT},
      {"[color]", 0, ERR_TEXTARG},
      {"[color=$FF0000", 0, ERR_SQBRACKETCLOSE},
      {"[color=$]", 0, ERR_SYNTAXERROR},
      {"[color=\"red\"]", 0, ERR_VALUEEXPECTED},
      {"[color=#NOSUCHNAME]", 0, ERR_FINDCST},
      {"[shadow=0,65]", 0, ERR_WRONGUSAGE},
      {"[border=0,9]", 0, ERR_WRONGUSAGE},
      {"[/bulletcolor]", 0, ERR_TEXTSYNTAX},
      {"[pen=2]", 0, ERR_PALETTEMODE},
      {"[color=1]", 1, ERR_NOPALETTEMODE},
  };
  for (const Case &c : cases) {
    layout.palette_target = c.palette;
    // The valid lead with its bold tag gives the layout fragments to keep before it reaches the
    // faulty part.
    std::string text = std::string("lead [b]x ") + c.text;
    EXPECT_EQ(run(text.c_str()), c.code) << c.text;
    EXPECT_NE(layout.fragments, nullptr) << c.text;  // freed by the fixture
  }
}

TEST_F(qvTextLayoutTest, WrapsAndReplaysTheWrapTable) {
  int32_t table[8] = {};
  o.wraptable = table;
  layout.wrapcapacity = 8;
  // Room for five characters. "aa bb" fills the 40 pixels exactly, and the blank after it may hang
  // over the edge without forcing an earlier break.
  layout.wrapwidth = 40;
  ASSERT_EQ(run("aa bb cc"), 0);
  EXPECT_EQ(frags(), (std::vector<Frag>{{"aa bb ", 0, 0}, {"cc", 0, 8}}));
  ASSERT_EQ(o.wrapcount, 1u);
  // The table stores the zero-based index of the word that starts the new line: "cc" is word 2.
  EXPECT_EQ(table[0], 2);

  // With no wrap width, the break can come from the recorded table alone.
  layout.replay_wraps = 1;
  layout.wrapwidth = 0;
  ASSERT_EQ(run("aa bb cc"), 0);
  EXPECT_EQ(frags(), (std::vector<Frag>{{"aa bb ", 0, 0}, {"cc", 0, 8}}));

  // A table entry beyond the words breaks nowhere; nothing past the count
  // is read (the entry behind it would break at word 1).
  table[0] = 5;
  table[1] = 1;
  o.wrapcount = 1;
  ASSERT_EQ(run("aa bb cc"), 0);
  EXPECT_EQ(frags(), (std::vector<Frag>{{"aa bb cc", 0, 0}}));

  // Recording stops at the entries allocated.
  layout.replay_wraps = 0;
  // Two characters a line give two breaks, but the capacity is one entry. The -7 behind it is a
  // marker that shows a write past the end.
  layout.wrapwidth = 16;
  layout.wrapcapacity = 1;
  table[1] = -7;
  ASSERT_EQ(run("aa bb cc"), 0);
  EXPECT_EQ(frags(), (std::vector<Frag>{{"aa ", 0, 0}, {"bb ", 0, 8}, {"cc", 0, 16}}));
  EXPECT_EQ(o.wrapcount, 1u);
  EXPECT_EQ(table[1], -7);

  // Right alignment drops the blank at a wrapped line's end, leaving 5 * 8 = 40 pixels of advance.
  // The fragments still have x 0, so the layout itself does not shift them to the right. A line
  // ended by a newline keeps its blank.
  layout.wrapwidth = 40;
  layout.align = TEXT_ALIGN_RIGHT;
  ASSERT_EQ(run("aa bb cc"), 0);
  EXPECT_EQ(frags(), (std::vector<Frag>{{"aa bb", 0, 0}, {"cc", 0, 8}}));
  EXPECT_EQ(nth(0)->metrics.advance, 40);
  ASSERT_EQ(run("aa bb \ncc"), 0);
  EXPECT_EQ(frags(), (std::vector<Frag>{{"aa bb ", 0, 0}, {"cc", 0, 8}}));

  // A single word wider than the line is not split; it runs over the edge.
  layout.align = TEXT_ALIGN_LEFT;
  ASSERT_EQ(run("abcdefghij"), 0);
  EXPECT_EQ(frags(), (std::vector<Frag>{{"abcdefghij", 0, 0}}));
  layout.wrapwidth = 0;
  ASSERT_EQ(run("aa bb cc dd ee ff gg hh"), 0);
  EXPECT_EQ(nth(0)->next, nullptr);

  // The spacing is added to the row height: 8 + 2 puts the second line at 10.
  layout.wrapwidth = 40;
  o.linespacing = 2;
  ASSERT_EQ(run("aa bb cc"), 0);
  EXPECT_EQ(frags(), (std::vector<Frag>{{"aa bb ", 0, 0}, {"cc", 0, 10}}));
}

// A word split by a style tag moves down as a whole.
TEST_F(qvTextLayoutTest, WordWithTagsMovesToTheNextLine) {
  layout.wrapwidth = 40;
  ASSERT_EQ(run("aa bb c[b]c[/b]c"), 0);
  EXPECT_EQ(frags(), (std::vector<Frag>{{"aa bb ", 0, 0}, {"c", 0, 8}, {"c", 8, 8}, {"c", 16, 8}}));
}

TEST_F(qvTextLayoutTest, SoftHyphensAndSeparators) {
  layout.wrapwidth = 48;
  // The literal is split because a hex escape takes every hex digit that follows, and the "da" of
  // "dampf" would be read as part of it. "Donau-" needs 6 * 8 = 48 pixels, so the hyphen shown at
  // the break just fits.
  ASSERT_EQ(run("Donau\xC2\xAD"
                "dampf"),
            0);
  EXPECT_EQ(frags(), (std::vector<Frag>{{"Donau-", 0, 0}, {"dampf", 0, 8}}));
  layout.wrapwidth = 0;
  ASSERT_EQ(run("Donau\xC2\xAD"
                "dampf"),
            0);
  // Without a break the soft hyphen is not shown and takes no width, but it still separates the
  // fragments.
  EXPECT_EQ(frags(), (std::vector<Frag>{{"Donau", 0, 0}, {"dampf", 40, 0}}));
  EXPECT_EQ(layout.lastx, 80);
  ASSERT_EQ(run("Donau\xC2\xAD\xC2\xAD\xC2\xAD"
                "dampf"),
            0);
  // Several in a row leave no empty fragments between the two parts.
  EXPECT_EQ(frags(), (std::vector<Frag>{{"Donau", 0, 0}, {"dampf", 40, 0}}));
  // The four letters need 32 pixels and only 24 are there. A zero-width space allows the break
  // without showing a hyphen.
  layout.wrapwidth = 24;
  ASSERT_EQ(run("ab\xE2\x80\x8B"
                "cd"),
            0);
  EXPECT_EQ(frags(), (std::vector<Frag>{{"ab", 0, 0}, {"cd", 0, 8}}));
  layout.wrapwidth = 0;
  ASSERT_EQ(run("a\rb"), 0);
  EXPECT_EQ(frags(), (std::vector<Frag>{{"ab", 0, 0}}));
  // In single-byte text the byte 0xAD is kept as an ordinary character, so one fragment of five
  // bytes remains.
  o.encoding = 0;
  ASSERT_EQ(run("ab\xAD"
                "cd"),
            0);
  EXPECT_EQ(nth(0)->length, 5u);
}

TEST_F(qvTextLayoutTest, TabStopsAndTheirTrace) {
  int32_t trace[4] = {};
  o.tabs[0] = 20;
  o.tabs[1] = 60;
  o.tabcount = 2;
  o.tabtrace = trace;
  layout.tabtracecapacity = 4;
  layout.tabs_as_spaces = 0;
  ASSERT_EQ(run("a\tb\tc"), 0);
  // After "a" the position is 8, so the tab goes to the stop at 20; after "b" it is 28, so the
  // next goes to 60. The trace records the index of the stop each tab took.
  EXPECT_EQ(frags(), (std::vector<Frag>{{"a", 0, 0}, {"b", 20, 0}, {"c", 60, 0}}));
  ASSERT_EQ(o.tabtracecount, 2u);
  EXPECT_EQ(trace[0], 0);
  EXPECT_EQ(trace[1], 1);

  // The stop at 60 lies beyond the width of 50, so "c" starts a new line and the trace notes -1.
  layout.wrapwidth = 50;
  ASSERT_EQ(run("a\tb\tc"), 0);
  EXPECT_EQ(frags(), (std::vector<Frag>{{"a", 0, 0}, {"b", 20, 0}, {"c", 0, 8}}));
  EXPECT_EQ(trace[1], -1);

  // No wrap width is set now, so the recorded -1 alone sends "c" to the next line.
  layout.replay_tabs = 1;
  layout.wrapwidth = 0;
  ASSERT_EQ(run("a\tb\tc"), 0);
  EXPECT_EQ(frags(), (std::vector<Frag>{{"a", 0, 0}, {"b", 20, 0}, {"c", 0, 8}}));
  // Past the trace's end a tab searches the stops again.
  o.tabtracecount = 1;
  ASSERT_EQ(run("a\tb\tc"), 0);
  EXPECT_EQ(frags(), (std::vector<Frag>{{"a", 0, 0}, {"b", 20, 0}, {"c", 60, 0}}));

  o.tabcount = 0;
  layout.tabs_as_spaces = 1;
  ASSERT_EQ(run("a\tb"), 0);
  EXPECT_EQ(frags(), (std::vector<Frag>{{"a b", 0, 0}}));
}

// Tab stops and wrap widths near the 32-bit limit do not overflow.
TEST_F(qvTextLayoutTest, LargePositionsStayInRange) {
  o.tabs[0] = INT32_MAX;
  o.tabcount = 1;
  o.taborigin = INT32_MAX;
  layout.tabs_as_spaces = 0;
  layout.wrapwidth = INT32_MAX;
  o.linespacing = INT32_MAX;
  // Only success and the presence of fragments are checked, not the resulting positions. The
  // newline brings the huge line spacing into the sum as well.
  ASSERT_EQ(run("a\tb\nc\td"), 0);
  EXPECT_NE(layout.fragments, nullptr);
}

// Underlined text loses the trailing blanks of wrapped lines in any
// alignment; a line ended by a newline keeps them.
TEST_F(qvTextLayoutTest, UnderlinedWrappedLinesLoseTrailingBlanks) {
  layout.wrapwidth = 40;
  ASSERT_EQ(run("[u]aa bb cc\ndd "), 0);
  EXPECT_EQ(frags(), (std::vector<Frag>{{"aa bb", 0, 0}, {"cc", 0, 8}, {"dd ", 0, 16}}));
}

TEST_F(qvTextLayoutTest, JustifiedTextMakesAFragmentPerWord) {
  layout.align = TEXT_ALIGN_JUSTIFIED;
  ASSERT_EQ(run("aa bb cc"), 0);
  // Words keep their natural distance, two letters and a blank or 24 pixels. The width of a blank
  // is reported separately in spacewidth.
  EXPECT_EQ(frags(), (std::vector<Frag>{{"aa", 0, 0}, {"bb", 24, 0}, {"cc", 48, 0}}));
  EXPECT_EQ(layout.spacewidth, 8);
}

TEST_F(qvTextLayoutTest, ListLabels) {
  struct Case {
    int64_t number;
    int32_t kind;
    const char *label;
  };
  // Numbers count from zero, so the label shows one more: 3 gives "iv". Letters repeat after z: 26
  // is "aa" and 52 is "aaa". The last case gives 2147483648, which does not fit in 32 bits.
  const Case cases[] = {
      {0, 22, "(I) "}, {3, 17, "iv. "},  {1988, 17, "mcmlxxxix. "},
      {25, 11, "z. "}, {26, 11, "aa. "}, {52, 11, "aaa. "},
      {0, 9, "1) "},   {0, 10, "(1) "},  {2147483647, 8, "2147483648. "},
  };
  for (const Case &c : cases) {
    char label[TEXT_LABEL_SIZE] = {};
    text_format_list_number(c.kind, c.number, label);
    EXPECT_STREQ(label, c.label) << c.number << " " << c.kind;
  }
  char label[TEXT_LABEL_SIZE];
  // Filled with a non-zero byte so that a missing terminator would show up in the lengths. The
  // Roman numeral for 2147483647 would need over two million M's; it is cut to 63 characters.
  std::memset(label, 'x', sizeof label);
  text_format_list_number(20, 2147483646, label);
  EXPECT_EQ(std::strlen(label), 63u);
  EXPECT_EQ(std::string(label), std::string(63, 'M'));
  text_format_list_number(11, 2147483646, label);
  EXPECT_EQ(std::strlen(label), 63u);
  // Kind 3 is a bullet and not a numbering, so the buffer must stay untouched.
  std::strcpy(label, "keep");
  text_format_list_number(3, 0, label);
  EXPECT_STREQ(label, "keep");
}

TEST_F(qvTextLayoutTest, ListBullets) {
  o.listmode = 1;
  layout.tabs_as_spaces = 0;
  o.listbullet[0] = 3;
  ASSERT_EQ(run("a"), 0);
  EXPECT_EQ(frags(), (std::vector<Frag>{{"* ", 0, 0}, {"a", 16, 0}}));
  EXPECT_EQ(nth(0)->bulletkind, 3);
  o.listbullet[0] = 4;
  o.encoding = 0;
  ASSERT_EQ(run("a"), 0);
  EXPECT_EQ(frags()[0].text, "\xB7 ");
  // A larger value is taken as a character code: 8226 is U+2022. Its label is UTF-8 even though
  // the text encoding is still the single-byte one.
  o.listbullet[0] = 8226;
  ASSERT_EQ(run("a"), 0);
  EXPECT_EQ(frags()[0].text, "\xE2\x80\xA2 ");
  o.encoding = 1;

  // The same bullet kind depends on the font: a star in topaz, a round bullet in this one.
  qvFont *vera = nullptr;
  ASSERT_EQ(text_open_font("Bitstream Vera Sans", 20, FONTENGINE_INBUILT, 1, 0, 0, 0, &vera), 0);
  o.style.font = vera;
  o.listbullet[0] = 3;
  ASSERT_EQ(run("a"), 0);
  EXPECT_EQ(frags()[0].text, "\xE2\x80\xA2 ");
  o.style.font = font_default();

  // The bullet is drawn in the bullet colour, without bold.
  o.style.bulletcolor = 0x123456;
  ASSERT_EQ(run("[b]a"), 0);
  EXPECT_EQ(nth(0)->style.color, 0x123456u);
  EXPECT_EQ(nth(0)->style.style & TEXT_STYLE_BOLD, 0u);
  // A tag at the start of the item's text already colours the bullet in front of it, overriding
  // the style's bullet colour.
  ASSERT_EQ(run("[bulletcolor=$FF]a"), 0);
  EXPECT_EQ(nth(0)->style.color, 0xFFu);
}

TEST_F(qvTextLayoutTest, NumberColumnsAndLevels) {
  o.listmode = 1;
  layout.tabs_as_spaces = 0;
  o.listbullet[0] = BULLET_NUMERIC;
  ASSERT_EQ(run("a\nb\nc\nd\ne\nf\ng\nh\ni\nj"), 0);
  int texts = 0;
  for (const qvTextFragment *f = layout.fragments; f != nullptr; f = f->next)
    if (f->bulletkind == 0) {
      // The widest label, "10. ", sets the column for the whole list: 4 * 8 = 32, also for items
      // with one digit.
      EXPECT_EQ(f->x, 32);
      texts++;
    }
  EXPECT_EQ(texts, 10);
  // Labels and texts alternate, so index 18 is the label of the tenth item.
  EXPECT_EQ(frags()[18].text, "10. ");

  o.listbullet[0] = BULLET_DASH;
  ASSERT_EQ(run("a\n\tb"), 0);
  EXPECT_EQ(frags()[2], (Frag{"- ", 32, 8}));

  // An item may be only one level deeper than the line before it, and a tab inside an item's text
  // is refused.
  EXPECT_EQ(run("a\n\t\tb"), ERR_WRONGUSAGE);
  EXPECT_EQ(run("a\tb"), ERR_WRONGUSAGE);
  std::string deep;
  // Each line is one level deeper than the last, from 0 to 32 tabs, so the error comes from the
  // depth and not from a skipped level.
  for (int i = 0; i < 33; i++) deep += std::string(i, '\t') + "x\n";
  EXPECT_EQ(run(deep.c_str()), ERR_INTERNAL);

  // Spacing before every item but the first, by the slot of the
  // shallower of two neighbouring lines.
  o.listspacing[0] = 3;
  o.listspacing[1] = 100;
  ASSERT_EQ(run("a\n\tb\nc"), 0);
  std::vector<Frag> spaced = frags();
  // Both steps have a level 0 line as the shallower neighbour and use slot 0: 8 + 3 = 11, then 11
  // + 8 + 3 = 22. Using slot 1 would show up as a jump of 100.
  EXPECT_EQ(spaced[2].y, 11);
  EXPECT_EQ(spaced[4].y, 22);
  o.listspacing[0] = o.listspacing[1] = 0;

  // Three items make four frames, numbered 0 to 3, so frame 3 is the last one accepted and 4 is
  // refused.
  o.framemode = FRAMEMODE_SINGLE;
  o.frame = 3;
  ASSERT_EQ(run("a\nb\nc"), 0);
  EXPECT_EQ(o.framecount, 4);
  o.frame = 4;
  EXPECT_EQ(run("a\nb\nc"), ERR_ANIMFRAME);
}

TEST_F(qvTextLayoutTest, SubListSlots) {
  o.listmode = 1;
  layout.tabs_as_spaces = 0;
  o.listbullet[0] = BULLET_DASH;
  o.listbullet[1] = BULLET_NUMERIC;
  o.listbullet[2] = 11;  // lower-case letters
  const char *text = "a\n\tb\nc\n\td";
  ASSERT_EQ(run(text), 0);
  std::vector<Frag> v = frags();
  // Each new sub-list takes the next slot, even at the same depth: the one under "a" uses slot 1
  // and the one under "c" uses slot 2.
  EXPECT_EQ(v[2].text, "1. ");
  EXPECT_EQ(v[6].text, "a. ");
  // In this mode both sub-lists use slot 1, and the numbering starts again at 1 for the second.
  o.simplelist = 1;
  ASSERT_EQ(run(text), 0);
  v = frags();
  EXPECT_EQ(v[2].text, "1. ");
  EXPECT_EQ(v[6].text, "1. ");

  // The item counter is 64-bit.
  o.listoffset[0] = INT32_MAX;
  o.listbullet[0] = BULLET_NUMERIC;
  ASSERT_EQ(run("a\nb"), 0);
  v = frags();
  EXPECT_EQ(v[0].text, "2147483648. ");
  EXPECT_EQ(v[2].text, "2147483649. ");
}

}  // namespace
