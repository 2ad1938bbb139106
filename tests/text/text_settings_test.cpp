// The text settings commands: colours, style, encodings, margins, cursor
// and tab stops of the current display.
#include <vector>

#include "gfx/kernels/geometry.h"
#include "quorvanta/error_codes.h"
#include "text_fixture.h"

namespace {

using TextSettings = qvTextTest;

TEST_F(TextSettings, ColoursAndStyleStartAsDefaultsAndFontColourSetsBoth) {
  EXPECT_EQ(cc.call("GetFontColor").num(0), 0xFFFFFF);
  EXPECT_EQ(cc.call("GetBulletColor").num(0), 0xFFFFFF);
  qvCallResult style = cc.call("GetFontStyle");
  // With no style set the command returns just the number; a table of settings follows it when
  // there is a shadow, as a later test shows.
  EXPECT_EQ(style.num(0), 0);
  EXPECT_EQ(style.size(), 1u);
  ASSERT_EQ(cc.call("SetFontColor", 0x80FF0000u).code, 0);
  EXPECT_EQ(cc.call("GetFontColor").num(0), 0x80FF0000u);
  EXPECT_EQ(cc.call("GetBulletColor").num(0), 0x80FF0000u);
  ASSERT_EQ(cc.call("SetBulletColor", 0x123456).code, 0);
  EXPECT_EQ(cc.call("GetBulletColor").num(0), 0x123456);
  EXPECT_EQ(cc.call("GetFontColor").num(0), 0x80FF0000u);
}

TEST_F(TextSettings, FontStyleClampsSizesAndDirection) {
  // Style 32 is SHADOW. A size of 0 is raised to 1, and a direction of -1 becomes 3, which is
  // SHDWSOUTHEAST.
  ASSERT_EQ(cc.call("SetFontStyle", 32, qvCallTable{{"shadowsize", 0}, {"shadowdir", -1}}).code, 0);
  EXPECT_EQ(text_state()->s.shadowsize, 1);
  EXPECT_EQ(text_state()->s.shadowdir, 3);
  ASSERT_EQ(cc.call("SetFontStyle", 32, qvCallTable{{"shadowsize", 100}}).code, 0);
  EXPECT_EQ(text_state()->s.shadowsize, 64);
  // Style 64 is BORDER, here with its colour and size as plain arguments instead of a table; its
  // size of 0 is also raised to 1.
  ASSERT_EQ(cc.call("SetFontStyle", 64, 0x00FF00, 0).code, 0);
  EXPECT_EQ(text_state()->s.bordersize, 1);
  EXPECT_EQ(text_state()->s.bordercolor, 0x00FF00u);
  // NORMAL with BOLD: exactly NORMAL.
  ASSERT_EQ(cc.call("SetFontStyle", 3).code, 0);
  EXPECT_EQ(text_state()->s.style, 1u);
  // A new style replaces the old one: bold after NORMAL reads back as 2, not as 1 and 2 together.
  ASSERT_EQ(cc.call("SetFontStyle", 2).code, 0);
  EXPECT_EQ(cc.call("GetFontStyle").num(0), 2);
}

TEST_F(TextSettings, GetFontStyleReportsShadowSettings) {
  ASSERT_EQ(cc.call("SetFontStyle", 32, 0xFF, 7, 5).code, 0);
  qvCallResult r = cc.call("GetFontStyle");
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r.num(0), 32);
  EXPECT_EQ(r[1].tab()["shadowcolor"].num(), 255);
  EXPECT_EQ(r[1].tab()["shadowsize"].num(), 7);
  EXPECT_EQ(r[1].tab()["shadowdir"].num(), 5);
  // The lookup uses find because an absent key must give null: border settings are left out when
  // the style has no border.
  EXPECT_EQ(r[1].tab().find("bordersize"), nullptr);
}

