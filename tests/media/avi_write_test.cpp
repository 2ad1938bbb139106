// Writing Motion-JPEG AVI files: the head field by field, the sound track's
// rates, the chunks and their three indexes, segments, and write failures;
// the files are decoded by ffprobe, ffmpeg and djpeg.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "avi_fixture.h"
#include "media/avi_writer.h"
#include "media_fixture.h"
#include "platform/platform_services.h"
#include "quorvanta/error_codes.h"
#include "runtime/errors/error_messages.h"
#include "runtime/vfs/vfs_file.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

namespace {

// The service table takes a plain function for the temporary directory, with no room for a
// captured value, so the path lives at file scope. test_temp_dir reads it on each call: a test
// that changes the string moves the directory without installing the services again.
std::string temp_directory;
const char *test_temp_dir() { return temp_directory.c_str(); }

class AviWrite : public ::testing::Test {
 protected:
  // The temporary directory sits inside dir_, so a test can look there for left-over files apart
  // from the output. The installed services are a copy of the current table with temp_dir alone
  // replaced.
  void SetUp() override {
    rt_reset_error_state();
    temp_directory = dir_.path + "/tmp";
    mkdir(temp_directory.c_str(), 0700);
    qvPlatformServices services = *os_services();
    services.temp_dir = test_temp_dir;
    os_install_services(&services);
  }
  // The segment limits and the service table are global and outlast a test. Left at one byte, the
  // limit would split the 4100-frame file of another test, which expects a single RIFF.
  void TearDown() override {
    codec_avi_set_segment_limits(0, 0);
    os_services_reset();
  }

  // Frames from `frame(n)`; the first failing frame's code in *frame_rc.
  template <typename Frame>
  int32_t write(const std::string &file, int32_t fps, int w, int h, int q, const char *title, int count, Frame frame,
                int32_t *frame_rc = nullptr) {
    qvAviWriter *writer = nullptr;
    // A failed open returns here with its own code, before any frame is made. From then on the
    // returned code is the finish's, and frame failures are seen through frame_rc alone.
    if (int32_t rc = codec_avi_writer_open(file.c_str(), fps, w, h, q, title, &writer)) return rc;
    for (int n = 0; n < count; ++n) {
      const std::vector<uint32_t> px = frame(n);
      const int32_t rc = codec_avi_write_frame(writer, px.data(), w, h);
      // A failing frame does not end the loop, so later frames and the finish still run. The
      // caller must set *frame_rc to 0 beforehand, or no code is stored. Without frame_rc a
      // failing frame fails the test.
      if (rc != 0 && frame_rc != nullptr && *frame_rc == 0) *frame_rc = rc;
      EXPECT_TRUE(rc == 0 || frame_rc != nullptr) << "frame " << n << ": " << rc;
    }
    return codec_avi_writer_finish(writer);
  }
  std::string path(const char *name) const { return dir_.file(name); }
  // `ls -A` lists dot files too, so a hidden temporary file counts. If ls itself fails, as on a
  // missing directory, the answer is false.
  bool temp_dir_empty() const {
    const qvProcessResult r = qv_run_process({"ls", "-A", temp_directory});
    return r.status == 0 && r.out.empty();
  }

