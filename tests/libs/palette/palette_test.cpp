// Palette objects: creation, the standard palettes, the services other
// parts call, copying and extraction, pens, cycling and the effects.
#include <cmath>
#include <map>

#include "libs/palette/palette_effects.h"
#include "palette/standard_palette_ids.h"
#include "palette_fixture.h"
#include "quorvanta/error_codes.h"
#include "runtime/applet/applet.h"
#include "runtime/errors/error_messages.h"
#include "runtime/registry/registry.h"

namespace {

// Exercises palette objects through their commands and then inspects the stored qvPalette
// directly. Most tests create palettes under small ids, run one command and compare the colours in
// use with a snapshot or a written list. Refused calls are checked for their error code and often
// also for leaving the palette as it was. Entries beyond the palette's depth are still stored, so
// some tests plant a value there to show that an effect stops at the last pen in use.
const std::map<std::string, int32_t> &kIds = kStandardPaletteIds;

constexpr uint32_t RED = 0xFF0000, GREEN = 0x00FF00, BLUE = 0x0000FF, WHITE = 0xFFFFFF;

// Returns the first 2^depth colours, for example 4 of them at depth 2. Later entries are left out,
// so a test that cares about them has to read `colors` itself.
std::vector<uint32_t> used(const qvPalette *p) { return {p->colors, p->colors + (1 << p->depth)}; }

TEST_F(PaletteTest, CreateWithDefaultsAndStandardPalettes) {
  qvCallResult r = cc.call("CreatePalette", nil);
  ASSERT_EQ(r.code, 0);
  qvPalette *p = nullptr;
  // With nil as the id the command returns a handle instead of using a number, so the palette is
  // looked up by pointer.
  ASSERT_EQ(pal_get(qvObjectRef{0, r.pointer(0)}, &p), 0);
  EXPECT_EQ(p->depth, 8);
  EXPECT_EQ(p->transparentpen, -1);
  EXPECT_EQ(p->colors[16], 0xCA9844u);
  EXPECT_EQ(p->cycles, nullptr);

  // The standard palette's own depth wins over the option.
  ASSERT_EQ(cc.call("CreatePalette", 1, kIds.at("MONOCHROME"), qvCallTable{{"depth", 4}}).code, 0);
  EXPECT_EQ(palette(1)->depth, 1);
  EXPECT_EQ(used(palette(1)), (std::vector<uint32_t>{0x000000, 0xFFFFFF}));

  // Table colours lose their top byte; missing entries stay black.
  ASSERT_EQ(cc.call("CreatePalette", 2, qvCallTable{{0, 0xFFFF0000u}}).code, 0);
  EXPECT_EQ(palette(2)->colors[0], 0xFF0000u);
  for (int i = 1; i < 256; ++i) ASSERT_EQ(palette(2)->colors[i], 0u) << i;
}

TEST_F(PaletteTest, CreateRefusesBadOptions) {
  // The two cases with -985 use the monochrome palette, which is 1 bit deep. Pen 5 and cycle pen 3
  // would fit the default 8 bits, so these cases show that the range check uses the depth of the
  // standard palette.
  struct Case {
    const char *what;
    qvCallValue colours;
    qvCallValue options;
    int32_t code;
  } cases[] = {
      {"string entry", qvCallTable{{0, "abc"}}, nil, ERR_NUMCALLBACK},
      {"depth 9", nil, qvCallTable{{"depth", 9}}, ERR_DEPTHRANGE},
      {"pen 16 at depth 4", nil, qvCallTable{{"depth", 4}, {"transparentpen", 16}}, ERR_PENRANGE},
      {"pen past a standard depth", -985, qvCallTable{{"transparentpen", 5}}, ERR_PENRANGE},
      {"cycle not a table", nil, qvCallTable{{"cycle", 5}}, ERR_TABEXPECTED2},
      {"cycle entry a number", nil, qvCallTable{{"cycle", qvCallTable{{0, 3}}}}, ERR_TABLEORNIL},
      {"cycle low 300", nil, qvCallTable{{"cycle", qvCallTable{{0, qvCallTable{{"low", 300}}}}}}, ERR_PENRANGE},
      {"cycle past a standard depth", -985, qvCallTable{{"cycle", qvCallTable{{0, qvCallTable{{"high", 3}}}}}},
       ERR_PENRANGE},
      {"options not a table", nil, 7, ERR_TABEXPECTED},
  };
  for (const Case &c : cases) {
    qvCallResult r = cc.call("CreatePalette", 1, c.colours, c.options);
    EXPECT_EQ(r.code, c.code) << c.what;
    if (c.code == ERR_TABEXPECTED2) {
      EXPECT_STREQ(rt_error_args().name, "cycle");
    }
    // Each case reuses id 1, so a half-built palette left behind by a refused call would show up
    // here.
    EXPECT_EQ(palette(1), nullptr) << c.what;
  }
}

TEST_F(PaletteTest, CreateReadsPensAndCycles) {
  ASSERT_EQ(cc.call("CreatePalette", 1, nil, qvCallTable{{"depth", 4}, {"transparentpen", -1}}).code, 0);
  EXPECT_EQ(palette(1)->transparentpen, -1);
  ASSERT_EQ(cc.call("CreatePalette", 1, nil, qvCallTable{{"cycle", qvCallTable{}}}).code, 0);
  // An empty cycle table counts as no table: the pointer stays null instead of pointing to zero
  // entries.
  EXPECT_EQ(palette(1)->cycles, nullptr);
  EXPECT_EQ(palette(1)->cyclecount, 0);
  // The rate of 300 does not fit in a byte; cut to 8 bits it would read back as 44. The first
  // entry leaves out "active" and still ends with flags 3, so a cycle is active unless told
  // otherwise, and "reverse" adds the second bit. The second entry switches "active" off and ends
  // with 0.
  qvCallTable cycle{{0, qvCallTable{{"low", 2}, {"high", 9}, {"rate", 300}, {"reverse", 1}}},
                    {1, qvCallTable{{"active", 0}}}};
  ASSERT_EQ(cc.call("CreatePalette", 1, nil, qvCallTable{{"transparentpen", 7}, {"cycle", cycle}}).code, 0);
  // Fetched only after the last CreatePalette, because each call with id 1 replaces the palette
  // before it.
  const qvPalette *p = palette(1);
  EXPECT_EQ(p->transparentpen, 7);
  ASSERT_EQ(p->cyclecount, 2);
  EXPECT_EQ(p->cycles[0].rate, 300);
  EXPECT_EQ(p->cycles[0].flags, 3);
  EXPECT_EQ(p->cycles[0].low, 2);
  EXPECT_EQ(p->cycles[0].high, 9);
  EXPECT_EQ(p->cycles[1].flags, 0);
}

TEST_F(PaletteTest, OldAppletsAreRefused) {
  qvApplet applet{};
  rt_init_applet(&applet);
  applet.version_major = 8;
  applet.version_minor = 9;
  applet.applet_loaded = 1;
  vm_registry_set_pointer(cc.state(), "applet", &applet);
  rt_set_main_state(cc.state());
  for (const char *command : {"CreatePalette", "LoadPalette", "ExtractPalette"}) {
    // The same three arguments serve all the commands and need not suit each of them, as the
    // version error is the one that must come back. The checks are EXPECTs so that the clean-up
    // after the loop still runs.
    qvCallResult r = cc.call(command, 1, 3, 1);
    EXPECT_EQ(r.code, ERR_OLDAPPLET) << command;
    EXPECT_STREQ(rt_error_args().name, "9.0") << command;
  }
  // The registry and the main state must let go of the applet before it is freed, as it is a local
  // variable that ends with this test.
  vm_registry_set_pointer(cc.state(), "applet", nullptr);
  rt_set_main_state(nullptr);
  rt_free_applet(&applet);
}

TEST_F(PaletteTest, SetStandardPalette) {
  ASSERT_EQ(cc.call("CreatePalette", 1).code, 0);
  EXPECT_EQ(cc.call("SetStandardPalette", 1, -2000).code, ERR_UNKNOWNPALETTE);
  ASSERT_EQ(cc.call("SetStandardPalette", 1, kIds.at("GRAY4")).code, 0);
  // The palette started with the default 8 bits, so taking on a standard palette changes the depth
  // along with the colours.
  EXPECT_EQ(palette(1)->depth, 2);
}

TEST_F(PaletteTest, CopyAndFree) {
  qvCallTable cycle{{0, qvCallTable{{"low", 0}, {"high", 1}}}};
  ASSERT_EQ(cc.call("CreatePalette", 3, kIds.at("CGA"), qvCallTable{{"transparentpen", 2}, {"cycle", cycle}}).code, 0);
  // The destination already exists with 8 bits, no transparent pen and no cycles, so each matching
  // value below must have come from the copy.
  ASSERT_EQ(cc.call("CreatePalette", 4).code, 0);
  EXPECT_EQ(cc.call("CopyPalette", 3, 3).code, ERR_WRONGUSAGE);
  ASSERT_EQ(cc.call("CopyPalette", 3, 4).code, 0);
  // Freeing the source before looking at the copy shows that the copy has a cycle table of its
  // own.
  ASSERT_EQ(cc.call("FreePalette", 3).code, 0);
  const qvPalette *p = palette(4);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->depth, 4);
  EXPECT_EQ(p->transparentpen, 2);
  ASSERT_EQ(p->cyclecount, 1);
  EXPECT_EQ(p->cycles[0].high, 1);
  EXPECT_EQ(p->colors[1], 0x555555u);
  EXPECT_EQ(cc.call("FreePalette", 3).code, ERR_FINDPALETTE);
  EXPECT_EQ(cc.call("CopyPalette", 3, 5).code, ERR_FINDPALETTE);
  qvCallResult r = cc.call("CopyPalette", 4, nil);
  ASSERT_EQ(r.code, 0);
  ASSERT_EQ(cc.call("FreePalette", r[0]).code, 0);
  // A handle that was already freed gives a different error from an unknown number, which gives
  // ERR_FINDPALETTE.
  EXPECT_EQ(cc.call("FreePalette", r[0]).code, ERR_FINDARRAY);
}

