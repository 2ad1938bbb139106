// Reading IFF ANIM files made by the generator script, whose frames are the
// oracle, against ffmpeg's decode for the operations it knows, netpbm's
// ilbmtoppm for the first picture, and the ILBM codec's HAM conversion;
// then the files that are refused and the deltas that must fail safely.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "iff_anim_fixture.h"
#include "media/ilbm_codec.h"
#include "media/picture_codecs.h"
#include "media_fixture.h"
#include "support/temp_dir.h"

namespace {

// Each test describes an anim in JSON, has it generated into the temporary directory and opens it
// with qvAnimRead. Loops reuse one file name, so every round replaces the file of the round
// before.
class IffAnimRead : public ::testing::Test {
 protected:
  // Returns the path even when the generator failed, which is already recorded by then. `out`
  // receives what the generator printed, which the field mode test takes as its oracle.
  std::string make(const std::string &name, const std::string &description, std::string *out = nullptr) {
    const std::string file = dir_.file(name);
    const std::string printed = anim_generate(file, description);
    if (out != nullptr) *out = printed;
    return file;
  }
  qvTempDir dir_;
};

// Gives 1 << planes colours, all different. With 4 planes no channel carries into the next: pen 0
// is 0x102030, pen 1 is 0x1B2735 and pen 15 is 0xB5897B.
std::vector<uint32_t> grey_palette(int planes) {
  std::vector<uint32_t> p;
  for (int i = 0; i < (1 << planes); ++i) p.push_back(static_cast<uint32_t>(i * 0x0B0705 + 0x102030) & 0xFFFFFF);
  return p;
}

// Reads in order and then 5, 2, 7, 0: each frame equals the one given.
void expect_frames(qvAnimRead &anim, const qvFrames &frames, int32_t count, const std::string &what) {
  // The run in order takes one delta per step. The jumps after it make the reader skip ahead and
  // go back, which must not change what a frame looks like.
  std::vector<int32_t> order;
  for (int32_t n = 0; n < count; ++n) order.push_back(n);
  // Targets past the end are dropped: with 7 frames the jumps are 5, 2 and 0.
  for (int32_t n : {5, 2, 7, 0})
    if (n < count) order.push_back(n);
  for (int32_t n : order) EXPECT_EQ(anim.pens(n), frames[static_cast<size_t>(n)]) << what << " frame " << n;
}

TEST_F(IffAnimRead, EveryOperationGivesTheFramesEncoded) {
  struct Case {
    const char *name;
    int op, bits, interleave, width, compression;
    bool dpan, ffmpeg;
  };
  // The last flag marks files that ffmpeg decodes to the same frames. The others are checked
  // against the generator's frames alone.
  const Case cases[] = {
      {"op5", 5, 0, 0, 32, 1, false, true},
      {"op5 plain body", 5, 0, 0, 48, 0, true, true},
      {"op5 xor", 5, 0, 1, 32, 1, false, false},
      {"op7 short", 7, 0, 0, 32, 1, false, true},
      {"op7 long", 7, 1, 0, 32, 1, true, true},
      {"op8 short", 8, 0, 0, 32, 1, false, true},
      {"op8 long", 8, 1, 0, 32, 1, false, true},
      {"op8 long width 48", 8, 1, 0, 48, 1, false, false},
      {"op8 short width 48", 8, 0, 0, 48, 1, false, true},
      {"op100", 100, 0, 0, 32, 1, true, false},
      {"op101", 101, 0, 0, 32, 1, true, false},
      {"op100 without DPAN", 100, 0, 0, 32, 1, false, false},
  };
  constexpr int kHeight = 10, kPlanes = 4, kFrames = 9;
  for (const Case &c : cases) {
    // The seed is made from operation and width, so a case gets the same pens on every run.
    const qvFrames frames =
        anim_pattern(c.width, kHeight, kPlanes, kFrames, static_cast<uint32_t>(c.op * 31 + c.width));
    const std::vector<uint32_t> palette = grey_palette(kPlanes);
    // Every frame has a delay of its own, so a delay taken from a neighbour would be noticed.
    std::vector<uint32_t> reltimes;
    for (int n = 1; n < kFrames; ++n) reltimes.push_back(static_cast<uint32_t>(n * 3));
    std::string d = "{\"width\":" + std::to_string(c.width) +
                    ",\"height\":10,\"planes\":4,\"op\":" + std::to_string(c.op) +
                    ",\"bits\":" + std::to_string(c.bits) + ",\"interleave\":" + std::to_string(c.interleave) +
                    ",\"compression\":" + std::to_string(c.compression) +
                    ",\"first_reltime\":2,\"reltimes\":" + anim_json_list(reltimes) +
                    ",\"palette\":" + anim_json_list(palette) + ",\"frames\":" + anim_json_frames(frames);
    // The description is still open here, because the DPAN entry is optional; the closing brace is
    // added when the file is made.
    if (c.dpan) d += ",\"dpan\":" + std::to_string(kFrames);
    const std::string file = make("a.anim", d + "}");
    // Operations 100 and 101 end with two frames that loop back; without
    // a DPAN they are not counted.
    const int32_t count = !c.dpan && c.op >= 100 ? kFrames - 2 : kFrames;
    {
      qvAnimRead anim(file);
      ASSERT_NE(anim.reader, nullptr) << c.name;
      EXPECT_EQ(anim.width, c.width);
      EXPECT_EQ(anim.height, kHeight);
      EXPECT_EQ(anim.frames, count) << c.name;
      // This has to come before the delay checks: the delay of a frame is known only once its
      // delta has been decoded.
      expect_frames(anim, frames, count, c.name);
      EXPECT_EQ(anim.depth, kPlanes);
      EXPECT_EQ(anim.pen, -1);
      for (int i = 0; i < 16; ++i) EXPECT_EQ(anim.palette[static_cast<size_t>(i)], palette[static_cast<size_t>(i)]);
      // Delays are stored in sixtieths of a second and returned in whole milliseconds, rounded
      // down: 2 ticks give 33 and the 3 ticks of frame 1 give 50.
      EXPECT_EQ(codec_iff_anim_frame_delay(anim.reader, 0), 2 * 1000 / 60);
      for (int32_t n = 1; n < count; ++n) EXPECT_EQ(codec_iff_anim_frame_delay(anim.reader, n), n * 3 * 1000 / 60);
    }
    // A second reader, opened without the palette, gives colours for the same file. They must
    // equal the known pens looked up in the known palette.
    qvAnimRead argb(file, false, false);
    ASSERT_NE(argb.reader, nullptr) << c.name;
    std::vector<std::vector<uint32_t>> ours;
    for (int32_t n = 0; n < count; ++n) {
      ours.push_back(argb.argb(n));
      EXPECT_EQ(ours.back(), anim_colours(frames[static_cast<size_t>(n)], palette)) << c.name << " frame " << n;
    }
    EXPECT_EQ(argb.pen, -1);
    if (!c.ffmpeg) continue;
    const std::vector<std::vector<uint32_t>> theirs = anim_ffmpeg(file, c.width, kHeight);
    // The cases that get this far use operations below 100, so `count` equals kFrames and no loop
    // frames are left out.
    ASSERT_EQ(theirs.size(), static_cast<size_t>(kFrames)) << c.name;
    for (int32_t n = 0; n < count; ++n)
      EXPECT_EQ(ours[static_cast<size_t>(n)], theirs[static_cast<size_t>(n)]) << c.name << " " << n;
  }
}

// Pens where each frame after the first changes two rows only, so that
// most rows of a delta frame are left as they were.
qvFrames sparse_pattern(int width, int height, int planes, int count, uint32_t seed) {
  qvFrames frames(static_cast<size_t>(count), std::vector<uint8_t>(static_cast<size_t>(width) * height));
  const uint32_t mask = (1u << planes) - 1;
  for (int n = 0; n < count; ++n) {
    // Starting from a copy of the frame before leaves the skipped rows equal to it.
    if (n > 0) frames[static_cast<size_t>(n)] = frames[static_cast<size_t>(n) - 1];
    for (int y = 0; y < height; ++y) {
      // At height 12 the two rows cannot coincide: they would need 2n + 1 to be a multiple of 12,
      // and it is odd. Frame 1 changes rows 1 and 4, frame 8 rows 8 and 1.
      if (n > 0 && y != n % height && y != (n * 3 + 1) % height) continue;
      for (int x = 0; x < width; ++x) {
        // Unsigned arithmetic wraps by definition, so the sequence is the same everywhere. The pen
        // is taken from bit 8 up because the lowest bits of such a generator repeat quickly.
        seed = seed * 1664525u + 1013904223u;
        frames[static_cast<size_t>(n)][static_cast<size_t>(y) * width + x] = static_cast<uint8_t>((seed >> 8) & mask);
      }
    }
  }
  return frames;
}

// Frames each changing a small block at its own place (odd columns, some
// blocks cut by the right edge) in rows wider than the block.
qvFrames patch_pattern(int width, int height, int planes, int count, uint32_t seed) {
  // Asked for one frame, sparse_pattern fills every row, which gives the full first picture.
  qvFrames frames = sparse_pattern(width, height, planes, 1, seed);
  const uint32_t mask = (1u << planes) - 1;
  for (int n = 1; n < count; ++n) {
    // Passing an element of the vector to its own push_back is allowed: the copy is made correctly
    // even when the storage moves.
    frames.push_back(frames.back());
    // At width 90 and height 12, frame 7 starts at column 262 % 90 = 82 and row 35 % 12 = 11. The
    // bounds below then cut the 11 x 4 block to 8 columns of one row.
    const int left = (n * 37 + 3) % width, top = (n * 5) % height;
    for (int y = top; y < std::min(height, top + 4); ++y)
      for (int x = left; x < std::min(width, left + 11); ++x) {
        seed = seed * 1664525u + 1013904223u;
        frames.back()[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>((seed >> 8) & mask);
      }
  }
  return frames;
}

// One frame as a reader hands it out, with what comes beside it.
struct qvIffFrame {
  // The default comparison covers all four members, so a wrong palette, depth or pen counts as
  // much as a wrong pixel.
  std::vector<uint8_t> bytes;
  std::vector<uint32_t> palette;
  int32_t depth = 0, pen = 0;
  bool operator==(const qvIffFrame &) const = default;
};

// Copies the pixels and leaves them to the caller, because lent ones belong to the reader and read
// ones are freed after the call. The palette is freed here in both cases; it is null for ARGB
// frames.
qvIffFrame iff_frame(const void *pixels, size_t bytes, uint32_t *palette, int32_t depth, int32_t pen) {
  qvIffFrame f;
  if (pixels != nullptr)
    f.bytes.assign(static_cast<const uint8_t *>(pixels), static_cast<const uint8_t *>(pixels) + bytes);
  if (palette != nullptr) f.palette.assign(palette, palette + 256);
  std::free(palette);
  f.depth = depth;
  f.pen = pen;
  return f;
}

// Frames lent by one reader, in order, backwards and skipping, which makes
// each from the parts of rows its planes change since the frame before
// (the pixels from a row's first changed plane byte to its last), against
// each frame read by a reader of its own, which makes all of it.
TEST_F(IffAnimRead, FramesMadeFromTheirChangedRowsEqualWholeFrames) {
  struct Case {
    const char *name;
    std::string extra;  // more of the description
    int op, width, planes;
    int pattern;  // 0 every row changed, 1 a few whole rows, 2 small blocks
  };
  // A second palette of 16 colours, given to frame 3 in one case. A colour change touches every
  // pixel on screen although few rows of pens differ, so remaking the changed rows alone would
  // leave old colours behind.
  std::vector<uint32_t> other(16);
  for (size_t i = 0; i < other.size(); ++i) other[i] = static_cast<uint32_t>(i * 0x0F0D0B + 0x405060) & 0xFFFFFF;
  const std::string new_colours = ",\"palettes\":{\"3\":" + anim_json_list(other) + "}";
  const Case cases[] = {
      {"op5 sparse", "", 5, 40, 4, 1},
      {"op5 busy", "", 5, 32, 4, 0},
      {"op5 blocks in wide rows", "", 5, 200, 5, 2},
      {"keyed blocks in wide rows", ",\"masking\":2,\"transparent\":5", 5, 90, 4, 2},
      {"ham6 blocks in wide rows", ",\"camg\":2048", 5, 90, 6, 2},
      {"op5 xor sparse", ",\"interleave\":1", 5, 32, 3, 1},
      {"op7 sparse, new colours at frame 3", new_colours, 7, 32, 4, 1},
      {"op8 long sparse", ",\"bits\":1", 8, 48, 4, 1},
      {"op101 sparse", ",\"dpan\":9", 101, 32, 4, 1},
      {"op100 fields", ",\"bits\":64,\"dpan\":9,\"first_field\":1", 100, 32, 2, 0},
      {"ham6 keyed sparse", ",\"camg\":2048,\"masking\":2,\"transparent\":3", 5, 16, 6, 1},
      {"keyed sparse", ",\"masking\":2,\"transparent\":5", 5, 24, 4, 1},
  };
  constexpr int kHeight = 12, kFrames = 9;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t seed = static_cast<uint32_t>(c.op * 17 + c.width);
    const qvFrames frames = c.pattern == 2   ? patch_pattern(c.width, kHeight, c.planes, kFrames, seed)
                            : c.pattern == 1 ? sparse_pattern(c.width, kHeight, c.planes, kFrames, seed)
                                             : anim_pattern(c.width, kHeight, c.planes, kFrames, seed);
    const std::string file =
        make("rows.anim", "{\"width\":" + std::to_string(c.width) + ",\"height\":" + std::to_string(kHeight) +
                              ",\"planes\":" + std::to_string(c.planes) + ",\"op\":" + std::to_string(c.op) + c.extra +
                              ",\"frames\":" + anim_json_frames(frames) + "}");
    std::vector<int32_t> order;
    for (int32_t n = 0; n < kFrames; ++n) order.push_back(n);
    // The order goes back by one and by several, asks for frame 4 twice running, skips forward and
    // jumps between both ends. A repeated frame has no changed rows and must still come out
    // complete.
    for (int32_t n : {8, 7, 3, 4, 4, 0, 6, 2, 1, 8, 0}) order.push_back(n);
    for (const bool palette : {true, false})
      for (const bool transparency : {false, true}) {
        SCOPED_TRACE(std::string(palette ? "pens" : "ARGB") + (transparency ? " with transparency" : ""));
        qvAnimRead lending(file, false, palette, transparency);
        // HAM pictures have no palette pixels to give.
        const bool ham = c.extra.find("camg") != std::string::npos;
        if (ham && palette) {
          EXPECT_EQ(lending.reader, nullptr);
          continue;
        }
        ASSERT_NE(lending.reader, nullptr);
        ASSERT_EQ(lending.frames, kFrames);
        // A pen takes one byte and an ARGB word four.
        const size_t bytes = static_cast<size_t>(c.width) * kHeight * (palette ? 1 : 4);
        for (int32_t n : order) {
          SCOPED_TRACE(n);
          uint32_t *colours = nullptr;
          int32_t depth = 0, pen = 0;
          // The lent pixels are copied straight away, before this reader is asked for another
          // frame.
          const void *lent = codec_iff_anim_lend_frame(lending.reader, n, &colours, &depth, &pen);
          ASSERT_NE(lent, nullptr);
          const qvIffFrame got = iff_frame(lent, bytes, colours, depth, pen);
          // A new reader for each frame has no earlier output to build on, so its result cannot
          // inherit a mistake from the frame before.
          qvAnimRead whole(file, false, palette, transparency);
          void *pixels = codec_iff_anim_read_frame(whole.reader, n, &colours, &depth, &pen);
          ASSERT_NE(pixels, nullptr);
          const qvIffFrame want = iff_frame(pixels, bytes, colours, depth, pen);
          std::free(pixels);
          EXPECT_TRUE(got == want);
          // The operation 100 case is in field mode, where the picture shown is put together from
          // fields and is not the encoded frame. There the two readers are only compared with each
          // other.
          if (palette && c.op != 100) {
            EXPECT_EQ(got.bytes, frames[static_cast<size_t>(n)]);
          }
        }
      }
  }
}

TEST_F(IffAnimRead, DoubleBufferingPlaysAlternateBuffersFromFrameZero) {
  const qvFrames frames = anim_pattern(32, 6, 3, 5, 7);
  const std::string file =
      make("double.anim", "{\"width\":32,\"height\":6,\"planes\":3,\"frames\":" + anim_json_frames(frames) + "}");
  qvAnimRead anim(file);
  ASSERT_NE(anim.reader, nullptr);
  // The deltas are applied by hand from here on, so the reader has to stand at frame 0 first.
  codec_iff_anim_reset(anim.reader);
  const int32_t rb = codec_ilbm_row_bytes(32);
  // Turns a plane buffer into pens so that it can be compared. It reads the buffer at the moment
  // of the call, and a pointer kept from earlier may by then hold a later frame.
  auto pens_of = [&](const uint8_t *planes) {
    std::vector<uint8_t> pens(32 * 6, 0);
    codec_planes_to_pixels(planes, 32, 6, 3, rb, pens.data(), 32);
    return pens;
  };
  const uint8_t *first = codec_iff_anim_decode_delta(anim.reader);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(pens_of(first), frames[1]);
  const uint8_t *second = codec_iff_anim_decode_delta(anim.reader);
  ASSERT_NE(second, nullptr);
  // Successive deltas must land in different buffers, since each builds on the frame two before
  // it.
  EXPECT_NE(second, first);
  EXPECT_EQ(pens_of(second), frames[2]);
  EXPECT_EQ(pens_of(first), frames[1]);  // untouched by frame 2's delta
  // The third delta comes back to the first buffer and turns frame 1 into frame 3. The check of
  // frame 1 therefore has to stand before this call.
  EXPECT_EQ(codec_iff_anim_decode_delta(anim.reader), first);
  EXPECT_EQ(pens_of(first), frames[3]);
}

TEST_F(IffAnimRead, FieldModeWeavesOrDoublesTheFields) {
  for (const int op : {100, 101})
    for (const int first_field : {0, 1}) {
      // These are the encoded frames. What the reader should show is taken from the generator's
      // output instead, because fields are woven or doubled on the way.
      const qvFrames frames = anim_pattern(32, 9, 2, 7, static_cast<uint32_t>(op + first_field));
      std::string printed;
      const std::string file = make("field.anim",
                                    "{\"width\":32,\"height\":9,\"planes\":2,\"op\":" + std::to_string(op) +
                                        ",\"bits\":64,\"dpan\":7,\"first_field\":" + std::to_string(first_field) +
                                        ",\"frames\":" + anim_json_frames(frames) + "}",
                                    &printed);
      for (const bool doubled : {false, true}) {
        const std::string key = doubled ? "\"doubled\": " : "\"weave\": ";
        const size_t at = printed.find(key);
        ASSERT_NE(at, std::string::npos) << printed;
        // The printed lists of pens, in frame order.
        qvFrames expected;
        // The first bracket opens the outer list and is stepped over; each round of the loop then
        // finds the bracket of one frame.
        size_t p = printed.find('[', at + key.size()) + 1;
        for (int n = 0; n < 7; ++n) {
          p = printed.find('[', p) + 1;
          const size_t end = printed.find(']', p);
          std::vector<uint8_t> pens;
          // atoi stops at the comma or bracket after a number. After the last pen the next comma
          // lies beyond `end`, or there is none, and the loop breaks. For [3,1] it collects 3 and
          // 1.
          for (size_t q = p; q < end;) {
            pens.push_back(static_cast<uint8_t>(std::atoi(printed.c_str() + q)));
            q = printed.find(',', q);
            if (q == std::string::npos || q > end) break;
            ++q;
          }
          expected.push_back(pens);
          p = end;
        }
        // The reader's deinterlace switch picks between the two results: set, it doubles the lines
        // of one field; clear, it weaves both.
        qvAnimRead anim(file, doubled);
        ASSERT_NE(anim.reader, nullptr);
        expect_frames(
            anim, expected, 7,
            "op " + std::to_string(op) + " field " + std::to_string(first_field) + (doubled ? " doubled" : " weave"));
      }
    }
}

// The first ILBM of an anim file as a picture file of its own.
std::string first_picture(const std::string &anim) {
  // The ANIM header takes 12 bytes. The first inner FORM begins there with its tag and has its
  // size at 16, so its whole length is 8 plus that size.
  const std::string b = qv_read_file(anim);
  return b.substr(12, 8 + iff_u32(b, 16));
}

TEST_F(IffAnimRead, HalfBriteAndHamPicturesMatchTheIlbmTools) {
  struct Case {
    const char *name;
    int planes, camg, colours;
    uint32_t mask;
  };
  // The mask keeps the bits both decoders agree on. HAM6 channels have four significant bits and
  // HAM8 channels six, and the lower bits depend on how a decoder widens them.
  const Case cases[] = {
      {"ehb", 6, 0x80, 32, 0xFFFFFF}, {"ham6", 6, 0x800, 16, 0xF0F0F0}, {"ham8", 8, 0x800, 64, 0xFCFCFC}};
  for (const Case &c : cases) {
    const qvFrames frames = anim_pattern(24, 5, c.planes, 4, static_cast<uint32_t>(c.planes * 7 + c.camg));
    std::vector<uint32_t> palette;
    for (int i = 0; i < c.colours; ++i) palette.push_back(static_cast<uint32_t>(i * 0x1F2B37 + 0x0A0B0C) & 0xFFFFFF);
    const std::string file = make(
        std::string(c.name) + ".anim",
        "{\"width\":24,\"height\":5,\"planes\":" + std::to_string(c.planes) + ",\"camg\":" + std::to_string(c.camg) +
            ",\"palette\":" + anim_json_list(palette) + ",\"frames\":" + anim_json_frames(frames) + "}");
    const std::string ilbm = dir_.write(std::string(c.name) + ".ilbm", first_picture(file));
    qvAnimRead anim(file, false, false);
    ASSERT_NE(anim.reader, nullptr) << c.name;
    const std::vector<uint32_t> first = anim.argb(0);
    // HAM pictures report 24 since their pixels are true colour; half-brite keeps its plane count.
    EXPECT_EQ(anim.depth, c.camg == 0x800 ? 24 : c.planes);
    // Frame 0 is packed by hand into the result type of the picture loader so that the shared
    // netpbm comparison can take it.
    qvLoad got;
    got.rc = 0;
    got.width = 24;
    got.height = 5;
    got.argb = first;
    qv_expect_equals_netpbm(got, qv_netpbm_of({"ilbmtoppm", ilbm}), c.name, c.mask);
    // Filled up to 256 entries, because a pen of 6 or 8 planes can be higher than the palette in
    // the file is long.
    std::vector<uint32_t> full(256, 0);
    for (size_t i = 0; i < palette.size(); ++i) full[i] = palette[i];
    for (int32_t n = 1; n < 4; ++n) {
      std::vector<uint32_t> want(24 * 5);
      if (c.camg == 0x80) {
        // The upper 32 colours are the lower ones at half brightness. The mask clears the bit each
        // channel drops into the one below: 0x293643 shifts to 0x149B21 and becomes 0x141B21.
        for (int i = 0; i < 32; ++i) full[32 + static_cast<size_t>(i)] = (full[static_cast<size_t>(i)] >> 1) & 0x7F7F7F;
        want = anim_colours(frames[static_cast<size_t>(n)], full);
      } else if (c.planes == 6) {
        // The expected words come from the ILBM codec's own conversion, so the anim reader must
        // treat HAM just as the picture codec does.
        codec_ham6_to_argb(frames[static_cast<size_t>(n)].data(), want.data(), full.data(), 24, 5);
      } else {
        codec_ham8_to_argb(frames[static_cast<size_t>(n)].data(), want.data(), full.data(), 24, 5);
      }
      EXPECT_EQ(anim.argb(n), want) << c.name << " frame " << n;
    }
  }
  // HAM cannot give palette pixels.
  const std::string ham = dir_.file("ham6.anim");
  qvAnimRead refused(ham, false, true);
  EXPECT_EQ(refused.reader, nullptr);
}

TEST_F(IffAnimRead, FramesDecodeOnDemandAndBackwardsFromFrameZero) {
  const qvFrames frames = anim_pattern(16, 4, 2, 6, 3);
  const std::string file = make("seek.anim",
                                "{\"width\":16,\"height\":4,\"planes\":2,\"reltimes\":[3,3,3,3,3],"
                                "\"frames\":" +
                                    anim_json_frames(frames) + "}");
  qvAnimRead anim(file);
  ASSERT_NE(anim.reader, nullptr);
  // Opening reads the first picture and decodes no delta. The counter only grows, so each check
  // below shows what the read before it cost.
  EXPECT_EQ(codec_iff_anim_deltas_decoded(anim.reader), 0);
  EXPECT_EQ(anim.pens(3), frames[3]);
  EXPECT_EQ(codec_iff_anim_deltas_decoded(anim.reader), 3);
  // There is no way to undo a delta: the reader starts again at frame 0 and applies one, which
  // takes the total from 3 to 4.
  EXPECT_EQ(anim.pens(1), frames[1]);
  EXPECT_EQ(codec_iff_anim_deltas_decoded(anim.reader), 4);
  // One step forward continues from frame 1 and costs a single delta.
  EXPECT_EQ(anim.pens(2), frames[2]);
  EXPECT_EQ(codec_iff_anim_deltas_decoded(anim.reader), 5);
  EXPECT_EQ(codec_iff_anim_frame_delay(anim.reader, 2), 50);
  // The last frame starts the reader over: frame 0 needs no delta.
  EXPECT_EQ(anim.pens(5), frames[5]);
  EXPECT_EQ(anim.pens(0), frames[0]);
  // Frame 5 took three deltas from frame 2, 5 + 3 = 8, and frame 0 added none.
  EXPECT_EQ(codec_iff_anim_deltas_decoded(anim.reader), 8);
  // Numbers outside the anim give no frame, and the read after them shows that the reader still
  // works.
  EXPECT_TRUE(anim.pens(6).empty());
  EXPECT_TRUE(anim.pens(-1).empty());
  EXPECT_EQ(anim.pens(1), frames[1]);
}

TEST_F(IffAnimRead, UnchangedPlanesHaveNoDelta) {
  // Only bit 0 of the pens changes: planes 1 and 2 get offset 0.
  qvFrames frames = anim_pattern(32, 4, 3, 4, 11);
  // Bits 1 and 2 come from frame 0 and bit 0 from the frame itself: pen 5 in frame 0 and pen 2
  // here give 4.
  for (size_t n = 1; n < frames.size(); ++n)
    for (size_t i = 0; i < frames[n].size(); ++i)
      frames[n][i] = static_cast<uint8_t>((frames[0][i] & 6) | (frames[n][i] & 1));
  const std::string file =
      make("planes.anim", "{\"width\":32,\"height\":4,\"planes\":3,\"frames\":" + anim_json_frames(frames) + "}");
  int dltas = 0;
  const std::string b = qv_read_file(file);
  for (const qvIffChunk &c : iff_anim_chunks(b))
    if (c.tag == "DLTA") {
      ++dltas;
      // A DLTA starts with one 32-bit offset per plane, so bytes 4 and 8 belong to planes 1 and 2.
      // Offset 0 says that a plane does not change.
      EXPECT_EQ(iff_u32(b, c.data + 4), 0u);
      EXPECT_EQ(iff_u32(b, c.data + 8), 0u);
    }
  // Four frames need three deltas. The count also proves that the loop above had something to
  // check.
  EXPECT_EQ(dltas, 3);
  qvAnimRead anim(file);
  ASSERT_NE(anim.reader, nullptr);
  expect_frames(anim, frames, 4, "bit 0 only");
}

TEST_F(IffAnimRead, TransparentColourGoesIntoAlphaOrThePen) {
  const qvFrames frames = anim_pattern(16, 4, 2, 3, 5);
  const std::string file = make("masked.anim",
                                "{\"width\":16,\"height\":4,\"planes\":2,\"masking\":2,"
                                "\"transparent\":2,\"frames\":" +
                                    anim_json_frames(frames) + "}");
  {
    // With ARGB pixels the transparency goes into the alpha, and the pen reports -2 to say so.
    qvAnimRead anim(file, false, false, true);
    ASSERT_NE(anim.reader, nullptr);
    for (int32_t n = 0; n < 3; ++n) {
      const std::vector<uint32_t> px = anim.argb(n);
      ASSERT_EQ(px.size(), frames[static_cast<size_t>(n)].size());
      EXPECT_EQ(anim.pen, -2);
      for (size_t i = 0; i < px.size(); ++i) {
        const uint8_t pen = frames[static_cast<size_t>(n)][i];
        // The description names no palette, and the file then has a grey ramp: pens 0 to 3 are 0,
        // 85, 170 and 255 in each channel. The transparent pen 2 keeps its colour and loses only
        // its alpha, giving 0x00AAAAAA.
        const uint32_t colour = (pen * 255 / 3) * 0x010101u;
        EXPECT_EQ(px[i], (pen == 2 ? 0u : 0xFF000000u) | colour) << n << " " << i;
      }
    }
  }
  {
    // Pens have no alpha, so the transparent one is reported by number.
    qvAnimRead anim(file, false, true, true);
    EXPECT_EQ(anim.pens(1), frames[1]);
    EXPECT_EQ(anim.pen, 2);
  }
  // Without the request for transparency the pen stays -1, although the file names one.
  qvAnimRead plain(file, false, true, false);
  EXPECT_EQ(plain.pens(1), frames[1]);
  EXPECT_EQ(plain.pen, -1);
}

TEST_F(IffAnimRead, DelaysOfLongAnimsAreKept) {
  qvFrames frames(5000, std::vector<uint8_t>(64));
  std::vector<uint32_t> reltimes;
  for (size_t n = 0; n < frames.size(); ++n) {
    // The pens shift by one each frame with a period of four, so a reader that is one to three
    // frames off gives a different picture.
    for (size_t i = 0; i < 64; ++i) frames[n][i] = static_cast<uint8_t>((n + i) % 4);
    if (n > 0) reltimes.push_back(static_cast<uint32_t>(n % 50 + 1));
  }
  const std::string file =
      make("long.anim", "{\"width\":8,\"height\":8,\"planes\":2,\"reltimes\":" + anim_json_list(reltimes) +
                            ",\"frames\":" + anim_json_frames(frames) + "}");
  qvAnimRead anim(file);
  ASSERT_NE(anim.reader, nullptr);
  ASSERT_EQ(anim.frames, 5000);
  // Reading frame 4500 goes through all the deltas before it, which makes the delays up to there
  // known.
  EXPECT_EQ(anim.pens(4500), frames[4500]);
  // Frame 4500 has 4500 % 50 + 1 = 1 tick, or 16 ms. Frame 4096 has 47 ticks, or 783 ms.
  EXPECT_EQ(codec_iff_anim_frame_delay(anim.reader, 4500), (4500 % 50 + 1) * 1000 / 60);
  EXPECT_EQ(codec_iff_anim_frame_delay(anim.reader, 4096), (4096 % 50 + 1) * 1000 / 60);
  EXPECT_EQ(codec_iff_anim_frame_delay(anim.reader, 4999), 0);  // not decoded yet
  // One past the last frame gives 0 as well, not an error.
  EXPECT_EQ(codec_iff_anim_frame_delay(anim.reader, 5000), 0);
}

TEST_F(IffAnimRead, HostileDeltasFailTheirFrameOnly) {
  struct Case {
    const char *kind;
    int op;
  };
  const Case cases[] = {{"offset_past_dlta", 5}, {"run_off_column", 5},      {"ops_past_dlta", 5},
                        {"offset_past_dlta", 8}, {"offset_past_plane", 100}, {"offset_past_plane", 101},
                        {"offset_past_dlta", 7}};
  for (const Case &c : cases) {
    // Every frame changes the last plane, which ends the work buffer: a
    // write past it is one outside the buffer.
    qvFrames frames = anim_pattern(32, 8, 3, 6, 21);
    // Flipping bit 2 of pixel n in frame n touches plane 2, the one whose delta is made bad in
    // frame 3.
    for (size_t n = 0; n < frames.size(); ++n) frames[n][n] = static_cast<uint8_t>(frames[n][n] ^ 4);
    const std::string file =
        make("hostile.anim", "{\"width\":32,\"height\":8,\"planes\":3,\"op\":" + std::to_string(c.op) +
                                 ",\"dpan\":6,\"hostile\":{\"frame\":3,"
                                 "\"plane\":2,\"kind\":\"" +
                                 c.kind + "\"},\"frames\":" + anim_json_frames(frames) + "}");
    const std::string what = std::string(c.kind) + " op " + std::to_string(c.op);
    qvAnimRead anim(file);
    ASSERT_NE(anim.reader, nullptr) << what;
    EXPECT_EQ(anim.pens(1), frames[1]) << what;
    EXPECT_EQ(anim.pens(2), frames[2]) << what;
    // Frame 3 has the bad delta. Frame 4 has a sound one but can only be reached through frame 3,
    // so it fails too.
    EXPECT_TRUE(anim.pens(3).empty()) << what;
    EXPECT_TRUE(anim.pens(4).empty()) << what;
    // Going back starts over from frame 0, so a failure must leave no damage behind for the frames
    // before it.
    EXPECT_EQ(anim.pens(2), frames[2]) << what;
    EXPECT_EQ(anim.pens(1), frames[1]) << what;
    // Tried again after good reads, the way past frame 3 is still closed, and frame 0 can be had
    // even after that.
    EXPECT_TRUE(anim.pens(5).empty()) << what;
    EXPECT_EQ(anim.pens(0), frames[0]) << what;
  }
}

TEST_F(IffAnimRead, DpanCountPastTheFramesFailsTheMissingOnes) {
  const qvFrames frames = anim_pattern(16, 4, 2, 3, 9);
  const std::string file = make(
      "dpan.anim", "{\"width\":16,\"height\":4,\"planes\":2,\"dpan\":6,\"frames\":" + anim_json_frames(frames) + "}");
  qvAnimRead anim(file);
  ASSERT_NE(anim.reader, nullptr);
  // The count in the DPAN is taken as given when the file is opened. That frames 3 to 5 do not
  // exist shows only when they are read.
  EXPECT_EQ(anim.frames, 6);
  EXPECT_EQ(anim.pens(2), frames[2]);
  EXPECT_TRUE(anim.pens(3).empty());
  EXPECT_TRUE(anim.pens(5).empty());
  // Running out of file is a failure of that one read; earlier frames are still there.
  EXPECT_EQ(anim.pens(1), frames[1]);
}

// Stores `v` high byte first, as IFF does, over four bytes that must already exist. The shift goes
// 24, 16, 8, 0.
void put32(std::string *b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*b)[at + static_cast<size_t>(i)] = static_cast<char>(v >> (24 - 8 * i));
}

