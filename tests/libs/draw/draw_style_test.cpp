// The draw style through its commands.
#include <gtest/gtest.h>

#include "libs/draw/lib_draw.h"
#include "quorvanta/error_codes.h"
#include "shapes/draw_style.h"
#include "support/command_call.h"
#include "support/command_table.h"
#include "support/draw_style_values.h"

namespace {

// The numbers a script passes to SetFillStyle, and that GetFillStyle returns as its first result.
constexpr int FILL_NONE = 0, FILL_COLOR = 1, FILL_GRADIENT = 2, FILL_TEXTURE = 3;

// The style is state shared by the whole process, so it is reset before each case and again after
// it; otherwise settings would leak into the next test.
class DrawStyle : public ::testing::Test {
 protected:
  void SetUp() override {
    draw_reset();
    cc.add_table(lib_draw_commands);
  }
  void TearDown() override { draw_reset(); }
  // Returns the live style, not a copy, so a check after a command sees what that command changed.
  const qvDrawStyle &style() { return *draw_style_defaults(); }
  qvCommandCall cc;
};

// These are the values draw_reset restores. Other cases rely on them when they check that a
// setting was left alone, such as border size 2 or shadow direction 3.
TEST_F(DrawStyle, StartValues) {
  const qvDrawStyle &s = style();
  EXPECT_EQ(s.fill_style, FILLNONE);
  EXPECT_EQ(s.form_style, 1u);
  EXPECT_EQ(s.draw_pen, 1u);
  EXPECT_EQ(s.gradient.style, 2);
  EXPECT_EQ(s.gradient.startcolor, 0x0000FFu);
  EXPECT_EQ(s.gradient.centerx, 0.0);
  EXPECT_EQ(s.border_size, 2);
  EXPECT_EQ(s.border_color, 0x0093DDu);
  EXPECT_EQ(s.border_pen, 3u);
  EXPECT_EQ(s.shadow_size, 4);
  EXPECT_EQ(s.shadow_dir, 3u);
  EXPECT_EQ(s.shadow_color, 0x80000000u);
  EXPECT_EQ(s.shadow_pen, 2u);
  EXPECT_EQ(s.line_width, 1);
  EXPECT_EQ(draw_palette_settings().palette_mode, 1);
}

TEST_F(DrawStyle, ShadowAloneAddsTheBitAndKeepsItsSettings) {
  // Colour, size and direction follow the style. NORMAL then removes the bit but not these
  // settings, which is why SHADOW alone can bring them back.
  ASSERT_EQ(cc.call("SetFormStyle", SHADOW, 0xFF0000, 10, 5).code, 0);
  ASSERT_EQ(cc.call("SetFormStyle", NORMAL).code, 0);
  EXPECT_EQ(cc.call("GetFormStyle")[0].num(), 1);
  ASSERT_EQ(cc.call("SetFormStyle", SHADOW).code, 0);
  qvCallResult r = cc.call("GetFormStyle");
  ASSERT_EQ(r.size(), 2u);
  // NORMAL 1 plus SHADOW 32. The table in the second result describes only effects whose bit is
  // set, so it has no border keys.
  EXPECT_EQ(r.num(0), 33);
  EXPECT_EQ(r[1].tab()["shadowcolor"].num(), 0xFF0000);
  EXPECT_EQ(r[1].tab()["shadowsize"].num(), 10);
  EXPECT_EQ(r[1].tab()["shadowdir"].num(), 5);
  EXPECT_TRUE(r[1].tab()["bordersize"].is_nil());
}

TEST_F(DrawStyle, NormalClearsEveryBitAndTheEffectsComeBack) {
  ASSERT_EQ(cc.call("SetFormStyle", BORDER, 0x00FF00, 7).code, 0);
  ASSERT_EQ(cc.call("SetFormStyle", SHADOW).code, 0);
  ASSERT_EQ(cc.call("SetFormStyle", ANTIALIAS).code, 0);
  // Single-argument calls add up: NORMAL 1, ANTIALIAS 16, SHADOW 32 and BORDER 64.
  EXPECT_EQ(cc.call("GetFormStyle").num(0), 1 + 16 + 32 + 64);
  ASSERT_EQ(cc.call("SetFormStyle", NORMAL).code, 0);
  qvCallResult r = cc.call("GetFormStyle");
  // With no effect set there is no settings table, and only the style number is returned.
  EXPECT_EQ(r.size(), 1u);
  EXPECT_EQ(r.num(0), 1);
  ASSERT_EQ(cc.call("SetFormStyle", BORDER).code, 0);
  r = cc.call("GetFormStyle");
  EXPECT_EQ(r.num(0), 65);
  EXPECT_EQ(r[1].tab()["bordercolor"].num(), 0x00FF00);
  EXPECT_EQ(r[1].tab()["bordersize"].num(), 7);
}

TEST_F(DrawStyle, ShadowSizeAndDirectionAreClamped) {
  struct Case {
    double size, dir;
    int32_t want_size;
    uint32_t want_dir;
  } cases[] = {{100, 2, 64, 2}, {0, 7, 1, 7}, {-5, 9, 1, 3}, {3.9, -1, 3, 3}};
  for (const Case &c : cases) {
    draw_reset();
    ASSERT_EQ(cc.call("SetFormStyle", SHADOW, 0x123456, c.size, c.dir).code, 0);
    EXPECT_EQ(style().shadow_size, c.want_size) << c.size;
    EXPECT_EQ(style().shadow_dir, c.want_dir) << c.dir;
    EXPECT_EQ(style().shadow_color, 0x123456u);
  }
  // The size is clamped in the call without a direction too.
  ASSERT_EQ(cc.call("SetFormStyle", SHADOW, 0x10, 100).code, 0);
  EXPECT_EQ(style().shadow_size, 64);
}

TEST_F(DrawStyle, BorderWithFourArgumentsChangesOnlyTheBit) {
  // The call with three settings is the shadow's form. For a border it succeeds and sets the bit,
  // 1 + 64 = 65, but colour and size keep their start values.
  ASSERT_EQ(cc.call("SetFormStyle", BORDER, 0xABCDEF, 5, 1).code, 0);
  EXPECT_EQ(style().form_style, 65u);
  EXPECT_EQ(style().border_color, 0x0093DDu);
  EXPECT_EQ(style().border_size, 2);
  // With only a colour given, the size stays as it was.
  ASSERT_EQ(cc.call("SetFormStyle", BORDER, 0xABCDEF).code, 0);
  EXPECT_EQ(style().border_color, 0xABCDEFu);
  EXPECT_EQ(style().border_size, 2);
}

TEST_F(DrawStyle, TableFormReadsOnlyTheStylesKeys) {
  // One table holds the keys of both effects, so the first call shows that SHADOW passes over the
  // border keys. The absent shadowdir leaves the direction at 3.
  qvCallTable t{{"shadowcolor", 0x11}, {"shadowsize", 9}, {"bordercolor", 0x22}, {"bordersize", 99}};
  ASSERT_EQ(cc.call("SetFormStyle", SHADOW, t).code, 0);
  EXPECT_EQ(style().shadow_color, 0x11u);
  EXPECT_EQ(style().shadow_size, 9);
  EXPECT_EQ(style().shadow_dir, 3u);
  EXPECT_EQ(style().border_color, 0x0093DDu);
  ASSERT_EQ(cc.call("SetFormStyle", SHADOW + BORDER, t).code, 0);
  EXPECT_EQ(style().border_color, 0x22u);
  // Sizes from a table are clamped like those from arguments: 99 becomes 64.
  EXPECT_EQ(style().border_size, 64);
  EXPECT_EQ(style().form_style, 97u);
}

TEST_F(DrawStyle, FormStyleRefusals) {
  // ANTIALIAS has no settings to take, and for combined effects separate numbers are refused; the
  // case above passes a table for them.
  EXPECT_EQ(cc.call("SetFormStyle", ANTIALIAS, 5).code, ERR_TOOMANYARGS);
  EXPECT_EQ(cc.call("SetFormStyle", SHADOW + BORDER, 5, 6).code, ERR_TOOMANYARGS);
  EXPECT_EQ(cc.call("SetFormStyle").code, ERR_MISSINGPARAMTR);
  EXPECT_EQ(cc.call("SetFormStyle", 1, 2, 3, 4, 5).code, ERR_TOOMANYARGS);
  // None of the refused calls may have touched the style.
  EXPECT_EQ(style().form_style, 1u);
  // One argument adds any bits.
  ASSERT_EQ(cc.call("SetFormStyle", ANTIALIAS).code, 0);
  EXPECT_EQ(style().form_style, 17u);
}

TEST_F(DrawStyle, FillNoneSetsTheLineWidth) {
  // SetFillStyle with FILL_NONE writes the same line width, so the 7 set here shows that leaving
  // out the thickness, or giving 0, puts it back to 1.
  ASSERT_EQ(cc.call("SetLineWidth", 7).code, 0);
  ASSERT_EQ(cc.call("SetFillStyle", FILL_NONE).code, 0);
  EXPECT_EQ(style().line_width, 1);
  ASSERT_EQ(cc.call("SetFillStyle", FILL_NONE, 0).code, 0);
  EXPECT_EQ(style().line_width, 1);
  ASSERT_EQ(cc.call("SetFillStyle", FILL_NONE, 4).code, 0);
  qvCallResult r = cc.call("GetFillStyle");
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r.num(0), 0);
  EXPECT_EQ(r[1].tab()["thickness"].num(), 4);
}