TEST_F(PaletteTest, ExtractFromBrushes) {
  make_palette(1, 4, 4, 2, 4);
  brush(1)->transparent = 3;
  // One cycle entry as raw bytes; the last byte is the high pen, 5, which is read back from the
  // extracted palette.
  const uint8_t cycle[6] = {0, 0, 1, 0, 2, 5};
  ASSERT_EQ(brush_copy_cycle(cycle, 1, &brush(1)->cycle), 0);
  brush(1)->cycle_count = 1;
  ASSERT_EQ(cc.call("ExtractPalette", 2, 3, 1).code, 0);
  const qvPalette *p = palette(2);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->depth, 4);
  EXPECT_EQ(p->transparentpen, 3);
  EXPECT_EQ(p->colors[9], 9u);
  ASSERT_EQ(p->cyclecount, 1);
  EXPECT_EQ(p->cycles[0].high, 5);
  // The two tables must be separate allocations, since brush and palette can be freed
  // independently.
  EXPECT_NE(static_cast<const void *>(p->cycles), brush(1)->cycle);

  qvBrushTestOf<>::make(3, 10, 10, 0x123456);
  EXPECT_EQ(cc.call("ExtractPalette", 4, 3, 3).code, ERR_NEEDPALETTEIMAGE);
  // Type 22 is refused outright, while the types after it are accepted and fail on the missing
  // object, each with its own error.
  EXPECT_EQ(cc.call("ExtractPalette", 4, 22, 1).code, ERR_WRONGUSAGE);
  EXPECT_EQ(cc.call("ExtractPalette", 4, 4, 1).code, ERR_FINDANIM);
  EXPECT_EQ(cc.call("ExtractPalette", 4, 32, 1).code, ERR_FINDSPRITE);
  EXPECT_EQ(cc.call("ExtractPalette", 4, 43, 1).code, ERR_FINDFONT);
  EXPECT_EQ(palette(4), nullptr);
}