TEST_F(TextSettings, DefaultEncodingsAndTheStringLibrary) {
  // Starting from 0 makes the change to 1 below visible.
  rt_set_text_encoding(0);
  // The arguments take effect one by one: 5 is refused as the second encoding, but the valid first
  // one has already been stored when the call fails.
  EXPECT_EQ(cc.call("SetDefaultEncoding", 1, 5).code, ERR_WRONGUSAGE);
  EXPECT_EQ(rt_text_encoding(), 1);
  EXPECT_EQ(cc.call("SetDefaultEncoding", 3).code, ERR_WRONGUSAGE);
  ASSERT_EQ(cc.call("SetDefaultEncoding", 1, 0).code, 0);
  qvCallResult r = cc.call("GetDefaultEncoding");
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r.num(0), 1);
  EXPECT_EQ(r.num(1), 0);
  // The two bytes are one character in UTF-8. With string encoding 0 they count as 2, with 1 they
  // count as 1.
  EXPECT_EQ(cc.call("StrLen", "\xC3\xA9").num(0), 2);
  ASSERT_EQ(cc.call("SetDefaultEncoding", 1, 1).code, 0);
  EXPECT_EQ(cc.call("StrLen", "\xC3\xA9").num(0), 1);
}

TEST_F(TextSettings, MarginsKeepInsideThePictureUnlessNoClip) {
  // The cursor is moved away from the origin so that its return to 0, 0 by SetMargins can be seen.
  ASSERT_EQ(cc.call("Locate", 5, 5).code, 0);
  ASSERT_EQ(cc.call("SetMargins", -5, 100000).code, 0);
  EXPECT_EQ(d->text_margin_left, 0);
  EXPECT_EQ(d->text_margin_right, 639);
  EXPECT_EQ(d->text_x, 0);
  EXPECT_EQ(d->text_y, 0);
  // Equal margins leave no room between them, so the call fails and the earlier right margin
  // stays.
  EXPECT_EQ(cc.call("SetMargins", 10, 10).code, ERR_WRONGUSAGE);
  EXPECT_EQ(d->text_margin_right, 639);
  // The third argument turns the clipping off, and both values are stored as given, even outside
  // the picture.
  ASSERT_EQ(cc.call("SetMargins", -5, 100000, 1).code, 0);
  EXPECT_EQ(d->text_margin_left, -5);
  EXPECT_EQ(d->text_margin_right, 100000);
}

TEST_F(TextSettings, LocateKeepsTheCursorWithinTheMargins) {
  ASSERT_EQ(cc.call("SetMargins", 0, 639).code, 0);
  struct Case {
    int32_t x, y;
    int32_t code;
    int32_t want_x, want_y;
  };
  // The cases run in order on one cursor. An x of 1000 lies past the right margin and goes back to
  // 0, not to 639. The last two cases fail and must leave the cursor at 320, 7, where the third
  // put it.
  for (const Case &c : std::vector<Case>{{1000, 20, 0, 0, 20},
                                         {LEFTOUT, 5, 0, 0, 5},
                                         {320, 7, 0, 320, 7},
                                         {CENTER, 0, ERR_NOCOORDCST, 320, 7},
                                         {10, BOTTOM, ERR_NOCOORDCST, 320, 7}}) {
    EXPECT_EQ(cc.call("Locate", c.x, c.y).code, c.code) << c.x;
    EXPECT_EQ(d->text_x, c.want_x) << c.x;
    EXPECT_EQ(d->text_y, c.want_y) << c.x;
  }
}

TEST_F(TextSettings, TabStopsStaySortedUpToTheLimit) {
  // Duplicates are kept: 50, 10, 50 is stored as 10, 50, 50.
  ASSERT_EQ(cc.call("AddTab", 50, 10, 50).code, 0);
  ASSERT_EQ(d->tab_count, 3);
  EXPECT_EQ(std::vector<int32_t>(d->tabs, d->tabs + 3), (std::vector<int32_t>{10, 50, 50}));
  ASSERT_EQ(cc.call("ResetTabs").code, 0);
  EXPECT_EQ(d->tab_count, 0);
  // The 5 is stored before the -1 is refused, so the failing call still leaves one tab stop.
  EXPECT_EQ(cc.call("AddTab", 5, -1).code, ERR_NEGCOORDS);
  EXPECT_EQ(d->tab_count, 1);
  // The stop left from above and these 31 make 32, the limit; the next call fails and the count
  // does not move.
  for (int i = 1; i < 32; i++) ASSERT_EQ(cc.call("AddTab", i * 10).code, 0);
  EXPECT_EQ(cc.call("AddTab", 7).code, ERR_INTERNAL);
  EXPECT_EQ(d->tab_count, 32);
}

}  // namespace