TEST_F(IffAnimRead, MalformedFilesAreRefused) {
  const qvFrames frames = anim_pattern(16, 4, 2, 3, 13);
  const std::string base = qv_read_file(make("base.anim",
                                             "{\"width\":16,\"height\":4,\"planes\":2,\"first_reltime\":1,"
                                             "\"frames\":" +
                                                 anim_json_frames(frames) + "}"));
  const std::vector<qvIffChunk> chunks = iff_anim_chunks(base);
  // Returns a reference into `chunks`, which has to stay as it is while the result is used. A
  // missing tag fails the test and yields the first chunk, so that there is something to return.
  auto find = [&](const char *tag, int frame) -> const qvIffChunk & {
    for (const qvIffChunk &c : chunks)
      if (c.tag == tag && c.frame == frame) return c;
    ADD_FAILURE() << tag;
    return chunks[0];
  };
  const size_t bmhd = find("BMHD", 0).data, anhd1 = find("ANHD", 1).data;
  // 12 bytes of ANIM header and 8 of tag and size come before the contents of the first FORM,
  // hence 20 plus its size.
  const size_t second_form = 20 + iff_u32(base, 16);
  struct Case {
    const char *name;
    std::string bytes;
    bool opens;
  };
  std::vector<Case> cases;
  // Every case changes its own copy of the good file, so it is refused for that one change alone.
  auto patched = [&](auto change) {
    std::string b = base;
    change(&b);
    return b;
  };
  cases.push_back({"as made", base, true});
  // In a BMHD the width is at byte 0, the height at 2, the number of planes at 8 and the
  // compression at 10, with words stored high byte first.
  cases.push_back({"width 0", patched([&](std::string *b) { (*b)[bmhd] = (*b)[bmhd + 1] = 0; }), false});
  cases.push_back({"height 0", patched([&](std::string *b) { (*b)[bmhd + 2] = (*b)[bmhd + 3] = 0; }), false});
  cases.push_back({"9 planes", patched([&](std::string *b) { (*b)[bmhd + 8] = 9; }), false});
  cases.push_back({"compression 2", patched([&](std::string *b) { (*b)[bmhd + 10] = 2; }), false});
  cases.push_back({"65535 x 65535 x 8", patched([&](std::string *b) {
                     (*b)[bmhd] = (*b)[bmhd + 1] = (*b)[bmhd + 2] = (*b)[bmhd + 3] = static_cast<char>(0xFF);
                     (*b)[bmhd + 8] = 8;
                   }),
                   false});
  // The operation is the first byte of an ANHD.
  cases.push_back({"operation 3", patched([&](std::string *b) { (*b)[anhd1] = 3; }), false});
  cases.push_back({"not an ANIM", patched([&](std::string *b) { b->replace(8, 4, "ILBM"); }), false});
  // One picture with no delta frame after it is not accepted as an anim.
  cases.push_back({"first picture only", base.substr(0, second_form), false});
  // The size of a chunk stands in the four bytes before its data.
  cases.push_back({"BMHD past the file", patched([&](std::string *b) { put32(b, bmhd - 4, 0x7FFFFFF0); }), false});
  cases.push_back(
      {"second FORM past the file", patched([&](std::string *b) { put32(b, second_form + 4, 0x7FFFFFF0); }), false});
  cases.push_back(
      {"a chunk between the frames", patched([&](std::string *b) { b->replace(second_form, 4, "JUNK"); }), false});
  // A first FORM size that misses: frame 1 is looked for after the BODY.
  cases.push_back({"first FORM size 0", patched([&](std::string *b) { put32(b, 16, 0); }), true});
  for (const Case &c : cases) {
    const std::string file = dir_.write("bad.anim", c.bytes);
    qvAnimRead anim(file);
    EXPECT_EQ(anim.reader != nullptr, c.opens) << c.name;
    // A file that opens must also decode to its last frame, which shows that the right deltas were
    // found.
    if (anim.reader != nullptr) {
      EXPECT_EQ(anim.pens(2), frames[2]) << c.name;
    }
  }

  // A DPAN count of 0 makes no anim. Operation 100 files lose their two
  // loop frames only once a second delta frame is there to tell the
  // operation: one delta frame leaves two frames, two leave one.
  auto count = [&](const std::string &description) {
    qvAnimRead anim(make("count.anim", description));
    return anim.reader == nullptr ? 0 : anim.frames;
  };
  EXPECT_EQ(count("{\"width\":16,\"height\":4,\"planes\":2,\"dpan\":0,\"frames\":" + anim_json_frames(frames) + "}"),
            0);
  for (const int n : {2, 3, 4}) {
    const qvFrames few = anim_pattern(32, 4, 2, n, 1);
    // Two frames stay 2, since one delta is not enough to drop any; three become 1 and four become
    // 2.
    EXPECT_EQ(count("{\"width\":32,\"height\":4,\"planes\":2,\"op\":100,\"frames\":" + anim_json_frames(few) + "}"),
              n == 2 ? 2 : n - 2)
        << n;
  }
}