  qvTempDir dir_;
};

// An empty type matches whatever list type the chunk has. The result points into the vector passed
// in, which must outlive it, and is null when nothing matches.
const qvRiffChunk *first(const std::vector<qvRiffChunk> &chunks, const std::string &code,
                         const std::string &type = {}) {
  for (const qvRiffChunk &c : chunks)
    if (c.code == code && (type.empty() || c.type == type)) return &c;
  return nullptr;
}

// A failing tool is recorded with its error text but does not stop the test: the caller still gets
// whatever was printed.
std::string tool_out(const std::vector<std::string> &args) {
  const qvProcessResult r = qv_run_process(args);
  EXPECT_EQ(r.status, 0) << args[0] << ": " << r.err;
  return r.out;
}

// The frame chunk turned back into a plain JFIF stream and decoded by djpeg.
std::vector<uint32_t> djpeg_chunk(const std::string &bytes, const qvRiffChunk &c) {
  // pos is where the chunk's code stands, so 8 skips the code and the size. In the JPEG stream the
  // first 6 bytes are the start marker, the APP0 marker and its length; the identifier follows.
  // Both names have four letters, so the replacement leaves that length right.
  std::string jpeg = bytes.substr(static_cast<size_t>(c.pos) + 8, c.size);
  EXPECT_EQ(jpeg.substr(6, 4), "AVI1");
  jpeg.replace(6, 4, "JFIF");
  const qvNetpbm ref = qv_netpbm_of({"djpeg"}, jpeg);
  std::vector<uint32_t> out(ref.samples.size() / 3);
  // Three samples make one 0x00RRGGBB word; the top byte stays 0.
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = ref.samples[i * 3] << 16 | ref.samples[i * 3 + 1] << 8 | ref.samples[i * 3 + 2];
  return out;
}

// File order is kept, so element i of the "00wb" and "01dc" results belongs to frame i.
std::vector<qvRiffChunk> of_code(const std::vector<qvRiffChunk> &chunks, const std::string &code) {
  std::vector<qvRiffChunk> out;
  for (const qvRiffChunk &c : chunks)
    if (c.code == code) out.push_back(c);
  return out;
}

// Ten frames at 25 per second give the numbers below: 1000000 / 25 = 40000 microseconds a frame,
// 44100 / 25 = 1764 samples a frame, 17640 samples in all, and 1764 * 4 = 7056 sound bytes a
// frame.
TEST_F(AviWrite, HeadFieldsFollowTheLayout) {
  const std::string file = path("clip.avi");
  ASSERT_EQ(write(file, 25, 64, 48, 90, "clip", 10, [](int n) { return avi_smooth_frame(64, 48, n); }), 0);
  const std::string b = qv_read_file(file);
  // n is the length of "clip" and p its pad byte: four letters and a NUL make 5, which one byte
  // evens out. h is where the header LIST starts, after "RIFF", the size and "AVI ". The offsets
  // in both tables count from h.
  const int64_t n = 4, p = 1, h = 12;
  EXPECT_EQ(b.substr(0, 4), "RIFF");
  EXPECT_EQ(avi_u32(b, 4), b.size() - 8);
  EXPECT_EQ(b.substr(8, 4), "AVI ");
  struct Field {
    int64_t offset;
    uint32_t value;
    const char *what;
  };
  // The sizes leave out the 8 bytes of code and size before them. Each "indx" chunk thus fills
  // 16376 + 8 = 16384 bytes. The header LIST runs to the end of INFO: 12 + 8 + 33308 = 33328,
  // where the movi list starts.
  const Field fields[] = {
      {4, static_cast<uint32_t>(33303 + n + p), "header LIST size"},
      {16, 56, "avih size"},
      {20, 40000, "microseconds per frame"},
      {32, 0x10, "avih flags"},
      {36, 10, "avih frames"},
      {44, 2, "streams"},
      {52, 64, "width"},
      {56, 48, "height"},
      {80, 16476, "sound strl size"},
      {116, 4, "sound scale"},
      {120, 44100 * 4, "sound rate"},
      {128, 17640, "sound length"},
      {132, 1764 * 4, "sound buffer"},
      {136, 0xFFFFFFFFu, "sound quality"},
      {140, 4, "sound sample size"},
      {164, 44100, "samples per second"},
      {168, 44100 * 4, "bytes per second"},
      {180, 16376, "sound indx size"},
      {188, 1, "sound super entries"},
      {16564, 16500, "video strl size"},
      {16600, 40000, "video scale"},
      {16604, 1000000, "video rate"},
      {16612, 10, "video length"},
      {16640, 40, "video strf size"},
      {16648, 64, "strf width"},
      {16652, 48, "strf height"},
      {16664, 64 * 48 * 3, "image size"},
      {16696, 1, "video super entries"},
      {33072, 16, "odml size"},
      {33088, 10, "dmlh frames"},
      {33096, static_cast<uint32_t>(n + p + 211), "INFO size"},
      {33108, static_cast<uint32_t>(n + 1), "INAM size"},
  };
  for (const Field &f : fields) EXPECT_EQ(avi_u32(b, h + f.offset), f.value) << f.what;
  const struct {
    int64_t offset;
    const char *code;
  } codes[] = {{0, "LIST"},     {8, "hdrl"},     {12, "avih"},    {76, "LIST"},    {84, "strl"},    {88, "strh"},
               {96, "auds"},    {152, "strf"},   {176, "indx"},   {192, "00wb"},   {16560, "LIST"}, {16572, "strh"},
               {16580, "vids"}, {16584, "MJPG"}, {16636, "strf"}, {16660, "MJPG"}, {16684, "indx"}, {16700, "01dc"},
               {33068, "LIST"}, {33076, "odml"}, {33080, "dmlh"}, {33092, "LIST"}, {33100, "INFO"}, {33104, "INAM"},
               {33112, "clip"}, {33118, "ISFT"}, {33156, "ICMT"}};
  for (const auto &c : codes) EXPECT_EQ(b.substr(static_cast<size_t>(h + c.offset), 4), c.code) << c.offset;
  EXPECT_EQ(avi_u16(b, h + 160), 1u);  // PCM
  // Two channels of 16 bits make 4 bytes per sample, the factor in the sound fields above.
  EXPECT_EQ(avi_u16(b, h + 162), 2u);
  EXPECT_EQ(avi_u16(b, h + 172), 4u);
  EXPECT_EQ(avi_u16(b, h + 174), 16u);
  EXPECT_EQ(avi_u16(b, h + 16658), 24u);
  EXPECT_EQ(avi_u16(b, h + 16632), 64u);  // frame rectangle right, bottom
  EXPECT_EQ(avi_u16(b, h + 16634), 48u);
  EXPECT_EQ(b[static_cast<size_t>(h + 33116)], '\0');  // the title's NUL
  EXPECT_EQ(b[static_cast<size_t>(h + 33117)], '\0');  // and its pad byte

  // The movie data: the first index pair, then sound and video in turn.
  const int64_t movi = 33323 + n + p;
  EXPECT_EQ(b.substr(static_cast<size_t>(movi), 4), "LIST");
  EXPECT_EQ(b.substr(static_cast<size_t>(movi) + 8, 4), "movi");
  EXPECT_EQ(b.substr(static_cast<size_t>(movi) + 12, 4), "ix00");
  EXPECT_EQ(b.substr(static_cast<size_t>(movi) + 12 + 16384, 4), "ix01");
  EXPECT_EQ(b.substr(static_cast<size_t>(movi) + 12 + 32768, 4), "00wb");
  const std::vector<qvRiffChunk> chunks = avi_chunks(b);
  const std::vector<qvRiffChunk> sound = of_code(chunks, "00wb"), video = of_code(chunks, "01dc");
  ASSERT_EQ(sound.size(), 10u);
  ASSERT_EQ(video.size(), 10u);
  uint64_t video_bytes = 0;
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(sound[i].size, 7056u);
    // The sound is silence, all zero bytes. 7056 is even, so no pad byte stands between a sound
    // chunk and the video chunk after it.
    EXPECT_EQ(b.substr(static_cast<size_t>(sound[i].pos) + 8, 7056), std::string(7056, '\0'));
    EXPECT_EQ(video[i].pos, sound[i].pos + 8 + 7056);
    // An odd chunk is followed by one pad byte that its own size leaves out but the size of the
    // list counts.
    video_bytes += video[i].size + (video[i].size & 1);
  }
  // The file holds several LIST chunks, so the type is needed to find this one.
  const qvRiffChunk *movi_list = first(chunks, "LIST", "movi");
  ASSERT_NE(movi_list, nullptr);
  // The parts are 4 bytes for "movi", the padded video, 8 bytes of head for each of 20 chunks, two
  // index chunks of 16384, and 17640 samples of 4 bytes.
  EXPECT_EQ(movi_list->size, 4 + video_bytes + 16 * 10 + 32768 + 17640 * 4);
  // The data rate is the average padded frame times 25. The division by 10 comes first and drops
  // its remainder, so the order of the steps matters to the exact match. The 64-bit sum keeps the
  // product from overflowing.
  EXPECT_EQ(avi_u32(b, h + 24), static_cast<uint32_t>(video_bytes / 10 * 1000000 / 40000));
  uint32_t largest = 0;
  for (const qvRiffChunk &v : video) largest = v.size > largest ? v.size : largest;
  // The video stream's suggested buffer is the largest frame without its pad byte.
  EXPECT_EQ(avi_u32(b, h + 16616), largest);

