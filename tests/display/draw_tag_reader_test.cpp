// The draw-tag parser read from script tables through the VM stack: the
// geometry tags and their precedence, the style tags with their clamps and
// saturation, the errors, and the library defaults.
#include "display/layers/draw_tag_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "command_call.h"
#include "gfx/gfx_services.h"
#include "gfx/store/gfx_state.h"
#include "quorvanta/error_codes.h"
#include "runtime/errors/error_messages.h"

namespace {

// Runs the display tag parser on tables passed through a script call and checks what it leaves in
// one options and one style structure. SetUp registers a command that wraps the parser; parse()
// calls it with a table and returns its error code, after which a case reads the two structures.
// They are shared by successive calls of a case, so each check belongs to the call just before it.
// The wrapper reads the source size and flags when it runs, so a case may change them between
// calls.
class DrawTags : public ::testing::Test {
 protected:
  void SetUp() override {
    gfx_reset_draw_tag_defaults();
    cc.add("Parse", [this](qvVmState *L) -> int32_t {
      return disp_read_display_options(L, 1, src_width, src_height, 0, 0, 0, &options, &style,
                                       DRAWTAGS_DEFAULTS | flags);
    });
  }
  void TearDown() override {
    // A case may install its own service table, which outlives the fixture unless it is put back
    // here.
    gfx_services_reset();
    gfx_reset_state();
  }

  int32_t parse(const qvCallTable &table) { return cc.call("Parse", table).code; }
  // Compares without tolerance, so expected entries must be exact in binary, such as 2 or 0.5.
  static bool is(const qvTransform &m, double sx, double rx, double ry, double sy) {
    return m.sx == sx && m.rx == rx && m.ry == ry && m.sy == sy;
  }