TEST_F(DrawStyle, FillColorReturnsOneValue) {
  ASSERT_EQ(cc.call("SetFillStyle", FILL_COLOR).code, 0);
  qvCallResult r = cc.call("GetFillStyle");
  // A plain colour fill has no settings, so no table follows the number.
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r.num(0), 1);
}

TEST_F(DrawStyle, FillGradientGoesThroughTheSharedReader) {
  // Colours and their positions from 0.0 to 1.0 alternate under consecutive keys starting at 0.
  qvCallTable colours{{0, 0xFF0000}, {1, 0.0}, {2, 0x00FF00}, {3, 1.0}};
  ASSERT_EQ(cc.call("SetFillStyle", FILL_GRADIENT, 3, 0x112233, 0x445566, 45, qvCallTable{{"colors", colours}}).code,
            0);
  EXPECT_EQ(style().gradient.style, 3);
  EXPECT_EQ(style().gradient.angle, 0);  // radial gradients take no angle
  // The centre starts at 0.0 and becomes 0.5 when the call names none.
  EXPECT_EQ(style().gradient.centerx, 0.5);
  qvCallResult r = cc.call("GetFillStyle");
  ASSERT_EQ(r.size(), 2u);
  const qvCallTable &t = r[1].tab();
  EXPECT_EQ(t["type"].num(), 3);
  EXPECT_EQ(t["style"].num(), 3);
  EXPECT_EQ(t["startcolor"].num(), 0x112233);
  EXPECT_EQ(t["endcolor"].num(), 0x445566);
  EXPECT_EQ(t["colors"].tab()[0].num(), 0xFF0000);
  // Style 1 is a linear gradient at 90 degrees.
  ASSERT_EQ(cc.call("SetFillStyle", FILL_GRADIENT, 1, 0, 0xFFFFFF).code, 0);
  EXPECT_EQ(style().gradient.style, 2);
  EXPECT_EQ(style().gradient.angle, 90);
  // A gradient set without a colour list drops the list of the one before.
  EXPECT_EQ(cc.call("GetFillStyle")[1].tab().find("colors"), nullptr);
  // The argument after the angle must be a table.
  EXPECT_EQ(cc.call("SetFillStyle", FILL_GRADIENT, 2, 0, 0, 10, 5).code, ERR_TABEXPECTED);
}

