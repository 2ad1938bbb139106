// Reading GIF files: frames composed on the reader's canvas against PIL's
// composition of the same files, random access through the key-frame
// index, and the damaged files that must fail.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "media/gif_reader.h"
#include "media_fixture.h"
#include "quorvanta/error_codes.h"
#include "runtime/vfs/vfs_file.h"
#include "runtime/vfs/vfs_names.h"

namespace {

// An open reader over a fixture; frames come back as vectors.
struct Gif {
  qvGifReader *reader = nullptr;
  int32_t width = 0, height = 0, depth = 0, frames = 0;
  uint32_t flags;

  explicit Gif(const std::string &name, uint32_t f = 0) : flags(f) {
    qvVfsFile *file = vfs_open(media_fixture(name).c_str(), VFS_OPEN_READ, nullptr);
    if (file != nullptr) reader = codec_gif_open(file, flags, &width, &height, &depth, &frames);
  }
  ~Gif() { codec_gif_close(reader); }

  struct Frame {
    bool ok = false;
    std::vector<uint32_t> argb;
    std::vector<uint8_t> pens;
    std::vector<uint32_t> palette;
    int32_t depth = 0, pen = 0;
  };
  Frame read(int32_t n) {
    Frame f;
    uint32_t *palette = nullptr;
    void *pixels = codec_gif_read_frame(reader, n, &palette, &f.depth, &f.pen);
    if (palette != nullptr) f.palette.assign(palette, palette + 256);
    std::free(palette);
    if (pixels == nullptr) return f;
    f.ok = true;
    const size_t count = static_cast<size_t>(width) * height;
    if ((flags & PICREQ_PALETTE) != 0)
      f.pens.assign(static_cast<uint8_t *>(pixels), static_cast<uint8_t *>(pixels) + count);
    else
      f.argb.assign(static_cast<uint32_t *>(pixels), static_cast<uint32_t *>(pixels) + count);
    std::free(pixels);
    return f;
  }
};

std::vector<uint32_t> pil_frames(const std::string &name) {
  std::ifstream in(media_fixture(name + ".rgba"), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<uint32_t> argb(bytes.size() / 4);
  for (size_t i = 0; i < argb.size(); ++i) {
    const auto *p = reinterpret_cast<const uint8_t *>(bytes.data()) + i * 4;
    argb[i] = (uint32_t{p[3]} << 24) | (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
  }
  return argb;
}

// The frames agree on every pixel both call opaque; every pixel opaque
// here is opaque there, and with same_count the numbers agree. (Disposal 2
// leaves alpha 0 here, where the references paint the area opaquely.)
void expect_like_pil(const std::vector<uint32_t> &ours, const uint32_t *pil, size_t count, const std::string &what,
                     bool same_count = true) {
  size_t ours_opaque = 0, pil_opaque = 0, differ = 0;
  for (size_t i = 0; i < count; ++i) {
    const bool a = ours[i] >> 24 == 0xFF, b = pil[i] >> 24 == 0xFF;
    ours_opaque += a;
    pil_opaque += b;
    if (a && b && ours[i] != pil[i]) ++differ;
  }
  EXPECT_EQ(differ, 0u) << what;
  if (same_count)
    EXPECT_EQ(ours_opaque, pil_opaque) << what;
  else
    EXPECT_LE(ours_opaque, pil_opaque) << what;
}

struct AnimCase {
  const char *file;
  const char *reference;  // PIL's composition of this file
  bool disposal2;         // frames of disposal method 2
};

class GifAnim : public ::testing::TestWithParam<AnimCase> {};

TEST_P(GifAnim, FramesMatchPilInOrderAndOutOfOrder) {
  const std::string name = GetParam().file;
  Gif gif(name);
  ASSERT_NE(gif.reader, nullptr);
  ASSERT_EQ(gif.frames, 10);
  const std::vector<uint32_t> pil = pil_frames(GetParam().reference);
  const size_t count = static_cast<size_t>(gif.width) * gif.height;
  ASSERT_EQ(pil.size(), count * 10);
  std::vector<std::vector<uint32_t>> in_order;
  for (int32_t n = 0; n < gif.frames; ++n) {
    Gif::Frame f = gif.read(n);
    ASSERT_TRUE(f.ok) << n;
    expect_like_pil(f.argb, pil.data() + count * n, count, name + " frame " + std::to_string(n), !GetParam().disposal2);
    in_order.push_back(f.argb);
    EXPECT_EQ(codec_gif_frame_delay(gif.reader, n), 30);
  }
  for (int32_t n : {7, 2, 9, 0}) EXPECT_EQ(gif.read(n).argb, in_order[n]) << n;
}

// Disposal methods 2 and 3 against PIL's reading of gifsicle's fully
// composited copy; local colour tables against PIL's own composition.
const AnimCase kAnims[] = {{"anim_global.gif", "anim_global_u.gif", true},
                           {"anim_global_u.gif", "anim_global_u.gif", false},
                           {"anim_interlaced.gif", "anim_global_u.gif", true},
                           {"anim_local.gif", "anim_local.gif", false}};
INSTANTIATE_TEST_SUITE_P(Files, GifAnim, ::testing::ValuesIn(kAnims));

// Frames whose codes run to tens of kilobytes, the table filled and
// cleared many times, and later frames transparent in runs and single
// pixels at odd offsets, against PIL's composition: plain and interlaced,
// as colours, in order and out of order, and as pens in the frames'
// colours where each frame's colours are opaque.
TEST(GifRead, LongCodeStreamsAndTransparentRunsMatchPil) {
  const std::vector<uint32_t> pil = pil_frames("long_codes.gif");
  for (const char *name : {"long_codes.gif", "long_codes_i.gif"}) {
    SCOPED_TRACE(name);
    Gif gif(name), pens(name, PICREQ_PALETTE | CODEC_WANT_PALETTE);
    ASSERT_NE(gif.reader, nullptr);
    ASSERT_NE(pens.reader, nullptr);
    ASSERT_EQ(gif.frames, 4);
    const size_t count = static_cast<size_t>(gif.width) * gif.height;
    ASSERT_EQ(pil.size(), count * 4);
    std::vector<std::vector<uint32_t>> in_order;
    for (int32_t n = 0; n < gif.frames; ++n) {
      const Gif::Frame f = gif.read(n);
      ASSERT_TRUE(f.ok) << n;
      expect_like_pil(f.argb, pil.data() + count * n, count, "frame " + std::to_string(n));
      in_order.push_back(f.argb);
      const Gif::Frame p = pens.read(n);
      ASSERT_TRUE(p.ok) << n;
      ASSERT_EQ(p.palette.size(), 256u);
      size_t differ = 0;
      for (size_t i = 0; i < count; ++i) differ += (p.palette[p.pens[i]] & 0xFFFFFF) != (f.argb[i] & 0xFFFFFF);
      EXPECT_EQ(differ, 0u) << n;
    }
    for (int32_t n : {3, 1, 2, 0, 3}) EXPECT_EQ(gif.read(n).argb, in_order[n]) << n;
  }
}

TEST(GifRead, InterlacedTwinAndUnoptimizedCopyGiveTheSameFrames) {
  Gif plain("anim_global.gif"), interlaced("anim_interlaced.gif"), full("anim_global_u.gif");
  ASSERT_EQ(interlaced.frames, 10);
  for (int32_t n = 0; n < 10; ++n) {
    const std::vector<uint32_t> want = plain.read(n).argb;
    EXPECT_EQ(interlaced.read(n).argb, want) << n;
    // The composited copy repaints every frame opaquely where ours is.
    const std::vector<uint32_t> got = full.read(n).argb;
    for (size_t i = 0; i < want.size(); ++i)
      if (want[i] >> 24 == 0xFF) {
        ASSERT_EQ(got[i], want[i]) << n << " at " << i;
      }
  }
}

// Palette pixels of frames whose colour tables differ, against the same
// frames read as colours: the depth holds every pen on the canvas and,
// while the colours in view fit 256 pens, every painted pixel's pen stands
// for its colour in the frame's palette. ImageMagick's delta frames have
// 1- and 2-bit tables of their own over a 3-bit global one; gifsicle's
// frames bring 200 random colours each, more than the pens left.
TEST(GifRead, PalettePixelsOfFramesWithTablesOfTheirOwnKeepTheirColours) {
  struct Case {
    const char *name;
    bool exact;
  };
  for (const Case &k : {Case{"local_delta.gif", true}, Case{"anim_local.gif", false}}) {
    SCOPED_TRACE(k.name);
    Gif pens(k.name, PICREQ_PALETTE | CODEC_WANT_PALETTE), colours(k.name);
    ASSERT_NE(pens.reader, nullptr);
    ASSERT_GE(pens.frames, 4);
    auto check = [&](int32_t n) {
      const Gif::Frame p = pens.read(n), c = colours.read(n);
      ASSERT_TRUE(p.ok && c.ok) << n;
      ASSERT_EQ(p.palette.size(), 256u);
      ASSERT_GE(p.depth, 1);
      for (size_t i = 0; i < c.argb.size(); ++i) {
        ASSERT_EQ(p.pens[i] >> p.depth, 0) << "frame " << n << " pixel " << i << " depth " << p.depth;
        if (k.exact && c.argb[i] >> 24 != 0) {
          ASSERT_EQ(p.palette[p.pens[i]], c.argb[i] & 0xFFFFFFu) << "frame " << n << " pixel " << i;
        }
      }
    };
    for (int32_t n = 0; n < pens.frames; ++n) check(n);
    // Out of order: from the key frame before, or the background.
    for (int32_t n : {pens.frames - 1, 1, 3, 2}) check(n);
  }
}

TEST(GifRead, SmallFirstFrameIsReadOverTheBackground) {
  Gif gif("small_first.gif", PICREQ_PALETTE | CODEC_WANT_PALETTE);
  ASSERT_NE(gif.reader, nullptr);
  Gif::Frame last = gif.read(1);
  ASSERT_TRUE(last.ok);
  // Frame 0 is no key frame: it starts from the background, not from the
  // full-screen frame 1 left on the canvas.
  Gif::Frame first = gif.read(0);
  ASSERT_TRUE(first.ok);
  EXPECT_EQ(first.pens[0], 0);
  EXPECT_EQ(first.pens[static_cast<size_t>(gif.width) * gif.height - 1], 0);
  EXPECT_EQ(first.palette.size(), 256u);
  Gif argb("small_first.gif");
  const std::vector<uint32_t> pixels = argb.read(0).argb;
  EXPECT_EQ(pixels[0] >> 24, 0u);
  EXPECT_EQ(pixels[4 + 3 * 40] >> 24, 0xFFu);
}

TEST(GifRead, DisposalPreviousRestoresTheStateBeforeTheFrame) {
  // Frame 2 of anim_global (12x5 at 20,2) has disposal 3, and frame 3 is
  // full-screen with transparent index 7: where frame 3 is transparent
  // inside frame 2's rectangle, the state after frame 1 shows.
  Gif gif("anim_global.gif");
  const std::vector<uint32_t> after1 = gif.read(1).argb;
  std::vector<uint32_t> disposed1 = after1;
  // Frame 1 (10x8 at 3,4) has disposal 2.
  for (int y = 4; y < 12; ++y)
    for (int x = 3; x < 13; ++x) disposed1[y * 40 + x] &= 0x00FFFFFFu;
  const std::vector<uint32_t> frame2 = gif.read(2).argb;
  const std::vector<uint32_t> frame3 = gif.read(3).argb;
  size_t shown = 0;
  for (int y = 2; y < 7; ++y)
    for (int x = 20; x < 32; ++x) {
      const size_t i = y * 40 + x;
      if (frame3[i] != disposed1[i] || frame2[i] == disposed1[i]) continue;
      ++shown;
    }
  EXPECT_GT(shown, 0u);
  const std::vector<uint32_t> pil = pil_frames("anim_global_u.gif");
  expect_like_pil(frame3, pil.data() + 3 * 1200, 1200, "frame 3", false);
}

TEST(GifRead, TransparentIndexAsPenOrAlpha) {
  Gif pens("trans7.gif", PICREQ_PALETTE | PICREQ_PEN);
  Gif::Frame p = pens.read(0);
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.pen, 7);
  // Without 0x02 no pen is reported.
  EXPECT_EQ(Gif("trans7.gif", PICREQ_PALETTE).read(0).pen, -1);
  Gif argb("trans7.gif", PICREQ_PEN | GIF_ZERO_CANVAS);
  Gif::Frame a = argb.read(0);
  EXPECT_EQ(a.pen, -2);
  // The pixels of index 7 are left untouched (alpha 0) where PIL has alpha 0.
  const std::vector<uint32_t> pil = pil_frames("trans7.gif");
  ASSERT_EQ(pil.size(), a.argb.size());
  size_t untouched = 0;
  for (size_t i = 0; i < pil.size(); ++i) {
    if (pil[i] >> 24 != 0) continue;
    ++untouched;
    EXPECT_EQ(a.argb[i] >> 24, 0u) << i;
  }
  EXPECT_GT(untouched, 0u);
  expect_like_pil(a.argb, pil.data(), pil.size(), "trans7");
}

TEST(GifRead, IndexGrowsAndFrameNumbersOutsideTheFileGiveNone) {
  Gif many("many.gif");
  ASSERT_NE(many.reader, nullptr);
  EXPECT_EQ(many.frames, 5000);
  EXPECT_EQ(codec_gif_index_capacity(many.reader), 8192);
  EXPECT_TRUE(many.read(4999).ok);
  EXPECT_FALSE(many.read(-1).ok);
  EXPECT_FALSE(many.read(5000).ok);
  EXPECT_EQ(codec_gif_frame_delay(many.reader, 5000), 0);
}

TEST(GifRead, OddFiles) {
  // Any sixth byte after "GIF89" opens.
  EXPECT_EQ(Gif("gif89x.gif").frames, 1);
  // A graphic control extension of 2 bytes sets nothing.
  Gif shortgce("short_gce.gif", PICREQ_PALETTE | PICREQ_PEN);
  Gif::Frame f = shortgce.read(0);
  ASSERT_TRUE(f.ok);
  EXPECT_EQ(f.pen, -1);
  EXPECT_EQ((std::vector<uint8_t>{3, 1, 2, 3}), f.pens);
  EXPECT_EQ(codec_gif_frame_delay(shortgce.reader, 0), 0);
  // A frame reaching 100 pixels past the screen draws its inside part.
  Gif past("past_screen.gif", PICREQ_PALETTE);
  Gif::Frame p = past.read(0);
  ASSERT_TRUE(p.ok);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(p.pens[y * 8 + x], (x >= 4 && y >= 2) ? 1 : 2) << x << "," << y;
  // A screen 0 pixels wide has nothing to draw, dispose or keep.
  for (uint32_t flags : {PICREQ_PALETTE | PICREQ_PEN, 0u}) {
    Gif empty("empty_screen.gif", flags);
    ASSERT_EQ(empty.frames, 2);
    for (int n : {1, 0, 1}) {
      const Gif::Frame f = empty.read(n);
      EXPECT_TRUE(f.pens.empty() && f.argb.empty()) << n;
    }
  }
}

TEST(GifRead, PaletteOnlyDecodesNoPixels) {
  Gif gif("anim_local.gif", PICREQ_PALETTE | CODEC_PALETTE_ONLY | CODEC_WANT_PALETTE);
  ASSERT_EQ(gif.frames, 10);
  Gif::Frame f = gif.read(3);
  EXPECT_FALSE(f.ok);
  ASSERT_EQ(f.palette.size(), 256u);
  EXPECT_EQ(f.depth, 8);
}

// Frames lent on the reader's canvas against the copies of a second reader
// of the file: in order, out of order, and with copies read between the
// lent ones (a lent frame's disposal waits for the next read of either
// kind). Disposal methods 1-3, transparent pens, interlaced rows, frames
// smaller than the screen and colour tables of their own; colours, pens
// and pens with their transparency.
TEST(GifRead, LentFramesEqualTheCopies) {
  const char *files[] = {"anim_global.gif", "anim_interlaced.gif", "anim_local.gif", "local_delta.gif",
                         "small_first.gif", "trans7.gif",          "noise.gif",      "long_codes_i.gif"};
  const uint32_t flag_sets[] = {0, PICREQ_PEN, PICREQ_PALETTE | PICREQ_PEN | CODEC_WANT_PALETTE,
                                PICREQ_PALETTE | CODEC_WANT_PALETTE | GIF_ZERO_CANVAS};
  for (const char *file : files)
    for (const uint32_t flags : flag_sets) {
      SCOPED_TRACE(std::string(file) + " flags " + std::to_string(flags));
      Gif copies(file, flags), lent(file, flags);
      ASSERT_NE(lent.reader, nullptr);
      const size_t bytes = static_cast<size_t>(lent.width) * lent.height * ((flags & PICREQ_PALETTE) != 0 ? 1 : 4);
      std::vector<int32_t> order;
      for (int32_t n = 0; n < lent.frames; ++n) order.push_back(n);
      for (int32_t n : {lent.frames - 1, 2, 3, 0, 1, 1}) order.push_back(n % lent.frames);
      for (size_t k = 0; k < order.size(); ++k) {
        const int32_t n = order[k];
        const Gif::Frame want = copies.read(n);
        ASSERT_TRUE(want.ok) << n;
        if (k % 3 == 2) {
          const Gif::Frame copied = lent.read(n);
          EXPECT_EQ(copied.argb, want.argb) << n;
          EXPECT_EQ(copied.pens, want.pens) << n;
          continue;
        }
        uint32_t *palette = nullptr;
        int32_t depth = 0, pen = 0;
        const auto *pixels = static_cast<const uint8_t *>(codec_gif_lend_frame(lent.reader, n, &palette, &depth, &pen));
        ASSERT_NE(pixels, nullptr) << n;
        const std::vector<uint8_t> got(pixels, pixels + bytes);
        const std::vector<uint8_t> expected =
            (flags & PICREQ_PALETTE) != 0
                ? want.pens
                : std::vector<uint8_t>(reinterpret_cast<const uint8_t *>(want.argb.data()),
                                       reinterpret_cast<const uint8_t *>(want.argb.data()) + bytes);
        EXPECT_EQ(got, expected) << n;
        EXPECT_EQ(depth, want.depth) << n;
        EXPECT_EQ(pen, want.pen) << n;
        EXPECT_EQ(palette != nullptr ? std::vector<uint32_t>(palette, palette + 256) : std::vector<uint32_t>(),
                  want.palette)
            << n;
        std::free(palette);
      }
      EXPECT_EQ(codec_gif_lend_frame(lent.reader, lent.frames, nullptr, nullptr, nullptr), nullptr);
    }
}

// Frames written into rows against the copies of a second reader of the
// file, the rows of the frame before given as the ones to draw over (two
// sets of rows in turn, or one set written over itself), or not given; in
// order, and with reads of other frames between, after which the frame is
// read afresh. Rows longer than the screen are written as its width. A
// reader of pens writes none.
TEST(GifRead, FramesWrittenIntoRowsEqualTheCopies) {
  const char *files[] = {"anim_global.gif", "anim_interlaced.gif", "anim_local.gif",
                         "local_delta.gif", "small_first.gif",     "trans7.gif",
                         "noise.gif",       "long_codes_i.gif",    "edges.gif"};
  enum Over { kTwoSets, kOneSet, kNone };
  for (const char *file : files)
    for (const uint32_t flags : {0u, uint32_t{PICREQ_PEN}, uint32_t{PICREQ_PEN} | GIF_ZERO_CANVAS})
      for (const Over over : {kTwoSets, kOneSet, kNone})
        for (const int32_t extra : {0, 3}) {
          SCOPED_TRACE(std::string(file) + " flags " + std::to_string(flags) + " over " + std::to_string(over) +
                       " pitch +" + std::to_string(extra));
          Gif copies(file, flags), into(file, flags);
          ASSERT_NE(into.reader, nullptr);
          const int32_t pitch = into.width + extra;
          std::vector<uint32_t> rows[2] = {std::vector<uint32_t>(static_cast<size_t>(pitch) * into.height + 1, 0xAB),
                                           std::vector<uint32_t>(static_cast<size_t>(pitch) * into.height + 1, 0xCD)};
          std::vector<int32_t> order;
          for (int32_t n = 0; n < into.frames; ++n) order.push_back(n);
          // A read between: the next frame comes afresh, then in turn again.
          if (into.frames > 2) order.insert(order.begin() + 2, -1);
          for (int32_t n = 1; n < into.frames; ++n) order.push_back(n);
          int32_t last = -1;
          for (const int32_t n : order) {
            if (n < 0) {
              ASSERT_TRUE(into.read(into.frames - 1).ok);
              continue;
            }
            const int set = over == kTwoSets ? n & 1 : 0;
            const uint32_t *previous = nullptr;
            if (over == kTwoSets && n >= 1) previous = rows[(n - 1) & 1].data();
            if (over == kOneSet && n == last + 1) previous = rows[0].data();
            ASSERT_TRUE(codec_gif_read_frame_into(into.reader, n, rows[set].data(), pitch, previous)) << n;
            last = n;
            const Gif::Frame want = copies.read(n);
            ASSERT_TRUE(want.ok) << n;
            for (int32_t y = 0; y < into.height; ++y) {
              const uint32_t *row = rows[set].data() + static_cast<size_t>(y) * pitch;
              ASSERT_EQ(std::vector<uint32_t>(row, row + into.width),
                        std::vector<uint32_t>(want.argb.begin() + static_cast<ptrdiff_t>(y) * into.width,
                                              want.argb.begin() + static_cast<ptrdiff_t>(y + 1) * into.width))
                  << "frame " << n << " row " << y;
            }
            EXPECT_EQ(rows[set].back(), set == 0 ? 0xABu : 0xCDu) << n;
          }
          EXPECT_FALSE(codec_gif_read_frame_into(into.reader, into.frames, rows[0].data(), pitch, nullptr));
          EXPECT_FALSE(codec_gif_read_frame_into(into.reader, 0, rows[0].data(), into.width - 1, nullptr));
        }
  Gif pens("anim_global.gif", PICREQ_PALETTE);
  std::vector<uint32_t> rows(static_cast<size_t>(pens.width) * pens.height);
  EXPECT_FALSE(codec_gif_read_frame_into(pens.reader, 0, rows.data(), pens.width, nullptr));
}

// Frames read afresh into rows, the key frames among them decoded straight
// into the rows: each frame read alone from the last to the first, the
// frame after it then drawn over those rows, and a copy read between; all
// as the copies of a reader of its own.
TEST(GifRead, FramesReadAfreshIntoRowsEqualTheCopies) {
  const char *files[] = {"anim_global.gif", "anim_interlaced.gif", "anim_local.gif", "local_delta.gif",
                         "small_first.gif", "trans7.gif",          "noise.gif",      "edges.gif"};
  for (const char *file : files)
    for (const uint32_t flags : {0u, uint32_t{PICREQ_PEN}}) {
      SCOPED_TRACE(std::string(file) + " flags " + std::to_string(flags));
      Gif copies(file, flags), into(file, flags);
      ASSERT_NE(into.reader, nullptr);
      const size_t count = static_cast<size_t>(into.width) * into.height;
      std::vector<uint32_t> rows[2] = {std::vector<uint32_t>(count), std::vector<uint32_t>(count)};
      for (int32_t n = into.frames - 1; n >= 0; --n) {
        ASSERT_TRUE(codec_gif_read_frame_into(into.reader, n, rows[0].data(), into.width, nullptr)) << n;
        EXPECT_EQ(rows[0], copies.read(n).argb) << "frame " << n;
        if (n + 1 == into.frames) continue;
        ASSERT_TRUE(codec_gif_read_frame_into(into.reader, n + 1, rows[1].data(), into.width, rows[0].data())) << n;
        EXPECT_EQ(rows[1], copies.read(n + 1).argb) << "frame " << n + 1 << " over " << n;
        if (n % 2 == 0) {
          EXPECT_EQ(into.read(n).argb, copies.read(n).argb) << "copy of " << n;
        }
      }
    }
}

// The walk of codec_gif_open written plainly, a byte and a code at a time
// through the data sub-blocks: whether it takes the file. Reads past the
// end take what is there and fail; seeks may pass it.
bool plain_walk_opens(const std::string &file) {
  size_t at = 0;
  auto next = [&]() -> int { return at < file.size() ? static_cast<uint8_t>(file[at++]) : -1; };
  auto read = [&](size_t count) {
    const bool whole = at + count <= file.size();
    at = whole ? at + count : file.size();
    return whole;
  };
  auto skip_blocks = [&] {
    for (int length; (length = next()) > 0;) at += static_cast<size_t>(length);
  };
  if (!read(13) || (file.compare(0, 5, "GIF87") != 0 && file.compare(0, 5, "GIF89") != 0)) return false;
  if ((file[10] & 0x80) != 0 && !read(size_t{3} << ((file[10] & 7) + 1))) return false;
  for (;;) {
    const int byte = next();
    if (byte < 0 || byte == 0x3B) return true;
    if (byte == 0x21) {
      const int label = next();
      if (label < 0) return false;
      if (label != 0xF9) {
        skip_blocks();
        continue;
      }
      for (int length; (length = next()) != 0;)
        if (length < 0 || !read(static_cast<size_t>(length))) return false;
      continue;
    }
    if (byte != 0x2C) continue;
    if (!read(9)) return false;
    const size_t descriptor = at - 9;
    const auto word = [&](size_t i) {
      return static_cast<uint8_t>(file[descriptor + i]) | static_cast<uint8_t>(file[descriptor + i + 1]) << 8;
    };
    const int packed = static_cast<uint8_t>(file[descriptor + 8]);
    if ((packed & 0x80) != 0 && !read(size_t{3} << ((packed & 7) + 1))) return false;
    const int m = next();
    if (m < 0 || m > 8) return false;
    const uint64_t total = uint64_t(word(4)) * word(6);
    const int clear = 1 << m, end = clear + 1;
    int size = m + 1, free_code = clear + 2, prev = -1, block_left = 0;
    uint32_t bits = 0, count = 0, prev_length = 0;
    bool ended = false;
    std::vector<uint32_t> lengths(4096, 1);
    for (uint64_t pos = 0; pos < total;) {
      while (count < static_cast<uint32_t>(size)) {
        if (block_left == 0) {
          block_left = next();
          if (block_left <= 0 || !read(static_cast<size_t>(block_left))) {
            ended = true;
            break;
          }
          at -= static_cast<size_t>(block_left);
        }
        bits |= uint32_t(static_cast<uint8_t>(file[at++])) << count;
        count += 8;
        --block_left;
      }
      if (ended) return false;
      const int code = static_cast<int>(bits & ((1u << size) - 1));
      bits >>= size;
      count -= static_cast<uint32_t>(size);
      if (code == clear) {
        size = m + 1;
        free_code = clear + 2;
        prev = -1;
        continue;
      }
      if (code == end || code > free_code || (prev < 0 && code > clear)) return false;
      const uint32_t length = code < clear ? 1 : code < free_code ? lengths[code] : prev_length + 1;
      if (prev >= 0 && free_code < 4096) {
        lengths[free_code++] = prev_length + 1;
        if (free_code >= (1 << size) && size < 12) ++size;
      }
      prev = code;
      prev_length = length;
      pos += length;
    }
    at += static_cast<size_t>(block_left);
    skip_blocks();
  }
}

// The index pass checks every frame's codes as the decoding does: files cut
// anywhere and with a byte changed anywhere open exactly when the plain
// walk takes them (cut at every byte and changed at every third; noise.gif,
// 38 KB, at every 251st); with the codes left to the reads, exactly those
// files have every frame read.
TEST(GifRead, OpenTakesExactlyTheDamagedFilesThePlainWalkTakes) {
  for (const char *name : {"anim_global.gif", "local_delta.gif", "noise.gif"}) {
    SCOPED_TRACE(name);
    const std::string whole = qv_file_bytes(media_fixture(name));
    ASSERT_GT(whole.size(), 100u);
    const size_t step = whole.size() > 10000 ? 251 : 1;
    size_t opened = 0, refused = 0;
    auto check = [&](const std::string &bytes, const std::string &what) {
      qvMemoryDescriptor descriptor;
      vfs_init_memory_name(&descriptor, bytes.data(), static_cast<uint32_t>(bytes.size()));
      qvVfsFile *file = vfs_open(reinterpret_cast<const char *>(&descriptor), VFS_OPEN_READ, nullptr);
      ASSERT_NE(file, nullptr);
      int32_t width = 0, height = 0, depth = 0, frames = 0;
      qvGifReader *reader = codec_gif_open(file, GIF_KEEP_FILE, &width, &height, &depth, &frames);
      const bool plain = plain_walk_opens(bytes);
      EXPECT_EQ(reader != nullptr, plain) << what;
      (reader != nullptr ? opened : refused) += 1;
      codec_gif_close(reader);
      // Leaving the codes to the reads: such a file opens with the same
      // frames, all read, and any other is refused or fails a read.
      vfs_seek(file, 0, VFS_SEEK_BEGIN);
      int32_t later_frames = 0;
      reader = codec_gif_open(file, GIF_KEEP_FILE | GIF_CHECK_ON_READ, &width, &height, &depth, &later_frames);
      bool read = reader != nullptr;
      for (int32_t n = 0; read && n < later_frames; ++n)
        read = codec_gif_lend_frame(reader, n, nullptr, nullptr, nullptr) != nullptr;
      EXPECT_EQ(read, plain) << what << " read";
      if (plain) {
        EXPECT_EQ(later_frames, frames) << what;
      }
      codec_gif_close(reader);
      vfs_close(file);
    };
    EXPECT_TRUE(plain_walk_opens(whole));
    for (size_t cut = 0; cut < whole.size(); cut += step) check(whole.substr(0, cut), "cut at " + std::to_string(cut));
    static const uint8_t kFlips[] = {0x01, 0x80, 0xFF};
    for (size_t at = 13; at < whole.size(); at += step == 1 ? 3 : step) {
      std::string bytes = whole;
      bytes[at] = static_cast<char>(bytes[at] ^ kFlips[at % 3]);
      check(bytes, "byte " + std::to_string(at) + " changed");
    }
    // Both answers are common: the cases are no walk over the file alone.
    EXPECT_GT(opened, 20u);
    EXPECT_GT(refused, 20u);
  }
}

TEST(GifLoad, ThroughTheLoader) {
  for (const char *bad : {"above_free.gif", "first_at_end.gif", "cut.gif", "giant.gif"})
    EXPECT_EQ(qv_load_builtin(media_fixture(bad), 0).rc, ERR_LOADPICTURE2) << bad;
  // "GIF89x" is no GIF to the loader's sniff.
  EXPECT_EQ(qv_load_builtin(media_fixture("gif89x.gif"), 0).rc, ERR_LOADPICTURE2);
  const qvLoad pens = qv_load_builtin(media_fixture("trans7.gif"), PICREQ_PALETTE | PICREQ_PEN | PICREQ_CYCLES);
  ASSERT_EQ(pens.rc, 0);
  EXPECT_EQ(pens.format, IMGFMT_GIF);
  EXPECT_EQ(pens.pen, 7);
  EXPECT_EQ(pens.depth, 4);
  ASSERT_EQ(pens.palette.size(), 256u);
  const qvLoad argb = qv_load_builtin(media_fixture("trans7.gif"), PICREQ_PEN);
  ASSERT_EQ(argb.rc, 0);
  EXPECT_EQ(argb.pen, -2);
  expect_like_pil(argb.argb, pil_frames("trans7.gif").data(), argb.argb.size(), "trans7 loaded");
  // Palette only: the palette comes without pixels.
  const qvLoad palette =
      qv_load_builtin(media_fixture("trans7.gif"), PICREQ_PALETTE | CODEC_PALETTE_ONLY | CODEC_WANT_PALETTE);
  EXPECT_EQ(palette.rc, 0);
  EXPECT_EQ(palette.palette, pens.palette);
  EXPECT_TRUE(palette.pens.empty());
}

}  // namespace
