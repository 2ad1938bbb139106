// The CDXL driver on files of tests/tools/mkcdxl.py: the stream record, the
// files it refuses, the packets of a stream with and without sound, its
// ends, seeking, and every frame against ffmpeg (palette frames) or the
// picture codec's HAM conversion.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "media/cdxl_codec.h"
#include "media/ilbm_codec.h"
#include "video/cdxl_driver.h"
#include "video_fixture.h"

using namespace video_test;

namespace {

struct Open {
  qvVideoStreamInfo info{};
  qvCdxlStream *s;
  explicit Open(const std::string &name) : s(cdxl_open(fixture(name).c_str(), &info)) {}
  ~Open() { cdxl_close(s); }
};

// The rate the file format gives a chunk size, written out here.
double rate_of(double chunk) {
  return chunk > 40000 ? 614400 / chunk : chunk > 13000 ? 307200 / chunk : 153600 / chunk;
}

struct Packet {
  int32_t result;
  qvVideoPacketInfo info{};
};

Packet next(qvCdxlStream *s) {
  Packet p;
  p.result = cdxl_next_packet(s, &p.info);
  return p;
}

std::vector<uint8_t> decode(qvCdxlStream *s, void *packet, const qvVideoStreamInfo &info) {
  std::vector<uint8_t> pixels(static_cast<size_t>(info.width) * info.height * 4, 0xEE);
  uint8_t *planes[4] = {pixels.data(), nullptr, nullptr, nullptr};
  int32_t pitches[4] = {};
  qvVideoFrameInfo frame{planes, pitches, 7, 7, 0, 0};
  EXPECT_EQ(cdxl_decode_video(s, packet, &frame), 0);
  EXPECT_EQ(pitches[0], info.width * 4);
  EXPECT_EQ(frame.frame_time, -1);
  EXPECT_EQ(frame.repeat, 0);
  EXPECT_EQ(frame.position, 0);
  return pixels;
}

// Every video frame of a file, decoded, with the times of the packets.
std::vector<std::vector<uint8_t>> all_frames(const std::string &name, std::vector<double> *times = nullptr) {
  Open o(name);
  EXPECT_NE(o.s, nullptr);
  std::vector<std::vector<uint8_t>> frames;
  if (o.s == nullptr) return frames;
  for (Packet p = next(o.s); p.result == 0; p = next(o.s)) {
    if (!p.info.audio) {
      frames.push_back(decode(o.s, p.info.packet, o.info));
      if (times != nullptr) times->push_back(p.info.time);
    }
    cdxl_free_packet(p.info.packet);
  }
  return frames;
}

TEST(CdxlOpen, StreamRecordFollowsTheChunkSize) {
  for (int size : {10000, 13000, 13001, 20000, 40000, 40001, 50000}) {
    for (bool sound : {true, false}) {
      SCOPED_TRACE(testing::Message() << size << (sound ? " with sound" : " silent"));
      Open o("rate_" + std::to_string(size) + (sound ? "" : "_silent") + ".cdxl");
      ASSERT_NE(o.s, nullptr);
      const double rate = rate_of(size);
      EXPECT_EQ(o.info.width, 16);
      EXPECT_EQ(o.info.height, 4);
      EXPECT_EQ(cdxl_frame_count(o.s), 3);
      EXPECT_EQ(o.info.duration, static_cast<int32_t>(3 / rate * 1000));
      EXPECT_EQ(o.info.audio_rate, sound ? static_cast<int32_t>(1000 * rate) : 0);
      EXPECT_EQ(o.info.audio_channels, sound ? 1 : 0);
      EXPECT_EQ(o.info.byte_seek, 0);
      EXPECT_EQ(o.info.frame_kind, QV_VIDEO_FRAMES_RGB32);
      EXPECT_EQ(o.info.flags, QV_VIDEO_SEEKABLE);
      EXPECT_EQ(o.info.frame_duration, 0);
      EXPECT_STREQ(cdxl_format_name(o.s), "CDXL");
    }
  }
  // The rates the format is known by.
  EXPECT_DOUBLE_EQ(rate_of(20000), 15.36);
  EXPECT_DOUBLE_EQ(rate_of(50000), 12.288);
  EXPECT_DOUBLE_EQ(rate_of(10000), 15.36);
  Open o("rate_20000.cdxl");
  EXPECT_EQ(o.info.audio_rate, 15360);
}

TEST(CdxlOpen, RefusesWhatIsNotACdxlFile) {
  for (const char *name :
       {"one_chunk.cdxl", "second_differs.cdxl", "chunk_zero.cdxl", "palette_514.cdxl", "planes_9.cdxl",
        "planes_0.cdxl", "width_zero.cdxl", "type_2.cdxl", "too_small.cdxl", "missing.cdxl"}) {
    SCOPED_TRACE(name);
    Open o(name);
    EXPECT_EQ(o.s, nullptr);
  }
  // The same checks let the files next to them through.
  Open good("rate_10000.cdxl");
  EXPECT_NE(good.s, nullptr);
}

TEST(CdxlPackets, SoundFollowsEachPicture) {
  Open o("pal5_sound.cdxl");
  ASSERT_NE(o.s, nullptr);
  const std::vector<Chunk> chunks = chunks_of(fixture("pal5_sound.cdxl"));
  ASSERT_EQ(chunks.size(), 5u);
  const double rate = rate_of(32 + 64 + 5 * 8 * 30 + 300 + 7);
  for (size_t n = 0; n < chunks.size(); n++) {
    Packet v = next(o.s);
    ASSERT_EQ(v.result, 0);
    EXPECT_EQ(v.info.audio, 0);
    EXPECT_DOUBLE_EQ(v.info.time, n / rate);
    Packet a = next(o.s);
    ASSERT_EQ(a.result, 0);
    EXPECT_NE(a.info.audio, 0);
    EXPECT_DOUBLE_EQ(a.info.time, n / rate);
    std::vector<int16_t> samples(1024, 0x5555);
    qvVideoAudioOut out{samples.data(), QV_VIDEO_AUDIO_CAPACITY, 0, 0, 0};
    EXPECT_EQ(cdxl_decode_audio(o.s, a.info.packet, &out), 0);
    EXPECT_EQ(out.produced, 600);
    EXPECT_EQ(out.finished, 1);
    for (size_t i = 0; i < 300; i++) ASSERT_EQ(samples[i], static_cast<int8_t>(chunks[n].sound[i]) * 256) << i;
    EXPECT_EQ(samples[300], 0x5555);
    cdxl_free_packet(v.info.packet);
    cdxl_free_packet(a.info.packet);
  }
  EXPECT_EQ(next(o.s).result, -1);
}

TEST(CdxlPackets, SilentChunksGivePicturesOnly) {
  std::vector<double> times;
  EXPECT_EQ(all_frames("pal8.cdxl", &times).size(), 4u);
  const double rate = rate_of(32 + 512 + 8 * 6 * 20 + 50);
  ASSERT_EQ(times.size(), 4u);
  for (size_t n = 0; n < 4; n++) EXPECT_DOUBLE_EQ(times[n], n / rate);
}

// A picture packet's memory goes round: the next picture is read into the
// memory of the last one given back, and the frames stay right. Packets
// given back after the stream closed are freed with the pool (a leak or a
// use after free shows under the sanitizers).
TEST(CdxlPackets, PictureMemoryIsReusedAndOutlivesTheStream) {
  const std::vector<std::vector<uint8_t>> frames = all_frames("pal8.cdxl");
  ASSERT_EQ(frames.size(), 4u);
  auto *open = new Open("pal8.cdxl");
  ASSERT_NE(open->s, nullptr);
  Packet first = next(open->s), second = next(open->s);
  ASSERT_EQ(first.result, 0);
  ASSERT_EQ(second.result, 0);
  EXPECT_EQ(decode(open->s, second.info.packet, open->info), frames[1]);
  void *const memory = second.info.packet;
  cdxl_free_packet(second.info.packet);
  Packet third = next(open->s);
  ASSERT_EQ(third.result, 0);
  EXPECT_EQ(third.info.packet, memory);
  EXPECT_EQ(decode(open->s, third.info.packet, open->info), frames[2]);
  Packet fourth = next(open->s);
  ASSERT_EQ(fourth.result, 0);
  const qvVideoStreamInfo info = open->info;
  delete open;
  // Given back after the close, the last one freeing the pool.
  EXPECT_EQ(decode(nullptr, fourth.info.packet, info), frames[3]);
  cdxl_free_packet(first.info.packet);
  cdxl_free_packet(third.info.packet);
  cdxl_free_packet(fourth.info.packet);
}

TEST(CdxlPackets, StreamEndsAtABrokenOrPartialChunk) {
  // A trailing half chunk is outside the frame count and ends the stream.
  Open partial("partial.cdxl");
  ASSERT_NE(partial.s, nullptr);
  EXPECT_EQ(cdxl_frame_count(partial.s), 3);
  EXPECT_EQ(all_frames("partial.cdxl").size(), 3u);
  // A later chunk whose header breaks the checks, or changes the picture's
  // size, ends it too.
  EXPECT_EQ(all_frames("later_palette.cdxl").size(), 2u);
  EXPECT_EQ(all_frames("later_width.cdxl").size(), 2u);
}

TEST(CdxlSeek, MovesToTheFrameAndDropsPendingSound) {
  Open o("pal5_sound.cdxl");
  ASSERT_NE(o.s, nullptr);
  const double rate = rate_of(32 + 64 + 5 * 8 * 30 + 300 + 7);
  Packet v = next(o.s);
  ASSERT_EQ(v.result, 0);
  cdxl_free_packet(v.info.packet);
  // Between the picture and its sound: the next packet is frame 2's picture.
  EXPECT_EQ(cdxl_seek(o.s, static_cast<int64_t>(std::ceil(2 / rate * 1000))), 0);
  Packet after = next(o.s);
  ASSERT_EQ(after.result, 0);
  EXPECT_EQ(after.info.audio, 0);
  EXPECT_DOUBLE_EQ(after.info.time, 2 / rate);
  cdxl_free_packet(after.info.packet);
  // Past the end: the last frame; before the start: the first.
  for (auto [ms, frame] : {std::pair<int64_t, int>{1000000, 4}, {-500, 0}}) {
    EXPECT_EQ(cdxl_seek(o.s, ms), 0);
    Packet p = next(o.s);
    ASSERT_EQ(p.result, 0);
    EXPECT_EQ(p.info.audio, 0);
    EXPECT_DOUBLE_EQ(p.info.time, frame / rate);
    cdxl_free_packet(p.info.packet);
  }
}

TEST(CdxlFrames, PaletteFramesMatchFfmpeg) {
  for (const char *name : {"pal8.cdxl", "pal5_sound.cdxl", "pal2.cdxl"}) {
    SCOPED_TRACE(name);
    const std::vector<Chunk> chunks = chunks_of(fixture(name));
    const auto frames = all_frames(name);
    const auto expected = ffmpeg_frames(fixture(name), chunks[0].width, chunks[0].height);
    ASSERT_EQ(frames.size(), chunks.size());
    ASSERT_EQ(expected.size(), chunks.size());
    for (size_t n = 0; n < frames.size(); n++) {
      EXPECT_EQ(rgb24_of(frames[n]), expected[n]) << "frame " << n;
      for (size_t i = 0; i < frames[n].size(); i += 4) ASSERT_EQ(frames[n][i], 0) << "pixel " << i / 4;
    }
  }
}

TEST(CdxlFrames, HamFramesFollowThePictureCodec) {
  for (const char *name : {"ham6.cdxl", "ham8.cdxl"}) {
    SCOPED_TRACE(name);
    const std::vector<Chunk> chunks = chunks_of(fixture(name));
    const auto frames = all_frames(name);
    ASSERT_EQ(frames.size(), chunks.size());
    for (size_t n = 0; n < frames.size(); n++) {
      const Chunk &c = chunks[n];
      ASSERT_TRUE(c.ham);
      std::vector<uint8_t> pens(static_cast<size_t>(c.width) * c.height);
      codec_planes_to_pixels(reinterpret_cast<const uint8_t *>(c.image.data()), c.width, c.height, c.planes,
                             (c.width + 15) / 16 * 2, pens.data(), c.width);
      std::vector<uint32_t> argb(pens.size());
      (c.planes > 6 ? codec_ham8_to_argb : codec_ham6_to_argb)(pens.data(), argb.data(), c.palette.data(), c.width,
                                                               c.height);
      std::vector<uint8_t> expected;
      for (uint32_t w : argb) expected.insert(expected.end(), {0, uint8_t(w >> 16), uint8_t(w >> 8), uint8_t(w)});
      EXPECT_EQ(frames[n], expected) << "frame " << n;
    }
  }
}

// The frame conversion takes eight pixels a step (thirty-two in its AVX2
// build): widths around and off those steps and every plane count give the
// picture codec's pens, through the palette and through HAM, in the plain
// loop and in the AVX2 build (where the processor has it).
TEST(CdxlFrames, EveryWidthAndPlaneCountGivesThePictureCodecsPens) {
  uint32_t seed = 5;
  const auto next_byte = [&seed] { return static_cast<uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24); };
  std::vector<uint32_t> palette(CDXL_PALETTE_ENTRIES);
  for (uint32_t &c : palette) c = static_cast<uint32_t>(next_byte()) << 16 | next_byte() << 8 | next_byte();
  for (int32_t width : {1, 7, 8, 9, 23, 31, 32, 33, 64, 70, 100, 320}) {
    for (int32_t planes : {1, 3, 6, 7, 8}) {
      for (int32_t encoding : {0, CDXL_ENCODING_HAM}) {
        for (int32_t level : {0, 1}) {
          SCOPED_TRACE(testing::Message()
                       << width << " wide, " << planes << " planes, encoding " << encoding << ", level " << level);
          qvCdxlHeader h;
          h.width = width;
          h.height = 3;
          h.planes = planes;
          h.encoding = encoding;
          h.row_bytes = (width + 15) / 16 * 2;
          std::vector<uint8_t> image(static_cast<size_t>(h.row_bytes) * h.height * planes);
          for (uint8_t &b : image) b = next_byte();
          const size_t count = static_cast<size_t>(width) * h.height;
          std::vector<uint8_t> pens(count), chunky(count, 0xEE), got(count * 4, 0xEE);
          codec_planes_to_pixels(image.data(), width, h.height, planes, h.row_bytes, pens.data(), width);
          codec_cdxl_frame(h, image.data(), palette.data(), chunky.data(), got.data(), level);
          EXPECT_EQ(chunky, pens);
          std::vector<uint32_t> argb(count);
          if (encoding == CDXL_ENCODING_HAM)
            (planes > 6 ? codec_ham8_to_argb : codec_ham6_to_argb)(pens.data(), argb.data(), palette.data(), width,
                                                                   h.height);
          else
            for (size_t i = 0; i < count; i++) argb[i] = palette[pens[i]];
          std::vector<uint8_t> expected;
          for (uint32_t w : argb) expected.insert(expected.end(), {0, uint8_t(w >> 16), uint8_t(w >> 8), uint8_t(w)});
          EXPECT_EQ(got, expected);
        }
      }
    }
  }
}

TEST(CdxlFrames, SoundPacketsAndMissingBuffersDecodeNoPicture) {
  Open o("pal5_sound.cdxl");
  ASSERT_NE(o.s, nullptr);
  Packet v = next(o.s), a = next(o.s);
  uint8_t *planes[4] = {};
  int32_t pitches[4] = {};
  qvVideoFrameInfo frame{planes, pitches, 0, 0, 0, 0};
  EXPECT_NE(cdxl_decode_video(o.s, v.info.packet, &frame), 0);
  std::vector<uint8_t> pixels(50 * 30 * 4);
  planes[0] = pixels.data();
  EXPECT_NE(cdxl_decode_video(o.s, a.info.packet, &frame), 0);
  // A sound buffer smaller than the sound takes what fits.
  int16_t small[10] = {};
  qvVideoAudioOut out{small, 21, 0, 0, 0};
  EXPECT_EQ(cdxl_decode_audio(o.s, a.info.packet, &out), 0);
  EXPECT_EQ(out.produced, 20);
  cdxl_free_packet(v.info.packet);
  cdxl_free_packet(a.info.packet);
}

}  // namespace
