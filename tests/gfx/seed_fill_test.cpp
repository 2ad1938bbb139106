// The replace and boundary fills on 8x8 ASCII pictures in 32-, 16- and
// 8-bit pixels ('#' border, '.' open, 'o' another colour, '*' filled), and
// both fills against a plain breadth-first fill on random pictures.
#include "gfx/kernels/seed_fill.h"

#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <string>
#include <vector>

namespace {

// Colours of the characters per pixel size (format 10, format 4, pens).
struct Palette {
  int bytes;
  uint32_t border, open, other, fill;
};
// Within a row the four colours must differ, or text() could not tell the characters apart. The
// 32-bit values carry 0xFF in the top byte, which record() strips from the border colour only.
const Palette kPalettes[] = {
    {4, 0xFF000000, 0xFF00FF00, 0xFF123456, 0xFFFF0000},
    {2, 0xF800, 0x07E0, 0x1234, 0x001F},
    {1, 1, 2, 3, 4},
    {3, 0x010203, 0x00FF00, 0x123456, 0xFF0000},
};

// Owns the pixels and a plane of one byte per pixel. Fills write into these vectors through raw
// pointers, so a record is usable only while its Picture lives; a copied Picture has buffers of
// its own.
struct Picture {
  int width = 0, height = 0, bytes = 0;
  std::vector<uint8_t> data;
  std::vector<uint8_t> plane;

  // The first row sets the width, so the rows must not be empty and none may be shorter than the
  // first. An 8x8 picture with 4-byte pixels gets 256 bytes of data and 64 bytes of plane.
  Picture(const std::vector<std::string> &rows, const Palette &p)
      : width(static_cast<int>(rows[0].size())), height(static_cast<int>(rows.size())), bytes(p.bytes) {
    data.resize(static_cast<size_t>(width) * height * bytes);
    plane.assign(static_cast<size_t>(width) * height, 0);
    // Taken after the resize, because the record keeps data.data() and a later reallocation would
    // leave it dangling.
    qvSeedFill f = record(p, 0);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const char c = rows[static_cast<size_t>(y)][static_cast<size_t>(x)];
        // Any character other than '#', 'o' and '*' becomes the open colour, so a typing slip in a
        // picture shows up as open area.
        gfx_fill_set_pixel(f, x, y, c == '#' ? p.border : c == 'o' ? p.other : c == '*' ? p.fill : p.open, 0);
      }
  }

  // The pitch counts pixels while plane_row_bytes counts bytes; both equal the width because rows
  // have no padding.
  qvSeedFill record(const Palette &p, int replace, bool with_plane = false) {
    qvSeedFill f{};
    f.pixels = data.data();
    f.width = width;
    f.height = height;
    f.pitch = width;
    f.bytes_per_pixel = bytes;
    // 32-bit borders are reduced to their low 24 bits, the same bits that run() passes as the mask
    // to gfx_flood_fill32: 0xFF000000 becomes 0. The other sizes keep the value whole.
    f.border_color = p.border & (bytes == 4 ? 0x00FFFFFFu : 0xFFFFFFFFu);
    f.fill_color = p.fill;
    f.seed_fill = replace;
    f.plane = with_plane ? plane.data() : nullptr;
    f.plane_row_bytes = width;
    // Has to be non-zero, since plane_text() shows a written byte only by its differing from the
    // initial 0.
    f.plane_value = 0xAA;
    return f;
  }

  std::vector<std::string> text(const Palette &p) {
    qvSeedFill f = record(p, 0);
    std::vector<std::string> rows;
    for (int y = 0; y < height; ++y) {
      std::string row;
      for (int x = 0; x < width; ++x) {
        const uint32_t v = gfx_fill_get_pixel(f, x, y);
        // The order matters when two colours are equal: with fill set to open, a painted pixel
        // still reads '.'. A value outside the palette gives '?', which no expected picture
        // contains.
        row += v == p.border ? '#' : v == p.open ? '.' : v == p.other ? 'o' : v == p.fill ? '*' : '?';
      }
      rows.push_back(row);
    }
    return rows;
  }

  std::vector<std::string> plane_text() const {
    std::vector<std::string> rows;
    for (int y = 0; y < height; ++y) {
      std::string row;
      for (int x = 0; x < width; ++x) row += plane[static_cast<size_t>(y) * width + x] != 0 ? '+' : '-';
      rows.push_back(row);
    }
    return rows;
  }
};