  // "idx1" right after the movi list: absolute positions of the chunk codes.
  const int64_t idx1 = movi + 8 + movi_list->size;
  ASSERT_EQ(b.substr(static_cast<size_t>(idx1), 4), "idx1");
  ASSERT_EQ(avi_u32(b, idx1 + 4), 20u * 16);
  // Entries of 16 bytes hold code, flags, position and size, sound before video for each frame:
  // entry 4 is sound[2], entry 5 is video[2].
  for (int i = 0; i < 20; ++i) {
    const int64_t e = idx1 + 8 + 16 * i;
    const qvRiffChunk &c = (i % 2 == 0 ? sound : video)[i / 2];
    EXPECT_EQ(b.substr(static_cast<size_t>(e), 4), i % 2 == 0 ? "00wb" : "01dc");
    EXPECT_EQ(avi_u32(b, e + 4), 0x10u);
    EXPECT_EQ(avi_u32(b, e + 8), static_cast<uint32_t>(c.pos));
    EXPECT_EQ(avi_u32(b, e + 12), c.size);
  }

  // Super entries point at the standard indexes, whose entries point at
  // the chunk data from the segment's start.
  for (const bool is_video : {false, true}) {
    // A super entry starts 32 bytes into "indx" and takes 16 bytes: a 64-bit file position in two
    // halves, the size of the index chunk, and a duration. The duration counts frames for video
    // and samples for sound, so it is 10 against 17640.
    const int64_t indx = h + (is_video ? 16684 : 176);
    const int64_t ix = avi_u32(b, indx + 32);
    EXPECT_EQ(avi_u32(b, indx + 36), 0u);
    EXPECT_EQ(avi_u32(b, indx + 40), 16384u);
    EXPECT_EQ(avi_u32(b, indx + 44), is_video ? 10u : 17640u);
    EXPECT_EQ(ix, movi + 12 + (is_video ? 16384 : 0));
    EXPECT_EQ(b.substr(static_cast<size_t>(ix), 4), is_video ? "ix01" : "ix00");
    EXPECT_EQ(avi_u32(b, ix + 4), 16376u);
    // Two 32-bit words per entry, then a type byte of 1 for an index of chunks.
    EXPECT_EQ(avi_u16(b, ix + 8), 2u);
    EXPECT_EQ(static_cast<uint8_t>(b[static_cast<size_t>(ix) + 11]), 1);
    EXPECT_EQ(avi_u32(b, ix + 12), 10u);
    EXPECT_EQ(b.substr(static_cast<size_t>(ix) + 16, 4), is_video ? "01dc" : "00wb");
    EXPECT_EQ(avi_u32(b, ix + 20), 0u);  // base: the RIFF at 0
    for (int i = 0; i < 10; ++i) {
      const qvRiffChunk &c = (is_video ? video : sound)[i];
      // These positions point at the data, 8 bytes past the code that "idx1" points at. The base
      // is 0 here, so they equal file positions.
      EXPECT_EQ(avi_u32(b, ix + 32 + 8 * i), c.pos + 8);
      EXPECT_EQ(avi_u32(b, ix + 36 + 8 * i), c.size);
    }
  }
  EXPECT_TRUE(temp_dir_empty());
}

