// The option parser through CreateDisplay: its refusals as a table, the
// percentages, saturation and the "bgpic" rule.
#include <cmath>

#include "display/window/display_options.h"
#include "display_fixture.h"
#include "quorvanta/error_codes.h"
#include "runtime/applet/applet.h"

namespace {

// Passes option tables to CreateDisplay and checks the returned code, then the fields the parser
// left in the display record. The bad tables run as one parameterised test that also looks for
// leftovers in the display and picture lists. The accepted ones are read back through display(),
// which is where the conversions show: percentages, counted-from-one monitors and clamped
// integers. The last test needs no fixture, as it reads the mode and flag tables directly.
struct qvOptionCase {
  const char *name;
  qvCallTable options;
  int32_t code;
};

// The region options take a list even for one region, so a single region is put under index 0; a
// second one would go under 1.
qvCallTable region_list(qvCallTable region) { return qvCallTable{{0, std::move(region)}}; }

// Each row has a single fault, so the code can be traced to it. An absent field gives
// ERR_MISSINGPARAMTR, while a present but unusable value gives ERR_WRONGUSAGE.
const qvOptionCase kRefused[] = {
    {"RegionWithoutHeight",
     {{"dragregion", region_list({{"type", 14}, {"x", 0}, {"y", 0}, {"width", 10}})}},
     ERR_MISSINGPARAMTR},
    {"RegionOfAnotherType",
     {{"sizeregion", region_list({{"type", 3}, {"x", 0}, {"y", 0}, {"width", 10}, {"height", 10}})}},
     ERR_WRONGUSAGE},
    {"RegionOfNoWidth",
     {{"dragregion", region_list({{"x", 0}, {"y", 0}, {"width", 0}, {"height", 10}})}},
     ERR_WRONGUSAGE},
    {"ScaleWidthZero", {{"scalewidth", 0}}, ERR_WRONGUSAGE},
    {"ScaleHeightZero", {{"scaleheight", 0}}, ERR_WRONGUSAGE},
    {"WidthBelowOne", {{"width", 0}}, ERR_WRONGUSAGE},
    {"HeightBelowOne", {{"height", -5}}, ERR_WRONGUSAGE},
    {"MonitorZero", {{"monitor", 0}}, ERR_MONITORRANGE},
    {"ScaleModeThree", {{"scalemode", 3}}, ERR_WRONGUSAGE},
    {"FillStyleFour", {{"fillstyle", 4}}, ERR_WRONGUSAGE},
    {"UnknownMode", {{"mode", "nosuchmode"}}, ERR_WRONGUSAGE},
    {"PaletteNotFound", {{"palette", 1}}, ERR_FINDPALETTE},
};

class qvOptionRefusal : public qvDisplayTest, public ::testing::WithParamInterface<qvOptionCase> {};

TEST_P(qvOptionRefusal, FailsAndLeavesNoRecord) {
  EXPECT_EQ(cc.call("CreateDisplay", 5, GetParam().options).code, GetParam().code);
  // A refusal can come after parsing has begun, so both lists are checked: neither a half-made
  // display nor its background picture may remain.
  EXPECT_EQ(count_displays(), 0);
  EXPECT_EQ(bgpic_first(), nullptr);
}

// The row's name becomes part of the test name, so names must be unique and hold letters and
// digits only.
INSTANTIATE_TEST_SUITE_P(Options, qvOptionRefusal, ::testing::ValuesIn(kRefused),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace

TEST_F(qvDisplayTest, RegionsFlagsAndPercentagesAreRead) {
  // The first region has no type and the second gives 14; both are accepted in a drag list.
  qvCallTable regions{{0, qvCallTable{{"x", 1}, {"y", 2}, {"width", 30}, {"height", 40}}},
                      {1, qvCallTable{{"type", 14}, {"x", 0}, {"y", 0}, {"width", 5}, {"height", 6}}}};
  ASSERT_EQ(cc.call("CreateDisplay", 2,
                    qvCallTable{{"dragregion", regions},
                                {"borderless", 1},
                                {"vsync", 1},
                                {"scaleswitch", 1},
                                {"scalewidth", "50%"},
                                {"monitor", 2},
                                {"hidden", 1}})
                .code,
            0);
  qvDisplay *d = display(2);
  EXPECT_EQ(d->x11.drag_region_count, 2);
  EXPECT_EQ(d->drag_set, 1);
  EXPECT_EQ(d->x11.drag_regions[0].width, 30);
  EXPECT_EQ(d->drag_regions_given[1].height, 6);
  EXPECT_EQ(d->x11.flags & 0x1u, 0x1u);
  EXPECT_EQ(d->x11.flags & DISP_HIDDEN, DISP_HIDDEN);
  // 0x46 is 0x40 + 0x04 + 0x02: all three bits must be set, and other bits of the word are
  // ignored.
  EXPECT_EQ(d->flags2 & 0x46u, 0x46u);
  // The option counts monitors from 1 and the field from 0, so 2 is stored as 1.
  EXPECT_EQ(d->x11.monitor, 1);
  // Without a scale mode the scaled size is not kept; the percentage is
  // read against the width all the same.
  ASSERT_EQ(cc.call("CreateDisplay", 3, qvCallTable{{"scalewidth", "50%"}, {"scalemode", 1}}).code, 0);
  // 50% of the default width of 640 is 320.
  EXPECT_EQ(display(3)->scale_width, 320);
}

TEST_F(qvDisplayTest, IntegerOptionsSaturate) {
  // x and y are the same as in the accepted call below, so it is the NaN width that gets refused.
  ASSERT_EQ(cc.call("CreateDisplay", 2, qvCallTable{{"x", 1e12}, {"y", -1e12}, {"width", std::nan("")}}).code,
            ERR_WRONGUSAGE);
  ASSERT_EQ(cc.call("CreateDisplay", 2, qvCallTable{{"x", 1e12}, {"y", -1e12}}).code, 0);
  EXPECT_EQ(display(2)->x11.x, INT32_MAX);
  EXPECT_EQ(display(2)->x11.y, INT32_MIN);
}

TEST_F(qvDisplayTest, PictureShownElsewhereIsRefused) {
  make_current(1);
  ASSERT_EQ(cc.call("CreateDisplay", 2).code, 0);
  qvBGPic *first = display(1)->bgpic;
  qvBGPic *second = display(2)->bgpic;
  // The handle belongs to the picture display 1 already shows. The refusal must leave both
  // displays with their pictures and add no third display.
  qvCallResult r = cc.call("CreateDisplay", 3, qvCallTable{{"bgpic", first->header.handle}});
  EXPECT_EQ(r.code, ERR_MULTIBGPIC);
  EXPECT_EQ(display(1)->bgpic, first);
  EXPECT_EQ(display(2)->bgpic, second);
  EXPECT_EQ(count_displays(), 2);
}

TEST(qvDisplayTables, ModeNamesAndFlagKeys) {
  // The lookup ignores case. An unknown name gives -1, and an unknown code gives a printable text
  // instead of null.
  EXPECT_EQ(disp_mode_code("FullScreenScale"), 7);
  EXPECT_EQ(disp_mode_code("__modeswitch"), 9);
  EXPECT_EQ(disp_mode_code("window"), -1);
  EXPECT_STREQ(disp_mode_name(11), "layerfullscreen");
  EXPECT_STREQ(disp_mode_name(5), "(not found)");
  // The entries below are read by index, so a wrong count has to stop the test first; inserting or
  // reordering keys also fails here.
  ASSERT_EQ(disp_flag_key_count, 28);
  EXPECT_STREQ(disp_flag_keys[0].name, "borderless");
  EXPECT_EQ(disp_flag_keys[19].bit, 0x80000000u);
  EXPECT_EQ(disp_flag_keys[25].word, 1);
}