// Picks the entry point by pixel size, while the choice between the two fills travels in the
// record's seed_fill field. The fill changes pic in place.
void run(Picture &pic, const Palette &p, int x, int y, bool replace, bool with_plane = false) {
  const qvSeedFill f = pic.record(p, replace ? 1 : 0, with_plane);
  switch (p.bytes) {
    case 4:
      gfx_flood_fill32(f, x, y, 0x00FFFFFF);
      break;
    case 2:
      gfx_flood_fill16(f, x, y);
      break;
    case 1:
      gfx_flood_fill8(f, x, y);
      break;
    default:
      // Three-byte pixels go straight to gfx_seed_fill, and a boundary request for them does
      // nothing at all, so callers have to skip that pairing.
      if (replace) gfx_seed_fill(f, x, y);
      break;
  }
}

// From the seed (4, 4) the inside can only be reached by going right and up to row 2, left along
// it, then down column 2 to row 5. A fill that misses a turn leaves some of the 10 inner pixels
// open.
const std::vector<std::string> kRing = {
    "........",  //
    ".######.",  //
    ".#....#.",  //
    ".#.##.#.",  //
    ".#.#..#.",  //
    ".#.####.",  //
    ".######.",  //
    "........",
};
const std::vector<std::string> kRingFilled = {
    "........",  //
    ".######.",  //
    ".#****#.",  //
    ".#*##*#.",  //
    ".#*#**#.",  //
    ".#*####.",  //
    ".######.",  //
    "........",
};

struct Case {
  const char *what;
  std::vector<std::string> in;
  int x, y;
  std::vector<std::string> out;
  bool boundary_only = false;  // the replace fill repaints a border seed's area
};

// Copies kRing and kRingFilled while the globals are initialised, which happens in order of
// definition, so it has to stay below them. In the diagonal case an 8-connected fill would slip
// from (2, 1) to (1, 0); a 4-connected one paints just the 8 inner pixels.
const std::vector<Case> kCases = {
    {"seed on the border", kRing, 1, 1, kRing, true},
    {"closed ring with concave parts", kRing, 4, 4, kRingFilled},
    {"diagonal gap keeps the fill in",
     {
         "..#.....",  //
         ".#.#....",  //
         "#...#...",  //
         ".#...#..",  //
         "..#.#...",  //
         "...#....",  //
         "........",  //
         "........",
     },
     3,
     2,
     {
         "..#.....",  //
         ".#*#....",  //
         "#***#...",  //
         ".#***#..",  //
         "..#*#...",  //
         "...#....",  //
         "........",  //
         "........",
     }},
    {"open area up to the edges",
     {
         "....#...",  //
         "....#...",  //
         "#####...",  //
         "........",  //
         "........",  //
         "........",  //
         "........",  //
         "........",
     },
     0,
     0,
     {
         "****#...",  //
         "****#...",  //
         "#####...",  //
         "........",  //
         "........",  //
         "........",  //
         "........",  //
         "........",
     }},
};

TEST(SeedFill, FixturesInEveryPixelSizeForBothFills) {
  for (const Palette &p : kPalettes)
    for (bool replace : {false, true}) {
      if (p.bytes == 3 && !replace) continue;  // three-byte pixels have no boundary member
      for (const Case &c : kCases) {
        if (replace && c.boundary_only) continue;
        // Built anew for each case because the fill before it has painted its own picture.
        Picture pic(c.in, p);
        run(pic, p, c.x, c.y, replace);
        EXPECT_EQ(pic.text(p), c.out) << c.what << ", " << p.bytes << " bytes, replace " << replace;
      }
    }
}

TEST(SeedFill, BoundaryFillRunsOverOtherColoursReplaceFillStopsAtThem) {
  const std::vector<std::string> in = {
      "########",  //
      "#..o...#",  //
      "#..o...#",  //
      "########",  //
      "........",  //
      "........",  //
      "........",  //
      "........",
  };
  for (const Palette &p : kPalettes) {
    if (p.bytes == 3) continue;
    Picture boundary(in, p), replace(in, p);
    run(boundary, p, 1, 1, false);
    run(replace, p, 1, 1, true);
    // From column 1 the boundary fill crosses the 'o' at column 3 and paints columns 1 to 6. The
    // replace fill ends at column 2, where the seed's colour stops.
    EXPECT_EQ(boundary.text(p)[1], "#******#") << p.bytes;
    EXPECT_EQ(replace.text(p)[1], "#**o...#") << p.bytes;
  }
}

