// Writing IFF ANIM files: the frames decoded by ffmpeg and read back by the
// reader, the delta bytes the format fixes, columns past 255 ops, and
// failed saves that must leave the old file alone.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "gfx/image/image.h"
#include "iff_anim_fixture.h"
#include "media_fixture.h"
#include "quorvanta/error_codes.h"
#include "runtime/errors/error_messages.h"
#include "support/temp_dir.h"

namespace {

// A palette image of the pens (a frame as the anim savers hand it over).
struct Frame {
  qvImage image{};
  std::vector<uint32_t> palette;
  // The pens are one byte per pixel, row by row without padding, so the vector must hold at least
  // width * height of them. Pen -1 means that no pen is transparent.
  Frame(int width, int height, const std::vector<uint8_t> &pens, const std::vector<uint32_t> &colours, int depth,
        int pen = -1)
      : palette(colours) {
    // The vector must have its final length before image.palette takes its address, because a
    // later resize could move the storage and leave the image with a dangling pointer.
    palette.resize(256, 0);
    image.pixels = bmp_alloc_palette(width, height, 1);
    image.width = width;
    image.height = height;
    image.depth = depth;
    image.palette = palette.data();
    img_set_pen(&image, pen);
    // Rows in the pixel plane may be longer than the width, so each row is copied to its own
    // row_bytes offset instead of the picture being copied in one block.
    qvScopedPlane plane(image.pixels, true);
    for (int y = 0; y < height; ++y)
      std::memcpy(plane.data + static_cast<size_t>(y) * plane.row_bytes, pens.data() + static_cast<size_t>(y) * width,
                  static_cast<size_t>(width));
  }
  ~Frame() { bmp_free_palette(image.pixels); }
  // The image points into this object's own palette and the destructor frees its pixels, so a copy
  // would free the same pixels twice.
  Frame(const Frame &) = delete;
  Frame &operator=(const Frame &) = delete;
};

// Fills a palette from a linear congruential sequence, so the same seed gives the same 256
// colours. The shift by 8 leaves 24-bit RGB values with a zero top byte.
std::vector<uint32_t> colours(uint32_t seed) {
  std::vector<uint32_t> out(256);
  for (uint32_t &c : out) {
    seed = seed * 1664525u + 1013904223u;
    c = seed >> 8;
  }
  return out;
}

// Each test gets a fresh fixture and so an empty directory of its own, which lets the tests
// compare the whole directory listing with what a save should leave behind.
class IffAnimWrite : public qvMediaWriteTest {
 protected:
  // Writes the frames (palette k from frame k on); the first failing
  // frame's code in *frame_rc, the finish's result returned.
  int32_t write(const std::string &file, int w, int h, int depth, const qvFrames &frames,
                const std::vector<std::vector<uint32_t>> &palettes, const std::vector<int> &palette_from,
                int32_t *frame_rc = nullptr, int delay = 40) {
    qvIffAnimWriter *writer = nullptr;
    // A failed begin returns here at once, since there is no writer to finish or abandon.
    if (int32_t rc = codec_iff_anim_begin(file.c_str(), w, h, &writer)) return rc;
    for (size_t n = 0; n < frames.size(); ++n) {
      // Picks the last palette whose starting frame is not after n. With palette_from {0, 3},
      // frames 0 to 2 use palette 0 and frame 3 onwards uses palette 1. Both lists need the same
      // length.
      size_t k = 0;
      while (k + 1 < palette_from.size() && static_cast<int>(n) >= palette_from[k + 1]) ++k;
      Frame f(w, h, frames[n], palettes[k], depth);
      const int32_t rc = codec_iff_anim_write_frame(writer, f.image, delay);
      // The loop goes on after a failed frame, so later writes to a failed writer are exercised
      // too, while only the first code is kept. A caller that passes no frame_rc expects every
      // frame to succeed.
      if (rc != 0 && frame_rc != nullptr && *frame_rc == 0) *frame_rc = rc;
      EXPECT_TRUE(rc == 0 || frame_rc != nullptr) << n << ": " << rc;
    }
    return codec_iff_anim_finish(writer);
  }
  // Names everything in the test directory. The -A option includes dot files, so a leftover
  // temporary file with a hidden name would show up as well.
  std::vector<std::string> listing() const {
    const qvProcessResult r = qv_run_process({"ls", "-A", dir_.path});
    std::vector<std::string> out;
    for (size_t at = 0; at < r.out.size();) {
      const size_t end = r.out.find('\n', at);
      // If the last line has no newline, end is npos and substr stops at the end of the text. The
      // next line then ends the loop.
      out.push_back(r.out.substr(at, end - at));
      at = end == std::string::npos ? r.out.size() : end + 1;
    }
    return out;
  }
  qvTempDir dir_;
};

// Every frame back through ffmpeg and the reader: pens, palettes, ARGB.
void expect_round_trip(const std::string &file, int w, int h, const qvFrames &frames,
                       const std::vector<std::vector<uint32_t>> &palettes, const std::vector<int> &from, int depth,
                       const std::string &what) {
  const std::vector<std::vector<uint32_t>> decoded = anim_ffmpeg(file, w, h);
  // An ASSERT here returns from this helper only, so the calling test carries on after the
  // failure.
  ASSERT_EQ(decoded.size(), frames.size()) << what;
  qvAnimRead pens(file);
  qvAnimRead argb(file, false, false);
  ASSERT_NE(pens.reader, nullptr) << what;
  ASSERT_NE(argb.reader, nullptr) << what;
  EXPECT_EQ(pens.frames, static_cast<int32_t>(frames.size()));
  const uint32_t mask = (1u << depth) - 1;
  for (size_t n = 0; n < frames.size(); ++n) {
    size_t k = 0;
    while (k + 1 < from.size() && static_cast<int>(n) >= from[k + 1]) ++k;
    // Only the low depth bits of a pen fit in the planes, so the expected pens are cut the same
    // way. At depth 4 the mask is 15, and pen 0x1F would come back as 0x0F.
    std::vector<uint8_t> masked = frames[n];
    for (uint8_t &p : masked) p = static_cast<uint8_t>(p & mask);
    std::vector<uint32_t> written = anim_colours(masked, palettes[k]);
    EXPECT_EQ(decoded[n], written) << what << " ffmpeg frame " << n;
    EXPECT_EQ(pens.pens(static_cast<int32_t>(n)), masked) << what << " frame " << n;
    // The palette is looked at after pens() has fetched frame n, because the colours expected here
    // change from frame to frame when the file has more than one CMAP.
    ASSERT_EQ(pens.palette.size(), 256u);
    for (uint32_t i = 0; i <= mask; ++i) EXPECT_EQ(pens.palette[i], palettes[k][i] & 0xFFFFFF) << what << " " << n;
    EXPECT_EQ(pens.depth, depth);
    EXPECT_EQ(argb.argb(static_cast<int32_t>(n)), written) << what << " argb frame " << n;
    EXPECT_EQ(argb.pen, -1);
  }
}

TEST_F(IffAnimWrite, FramesRoundTripThroughFfmpegAndTheReader) {
  for (const int depth : {1, 4, 8}) {
    // A width of 40 is 5 bytes per plane row, an odd number, while ILBM rows are padded to whole
    // 16-bit words. The round trip therefore covers the padding byte too.
    const qvFrames frames = anim_pattern(40, 12, depth, 6, static_cast<uint32_t>(depth));
    const std::vector<std::vector<uint32_t>> palettes = {colours(1), colours(2)};
    const std::string file = dir_.file("d" + std::to_string(depth) + ".anim");
    ASSERT_EQ(write(file, 40, 12, depth, frames, palettes, {0, 3}), 0);
    expect_round_trip(file, 40, 12, frames, palettes, {0, 3}, depth, "depth " + std::to_string(depth));
    // The palette changed once: a CMAP in the first frame and in frame 3.
    const std::string b = qv_read_file(file);
    std::vector<int> cmaps;
    for (const qvIffChunk &c : iff_anim_chunks(b))
      if (c.tag == "CMAP") {
        cmaps.push_back(c.frame);
        // A CMAP holds three bytes for each of the 2^depth colours: 6 bytes at depth 1, 48 at
        // depth 4 and 768 at depth 8.
        EXPECT_EQ(c.size, 3u << depth);
      }
    EXPECT_EQ(cmaps, (std::vector<int>{0, 3}));
  }
}

TEST_F(IffAnimWrite, LayoutFollowsTheFormat) {
  const qvFrames frames = anim_pattern(20, 6, 3, 3, 4);
  const std::string file = dir_.file("layout.anim");
  ASSERT_EQ(write(file, 20, 6, 3, frames, {colours(3)}, {0}, nullptr, 100), 0);
  const std::string b = qv_read_file(file);
  EXPECT_EQ(b.substr(0, 4), "FORM");
  // An IFF size field does not count the 8 bytes of the chunk's own tag and size.
  EXPECT_EQ(iff_u32(b, 4), b.size() - 8);
  EXPECT_EQ(b.substr(8, 4), "ANIM");
  const std::vector<qvIffChunk> chunks = iff_anim_chunks(b);
  std::vector<std::string> tags;
  for (const qvIffChunk &c : chunks) tags.push_back(c.tag + std::to_string(c.frame));
  // The first frame alone carries the header and a full BODY, and later frames hold just their
  // timing and delta. One palette throughout means no second CMAP.
  EXPECT_EQ(tags, (std::vector<std::string>{"BMHD0", "ANHD0", "CMAP0", "BODY0", "ANHD1", "DLTA1", "ANHD2", "DLTA2"}));
  const size_t bmhd = chunks[0].data;
  EXPECT_EQ(chunks[0].size, 20u);
  EXPECT_EQ(iff_u16(b, bmhd), 20u);
  EXPECT_EQ(iff_u16(b, bmhd + 2), 6u);
  EXPECT_EQ(b[bmhd + 8], 3);   // planes
  EXPECT_EQ(b[bmhd + 9], 0);   // no transparent pen
  EXPECT_EQ(b[bmhd + 10], 1);  // ByteRun1
  EXPECT_EQ(iff_u16(b, bmhd + 16), 20u);
  EXPECT_EQ(iff_u16(b, bmhd + 18), 6u);
  for (const qvIffChunk &c : chunks) {
    if (c.tag != "ANHD") continue;
    EXPECT_EQ(c.size, 40u);
    // Operation 0 is a picture stored whole, and 5 is the byte vertical delta that the DLTA chunks
    // use.
    EXPECT_EQ(b[c.data], c.frame == 0 ? 0 : 5);
    EXPECT_EQ(iff_u32(b, c.data + 14), 6u);  // 100 ms in 1/60 s
    EXPECT_EQ(b[c.data + 18], 0);            // interleave: double buffered
  }
  // Every inner FORM's size covers its chunks.
  size_t at = 12;
  // The first inner FORM starts at byte 12, after the outer tag, its size and the ANIM type.
  // Stepping over three of them must land exactly on the end of the file.
  for (int n = 0; n < 3; ++n) {
    ASSERT_EQ(b.substr(at, 4), "FORM");
    const uint32_t size = iff_u32(b, at + 4);
    EXPECT_EQ(size % 2, 0u);
    at += 8 + size;
  }
  EXPECT_EQ(at, b.size());
}

TEST_F(IffAnimWrite, DeltaBytesOfTheFormatsEdgeCases) {
  // A second frame equal to the first: a DLTA of the offsets alone.
  const qvFrames same = {anim_pattern(16, 4, 2, 1, 8)[0], anim_pattern(16, 4, 2, 1, 8)[0]};
  const std::string equal = dir_.file("equal.anim");
  ASSERT_EQ(write(equal, 16, 4, 2, same, {colours(5)}, {0}), 0);
  std::string b = qv_read_file(equal);
  for (const qvIffChunk &c : iff_anim_chunks(b))
    if (c.tag == "DLTA") {
      EXPECT_EQ(c.size, 64u);
      // The 64 bytes are sixteen 32-bit plane offsets, and a zero offset marks a plane without
      // changes.
      EXPECT_EQ(b.substr(c.data, 64), std::string(64, '\0'));
    }

  // One byte of plane 0 at row 10 of column 3 in a picture 100 rows high.
  qvFrames tall(2, std::vector<uint8_t>(32 * 100, 0));
  tall[1][10 * 32 + 3 * 8] = 1;  // the leftmost pixel of byte column 3
  const std::string one = dir_.file("one.anim");
  ASSERT_EQ(write(one, 32, 100, 1, tall, {colours(6)}, {0}), 0);
  b = qv_read_file(one);
  const qvIffChunk *dlta = nullptr;
  // The vector is kept in a variable because dlta points into it below.
  std::vector<qvIffChunk> chunks = iff_anim_chunks(b);
  for (const qvIffChunk &c : chunks)
    if (c.tag == "DLTA") dlta = &c;
  ASSERT_NE(dlta, nullptr);
  // The offset counts from the start of the DLTA data, so 64 puts the ops of plane 0 directly
  // behind the table.
  EXPECT_EQ(iff_u32(b, dlta->data), 64u);
  for (int p = 1; p < 16; ++p) EXPECT_EQ(iff_u32(b, dlta->data + 4 * p), 0u);
  // Columns 0-2 have no ops; column 3 skips 10 rows and copies one byte.
  const std::string ops = b.substr(dlta->data + 64, dlta->size - 64);
  // The length is given because the text starts with NUL bytes. Three zero counts are followed by
  // a count of 2, a skip of 10 (0x0a), a copy of one byte (0x81) and the byte itself, 0x80, whose
  // top bit is the leftmost pixel. The 89 rows below need no op.
  EXPECT_EQ(ops, std::string("\0\0\0\x02\x0a\x81\x80", 7));
  qvAnimRead anim(one);
  EXPECT_EQ(anim.pens(1), tall[1]);
}

TEST_F(IffAnimWrite, WrongDepthsAndSizesAreRefused) {
  const std::vector<uint8_t> pens(16 * 4, 1);
  const std::vector<uint32_t> pal = colours(7);
  struct Case {
    const char *name;
    int first_depth, second_depth;
    int32_t first_rc, second_rc;
  };
  // In the last case the first frame fixes the depth at 4 and is accepted, and the second is
  // refused for having 5. The finish must still report the error and drop the good frame.
  const Case cases[] = {{"depth 9", 9, 9, ERR_WRONGUSAGE, ERR_WRONGUSAGE},
                        {"depth 0", 0, 0, ERR_WRONGUSAGE, ERR_WRONGUSAGE},
                        {"other depth", 4, 5, 0, ERR_WRONGUSAGE}};
  for (const Case &c : cases) {
    const std::string file = dir_.file("depth.anim");
    qvIffAnimWriter *writer = nullptr;
    ASSERT_EQ(codec_iff_anim_begin(file.c_str(), 16, 4, &writer), 0);
    Frame first(16, 4, pens, pal, c.first_depth), second(16, 4, pens, pal, c.second_depth);
    EXPECT_EQ(codec_iff_anim_write_frame(writer, first.image, 0), c.first_rc) << c.name;
    EXPECT_EQ(codec_iff_anim_write_frame(writer, second.image, 0), c.second_rc) << c.name;
    EXPECT_EQ(codec_iff_anim_finish(writer), ERR_WRONGUSAGE) << c.name;
    struct stat st {};
    EXPECT_NE(stat(file.c_str(), &st), 0) << c.name << ": a failed save leaves no file";
  }
  qvIffAnimWriter *writer = nullptr;
  EXPECT_EQ(codec_iff_anim_begin(dir_.file("x.anim").c_str(), 0, 4, &writer), ERR_WRONGUSAGE);
  // BMHD stores width and height in 16 bits, so 65535 is the largest size that fits.
  EXPECT_EQ(codec_iff_anim_begin(dir_.file("x.anim").c_str(), 65536, 4, &writer), ERR_WRONGUSAGE);
  // A frame of another size, and a picture taller than 255 ops of 127 rows.
  ASSERT_EQ(codec_iff_anim_begin(dir_.file("x.anim").c_str(), 16, 5, &writer), 0);
  Frame small(16, 4, pens, pal, 2);
  EXPECT_EQ(codec_iff_anim_write_frame(writer, small.image, 0), ERR_WRONGUSAGE);
  codec_iff_anim_abandon(writer);
  // 255 * 127 is 32385, so this picture is one row too tall. The begin accepts the height, and the
  // refusal comes with the frame.
  ASSERT_EQ(codec_iff_anim_begin(dir_.file("x.anim").c_str(), 1, 32386, &writer), 0);
  Frame tall(1, 32386, std::vector<uint8_t>(32386, 1), pal, 1);
  EXPECT_EQ(codec_iff_anim_write_frame(writer, tall.image, 0), ERR_WRONGUSAGE);
  EXPECT_EQ(codec_iff_anim_finish(writer), ERR_WRONGUSAGE);
  // Neither the abandoned writer nor the failed finish may leave a file behind, not even a
  // temporary one.
  EXPECT_EQ(listing(), std::vector<std::string>{});
}

TEST_F(IffAnimWrite, NarrowAndTallColumnsStayInTheFormat) {
  // A 1-pixel-wide noise anim (more delta bytes than pixels), and columns
  // of 640 rows whose bytes change two at a time (320 ops before merging).
  const qvFrames noise = anim_pattern(1, 300, 8, 5, 77);
  const std::string narrow = dir_.file("narrow.anim");
  ASSERT_EQ(write(narrow, 1, 300, 8, noise, {colours(9)}, {0}), 0);
  expect_round_trip(narrow, 1, 300, noise, {colours(9)}, {0}, 8, "narrow");

  qvFrames tall(4, std::vector<uint8_t>(8 * 640, 0));
  // Two rows of every four change, which gives 160 copies and 160 skips per column, 320 ops
  // against a limit of 255 in the count byte. Some neighbouring ops must be merged.
  for (int n = 1; n < 4; ++n)
    for (int y = 0; y < 640; ++y)
      if (y % 4 < 2) tall[static_cast<size_t>(n)][static_cast<size_t>(y) * 8] = static_cast<uint8_t>(n);
  const std::string file = dir_.file("tall.anim");
  ASSERT_EQ(write(file, 8, 640, 2, tall, {colours(10)}, {0}), 0);
  expect_round_trip(file, 8, 640, tall, {colours(10)}, {0}, 2, "tall");
  // Column 0 of plane 0 in frame 1: its op count byte, and ops that cover
  // the column with at most 255 ops.
  const std::string b = qv_read_file(file);
  for (const qvIffChunk &c : iff_anim_chunks(b)) {
    if (c.tag != "DLTA" || c.frame != 1) continue;
    size_t at = c.data + iff_u32(b, c.data);
    // The cast matters where char is signed, since a count above 127 would otherwise turn
    // negative.
    const int ops = static_cast<uint8_t>(b[at++]);
    EXPECT_LE(ops, 255);
    // Copying the whole column would take only 6 ops of up to 127 rows, so this bound fails a
    // writer that merges far more than the limit demands.
    EXPECT_GE(ops, 200);
    int rows = 0;
    for (int i = 0; i < ops; ++i) {
      const int op = static_cast<uint8_t>(b[at++]);
      // A set top bit copies as many literal bytes as the low 7 bits say. Zero is followed by a
      // row count and one byte to repeat, and other values skip that many rows.
      if (op >= 0x80) {
        rows += op & 0x7F;
        at += static_cast<size_t>(op & 0x7F);
      } else if (op == 0) {
        rows += static_cast<uint8_t>(b[at]);
        at += 2;
      } else {
        rows += op;
      }
    }
    EXPECT_LE(rows, 640);
    // The last changed row is 637, so the ops may stop short of 640 by leaving out the unchanged
    // rows at the bottom.
    EXPECT_GT(rows, 600);
  }
}

TEST_F(IffAnimWrite, FailedWritesAreReportedAndLeaveTheOldFile) {
  const qvFrames frames = anim_pattern(320, 64, 8, 4, 12);
  const std::vector<std::vector<uint32_t>> palettes = {colours(11)};
  // The file as it is when whole.
  const std::string whole_file = dir_.file("whole.anim");
  ASSERT_EQ(write(whole_file, 320, 64, 8, frames, palettes, {0}), 0);
  // The cut points below are measured back from this size, so the same frames and palettes must be
  // written each time.
  const off_t whole = static_cast<off_t>(qv_read_file(whole_file).size());
  std::remove(whole_file.c_str());

  const std::string old = "an older file, kept until a save succeeds";
  const std::string target = dir_.write("saved.anim", old);
  // Cut inside the second frame, inside the last one, and at the finish.
  for (const off_t limit : {off_t{30000}, whole - 3000, whole - 2}) {
    int32_t frame_rc = 0, rc = 0;
    with_size_limit(limit, [&] { rc = write(target, 320, 64, 8, frames, palettes, {0}, &frame_rc); });
    // Buffered output can hide a failed write until the finish, so either call may be the first to
    // see it. Once a frame has failed, the finish must repeat that frame's code.
    if (frame_rc != 0) {
      EXPECT_EQ(frame_rc, ERR_WRITE) << limit;
      EXPECT_EQ(rc, frame_rc) << limit;
    } else {
      EXPECT_TRUE(rc == ERR_WRITE || rc == ERR_CLOSEFILE) << limit << ": " << rc;
    }
    EXPECT_EQ(qv_read_file(target), old) << limit;
    EXPECT_EQ(listing(), std::vector<std::string>{"saved.anim"}) << limit;
  }
  // A save that succeeds replaces it.
  ASSERT_EQ(write(target, 320, 64, 8, frames, palettes, {0}), 0);
  EXPECT_EQ(static_cast<off_t>(qv_read_file(target).size()), whole);
  EXPECT_EQ(listing(), std::vector<std::string>{"saved.anim"});
  // A writer given up leaves the old file too.
  qvIffAnimWriter *writer = nullptr;
  ASSERT_EQ(codec_iff_anim_begin(target.c_str(), 320, 64, &writer), 0);
  Frame f(320, 64, frames[0], palettes[0], 8);
  ASSERT_EQ(codec_iff_anim_write_frame(writer, f.image, 0), 0);
  codec_iff_anim_abandon(writer);
  // The abandoned writer had taken one frame, yet the target still has the size of the complete
  // four-frame save.
  EXPECT_EQ(static_cast<off_t>(qv_read_file(target).size()), whole);
  EXPECT_EQ(listing(), std::vector<std::string>{"saved.anim"});

  // A full device is written in place and fails.
  int32_t frame_rc = 0;
  // Writes to /dev/full fail for lack of space.
  const int32_t rc = write("/dev/full", 320, 64, 8, frames, palettes, {0}, &frame_rc);
  EXPECT_TRUE(frame_rc == ERR_WRITE || frame_rc == 0) << frame_rc;
  EXPECT_TRUE(rc == ERR_WRITE || rc == ERR_CLOSEFILE) << rc;
}

TEST_F(IffAnimWrite, FileThatCannotBeMadeIsNamed) {
  const std::string missing = dir_.file("no/such/dir.anim");
  qvIffAnimWriter *writer = nullptr;
  EXPECT_EQ(codec_iff_anim_begin(missing.c_str(), 16, 16, &writer), ERR_WRITEFILE);
  EXPECT_EQ(writer, nullptr);
  char message[512];
  // Only the code is passed in, so the path in the message has to come from what the failed begin
  // recorded.
  rt_format_error(ERR_WRITEFILE, message, sizeof message);
  EXPECT_NE(std::string(message).find(missing), std::string::npos) << message;
}

TEST_F(IffAnimWrite, TransparentPenIsTheMaskingColour) {
  const qvFrames frames = anim_pattern(16, 4, 2, 3, 14);
  const std::string file = dir_.file("pen.anim");
  qvIffAnimWriter *writer = nullptr;
  ASSERT_EQ(codec_iff_anim_begin(file.c_str(), 16, 4, &writer), 0);
  for (const auto &pens : frames) {
    Frame f(16, 4, pens, colours(15), 2, 3);
    ASSERT_EQ(codec_iff_anim_write_frame(writer, f.image, 20), 0);
  }
  ASSERT_EQ(codec_iff_anim_finish(writer), 0);
  const std::string b = qv_read_file(file);
  const size_t bmhd = iff_anim_chunks(b)[0].data;
  // Masking value 2 says that a transparent colour is in use, and the 16-bit field at offset 12
  // names its pen.
  EXPECT_EQ(b[bmhd + 9], 2);
  EXPECT_EQ(iff_u16(b, bmhd + 12), 3u);
  qvAnimRead anim(file, false, true, true);
  EXPECT_EQ(anim.pens(2), frames[2]);
  EXPECT_EQ(anim.pen, 3);
  // 20 ms is 1.2 ticks of 1/60 s and is stored as 1, which reads back as 16.67 ms cut to 16.
  EXPECT_EQ(codec_iff_anim_frame_delay(anim.reader, 1), 16);  // 20 ms is 1/60 s
}

}  // namespace