TEST_F(PaletteTest, BestPenAndCopyPens) {
  ASSERT_EQ(cc.call("CreatePalette", 1, kIds.at("MONOCHROME")).code, 0);
  // Grey 0x7F is 127 steps from black and 128 from white, so pen 0 wins; at 0x80 the distances
  // swap and pen 1 wins.
  EXPECT_EQ(cc.call("GetBestPen", 1, 0x7F7F7F).num(0), 0);
  EXPECT_EQ(cc.call("GetBestPen", 1, 0x808080).num(0), 1);
  ASSERT_EQ(cc.call("CreatePalette", 2, qvCallTable{{3, 0x102030}, {7, 0x102030}}, qvCallTable{{"depth", 3}}).code, 0);
  // Pens 3 and 7 hold the same colour and the lower one wins. The top byte of the requested colour
  // plays no part in the match.
  EXPECT_EQ(cc.call("GetBestPen", 2, 0xFF102030u).num(0), 3);
  EXPECT_EQ(cc.call("GetBestPen", 9, 0).code, ERR_FINDPALETTE);

  ASSERT_EQ(cc.call("CreatePalette", 3, kIds.at("CGA")).code, 0);
  const std::vector<uint32_t> before = used(palette(3));
  // Source pens 0..7 and destination pens 4..11 overlap. A plain forward loop would overwrite pen
  // 4 before reading it and put the colour of pen 0 into pen 8, hence the comparison with a
  // snapshot.
  ASSERT_EQ(cc.call("CopyPens", 3, 3, 0, 8, 4).code, 0);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(palette(3)->colors[4 + i], before[i]) << i;
  EXPECT_EQ(palette(3)->colors[12], before[12]);
  // Both palettes have 16 pens. Starting at 10, 7 pens would end at 16, one too far, and so would
  // 4 pens written from 13. The entries with 2147483647 would overflow a 32-bit sum of start and
  // count. A count of 0 succeeds even with destination pen 100, as nothing is copied.
  struct Case {
    int64_t first, count, dpen;
    int32_t code;
  } cases[] = {
      {0, -1, 0, ERR_WRONGUSAGE},       {0, 0, 100, 0},
      {10, 7, 0, ERR_PENRANGE},         {0, 4, 13, ERR_PENRANGE},
      {1, 2147483647, 0, ERR_PENRANGE}, {0, 2, 2147483647, ERR_PENRANGE},
      {-1, 1, 0, ERR_PENRANGE},
  };
  ASSERT_EQ(cc.call("CreatePalette", 4, kIds.at("GRAY16")).code, 0);
  const std::vector<uint32_t> gray = used(palette(4));
  for (const Case &c : cases) {
    EXPECT_EQ(cc.call("CopyPens", 3, 4, c.first, c.count, c.dpen).code, c.code) << c.first << " " << c.count;
    EXPECT_EQ(used(palette(4)), gray);
  }
  EXPECT_EQ(cc.call("CopyPens", 3, 8, 0, 1).code, ERR_FINDPALETTE);
  const uint32_t five = palette(3)->colors[5];
  ASSERT_EQ(cc.call("CopyPens", 3, 1, 1, 1).code, 0);  // the destination pen defaults to the first
  EXPECT_EQ(palette(1)->colors[1], palette(3)->colors[1]);
  ASSERT_EQ(cc.call("CopyPens", 3, 1, 5, 1, 0).code, 0);
  EXPECT_EQ(palette(1)->colors[0], five);
}