// The sound rate is the frame rate times the whole samples that fit in a frame at 44100. At 17
// frames a second 44100 / 17 gives 2594, and 2594 * 17 = 44098. 43478 is the highest frame rate
// taken; 44100 is refused although it divides evenly.
TEST_F(AviWrite, SoundTrackFollowsTheFrameRate) {
  const struct {
    int32_t fps, rc, rate, samples;
  } cases[] = {{25, 0, 44100, 1764},          {1, 0, 44100, 44100},          {17, 0, 44098, 2594},
               {43478, 0, 43478, 1},          {0, ERR_WRONGUSAGE, 0, 0},     {-5, ERR_WRONGUSAGE, 0, 0},
               {43479, ERR_WRONGUSAGE, 0, 0}, {44100, ERR_WRONGUSAGE, 0, 0}, {2000000, ERR_WRONGUSAGE, 0, 0}};
  for (const auto &c : cases) {
    const std::string file = path("rate.avi");
    // All cases share one name. A file left by the case before would make the stat check below
    // fail for a refused rate.
    std::remove(file.c_str());
    const int32_t rc = write(file, c.fps, 16, 16, 50, "r", 2, [](int n) { return avi_smooth_frame(16, 16, n); });
    EXPECT_EQ(rc, c.rc) << c.fps;
    if (c.rc != 0) {
      struct stat st {};
      EXPECT_NE(stat(file.c_str(), &st), 0) << c.fps << ": nothing is made for a refused rate";
      continue;
    }
    const std::string b = qv_read_file(file);
    EXPECT_EQ(avi_u32(b, 12 + 120), static_cast<uint32_t>(c.rate) * 4) << c.fps;
    EXPECT_EQ(avi_u32(b, 12 + 132), static_cast<uint32_t>(c.samples) * 4) << c.fps;
    EXPECT_EQ(avi_u32(b, 12 + 164), static_cast<uint32_t>(c.rate)) << c.fps;
    const std::vector<qvRiffChunk> sound = of_code(avi_chunks(b), "00wb");
    ASSERT_EQ(sound.size(), 2u) << c.fps;
    EXPECT_EQ(sound[0].size, static_cast<uint32_t>(c.samples) * 4) << c.fps;
  }
  EXPECT_TRUE(temp_dir_empty());
}

