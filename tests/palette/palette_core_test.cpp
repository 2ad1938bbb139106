// The palette core without the palette library: the standard palettes, and
// the services the display, brushes and drawing call.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "palette/palette.h"
#include "palette/standard_palette_ids.h"
#include "quorvanta/error_codes.h"
#include "support/run_process.h"

namespace {

// The tests call the palette core directly and compare its answers with fixed colours, with a
// Python script's output and with a palette made on the spot. Standard palettes are addressed by
// negative ids, looked up here by name, while the palette a test creates takes a positive id.
// Colour arrays are often filled with a marker value before a call, which shows afterwards which
// entries the call wrote.
const std::map<std::string, int32_t> &kIds = kStandardPaletteIds;

class PaletteCore : public ::testing::Test {
 protected:
  // Palettes outlive the test body, so the one created under id 5 has to go before another test
  // looks for that id.
  void TearDown() override { palette_free_all(nullptr); }
};

TEST_F(PaletteCore, StandardPalettesSpotEntries) {
  // Spots are pairs of pen and colour. The grey ramps spread 0 to 255 evenly over their pens:
  // GRAY4 steps by 255 / 3 = 85 (0x55), and pen 1 of GRAY8 is 255 / 7, cut to 36 (0x24).
  struct Case {
    const char *name;
    int32_t depth;
    std::vector<std::pair<int, uint32_t>> spots;
  } cases[] = {
      {"CGA", 4, {{1, 0x555555}, {2, 0x0000AA}, {15, 0xFFFFFF}}},
      {"EGA", 6, {{1, 0x0000AA}, {8, 0x000055}, {63, 0xFFFFFF}}},
      {"OCS", 5, {{2, 0xEE0000}, {31, 0xFFFFFF}}},
      {"AGA", 8, {{16, 0xCA9844}, {223, 0xFFE9DE}, {224, 0xFFFFFF}, {255, 0xFFFFFF}}},
      {"DEFAULT", 8, {{16, 0xCA9844}, {223, 0xFFE9DE}}},
      {"WORKBENCH", 8, {{0, 0xC0C0C0}, {255, 0xE09000}}},
      {"MACINTOSH", 8, {{1, 0xFFFFCC}, {214, 0x000033}, {215, 0xEE0000}, {255, 0xFFFFFF}}},
      {"WINDOWS", 8, {{7, 0xC0C0C0}, {246, 0xFFFBF0}, {247, 0xA0A0A4}}},
      {"GRAY4", 2, {{0, 0x000000}, {1, 0x555555}, {2, 0xAAAAAA}, {3, 0xFFFFFF}}},
      {"GRAY8", 3, {{1, 0x242424}}},
      {"GRAY16", 4, {{15, 0xFFFFFF}}},
      {"GRAY32", 5, {{31, 0xFFFFFF}}},
      {"GRAY64", 6, {{63, 0xFFFFFF}}},
      {"GRAY128", 7, {{127, 0xFFFFFF}}},
      {"GRAY256", 8, {{128, 0x808080}}},
      {"MONOCHROME", 1, {{0, 0x000000}, {1, 0xFFFFFF}}},
  };
  for (const Case &c : cases) {
    uint32_t colours[256];
    std::fill(std::begin(colours), std::end(colours), 0xDEADBEEFu);
    int32_t depth = 0;
    ASSERT_EQ(pal_standard_colors(kIds.at(c.name), colours, &depth), 0) << c.name;
    EXPECT_EQ(depth, c.depth) << c.name;
    for (auto [i, colour] : c.spots) EXPECT_EQ(colours[i], colour) << c.name << " " << i;
    // Only the used entries are written.
    if (depth < 8) {
      // Entry 1 << depth is the first unused one, 16 for CGA. At depth 8 it would be 256, past the
      // end of the array, hence the condition.
      EXPECT_EQ(colours[1 << depth], 0xDEADBEEFu) << c.name;
    }
  }
  uint32_t a[256], b[256];
  int32_t d = 0;
  // DEFAULT (-1000) and AGA (-996) must give the same 256 colours.
  pal_standard_colors(-1000, a, &d);
  pal_standard_colors(-996, b, &d);
  EXPECT_TRUE(std::equal(a, a + 256, b));
  // -1001 and -984 lie just outside the valid range of -1000 to -985.
  for (int32_t id : {-1001, -984, 0}) EXPECT_EQ(pal_standard_colors(id, a, &d), ERR_UNKNOWNPALETTE) << id;
}

TEST_F(PaletteCore, RuleMadePalettesMatchAnIndependentScript) {
  qvProcessResult r = qv_run_process({"python3", std::string(QV_PALETTE_SCRIPT_DIR) + "/standard_palettes.py"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream lines(r.out);
  std::string line;
  int rows = 0;
  // Each line holds a palette name, its depth and then its colours in hex, as many as the script
  // prints.
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string name;
    int32_t depth = 0;
    words >> name >> depth;
    uint32_t colours[256] = {};
    int32_t got = 0;
    ASSERT_EQ(pal_standard_colors(kIds.at(name), colours, &got), 0) << name;
    EXPECT_EQ(got, depth) << name;
    std::string hex;
    for (int i = 0; words >> hex; ++i) ASSERT_EQ(colours[i], std::stoul(hex, nullptr, 16)) << name << " " << i;
    ++rows;
  }
  // Without this count, a script that printed nothing would pass.
  EXPECT_EQ(rows, 10);
}

TEST_F(PaletteCore, Services) {
  // The depth is the number of bits needed to number the colours, and at least 1: three colours
  // need 2 bits, and 257 need 9.
  for (auto [n, depth] : std::vector<std::pair<int64_t, int32_t>>{{1, 1}, {2, 1}, {3, 2}, {256, 8}, {257, 9}})
    EXPECT_EQ(pal_depth_for_colors(n), depth) << n;

  uint32_t colours[256];
  qvPaletteFetch f{};
  f.transparentpen = -1;
  // Id 0 is refused as an unknown standard palette, whereas id 5 is a possible palette that does
  // not exist yet.
  EXPECT_EQ(pal_fetch(qvObjectRef{0, nullptr}, colours, -1, false, &f), ERR_UNKNOWNPALETTE);
  EXPECT_EQ(pal_fetch(qvObjectRef{5, nullptr}, colours, -1, false, &f), ERR_FINDPALETTE);

  uint32_t gray16[256] = {};
  int32_t depth = 0;
  ASSERT_EQ(pal_standard_colors(kIds.at("GRAY16"), gray16, &depth), 0);
  const qvPaletteCycle cycle{};
  qvPaletteInit init{gray16, depth, 3, &cycle, 1, nullptr};
  qvObjectRef ref{5, nullptr};
  qvPalette *made = nullptr;
  ASSERT_EQ(pal_create(&ref, false, init, &made), 0);
  std::fill(std::begin(colours), std::end(colours), 0xDEADBEEFu);
  // Pen 15 is the last one of a depth-4 palette. The same call with pen 16 fails below with
  // ERR_PENRANGE.
  ASSERT_EQ(pal_fetch(qvObjectRef{5, nullptr}, colours, 15, false, &f), 0);
  EXPECT_EQ(f.depth, 4);
  EXPECT_EQ(f.transparentpen, 3);
  EXPECT_EQ(f.cycles, made->cycles);  // the palette's own table
  EXPECT_EQ(f.cyclecount, 1);
  EXPECT_EQ(colours[15], 0xFFFFFFu);
  // Unlike pal_standard_colors, a fetch clears the entries past the palette's own, so the marker
  // must be gone.
  for (int i = 16; i < 256; ++i) ASSERT_EQ(colours[i], 0u) << i;
  EXPECT_EQ(pal_fetch(qvObjectRef{5, nullptr}, colours, 16, false, &f), ERR_PENRANGE);
  f.transparentpen = 20;  // kept as the caller's own, and checked
  EXPECT_EQ(pal_fetch(qvObjectRef{5, nullptr}, colours, 0, true, &f), ERR_PENRANGE);
  // A standard palette can be fetched by its id without being created first. It brings no colour
  // cycles.
  ASSERT_EQ(pal_fetch(qvObjectRef{-985, nullptr}, colours, 1, false, &f), 0);
  EXPECT_EQ(f.depth, 1);
  EXPECT_EQ(f.cycles, nullptr);

  uint32_t a[256] = {}, b[256] = {};
  b[255] = 1;  // past the used entries of a depth-4 palette: still a difference
  // Mode 0 copies directly unless a pen is given, even between different palettes. Mode 1 needs
  // equal palettes, and mode 2 copies directly despite a different palette and a pen.
  struct Case {
    int32_t mode;
    const uint32_t *other;
    int32_t pen;
    bool direct;
  } cases[] = {{0, b, -1, true}, {0, a, 3, false}, {1, a, -1, true}, {1, b, -1, false}, {2, b, 3, true}};
  for (const Case &c : cases)
    EXPECT_EQ(pal_pixels_copy_direct(c.mode, a, c.other, c.pen), c.direct) << c.mode << " " << c.pen;
  EXPECT_EQ(pal_target_palette(1, a), a);
}

}  // namespace