TEST_F(PaletteTest, Cycling) {
  make(1, {RED, GREEN, BLUE, WHITE});
  // With the low pen first, each colour moves up one pen and the last wraps round to the first.
  ASSERT_EQ(cc.call("CyclePalette", 1, 0, 3).code, 0);
  EXPECT_EQ(used(palette(1)), (std::vector<uint32_t>{WHITE, RED, GREEN, BLUE}));
  make(1, {RED, GREEN, BLUE, WHITE});
  // Giving the higher pen first turns the range the other way.
  ASSERT_EQ(cc.call("CyclePalette", 1, 3, 0).code, 0);
  EXPECT_EQ(used(palette(1)), (std::vector<uint32_t>{GREEN, BLUE, WHITE, RED}));

  make(1, {RED, GREEN, BLUE, WHITE});
  const std::vector<uint32_t> start = used(palette(1));
  EXPECT_EQ(cc.call("CyclePalette", 1, 2, 2).code, ERR_WRONGUSAGE);
  EXPECT_EQ(cc.call("CyclePalette", 1, 0, 4).code, ERR_PENRANGE);
  EXPECT_EQ(cc.call("CyclePalette", 1, -1, 2).code, ERR_PENRANGE);
  EXPECT_EQ(cc.call("CyclePalette", 9, 0, 1).code, ERR_FINDPALETTE);
  // Zero and negative steps leave the colours alone, and 4 steps are a full turn of a range of
  // four. If -3 turned the range backwards it would equal one step forwards and change the order.
  for (int steps : {0, -3, 4}) {
    ASSERT_EQ(cc.call("CyclePalette", 1, 0, 3, steps).code, 0);
    EXPECT_EQ(used(palette(1)), start) << steps;
  }
  // 2147483647 = 3 mod 4, done at once.
  ASSERT_EQ(cc.call("CyclePalette", 1, 0, 3, 2147483647).code, 0);
  // Three steps up in a range of four equal one step down, so this is the same order as the
  // reversed call gave.
  EXPECT_EQ(used(palette(1)), (std::vector<uint32_t>{GREEN, BLUE, WHITE, RED}));
}