TEST_F(IffAnimRead, LargeHeaderFailsWithoutAllocating) {
  // A bound of 1 MiB: a 65535 x 65535 BMHD must be refused by arithmetic,
  // not by a failed allocation.
  codec_set_max_bytes(uint64_t{1} << 20);
  const qvFrames frames = anim_pattern(16, 4, 2, 2, 13);
  std::string b = qv_read_file(
      make("big.anim", "{\"width\":16,\"height\":4,\"planes\":8,\"frames\":" + anim_json_frames(frames) + "}"));
  const size_t bmhd = iff_anim_chunks(b)[0].data;
  // Both sides become 65535. A row rounds up to 8192 bytes, so 65535 rows of 8 planes come to
  // 4294901760 bytes, just 65536 short of 2^32 and far above the bound.
  b[bmhd] = b[bmhd + 1] = b[bmhd + 2] = b[bmhd + 3] = static_cast<char>(0xFF);
  qvAnimRead anim(dir_.write("big2.anim", b));
  EXPECT_EQ(anim.reader, nullptr);
  // 512 x 256 x 8 planes: 128 KiB a plane buffer, inside the bound.
  const qvFrames wide = anim_pattern(512, 256, 8, 2, 13);
  qvAnimRead fits(
      make("wide.anim", "{\"width\":512,\"height\":256,\"planes\":8,\"frames\":" + anim_json_frames(wide) + "}"));
  EXPECT_NE(fits.reader, nullptr);
  // Zero takes the bound of 1 MiB away again for the tests that follow.
  codec_set_max_bytes(0);
}

}  // namespace