  qvCommandCall cc;
  int32_t src_width = 100, src_height = 50, flags = 0;
  qvDisplayOptions options{};
  qvDisplayStyle style{};
};

TEST_F(DrawTags, TransformWinsOverEveryOtherGeometryTag) {
  // Key 0 supplies sx and key 3 supplies sy. The rotation and scale given beside them must leave
  // no trace, neither in the matrix nor in their own fields.
  ASSERT_EQ(parse({{"transform", qvCallTable{{0, 2}, {1, 0}, {2, 0}, {3, 3}}}, {"rotate", 90}, {"scalex", 5}}), 0);
  EXPECT_TRUE(is(options.matrix, 2, 0, 0, 3));
  EXPECT_EQ(options.has_matrix, 1);
  EXPECT_EQ(options.rotate, 0);
  EXPECT_EQ(options.scalex, 1);
}

TEST_F(DrawTags, GeometryThatChangesNothingLeavesTheIdentity) {
  ASSERT_EQ(parse({{"width", 100}}), 0);  // the source's own width
  EXPECT_TRUE(is(options.matrix, 1, 0, 0, 1));
  // Two full turns reduce to 0 degrees, so the matrix stays the identity.
  ASSERT_EQ(parse({{"rotate", 720}}), 0);
  EXPECT_TRUE(is(options.matrix, 1, 0, 0, 1));
  EXPECT_EQ(options.rotate, 0);
  ASSERT_EQ(parse({{"rotate", -90}}), 0);
  EXPECT_EQ(options.rotate, -90);  // fmod keeps the sign
  // A size becomes a scale against the 100x50 source: 200/100 is 2 and 25/50 is 0.5.
  ASSERT_EQ(parse({{"width", 200}, {"height", 25}}), 0);
  EXPECT_TRUE(is(options.matrix, 2, 0, 0, 0.5));
  EXPECT_EQ(options.scalex, 2);
  ASSERT_EQ(parse({{"scalex", 2}, {"rotate", 30}}), 0);
  EXPECT_EQ(options.scaled_rotated, 1);
}

TEST_F(DrawTags, StyleNumbersAreClampedAndSaturated) {
  struct Case {
    qvCallValue transparency;
    int32_t stored;
  };
  // Half of 255 is 127.5, stored as 127. 1e300 fits no integer type, so it has to be limited while
  // it is still a floating-point number.
  for (const Case &c : {Case{300, 255}, Case{"50%", 127}, Case{-4, 0}, Case{1e300, 255}}) {
    ASSERT_EQ(parse({{"transparency", c.transparency}}), 0);
    EXPECT_EQ(style.transparency, c.stored);
  }
  // A tint of 0 leaves the filter off, yet its colour is still stored.
  ASSERT_EQ(parse({{"tint", 0}, {"tintcolor", 0xFF0000}}), 0);
  EXPECT_EQ(style.filters.slots[GFX_FILTER_TINT].enabled, 0);
  EXPECT_EQ(static_cast<uint32_t>(style.filters.slots[GFX_FILTER_TINT].iargs[0]), 0xFF0000u);
  EXPECT_EQ(style.special, 0);
  ASSERT_EQ(parse({{"tint", 900}}), 0);
  EXPECT_EQ(style.filters.slots[GFX_FILTER_TINT].iargs[1], 255);
  EXPECT_EQ(style.special, 1);
  // Integer fields saturate instead of wrapping into negative values.
  ASSERT_EQ(parse({{"insertpos", 3e9}, {"shadow", 1}, {"shadowsize", 1e12}}), 0);
  EXPECT_EQ(style.insertpos, INT32_MAX);
  EXPECT_EQ(style.shadow.shadowsize, INT32_MAX);
}

TEST_F(DrawTags, InsertPositionStopsAboveTheTopLayer) {
  ASSERT_EQ(parse({{"insertpos", 10}}), 0);
  EXPECT_EQ(style.insertpos, 10);  // no layers
  // Starts from a copy of the current services so that only the layer count differs.
  qvGfxServices views = *gfx_services();
  views.layer_count = [] { return 3; };
  gfx_install_services(&views);
  ASSERT_EQ(parse({{"insertpos", 10}}), 0);
  // With three layers, position 4 is the place just above the top one, so 10 is cut to 4.
  EXPECT_EQ(style.insertpos, 4);
  // Only the upper end is clamped; a negative position is refused.
  EXPECT_EQ(parse({{"insertpos", -1}}), ERR_INVINSERT);
}

TEST_F(DrawTags, FaultyTablesGiveTheirErrors) {
  struct Case {
    qvCallTable table;
    int32_t code;
  };
  // Pairs sit on either side of a limit: anchor 1 is accepted and 1.0001 is not. The transform
  // with sx 0 has determinant 0, so it is refused as a zero scale is.
  const Case cases[] = {
      {{{"anchorx", 1}}, 0},
      {{{"anchorx", 1.0001}}, ERR_WRONGUSAGE},
      {{{"anchory", -0.5}}, ERR_WRONGUSAGE},
      {{{"scalex", 0}}, ERR_WRONGUSAGE},
      {{{"transform", qvCallTable{{0, 0}, {1, 0}, {2, 0}, {3, 1}}}}, ERR_WRONGUSAGE},
      {{{"shadow", 1}, {"shadowradius", 0.5}}, ERR_WRONGUSAGE},
      {{{"shadow", 0}, {"shadowradius", 0.5}}, 0},  // not read without a shadow
      {{{"border", 1}, {"bordersize", 0}}, ERR_WRONGUSAGE},
      {{{"name", std::string(256, 'n')}}, ERR_NAMETOOLONG},
  };
  for (const Case &c : cases) EXPECT_EQ(parse(c.table), c.code);
  // 255 characters is the longest name accepted, and it must come back whole.
  ASSERT_EQ(parse({{"name", std::string(255, 'n')}}), 0);
  EXPECT_EQ(std::string(style.name), std::string(255, 'n'));
}

TEST_F(DrawTags, ANonTableIsAnErrorOnlyWhenATableIsNeeded) {
  EXPECT_EQ(cc.call("Parse", 5).code, 0);
  EXPECT_TRUE(is(options.matrix, 1, 0, 0, 1));
  flags = DRAWTAGS_NEED_TABLE;
  EXPECT_EQ(cc.call("Parse", 5).code, ERR_TABEXPECTED);
  // The reported argument is the stack index 1 that the wrapper hands to the parser.
  EXPECT_EQ(rt_error_args().arg, 1);
}

TEST_F(DrawTags, DefaultsHoldTheirNonZeroValues) {
  gfx_default_display_style(&style);
  EXPECT_EQ(style.shadow.shadowcolor, 0x80000000u);
  EXPECT_EQ(style.shadow.shadowsize, 4);
  EXPECT_EQ(style.shadow.shadowdir, 3);
  EXPECT_EQ(style.shadow.shadowradius, 5.0);
  // Numerically a third of the radius 5.0, hence the comparison that allows for rounding.
  EXPECT_DOUBLE_EQ(style.shadow.shadowsigma, 1.6666666666666667);
  EXPECT_EQ(style.border.bordersize, 2);
  gfx_default_display_options(&options);
  EXPECT_TRUE(is(options.matrix, 1, 0, 0, 1));
  EXPECT_EQ(options.scalex, 1);
}

}  // namespace