TEST_F(AviWrite, IndependentToolsDecodeTheFile) {
  const std::string file = path("decode.avi");
  ASSERT_EQ(write(file, 25, 64, 48, 90, "decode", 10, [](int n) { return avi_smooth_frame(64, 48, n); }), 0);
  // With -count_frames ffprobe decodes the stream, so nb_read_frames counts frames it got out of
  // the file and not the number in the head.
  const std::string streams = tool_out({"ffprobe", "-v", "error", "-count_frames", "-show_streams", file});
  EXPECT_NE(streams.find("codec_name=mjpeg"), std::string::npos) << streams;
  EXPECT_NE(streams.find("nb_read_frames=10"), std::string::npos) << streams;
  EXPECT_NE(streams.find("codec_name=pcm_s16le"), std::string::npos) << streams;
  EXPECT_NE(streams.find("sample_rate=44100"), std::string::npos) << streams;
  EXPECT_NE(streams.find("channels=2"), std::string::npos) << streams;
  // ffmpeg can recover from damaged data and still exit with 0. At this log level it prints
  // errors, so an empty error output is checked as well.
  const qvProcessResult check = qv_run_process({"ffmpeg", "-v", "error", "-i", file, "-f", "null", "-"});
  EXPECT_EQ(check.status, 0);
  EXPECT_EQ(check.err, "");
  EXPECT_EQ(check.out, "");

  const std::string b = qv_read_file(file);
  const std::vector<qvRiffChunk> video = of_code(avi_chunks(b), "01dc");
  ASSERT_EQ(video.size(), 10u);
  const std::string rgb = tool_out({"ffmpeg", "-v", "error", "-i", file, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
  ASSERT_EQ(rgb.size(), 64u * 48 * 3 * 10);
  for (int i = 0; i < 10; ++i) {
    std::vector<uint32_t> written = avi_smooth_frame(64, 48, i);
    // Both decoders' pixels are compared as 24-bit colours, so the top byte of the written words
    // is cleared first.
    for (uint32_t &p : written) p &= 0xFFFFFF;
    // The first check takes the chunk out by its position and decodes it alone; the second goes
    // through ffmpeg's own reading of the file. JPEG loses detail, hence a floor in decibels
    // instead of equality.
    EXPECT_GE(avi_psnr(djpeg_chunk(b, video[i]), written), 38.0) << "frame " << i;
    EXPECT_GE(avi_psnr(avi_words_of_rgb(rgb, 64u * 48 * 3 * i, 64 * 48), written), 33.0) << "frame " << i;
  }
}

TEST_F(AviWrite, OddChunksArePaddedAndTitlesPadOnlyWhenEven) {
  // Noise frames vary in compressed size: both parities come up.
  const std::string file = path("odd.avi");
  ASSERT_EQ(write(file, 25, 24, 24, 75, "odd", 12, [](int n) { return avi_noise_frame(24, 24, 7 + n); }), 0);
  const std::string b = qv_read_file(file);
  const std::vector<qvRiffChunk> chunks = avi_chunks(b);
  const std::vector<qvRiffChunk> video = of_code(chunks, "01dc");
  ASSERT_EQ(video.size(), 12u);
  // The first video super entry leads to the "ix01" chunk, whose entry sizes are compared below.
  const int64_t ix = avi_u32(b, 12 + 16684 + 32);
  const int64_t idx1 = first(chunks, "idx1")->pos;
  int odd = 0;
  for (size_t i = 0; i < video.size(); ++i) {
    const qvRiffChunk &v = video[i];
    EXPECT_EQ(v.pos % 2, 0) << i;
    EXPECT_EQ(avi_u32(b, ix + 36 + 8 * static_cast<int64_t>(i)), v.size) << i;
    // A frame takes 32 bytes in "idx1": 16 for its sound entry, then 16 for its video entry, whose
    // size is at 12. Both indexes hold the size without the pad byte.
    EXPECT_EQ(avi_u32(b, idx1 + 8 + 32 * static_cast<int64_t>(i) + 16 + 12), v.size) << i;
    if (v.size % 2 == 1) {
      ++odd;
      EXPECT_EQ(b[static_cast<size_t>(v.pos + 8 + v.size)], '\0') << i;
    }
  }
  // Both parities must occur, or the padding checks above would have covered one case alone.
  EXPECT_GT(odd, 0);
  EXPECT_LT(odd, 12);

  // n + p is odd whatever the title: the movi list starts at an even place.
  for (const char *title : {"clip", "clips", "", "a"}) {
    const std::string named = path("title.avi");
    ASSERT_EQ(write(named, 25, 16, 16, 50, title, 1, [](int n) { return avi_smooth_frame(16, 16, n); }), 0);
    const std::string t = qv_read_file(named);
    // The NUL counts towards the length, so a title of even length needs the pad. "clip" (4 + 1)
    // and "clips" (5 + 0) both put the movi list at 33328; "" and "a" both put it at 33324.
    const int64_t n = static_cast<int64_t>(std::strlen(title)), p = (n + 1) % 2;
    EXPECT_EQ(avi_u32(t, 16), static_cast<uint32_t>(33303 + n + p)) << title;
    EXPECT_EQ(t.substr(static_cast<size_t>(33323 + n + p), 4), "LIST") << title;
    EXPECT_EQ(t.substr(static_cast<size_t>(12 + 33112 + n + 1 + p), 4), "ISFT") << title;
  }
}

TEST_F(AviWrite, LargeFilesContinueInSegments) {
  // Small limits make 300 frames spill over several RIFFs. The noise frames are poor to compress,
  // and the sound alone adds 7056 bytes a frame.
  codec_avi_set_segment_limits(1000000, 2000000);
  const std::string file = path("segments.avi");
  ASSERT_EQ(write(file, 25, 64, 48, 90, "seg", 300, [](int n) { return avi_noise_frame(64, 48, 100 + n); }), 0);
  const std::string b = qv_read_file(file);
  const std::vector<qvRiffChunk> chunks = avi_chunks(b);
  std::vector<qvRiffChunk> riffs;
  for (const qvRiffChunk &c : chunks)
    if (c.code == "RIFF") riffs.push_back(c);
  ASSERT_GE(riffs.size(), 3u);
  int64_t end = 0;
  for (size_t i = 0; i < riffs.size(); ++i) {
    EXPECT_EQ(riffs[i].pos, end) << i;  // segments follow each other
    end = riffs[i].pos + 8 + riffs[i].size;
    EXPECT_EQ(riffs[i].type, i == 0 ? "AVI " : "AVIX") << i;
  }
  // The last RIFF ends exactly with the file, so no bytes lie outside a segment.
  EXPECT_EQ(end, static_cast<int64_t>(b.size()));

  // Each segment's movi list begins with a new index pair; the super
  // entries name them in order, with durations adding up to every frame.
  std::vector<int64_t> pairs;
  // The chunk vector lists a LIST before its contents, so the next two elements are the first
  // chunks of the movi list.
  for (size_t i = 0; i < chunks.size(); ++i)
    if (chunks[i].code == "LIST" && chunks[i].type == "movi") {
      EXPECT_EQ(chunks[i + 1].code, "ix00");
      EXPECT_EQ(chunks[i + 2].code, "ix01");
      pairs.push_back(chunks[i + 1].pos);
    }
  ASSERT_EQ(pairs.size(), riffs.size());
  EXPECT_EQ(avi_u32(b, 12 + 188), pairs.size());
  uint32_t frames = 0;
  for (size_t i = 0; i < pairs.size(); ++i) {
    // 208 is the first sound super entry (176 + 32) and 16716 the first video one (16684 + 32);
    // each further segment adds 16. The "ix01" of a pair stands 16384 bytes after its "ix00".
    EXPECT_EQ(avi_u32(b, 12 + 208 + 16 * i), pairs[i]);
    EXPECT_EQ(avi_u32(b, 12 + 16716 + 16 * i), pairs[i] + 16384);
    const uint32_t duration = avi_u32(b, 12 + 16716 + 16 * i + 12);
    EXPECT_EQ(avi_u32(b, 12 + 208 + 16 * i + 12), duration * 1764);
    // Standard index base: the segment's RIFF.
    EXPECT_EQ(avi_u32(b, pairs[i] + 16384 + 20), riffs[i].pos);
    // The entry count in the standard index must agree with the duration in the super entry, as
    // one video entry stands for one frame.
    EXPECT_EQ(avi_u32(b, pairs[i] + 16384 + 12), duration);
    frames += duration;
  }
  EXPECT_EQ(frames, 300u);

  // "idx1" closes the first RIFF and covers its frames only.
  const qvRiffChunk *idx1 = first(chunks, "idx1");
  ASSERT_NE(idx1, nullptr);
  // Nothing may stand between the end of "idx1" and the second RIFF.
  EXPECT_EQ(idx1->pos + 8 + idx1->size, riffs[1].pos);
  const std::vector<qvRiffChunk> video = of_code(chunks, "01dc");
  uint32_t in_first = 0;
  for (const qvRiffChunk &v : video) in_first += v.pos < riffs[1].pos ? 1 : 0;
  // One frame takes two entries of 16 bytes, sound and video.
  EXPECT_EQ(idx1->size, in_first * 32);
  EXPECT_EQ(in_first, avi_u32(b, 12 + 16716 + 12));

  const std::string streams =
      tool_out({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v", "-show_streams", file});
  EXPECT_NE(streams.find("nb_read_frames=300"), std::string::npos) << streams;
}

// A standard index chunk of 16384 bytes has 32 bytes of head and 8 per entry: (16384 - 32) / 8 =
// 2044 frames. 4100 frames fill two pairs and leave 4100 - 2 * 2044 = 12 for a third. The file
// stays in one RIFF, so it is the full index and not a segment limit that brings the new pair.
TEST_F(AviWrite, NewIndexPairEvery2044Frames) {
  const std::string file = path("long.avi");
  const std::vector<uint32_t> px = avi_smooth_frame(16, 16, 0);
  ASSERT_EQ(write(file, 25, 16, 16, 50, "long", 4100, [&](int) { return px; }), 0);
  const std::string b = qv_read_file(file);
  const std::vector<qvRiffChunk> chunks = avi_chunks(b);
  int riffs = 0;
  for (const qvRiffChunk &c : chunks) riffs += c.code == "RIFF" ? 1 : 0;
  EXPECT_EQ(riffs, 1);
  EXPECT_EQ(of_code(chunks, "ix00").size(), 3u);
  EXPECT_EQ(of_code(chunks, "ix01").size(), 3u);
  ASSERT_EQ(avi_u32(b, 12 + 16696), 3u);
  const uint32_t durations[] = {2044, 2044, 12};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(avi_u32(b, 12 + 16716 + 16 * i + 12), durations[i]) << i;
    EXPECT_EQ(avi_u32(b, 12 + 208 + 16 * i + 12), durations[i] * 1764) << i;
    // The position in the super entry is followed to the index chunk itself, whose own count must
    // match.
    EXPECT_EQ(avi_u32(b, avi_u32(b, 12 + 16716 + 16 * i) + 12), durations[i]) << i;
  }
  // The second pair follows the 2044th frame's chunks.
  const std::vector<qvRiffChunk> video = of_code(chunks, "01dc");
  ASSERT_EQ(video.size(), 4100u);
  // video[2043] is the 2044th frame. Its end, pad byte included, is where the new "ix00" starts,
  // and the "ix01" named by the second super entry is 16384 further on.
  EXPECT_EQ(avi_u32(b, 12 + 16716 + 16), video[2043].pos + 8 + video[2043].size + (video[2043].size & 1) + 16384);
}

// A writer given up leaves no new file, and an old one as it was.
TEST_F(AviWrite, UnfinishedFileIsDiscarded) {
  const std::string file = path("unfinished.avi");
  const std::vector<uint32_t> px = avi_smooth_frame(16, 16, 0);
  // The new name has to come first: the second round leaves the old file in place, and the stat
  // check would then find it.
  for (const bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "over an old file" : "a new name");
    if (existing) dir_.write("unfinished.avi", "old contents");
    qvAviWriter *writer = nullptr;
    ASSERT_EQ(codec_avi_writer_open(file.c_str(), 25, 16, 16, 50, "u", &writer), 0);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(codec_avi_write_frame(writer, px.data(), 16, 16), 0);
    // Freeing the writer in place of finishing it gives the file up; finish is what puts the new
    // contents under the name.
    codec_avi_writer_free(writer);
    struct stat st {};
    if (existing)
      EXPECT_EQ(qv_read_file(file), "old contents");
    else
      EXPECT_NE(stat(file.c_str(), &st), 0);
    // Nothing beside it: only the temporary directory and the old file.
    EXPECT_EQ(qv_run_process({"ls", "-A", dir_.path}).out, existing ? "tmp\nunfinished.avi\n" : "tmp\n");
    EXPECT_TRUE(temp_dir_empty());
  }
}

TEST_F(AviWrite, SidesUpToTheEncodersLimitOpen) {
  // 65,500 pixels is the longest side the JPEG encoder takes: such a file
  // holds its frame, which djpeg reads at that size.
  for (const auto &[w, h] : {std::pair{65500, 2}, std::pair{2, 65500}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    const std::string file = path("long.avi");
    // The init captures copy w and h because a lambda cannot capture structured bindings by name
    // in C++17.
    const auto frame = [w = w, h = h](int) { return std::vector<uint32_t>(static_cast<size_t>(w) * h, 0x336699); };
    int32_t frame_rc = 0;
    ASSERT_EQ(write(file, 25, w, h, 50, "l", 1, frame, &frame_rc), 0);
    EXPECT_EQ(frame_rc, 0);
    const std::string b = qv_read_file(file);
    const std::vector<qvRiffChunk> video = of_code(avi_chunks(b), "01dc");
    ASSERT_EQ(video.size(), 1u);
    // The chunk goes to djpeg as it is, identifier included, since the sides alone are compared
    // here.
    const qvNetpbm decoded = qv_netpbm_of({"djpeg"}, b.substr(static_cast<size_t>(video[0].pos) + 8, video[0].size));
    EXPECT_EQ(decoded.width, w);
    EXPECT_EQ(decoded.height, h);
  }
  // One more is refused at the open, before a file is made that every
  // frame would fail.
  for (const auto &[w, h] : {std::pair{65501, 2}, std::pair{2, 65501}, std::pair{65535, 65535}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    qvAviWriter *writer = nullptr;
    EXPECT_EQ(codec_avi_writer_open(path("over.avi").c_str(), 25, w, h, 50, "o", &writer), ERR_WRONGUSAGE);
    EXPECT_EQ(writer, nullptr);
    struct stat st {};
    EXPECT_NE(stat(path("over.avi").c_str(), &st), 0);
  }
  EXPECT_TRUE(temp_dir_empty());
}

// A frame whose sides differ from those given at the open is refused before it touches the file.
// Unlike a failed write, the refusal does not spoil the writer: the next frame is taken, the
// finish succeeds and the head counts two frames.
TEST_F(AviWrite, RefusedFramesLeaveNoTrace) {
  const std::string file = path("refused.avi");
  qvAviWriter *writer = nullptr;
  ASSERT_EQ(codec_avi_writer_open(file.c_str(), 25, 16, 16, 50, "r", &writer), 0);
  const std::vector<uint32_t> px = avi_smooth_frame(16, 16, 0), wide = avi_smooth_frame(17, 16, 0);
  ASSERT_EQ(codec_avi_write_frame(writer, px.data(), 16, 16), 0);
  EXPECT_EQ(codec_avi_write_frame(writer, wide.data(), 17, 16), ERR_WRONGUSAGE);
  EXPECT_EQ(codec_avi_write_frame(writer, px.data(), 16, 15), ERR_WRONGUSAGE);
  ASSERT_EQ(codec_avi_write_frame(writer, px.data(), 16, 16), 0);
  ASSERT_EQ(codec_avi_writer_finish(writer), 0);
  const std::string b = qv_read_file(file);
  EXPECT_EQ(avi_u32(b, 12 + 36), 2u);
  EXPECT_EQ(of_code(avi_chunks(b), "01dc").size(), 2u);
}

TEST_F(AviWrite, FullDiskIsReported) {
  // The head alone passes the stream's buffer: the open fails already.
  qvAviWriter *writer = nullptr;
  // /dev/full can be opened but fails writes with a full disk, hence ERR_WRITE and not the
  // ERR_WRITEFILE of an output that cannot be made.
  EXPECT_EQ(codec_avi_writer_open("/dev/full", 25, 64, 48, 90, "full", &writer), ERR_WRITE);
  EXPECT_EQ(writer, nullptr);
  EXPECT_TRUE(temp_dir_empty());
}

TEST_F(AviWrite, FinishReportsAFullDisk) {
  // The same file each time; the limit cuts off its last bytes ("idx1"),
  // or the frame data that the stream's buffer still held.
  off_t whole = 0;
  // The round with 0 must come first: it finishes normally and measures the whole size that the
  // other two shorten. With three frames "idx1" takes 8 + 6 * 16 = 104 bytes, so 50 cuts inside it
  // and 2000 reaches the chunks before it.
  for (const off_t short_by : {0, 50, 2000}) {
    const std::string file = path("finish.avi");
    qvAviWriter *writer = nullptr;
    ASSERT_EQ(codec_avi_writer_open(file.c_str(), 25, 64, 48, 90, "f", &writer), 0);
    const std::vector<uint32_t> px = avi_smooth_frame(64, 48, 0);
    for (int n = 0; n < 3; ++n) ASSERT_EQ(codec_avi_write_frame(writer, px.data(), 64, 48), 0);
    int32_t rc = -1;
    if (short_by == 0) {
      rc = codec_avi_writer_finish(writer);
      struct stat st {};
      ASSERT_EQ(stat(file.c_str(), &st), 0);
      whole = st.st_size;
      EXPECT_EQ(rc, 0);
      continue;
    }
    with_size_limit(whole - short_by, [&] { rc = codec_avi_writer_finish(writer); });
    // Buffered bytes may meet the limit at a write or at the close, so either code is right.
    EXPECT_TRUE(rc == ERR_WRITE || rc == ERR_CLOSEFILE) << short_by << ": " << rc;
  }
  EXPECT_TRUE(temp_dir_empty());
}

// A write cut off in the middle of a frame: the frame fails, and the file
// that lost it is given up at the finish, the old one left as it was.
TEST_F(AviWrite, FailedFrameGivesTheFileUp) {
  const std::string file = dir_.write("cut.avi", "old contents");
  qvAviWriter *writer = nullptr;
  ASSERT_EQ(codec_avi_writer_open(file.c_str(), 25, 64, 48, 90, "cut", &writer), 0);
  for (int n = 0; n < 3; ++n) {
    const std::vector<uint32_t> px = avi_smooth_frame(64, 48, n);
    ASSERT_EQ(codec_avi_write_frame(writer, px.data(), 64, 48), 0);
  }
  // The file is written beside its name until the finish.
  const qvProcessResult entries = qv_run_process({"ls", "-A", dir_.path});
  // ls sorts its names, and the working file is expected to come before "cut.avi" and "tmp". The
  // assertion below stops the test if it does not.
  const std::string beside = entries.out.substr(0, entries.out.find('\n'));
  ASSERT_NE(beside, "cut.avi");
  struct stat st {};
  ASSERT_EQ(stat(dir_.file(beside).c_str(), &st), 0);
  const std::vector<uint32_t> lost = avi_noise_frame(64, 48, 99);
  int32_t rc = 0;
  // The limit is 1000 bytes above what has reached the disk. The frame's sound chunk alone is 7056
  // bytes, so the write cannot complete.
  with_size_limit(st.st_size + 1000, [&] { rc = codec_avi_write_frame(writer, lost.data(), 64, 48); });
  EXPECT_EQ(rc, ERR_WRITE);
  const std::vector<uint32_t> px = avi_smooth_frame(64, 48, 3);
  // A later frame can succeed again, yet the writer remembers the loss: finish returns ERR_WRITE
  // and does not replace the old file.
  EXPECT_EQ(codec_avi_write_frame(writer, px.data(), 64, 48), 0);
  EXPECT_EQ(codec_avi_writer_finish(writer), ERR_WRITE);
  EXPECT_TRUE(qv_read_file(file) == "old contents");
  EXPECT_EQ(qv_run_process({"ls", "-A", dir_.path}).out, "cut.avi\ntmp\n");
  EXPECT_TRUE(temp_dir_empty());
}

// The super index has 32 bytes of head and 16 per entry: (16384 - 32) / 16 = 1022 pairs. With one
// pair per frame, frame 1023 finds no room.
TEST_F(AviWrite, FullSuperIndexRefusesTheNextFrame) {
  // A segment limit of one byte: every frame opens a segment and a pair.
  codec_avi_set_segment_limits(1, 1);
  const std::string file = path("overflow.avi");
  qvAviWriter *writer = nullptr;
  ASSERT_EQ(codec_avi_writer_open(file.c_str(), 25, 16, 16, 50, "o", &writer), 0);
  const std::vector<uint32_t> px = avi_smooth_frame(16, 16, 0);
  for (int n = 0; n < 1022; ++n) ASSERT_EQ(codec_avi_write_frame(writer, px.data(), 16, 16), 0) << n;
  EXPECT_EQ(codec_avi_write_frame(writer, px.data(), 16, 16), ERR_INTERNAL);
  // The refusal repeats and changes nothing: the finish still succeeds and the file keeps its 1022
  // frames.
  EXPECT_EQ(codec_avi_write_frame(writer, px.data(), 16, 16), ERR_INTERNAL);
  ASSERT_EQ(codec_avi_writer_finish(writer), 0);
  const std::string b = qv_read_file(file);
  EXPECT_EQ(avi_u32(b, 12 + 36), 1022u);
  EXPECT_EQ(avi_u32(b, 12 + 16696), 1022u);
  const std::string streams =
      tool_out({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v", "-show_streams", file});
  EXPECT_NE(streams.find("nb_read_frames=1022"), std::string::npos) << streams;
}

TEST_F(AviWrite, OpenFailuresCloseEverything) {
  // An output that cannot be made: its name goes into the message.
  const std::string missing = path("no/such/dir.avi");
  qvAviWriter *writer = nullptr;
  EXPECT_EQ(codec_avi_writer_open(missing.c_str(), 25, 16, 16, 50, "x", &writer), ERR_WRITEFILE);
  EXPECT_EQ(writer, nullptr);
  char message[512];
  rt_format_error(ERR_WRITEFILE, message, sizeof message);
  EXPECT_NE(std::string(message).find(missing), std::string::npos) << message;
  EXPECT_TRUE(temp_dir_empty());
  // No temporary file: the temporary directory is named.
  temp_directory = dir_.path + "/gone";
  // The code is the same as for the output above, so the name in the message is what tells the two
  // failures apart.
  EXPECT_EQ(codec_avi_writer_open(path("x.avi").c_str(), 25, 16, 16, 50, "x", &writer), ERR_WRITEFILE);
  rt_format_error(ERR_WRITEFILE, message, sizeof message);
  EXPECT_NE(std::string(message).find(temp_directory), std::string::npos) << message;
  struct stat st {};
  EXPECT_NE(stat(path("x.avi").c_str(), &st), 0);
  // The temporary directory is still missing, yet a width of 0 gives ERR_WRONGUSAGE: the arguments
  // are checked before the temporary file is made.
  EXPECT_EQ(codec_avi_writer_open(path("x.avi").c_str(), 25, 0, 16, 50, "x", &writer), ERR_WRONGUSAGE);
}

}  // namespace
