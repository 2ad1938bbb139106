// The ten commands: argument counts, the option table against the
// positional form, the refusals made before anything runs, UndoFX's walk,
// GetRandomFX against a model of its draw, and the constants after
// start-up.
#include <cstdlib>
#include <map>
#include <set>

#include "libs/math/math_ops.h"
#include "libs/transitionfx/lib_transitionfx.h"
#include "support/command_table.h"
#include "transitionfx_fixture.h"
#include "vm/vm.h"

namespace {

using Commands = qvTransitionFxTest;

// Each command is called once with one argument too few and once with one too many. The arguments
// are all the number 1, and no brush, text object or layer 1 is made here, so a command that
// looked up its object before counting would answer with some other error and fail the test.
TEST_F(Commands, ArgumentCountsAreCheckedFirst) {
  ASSERT_NE(open(40, 30), nullptr);
  // Both bounds are inclusive: a call with exactly min or exactly max arguments has an accepted
  // count.
  struct Counts {
    const char *name;
    int min, max;
  };
  // The bounds include the optional arguments. DisplayBrushFX, for example, takes the brush and
  // its x and y as the required three, then type, speed and parameter, which makes six. A command
  // that gains an argument needs its row changed here.
  const Counts table[] = {{"DisplayBrushFX", 3, 6},
                          {"DisplayTextObjectFX", 3, 6},
                          {"DisplayTransitionFX", 1, 4},
                          {"DisplayBGPicPartFX", 5, 11},
                          {"UndoFX", 2, 6},
                          {"ShowLayerFX", 1, 4},
                          {"HideLayerFX", 1, 4},
                          {"RemoveLayerFX", 1, 4},
                          {"GetRandomFX", 1, 1},
                          {"ClearScreen", 1, 4}};
  for (const Counts &c : table) {
    // For a min of 1 this is an empty list, so GetRandomFX is called with nothing at all. A min of
    // 0 must not be entered in the table: 0 - 1 cast to size_t wraps to a huge length.
    std::vector<qvCallValue> few(static_cast<size_t>(c.min - 1), qvCallValue(1));
    std::vector<qvCallValue> many(static_cast<size_t>(c.max + 1), qvCallValue(1));
    // The number of arguments is known only at run time, so they go in as a vector through
    // call_values and not as separate arguments to call. The command's name is added to the
    // message because the loop uses the same two checks for every row.
    EXPECT_EQ(cc->call_values(c.name, few).code, ERR_MISSINGPARAMTR) << c.name;
    EXPECT_EQ(cc->call_values(c.name, many).code, ERR_TOOMANYARGS) << c.name;
  }
}

// The recorder stands in for effect 5 and notes the request it is handed, so the checks read what
// the command made of its arguments and not any pixels. Each later call adds to the same list, and
// its newest entry is the one examined.
TEST_F(Commands, TheOptionTableOrThePositionsFillTheRequest) {
  ASSERT_NE(open(80, 60), nullptr);
  make_noise_brush(1, 8, 6);
  // This has to come before the first call, since the renderer is looked up by effect id when the
  // command runs. All the successful calls below therefore use type 5.
  fx_set_test_renderer(5, qvFxRecorder::render);
  ASSERT_EQ(cc->call("DisplayBrushFX", 1, 0, 0, qvCallTable{{"type", 5}}).code, 0);
  // One call must start exactly one run. The assertion also ends the test on an empty list, before
  // the next line indexes it.
  ASSERT_EQ(qvFxRecorder::seen.size(), 1u);
  // The entry is copied, not referred to, because later calls append to the list and could move
  // its elements.
  qvFxSeen s = qvFxRecorder::seen[0];
  EXPECT_EQ(s.effect, 5);
  EXPECT_EQ(s.x, 0);
  EXPECT_EQ(s.y, 0);
  // Neither speed nor parameter was in the table, so the renderer is handed the two default
  // constants themselves.
  EXPECT_EQ(s.speed, FX_NORMALSPEED);
  EXPECT_EQ(s.parameter, FX_RANDOMPARAMETER);

  // An option in the table wins over the position given before it: dx 50 replaces the x of 10,
  // while y stays at 20 because the table has no entry for it.
  ASSERT_EQ(cc->call("DisplayBrushFX", 1, 10, 20, qvCallTable{{"type", 5}, {"dx", 50}}).code, 0);
  s = qvFxRecorder::seen.back();
  EXPECT_EQ(s.x, 50);
  EXPECT_EQ(s.y, 20);
  // The table counts only in the option position; positionally the speed
  // and parameter follow the type.
  ASSERT_EQ(cc->call("DisplayBrushFX", 1, 3, 4, 5, 7, 2).code, 0);
  s = qvFxRecorder::seen.back();
  EXPECT_EQ(s.speed, 7);
  EXPECT_EQ(s.parameter, 2);
  // The string sits in the fifth place, where the speed belongs, and it is refused as a non-number
  // instead of falling back to the default speed.
  EXPECT_EQ(cc->call("DisplayBrushFX", 1, 3, 4, 5, "fast").code, ERR_NUMEXPECTED);
  // Six positional arguments and a table make seven, one over the maximum of six. The table after
  // a full positional list is thus refused by the count, and its dx is not applied.
  EXPECT_EQ(cc->call("DisplayBrushFX", 1, 3, 4, 5, -1, 2, qvCallTable{{"dx", 5}}).code, ERR_TOOMANYARGS);
}

// Every call here must fail with its own error code, and the recorder set for effect 0 must still
// be empty at the end. The order of the calls matters, because the first three are made with
// layers off and the last with layers on.
TEST_F(Commands, RefusalsComeBeforeAnythingRuns) {
  qvDisplay *d = open(40, 30);
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(cc->call("CreateBGPic", 2, 40, 30, 0x00FF00).code, 0);
  fx_set_test_renderer(0, qvFxRecorder::render);
  EXPECT_EQ(cc->call("DisplayBGPicPartFX", 2, 0, 0, 10, 10, qvCallTable{{"layers", true}}).code, ERR_WRONGUSAGE);
  EXPECT_EQ(cc->call("DisplayTransitionFX", 2, qvCallTable{{"async", true}}).code, ERR_WRONGUSAGE);
  // This must stay above the EnableLayers call, as the expected error is the one for layers being
  // off. No brush 1 exists either, so the layer check has to come first.
  EXPECT_EQ(cc->call("UndoFX", 3, 1).code, ERR_NOLAYERS);
  ASSERT_EQ(cc->call("EnableLayers").code, 0);
  // No layer has been added, yet the expected answer is a missing parameter and not an unknown
  // layer: the option table is checked before the layer is looked up.
  EXPECT_EQ(cc->call("ShowLayerFX", 1, qvCallTable{{"bgpicemu", true}}).code, ERR_MISSINGPARAMTR);
  // Checked once after all the refusals, so a single run of effect 0 by any of them would show
  // here.
  EXPECT_TRUE(qvFxRecorder::seen.empty());
}

// Undo levels count down from the topmost layer of the given object. The two layers differ in
// position, so the x of the one left over tells which was removed: 0 means the first brush stayed,
// 40 the second.
TEST_F(Commands, UndoTakesTheObjectsLayersFromTheTop) {
  qvDisplay *d = open(80, 60);
  ASSERT_NE(d, nullptr);
  make_noise_brush(1, 8, 6);
  ASSERT_EQ(cc->call("EnableLayers").code, 0);
  ASSERT_EQ(cc->call("DisplayBrush", 1, 0, 0).code, 0);
  ASSERT_EQ(cc->call("DisplayBrush", 1, 40, 30).code, 0);
  ASSERT_EQ(layer_count(d->bgpic), 2);
  // The recorder replaces the drawing of effect 0 only. UndoFX still has to take the layer away
  // itself, which the layer counts below check.
  fx_set_test_renderer(0, qvFxRecorder::render);
  // The two -1 values fill the speed and parameter places so that the 3 lands in the sixth, the
  // undo level. With only two layers there is no third level, and the refusal must leave both in
  // place: the next call brings the count to 1, not 0.
  EXPECT_EQ(cc->call("UndoFX", 3, 1, 0, -1, -1, 3).code, ERR_FINDARRAY);
  ASSERT_EQ(cc->call("UndoFX", 3, 1, 0).code, 0);  // level 1: the upper one
  ASSERT_EQ(layer_count(d->bgpic), 1);
  // layer_get_nth counts from 1, so with a single layer left this is that layer.
  EXPECT_EQ(layer_get_nth(d->bgpic, 1)->shown->x, 0);
  // Puts a second layer back on top, so that level 2 exists again and is the layer at 0, 0.
  ASSERT_EQ(cc->call("DisplayBrush", 1, 40, 30).code, 0);
  ASSERT_EQ(cc->call("UndoFX", 3, 1, qvCallTable{{"type", 0}, {"undolevel", 2}}).code, 0);  // the lower one
  ASSERT_EQ(layer_count(d->bgpic), 1);
  EXPECT_EQ(layer_get_nth(d->bgpic, 1)->shown->x, 40);
}

// The draw after a seed equals a model that draws with drand48 and skips
// 113, 140 and (excluded) the old-picture ids.
TEST_F(Commands, GetRandomFXDrawsEveryAllowedIdAsTheModelDoes) {
  // Twenty-nine ids, written out here so that the expectation does not depend on the library's own
  // classification. The ranges have gaps: 132 may be drawn while 133 may not, and 105 to 110 lie
  // between two excluded groups.
  const std::set<int> old_picture = {74,  75,  76,  77,  78,  79,  80,  81,  101, 102, 103, 104, 111, 112, 118,
                                     119, 120, 121, 122, 123, 124, 125, 126, 127, 128, 129, 130, 131, 133};
  for (int exclude : {0, 1}) {
    // Reseeding inside the loop makes both settings of exclude start from the same sequence. All
    // draws of the command are collected before the model runs, because drand48 keeps one state
    // for the whole process and two interleaved sequences could take each other's numbers.
    math_seed_random(77);
    std::vector<int> got;
    std::map<int, int> counts;
    // With exclude 0 there are 141 - 2 = 139 allowed ids, so each is expected about 719 times;
    // with exclude 1 there are 110, about 909 times each. That is ample for the later check that
    // every allowed id turns up.
    for (int i = 0; i < 100000; ++i) {
      const qvCallResult r = cc->call("GetRandomFX", exclude);
      ASSERT_EQ(r.code, 0);
      got.push_back(static_cast<int>(r[0].number));
      ++counts[got.back()];
    }
    // The same seed as above, so the model walks through the sequence the command is expected to
    // have used.
    srand48(77);
    for (int i = 0; i < 100000; ++i) {
      int id = 0;
      // A rejected id costs one draw and a fresh number is taken, so the command must reject in
      // the same way. Picking from a list of allowed ids would be just as random but would fall
      // out of step with the model at the first rejection.
      do {
        // drand48 gives a value from 0 up to but not including 1, so the product truncates to 0
        // through 140. A draw of 0.5 gives 70.5 and so id 70; a draw of 0.8 gives 112.8 and so id
        // 112, which is redrawn when exclude is 1.
        id = static_cast<int>(drand48() * 141);
      } while (id == 113 || id == 140 || (exclude != 0 && old_picture.count(id) != 0));
      // The first difference ends the test, since once the two sequences are out of step nearly
      // every later draw would fail as well.
      ASSERT_EQ(got[static_cast<size_t>(i)], id) << "draw " << i;
    }
    // Looks at the ids from the other side: each allowed one must have been drawn and each
    // forbidden one must be absent. Id 140 needs no check here, as the comparison with the model
    // has already ruled it out.
    for (int id = 0; id < 140; ++id) {
      const bool allowed = id != 113 && (exclude == 0 || old_picture.count(id) == 0);
      // count only looks an id up, whereas indexing the map would insert the missing id.
      EXPECT_EQ(counts.count(id) != 0, allowed) << id << " exclude " << exclude;
    }
  }
}

// Reads the static tables directly, so it needs neither the fixture nor a display. Both
// comparisons are of vectors, so an entry that is merely moved fails as well as one that is
// renamed or renumbered.
TEST(TransitionFxTables, TheCommandsAndTheConstantsKeepTheLibraryOrder) {
  const std::vector<std::string> commands = {
      "DisplayBrushFX", "DisplayTextObjectFX", "DisplayTransitionFX", "DisplayBGPicPartFX", "UndoFX",
      "ShowLayerFX",    "HideLayerFX",         "RemoveLayerFX",       "GetRandomFX",        "ClearScreen"};
  EXPECT_EQ(qv_table_names(lib_transitionfx_commands), commands);
  // The rows follow the table's order, not the numbers: HOPENCURTAIN, 26, stands before
  // VOPENCURTAIN, 24. Values may repeat, since SCROLLLEFT and SCROLLWEST are both 47. Every id
  // from 0 to 140 except 113 has a name, which is 140 names; the four compass aliases of the
  // straight scrolls and RANDOMPARAMETER, which is no effect id, bring the total to 145.
  const std::vector<std::pair<std::string, double>> expected = {{"HSTRIPES2", 1},
                                                                {"HSTRIPES4", 2},
                                                                {"HSTRIPES8", 3},
                                                                {"HSTRIPES16", 4},
                                                                {"HSTRIPES32", 5},
                                                                {"HSTRIPES64", 6},
                                                                {"VSTRIPES2", 8},
                                                                {"VSTRIPES4", 9},
                                                                {"VSTRIPES8", 10},
                                                                {"VSTRIPES16", 11},
                                                                {"VSTRIPES32", 12},
                                                                {"VSTRIPES64", 13},
                                                                {"HBLINDS8", 14},
                                                                {"HBLINDS16", 15},
                                                                {"HBLINDS32", 16},
                                                                {"HBLINDS64", 17},
                                                                {"HBLINDS128", 18},
                                                                {"VBLINDS8", 19},
                                                                {"VBLINDS16", 20},
                                                                {"VBLINDS32", 21},
                                                                {"VBLINDS64", 22},
                                                                {"VBLINDS128", 23},
                                                                {"HOPENCURTAIN", 26},
                                                                {"VOPENCURTAIN", 24},
                                                                {"HCLOSECURTAIN", 27},
                                                                {"VCLOSECURTAIN", 25},
                                                                {"REVEALLEFT", 30},
                                                                {"REVEALRIGHT", 31},
                                                                {"REVEALTOP", 32},
                                                                {"REVEALBOTTOM", 33},
                                                                {"BARS", 28},
                                                                {"QUARTERS", 29},
                                                                {"HLINES2", 35},
                                                                {"VLINES2", 34},
                                                                {"HLINES", 36},
                                                                {"VLINES", 37},
                                                                {"CROSSFADE", 115},
                                                                {"RANDOMEFFECT", 140},
                                                                {"FADE", 116},
                                                                {"BLEND", 117},
                                                                {"RECTCENTER", 38},
                                                                {"RECTNORTH", 39},
                                                                {"RECTNORTHEAST", 40},
                                                                {"RECTEAST", 41},
                                                                {"RECTSOUTHEAST", 42},
                                                                {"RECTSOUTH", 43},
                                                                {"RECTSOUTHWEST", 44},
                                                                {"RECTWEST", 45},
                                                                {"RECTNORTHWEST", 46},
                                                                {"SCROLLLEFT", 47},
                                                                {"SCROLLRIGHT", 48},
                                                                {"SCROLLTOP", 49},
                                                                {"SCROLLBOTTOM", 50},
                                                                {"SCROLLWEST", 47},
                                                                {"SCROLLEAST", 48},
                                                                {"SCROLLNORTH", 49},
                                                                {"SCROLLSOUTH", 50},
                                                                {"SCROLLSOUTHWEST", 53},
                                                                {"SCROLLSOUTHEAST", 52},
                                                                {"SCROLLNORTHWEST", 54},
                                                                {"SCROLLNORTHEAST", 51},
                                                                {"STRETCHLEFT", 55},
                                                                {"STRETCHRIGHT", 56},
                                                                {"STRETCHTOP", 57},
                                                                {"STRETCHBOTTOM", 58},
                                                                {"HSTRETCHCENTER", 59},
                                                                {"VSTRETCHCENTER", 60},
                                                                {"ZOOMCENTER", 61},
                                                                {"ZOOMNORTH", 62},
                                                                {"ZOOMNORTHEAST", 63},
                                                                {"ZOOMEAST", 64},
                                                                {"ZOOMSOUTHEAST", 65},
                                                                {"ZOOMSOUTH", 66},
                                                                {"ZOOMSOUTHWEST", 67},
                                                                {"ZOOMWEST", 68},
                                                                {"ZOOMNORTHWEST", 69},
                                                                {"HFLOWTOP", 70},
                                                                {"HFLOWBOTTOM", 71},
                                                                {"VFLOWLEFT", 72},
                                                                {"VFLOWRIGHT", 73},
                                                                {"HOPENGATE", 74},
                                                                {"HCLOSEGATE", 75},
                                                                {"VOPENGATE", 76},
                                                                {"VCLOSEGATE", 77},
                                                                {"PUSHLEFT", 78},
                                                                {"PUSHRIGHT", 79},
                                                                {"PUSHTOP", 80},
                                                                {"PUSHBOTTOM", 81},
                                                                {"PUZZLE", 82},
                                                                {"DIAGONAL", 83},
                                                                {"RANDOMPARAMETER", -1},
                                                                {"ROLLTOP", 84},
                                                                {"WALLPAPERTOP", 86},
                                                                {"RECTBACKCENTER", 88},
                                                                {"RECTBACKNORTH", 89},
                                                                {"RECTBACKNORTHEAST", 90},
                                                                {"RECTBACKEAST", 91},
                                                                {"RECTBACKSOUTHEAST", 92},
                                                                {"RECTBACKSOUTH", 93},
                                                                {"RECTBACKSOUTHWEST", 94},
                                                                {"RECTBACKWEST", 95},
                                                                {"RECTBACKNORTHWEST", 96},
                                                                {"HSTRIPES", 0},
                                                                {"VSTRIPES", 7},
                                                                {"WALLPAPERLEFT", 87},
                                                                {"ROLLLEFT", 85},
                                                                {"WATER1", 134},
                                                                {"WATER2", 135},
                                                                {"WATER3", 136},
                                                                {"WATER4", 137},
                                                                {"STRUDEL", 138},
                                                                {"DISSOLVE", 139},
                                                                {"CLOCKWIPE", 97},
                                                                {"STAR", 98},
                                                                {"HSTRANGEPUSH", 99},
                                                                {"VSTRANGEPUSH", 100},
                                                                {"PIXELZOOM1", 132},
                                                                {"PIXELZOOM2", 133},
                                                                {"ZOOMIN", 118},
                                                                {"ZOOMOUT", 119},
                                                                {"CRUSHLEFT", 120},
                                                                {"CRUSHRIGHT", 121},
                                                                {"CRUSHTOP", 122},
                                                                {"CRUSHBOTTOM", 123},
                                                                {"VFLIPCOIN", 124},
                                                                {"VLOWFLIPCOIN", 125},
                                                                {"HFLIPCOIN", 126},
                                                                {"HLOWFLIPCOIN", 127},
                                                                {"SLIDELEFT", 101},
                                                                {"SLIDERIGHT", 102},
                                                                {"SLIDETOP", 103},
                                                                {"SLIDEBOTTOM", 104},
                                                                {"SPIRAL", 105},
                                                                {"SWISS", 106},
                                                                {"QUADRECT", 107},
                                                                {"HSPLIT", 108},
                                                                {"VSPLIT", 109},
                                                                {"UPNDOWN", 110},
                                                                {"CARDTOP", 111},
                                                                {"CARDBOTTOM", 112},
                                                                {"TURNDOWNTOP", 128},
                                                                {"TURNDOWNBOTTOM", 129},
                                                                {"TURNDOWNLEFT", 130},
                                                                {"TURNDOWNRIGHT", 131},
                                                                {"SUN", 114}};
  // Checks the list above, not the library: a row lost while editing is reported here as such,
  // before the long comparison.
  ASSERT_EQ(expected.size(), 145u);
  std::vector<std::pair<std::string, double>> got;
  // The table ends with an entry whose name is null. The walk must stop there, because a
  // std::string cannot be built from a null pointer.
  for (const qvConstantEntry *c = lib_transitionfx_constants; c->name != nullptr; ++c)
    got.emplace_back(c->name, c->num);
  // The values are doubles, but exact comparison is fine because whole numbers this small have
  // exact representations.
  EXPECT_EQ(got, expected);
  // The count is held apart from the table and leaves out the closing null entry, so adding a
  // constant means changing the table, this number and the expected list together.
  EXPECT_EQ(lib_transitionfx_constant_count, 145);
}

}  // namespace