TEST(SeedFill, FillColourEqualToTheAreaRepaintsTheSeedRunOnly) {
  // Seen through the plane: the boundary fill writes the seed's run again
  // and starts no nested fill; the replace fill does nothing at all.
  const std::vector<std::string> in = {
      "........",  //
      "...#....",  //
      "###.....",  //
      "........",  //
      "........",  //
      "........",  //
      "........",  //
      "........",
  };
  for (const Palette &p0 : kPalettes) {
    if (p0.bytes == 1 || p0.bytes == 3) continue;  // the 8-bit member writes no plane
    Palette p = p0;
    // With both colours equal the pixels cannot show what was written, so the plane is the
    // evidence, and text() must still give the input picture.
    p.fill = p.open;
    Picture boundary(in, p), replace(in, p);
    run(boundary, p, 5, 2, false, true);
    run(replace, p, 5, 2, true, true);
    // Row 2 is "###.....", so the run through column 5 spans columns 3 to 7. Row 1 has open pixels
    // above that run, but they already hold the fill colour and stay unmarked.
    EXPECT_EQ(boundary.plane_text()[2], "---+++++") << p.bytes;
    EXPECT_EQ(boundary.plane_text()[1], "--------") << p.bytes;
    EXPECT_EQ(boundary.text(p), in);
    EXPECT_EQ(replace.plane_text(), std::vector<std::string>(8, "--------")) << p.bytes;
  }
}

TEST(SeedFill, AlphaAlongTheColoursOfACopyChangesOnlyThePlane) {
  for (const Palette &p : kPalettes) {
    if (p.bytes == 1) continue;
    Picture pic(kRing, p);
    const std::vector<uint8_t> before = pic.data;
    Picture copy = pic;
    // The fill runs over the copy's pixels and writes the picture's plane.
    qvSeedFill f = copy.record(p, 1, false);
    // record() has already set plane_row_bytes, so only the pointer needs redirecting. The picture
    // and its copy have the same size, which keeps the offsets valid.
    f.plane = pic.plane.data();
    gfx_seed_fill(f, 4, 4);
    EXPECT_EQ(pic.data, before);
    // The marks lie exactly where kRingFilled has '*'.
    const std::vector<std::string> expected_plane = {"--------", "--------", "--++++--", "--+--+--",
                                                     "--+-++--", "--+-----", "--------", "--------"};
    EXPECT_EQ(pic.plane_text(), expected_plane) << p.bytes;
  }
}

TEST(SeedFill, NarrowSurfacePaintsAlongRowsFromTheSeedColumn) {
  const std::vector<std::string> in = {"...", "...", "...", ".#.", "..."};
  for (const Palette &p : kPalettes) {
    Picture pic(in, p);
    gfx_seed_fill(pic.record(p, 1), 1, 1);
    // Not the whole 4-connected area: column 0 and row 0 stay open although they touch it.
    // Painting goes right from seed column 1 and down until the '#' in row 3 stops it.
    EXPECT_EQ(pic.text(p), (std::vector<std::string>{"...", ".**", ".**", ".#.", "..."})) << p.bytes;
  }
}

TEST(SeedFill, SeedOfTheNewColourOrOutsidePaintsNothing) {
  const std::vector<std::string> in = {"**......", "........", "........", "........",
                                       "........", "........", "........", "........"};
  for (const Palette &p : kPalettes) {
    Picture pic(in, p);
    // All four calls share one picture, so a stray write by any of them appears in the final
    // comparison. The first seed already has the fill colour; the others lie left of, right of and
    // below the 8x8 area.
    gfx_seed_fill(pic.record(p, 1), 0, 0);
    gfx_seed_fill(pic.record(p, 1), -1, 3);
    gfx_seed_fill(pic.record(p, 1), 8, 3);
    gfx_seed_fill(pic.record(p, 1), 3, 8);
    EXPECT_EQ(pic.text(p), in) << p.bytes;
  }
}