TEST_F(PaletteTest, Effects) {
  make(1, {0x123456, GREEN, BLUE, WHITE});
  // Entry 4 lies just past the four pens of this palette, so the tint must not touch it.
  palette(1)->colors[4] = 0xABCDEF;
  ASSERT_EQ(cc.call("TintPalette", 1, RED, "100%").code, 0);
  EXPECT_EQ(used(palette(1)), (std::vector<uint32_t>{RED, RED, RED, RED}));
  EXPECT_EQ(palette(1)->colors[4], 0xABCDEFu);

  make(1, {0x123456, RED, BLUE, WHITE});
  ASSERT_EQ(cc.call("InvertPalette", 1).code, 0);
  EXPECT_EQ(palette(1)->colors[0], 0xEDCBA9u);  // the top byte stays clear
  EXPECT_EQ(palette(1)->colors[3], 0u);

  make(1, {RED, GREEN, BLUE, WHITE});
  ASSERT_EQ(cc.call("PaletteToGray", 1).code, 0);
  // Pure red becomes 76 (0x4C) rather than the plain average of 85, so the channels are weighted.
  EXPECT_EQ(palette(1)->colors[0], 0x4C4C4Cu);

  make(1, {0x123456, 0x808080, 0x0A0B0C, 0xFEDCBA});
  const std::vector<uint32_t> start = used(palette(1));
  // Factors of 1 must give back exactly the same bytes; the mixed colours here would reveal a
  // rounding loss.
  ASSERT_EQ(cc.call("ModulatePalette", 1, 1, 1, 1).code, 0);
  EXPECT_EQ(used(palette(1)), start);
  ASSERT_EQ(cc.call("GammaPalette", 1, 1, 1, 1).code, 0);
  EXPECT_EQ(used(palette(1)), start);
  EXPECT_EQ(cc.call("ModulatePalette", 1, -1, 1, 1).code, ERR_WRONGUSAGE);
  EXPECT_EQ(cc.call("ContrastPalette", 1, 1, 0).code, ERR_WRONGUSAGE);
  EXPECT_EQ(used(palette(1)), start);
  ASSERT_EQ(cc.call("ContrastPalette", 1, 1).code, 0);
  ASSERT_EQ(cc.call("SolarizePalette", 1, "50%").code, 0);
  for (uint32_t c : used(palette(1))) EXPECT_EQ(c >> 24, 0u);
  EXPECT_EQ(cc.call("InvertPalette", 9).code, ERR_FINDPALETTE);

  ASSERT_EQ(cc.call("CreatePalette", 2, kIds.at("MONOCHROME")).code, 0);
  palette(2)->colors[2] = 0x777777;
  ASSERT_EQ(cc.call("SetGradientPalette", 2, 0, 0xFFFFFF).code, 0);
  // The two pens sample the gradient at a quarter and three quarters of its length, 63 and 191 out
  // of 255, so neither end colour appears itself.
  EXPECT_EQ(used(palette(2)), (std::vector<uint32_t>{0x3F3F3F, 0xBFBFBF}));
  EXPECT_EQ(palette(2)->colors[2], 0x777777u);
}

// A level that is no number (NaN, or the text "nan") is level 0, as for
// the brush effects; a level beyond 255 is 255.
TEST_F(PaletteTest, LevelsAreClampedAndNanIsZero) {
  // Builds the palette anew on each call, so that one tint does not add to the last and results
  // can be compared by level alone.
  auto tinted = [&](const qvCallValue &level) {
    make(1, {0x123456, GREEN, BLUE, WHITE});
    EXPECT_EQ(cc.call("TintPalette", 1, RED, level).code, 0);
    return used(palette(1));
  };
  const std::vector<uint32_t> zero = tinted(0), full = tinted(255);
  // Without this the comparisons below would prove nothing, as any level would match both results.
  EXPECT_NE(zero, full);
  EXPECT_EQ(tinted(std::nan("")), zero);
  EXPECT_EQ(tinted("nan"), zero);
  // The values of 1e300 are far outside the range of an int, and converting such a double directly
  // is undefined in C++. The level therefore has to be clamped while it is still a floating-point
  // number.
  EXPECT_EQ(tinted(-1e300), zero);
  EXPECT_EQ(tinted(1e300), full);
}

TEST_F(PaletteTest, ManyPalettesLeaveNothingBehind) {
  for (int i = 0; i < 1000; ++i) {
    // The empty entry still gives each palette a cycle table to own. Neither the handles nor the
    // numbered copies are freed here, so releasing them falls to the clean-up after the test, and
    // a leak shows only under a leak checker.
    qvCallResult r = cc.call("CreatePalette", nil, nil, qvCallTable{{"cycle", qvCallTable{{0, qvCallTable{}}}}});
    ASSERT_EQ(r.code, 0);
    ASSERT_EQ(cc.call("CopyPalette", r[0], i + 1).code, 0);
  }
}

}  // namespace