TEST_F(DrawStyle, FillTextureKeepsTheReference) {
  // Only the address matters: setting the fill stores the reference without looking up a brush, so
  // any pointer or number comes back in the type it was given.
  int anchor = 0;
  ASSERT_EQ(cc.call("SetFillStyle", FILL_TEXTURE, &anchor, 3, -4).code, 0);
  qvCallResult r = cc.call("GetFillStyle");
  EXPECT_EQ(r[1].tab()["brush"].pointer(), &anchor);
  EXPECT_EQ(r[1].tab()["x"].num(), 3);
  EXPECT_EQ(r[1].tab()["y"].num(), -4);
  ASSERT_EQ(cc.call("SetFillStyle", FILL_TEXTURE, 12).code, 0);
  EXPECT_EQ(cc.call("GetFillStyle")[1].tab()["brush"].num(), 12);
}

TEST_F(DrawStyle, UnknownFillStyleFailsAndIsClampedLater) {
  EXPECT_EQ(cc.call("SetFillStyle", 7).code, ERR_WRONGUSAGE);
  // The value is stored although the call fails; the next successful SetFormStyle turns it into
  // FILLNONE.
  EXPECT_EQ(style().fill_style, 7);
  ASSERT_EQ(cc.call("SetFormStyle", ANTIALIAS).code, 0);
  EXPECT_EQ(style().fill_style, FILLNONE);
}

TEST_F(DrawStyle, LineWidthTruncates) {
  // The fraction is cut off before the check, so 0.9 counts as 0 and is refused while 1.9 is taken
  // as 1. Unlike border and shadow sizes, 1000 is not cut to 64.
  EXPECT_EQ(cc.call("SetLineWidth", 0.9).code, ERR_WRONGUSAGE);
  EXPECT_EQ(cc.call("SetLineWidth", -3).code, ERR_WRONGUSAGE);
  ASSERT_EQ(cc.call("SetLineWidth", 1.9).code, 0);
  EXPECT_EQ(cc.call("GetLineWidth").num(0), 1);
  ASSERT_EQ(cc.call("SetLineWidth", 1000).code, 0);
  EXPECT_EQ(cc.call("GetLineWidth").num(0), 1000);
  EXPECT_EQ(cc.call("SetLineWidth").code, ERR_MISSINGPARAMTR);
}

// The library's whole command table, in its order.
TEST_F(DrawStyle, CommandTable) {
  // The comparison covers order as well as names, so a command added to or moved in the table
  // needs the same change here.
  const std::vector<std::string> order = {
      "Box", "Plot", "Ellipse",      "Line",         "Circle",       "Polygon",      "SetFillStyle", "ReadPixel",
      "Cls", "Arc",  "SetFormStyle", "SetLineWidth", "GetFillStyle", "GetFormStyle", "GetLineWidth"};
  const std::vector<std::string> names = qv_table_names(lib_draw_commands);
  EXPECT_EQ(names, order);
}

}  // namespace