// A breadth-first fill of the 4-connected area: of the seed's colour
// (replace), or of everything but the border (boundary).
std::vector<uint8_t> reference_fill(const std::vector<uint8_t> &in, int w, int h, int x, int y, bool replace,
                                    uint8_t border, uint8_t fill) {
  std::vector<uint8_t> out = in;
  // Read without a bounds check, so the seed must lie inside the picture.
  const uint8_t old_colour = in[static_cast<size_t>(y) * w + x];
  // Tests the untouched input rather than out, so painting never changes which pixels belong to
  // the area.
  auto inside = [&](int cx, int cy) {
    const uint8_t v = in[static_cast<size_t>(cy) * w + cx];
    return replace ? v == old_colour : v != border;
  };
  // A boundary seed on the border, or a replace seed that already has the fill colour, leaves the
  // picture as it was.
  if (!inside(x, y) || (replace && old_colour == fill)) return out;
  std::vector<bool> seen(in.size());
  std::deque<std::pair<int, int>> queue{{x, y}};
  // Pixels are marked when queued, not when painted. Each one enters the queue at most once, and
  // this is what ends the loop, as inside() stays true for painted pixels.
  seen[static_cast<size_t>(y) * w + x] = true;
  while (!queue.empty()) {
    auto [cx, cy] = queue.front();
    queue.pop_front();
    out[static_cast<size_t>(cy) * w + cx] = fill;
    const int nx[] = {cx - 1, cx + 1, cx, cx}, ny[] = {cy, cy, cy - 1, cy + 1};
    for (int i = 0; i < 4; ++i) {
      // Has to come before the index is formed and inside() is called, since neither checks its
      // range.
      if (nx[i] < 0 || ny[i] < 0 || nx[i] >= w || ny[i] >= h) continue;
      const size_t at = static_cast<size_t>(ny[i]) * w + nx[i];
      if (seen[at] || !inside(nx[i], ny[i])) continue;
      seen[at] = true;
      queue.emplace_back(nx[i], ny[i]);
    }
  }
  return out;
}

// A fill of pens: border pen 1, fill pen 9.
qvSeedFill pens_fill(std::vector<uint8_t> &pixels, int w, int h, bool replace) {
  qvSeedFill f{};
  f.pixels = pixels.data();
  f.width = w;
  f.height = h;
  f.pitch = w;
  f.bytes_per_pixel = 1;
  f.border_color = 1;
  f.fill_color = 9;
  f.seed_fill = replace ? 1 : 0;
  return f;
}

TEST(SeedFill, BothFillsMatchABreadthFirstFillOnRandomPictures) {
  // The fixed seed gives the same 200 pictures on each run, so a failing round can be repeated.
  std::mt19937 random(35);
  for (int round = 0; round < 200; ++round) {
    // Widths run from 4 to 63 and heights from 1 to 60. Starting at 4 keeps out the 3-pixel width,
    // whose different result has its own test above.
    const int w = 4 + static_cast<int>(random() % 60), h = 1 + static_cast<int>(random() % 60);
    const int density = 20 + static_cast<int>(random() % 40);
    std::vector<uint8_t> in(static_cast<size_t>(w) * h);
    // Between 20 and 59 percent of the pixels become border pen 1, the rest pen 2 or 3. Two open
    // pens make the fills differ, and pen 9 never occurs in the input. The seed may land on a
    // border pixel.
    for (uint8_t &v : in) v = static_cast<int>(random() % 100) < density ? 1 : static_cast<uint8_t>(2 + random() % 2);
    const int x = static_cast<int>(random() % w), y = static_cast<int>(random() % h);
    for (bool replace : {false, true}) {
      std::vector<uint8_t> pixels = in;
      gfx_flood_fill8(pens_fill(pixels, w, h, replace), x, y);
      EXPECT_EQ(pixels, reference_fill(in, w, h, x, y, replace, 1, 9))
          << "round " << round << " replace " << replace << " " << w << "x" << h;
    }
  }
}

TEST(SeedFill, ALargeAreaWithHolesFitsTheSegmentStack) {
  // A comb of walls open at alternate ends: the fill winds through every
  // corridor and the pending segments stay far below a quarter of the area.
  const int w = 256, h = 256;
  std::vector<uint8_t> in(static_cast<size_t>(w) * h, 2);
  // Walls stand at columns 2, 6, 10 and so on up to 254. The one at 2 covers rows 0 to 254 and is
  // open at the bottom; the one at 6 covers rows 1 to 255 and is open at the top.
  for (int x = 2; x < w; x += 4)
    for (int y = 0; y < h - 1; ++y) in[static_cast<size_t>((x / 4) % 2 == 0 ? y : y + 1) * w + x] = 1;
  // Single border pixels in the middle of the three-wide corridors split the runs there, yet leave
  // a column free on either side, so no corridor is closed.
  for (int y = 3; y < h; y += 7)
    for (int x = 0; x < w; x += 4) in[static_cast<size_t>(y) * w + x] = 1;
  std::vector<uint8_t> pixels = in;
  gfx_seed_fill(pens_fill(pixels, w, h, true), 1, 1);
  EXPECT_EQ(pixels, reference_fill(in, w, h, 1, 1, true, 1, 9));
}

}  // namespace
