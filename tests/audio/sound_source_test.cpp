// Sound sources over the built-in readers: the format table, detection,
// reading compared with sox's decoding, seeking, and files that are
// malformed, truncated or cut while open.
#include <unistd.h>

#include <filesystem>

#include "quorvanta/error_codes.h"
#include "sound_fixture.h"

namespace sound_test {
namespace {

// Opens fixture files through the built-in readers and checks which reader is chosen, the format,
// the bytes delivered, and the position and clock after seeks, also for damaged files. OpenSource
// opens in its constructor and closes in its destructor, and its source is usable only when err is
// 0. The bytes gathered by read_all are compared with sox's decoding, with stored expectations or
// with another read. The SoundSource fixture resets the error state before each test and unloads
// plugins after it.
TEST(SoundFormat, TableForEveryInput) {
  // {bits, channels, flags} -> format; flags bit 1 is signed.
  struct Row {
    int32_t bits, channels;
    uint32_t flags;
    int32_t format;
  } const rows[] = {
      {8, 1, 0, 0},   {8, 2, 0, 1},   {8, 1, 2, 2},  {8, 2, 2, 3},   {16, 1, 0, 4}, {16, 2, 0, 5},
      {16, 1, 3, 4},  {16, 2, 2, 5},  {8, 3, 0, 0},  {8, 4, 2, 2},   {16, 6, 2, 4}, {8, 0, 0, 0},
      {24, 2, 2, -1}, {32, 1, 0, -1}, {0, 1, 0, -1}, {12, 2, 0, -1}, {8, 2, 1, 1},
  };
  for (const Row &r : rows) {
    // Only a channel count of 2 selects stereo; 0, 3, 4 and 6 fall back to mono. The signed bit
    // changes the result for 8 bits only, so {16, 2, 0} and {16, 2, 2} both give 5. Widths other
    // than 8 and 16 give -1.
    EXPECT_EQ(snd_source_format(r.bits, r.channels, r.flags), r.format)
        << r.bits << "/" << r.channels << "/" << r.flags;
  }
  const int32_t bytes[] = {0, 1, 2, 1, 2, 2, 4, 0, 0};  // formats -1 .. 7
  // The table is indexed by f + 1 because it starts at format -1. Formats outside 0 to 5 have a
  // frame size of 0.
  for (int32_t f = -1; f <= 7; f++) EXPECT_EQ(snd_bytes_per_frame(f), bytes[f + 1]) << f;
}

class SoundSource : public ::testing::Test {
 protected:
  void SetUp() override { rt_reset_error_state(); }
  void TearDown() override { plugin_unload_all(); }
};

TEST_F(SoundSource, DetectionTable) {
  struct Row {
    const char *file;
    int32_t err, kind;
    const char *name;
    int32_t format;
    int32_t flags;  // -1: not checked
  } const rows[] = {
      {"u8_mono.wav", 0, 3, "RIFF WAVE", 0, 0},
      {"s16_stereo.wav", 0, 3, "RIFF WAVE", 5, 2},
      {"mono.8svx", 0, 1, "IFF 8SVX", 0, 0},
      {"stereo.8svx", 0, 1, "IFF 8SVX", 1, 0},
      {"mono.16sv", 0, 2, "IFF 16SV", 4, 3},
      {"stereo.16sv", 0, 2, "IFF 16SV", 5, 3},
      {"module_1084.mod", 0, 8, "Protracker", 0, -1},
      {"sample.aiff", ERR_OPENSOUND2, 0, nullptr, 0, -1},
      {"s24.wav", ERR_OPENSOUND2, 0, nullptr, 0, -1},
      {"ch4_extensible.wav", ERR_OPENSOUND2, 0, nullptr, 0, -1},
      {"module_1083.mod", ERR_OPENSOUND2, 0, nullptr, 0, -1},
      {"rate0.8svx", ERR_OPENSOUND2, 0, nullptr, 0, -1},
      {"missing.wav", ERR_READFILE, 0, nullptr, 0, -1},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.file);
    std::string path = fixture(r.file);
    OpenSource o(path);
    ASSERT_EQ(o.err, r.err);
    if (r.err != 0) {
      // A failed open leaves the source null, and the error arguments name the file.
      EXPECT_EQ(o.s, nullptr);
      EXPECT_EQ(rt_error_args().name, path);
      continue;
    }
    EXPECT_EQ(o.s->kind, r.kind);
    EXPECT_STREQ(snd_source_name(o.s), r.name);
    EXPECT_EQ(o.loader, SND_LOADER_INBUILT);
    // Among the files that open, only the module has -1; it has no PCM format, length or seeking
    // to compare.
    if (r.flags < 0) continue;
    EXPECT_EQ(o.s->format, r.format);
    EXPECT_EQ(o.s->flags, static_cast<uint32_t>(r.flags));
    EXPECT_EQ(o.s->seekable, 1);
    EXPECT_EQ(o.s->play_length, o.s->length);
  }
}

TEST_F(SoundSource, ModuleKeepsItsFileAndIsNotSeekable) {
  OpenSource o(fixture("module_1084.mod"));
  ASSERT_EQ(o.err, 0);
  // The source keeps the module's file open, and its bit count of 0 shows that no PCM layout is
  // set.
  EXPECT_NE(o.s->handle.file, nullptr);
  EXPECT_EQ(o.s->seekable, 0);
  EXPECT_EQ(o.s->bits, 0);
}

TEST_F(SoundSource, NativeOnlyListRefusesEveryFile) {
  for (const char *file : {"u8_mono.wav", "mono.8svx", "module_1084.mod"}) {
    OpenSource o(fixture(file), "native");
    EXPECT_EQ(o.err, ERR_OPENSOUND2) << file;
    EXPECT_EQ(rt_error_args().name, fixture(file));
  }
  OpenSource missing(fixture("missing.wav"), "native");
  // A missing file is reported as unreadable even when the loader list would refuse every file.
  EXPECT_EQ(missing.err, ERR_READFILE);
}

TEST_F(SoundSource, ReadsWhatSoxDecodes) {
  struct Row {
    const char *file;
    bool iff8;  // compared as signed 8-bit with the sign bit flipped
  } const rows[] = {{"u8_mono.wav", false}, {"s16_stereo.wav", false}, {"mono.8svx", true}, {"stereo.8svx", true}};
  for (const Row &r : rows) {
    SCOPED_TRACE(r.file);
    std::string expect = r.iff8 ? sox_raw(fixture(r.file), {"-e", "signed", "-b", "8"}) : sox_raw(fixture(r.file));
    if (r.iff8) {
      // The reader delivers 8SVX data as unsigned values, so sox's signed bytes get their top bit
      // flipped: 0x80 (-128) becomes 0x00.
      for (char &c : expect) c = static_cast<char>(c ^ 0x80);
    }
    OpenSource o(fixture(r.file));
    ASSERT_EQ(o.err, 0);
    // Without this, an empty decoding would match a source that delivers nothing.
    ASSERT_FALSE(expect.empty());
    bool ended = false;
    EXPECT_EQ(read_all(o.s, 4096, &ended), expect);
    // A read loop also stops on a count of 0 or less, so the flag proves that the source really
    // reported its end.
    EXPECT_TRUE(ended);
  }
}

TEST_F(SoundSource, ReadsTheBytesTheFilesHold) {
  // Files sox does not write, and what their reader must deliver.
  for (const char *file : {"mono.16sv", "stereo.16sv", "list3.wav", "odd_chunk.8svx", "streamed.wav"}) {
    SCOPED_TRACE(file);
    OpenSource o(fixture(file));
    ASSERT_EQ(o.err, 0);
    // An uneven piece size makes the last read a short one: 1000 frames of streamed.wav take three
    // reads of 333 and one of 1.
    EXPECT_EQ(read_all(o.s, 333), bytes_of(std::string(file) + ".expect"));
  }
  OpenSource streamed(fixture("streamed.wav"));
  EXPECT_EQ(streamed.s->length, 1000);
  EXPECT_EQ(streamed.s->data_size, 1000);
}

TEST_F(SoundSource, FourChannelPcmWaveReadsAsMonoInFileOrder) {
  OpenSource o(fixture("ch4_pcm.wav"));
  ASSERT_EQ(o.err, 0);
  EXPECT_EQ(o.s->kind, SND_KIND_WAVE);
  // Four channels fall back to mono, so each 2-byte value counts as a frame of its own and the
  // length is the data size halved.
  EXPECT_EQ(o.s->format, SND_FMT_S16_MONO);
  EXPECT_EQ(o.s->bytes_per_frame, 2);
  EXPECT_EQ(o.s->length, o.s->data_size / 2);
  EXPECT_EQ(read_all(o.s, 100), bytes_of("ch4_pcm.wav.expect"));
}

TEST_F(SoundSource, PiecewiseReadsEqualOneWholeRead) {
  OpenSource whole(fixture("stereo.8svx"));
  ASSERT_EQ(whole.err, 0);
  // Asks for one frame more than the source holds, so a single read can meet the end.
  std::string all = read_all(whole.s, whole.s->length + 1);
  ASSERT_EQ(all.size(), static_cast<size_t>(whole.s->length * 2));
  // Stereo 8SVX keeps all left values before all right ones. Small pieces check that both
  // positions move on together from read to read.
  for (int64_t piece : {1, 7, 4096}) {
    OpenSource o(fixture("stereo.8svx"));
    EXPECT_EQ(read_all(o.s, piece), all) << piece;
  }
}

TEST_F(SoundSource, SeekMovesTheReadPositionAndTheClock) {
  std::string raw = bytes_of("s16_stereo.raw");
  OpenSource o(fixture("s16_stereo.wav"));
  ASSERT_EQ(o.err, 0);
  // A start time other than zero, so the check after the seek shows that seeking clears it.
  o.s->start_time = {5, 5};
  // At 44100 frames a second, frame 66150 is 1.5 seconds in.
  snd_source_seek(o.s, 66150);
  EXPECT_EQ(o.s->clock.seconds, 1u);
  EXPECT_EQ(o.s->clock.microseconds, 500000u);
  EXPECT_EQ(o.s->start_time.seconds, 0u);
  std::vector<uint8_t> buffer(400);
  int32_t end = 1;
  ASSERT_EQ(snd_source_read(o.s, buffer.data(), 100, &end), 100);
  EXPECT_EQ(end, 0);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(buffer.data()), 400), raw.substr(66150 * 4, 400));

  // Beyond the length: the position stays, the clock follows the frame.
  snd_source_seek(o.s, 10);
  // 132300 frames are 3 seconds, past the 88200 frames of the file.
  snd_source_seek(o.s, 88200 + 44100);
  EXPECT_EQ(o.s->position, 10);
  EXPECT_EQ(o.s->clock.seconds, 3u);

  // Reading past the end returns fewer frames and sets the end flag.
  snd_source_seek(o.s, 88200 - 10);
  EXPECT_EQ(snd_source_read(o.s, buffer.data(), 100, &end), 10);
  EXPECT_EQ(end, 1);
  // Only the frames read since the last seek are counted; the 100 read earlier are gone from the
  // total.
  EXPECT_EQ(o.s->frames_delivered, 10);
  EXPECT_EQ(o.s->bytes_delivered, 40);
  EXPECT_EQ(o.s->position, 88200);
}

// Every prefix of a small WAVE, 8SVX (stereo) and 16SV file either opens
// with a length cut to the bytes present, delivering frames of the whole
// file, or is refused; never a read outside the file (ASan watches).
TEST_F(SoundSource, EveryPrefixOpensCutOrIsRefused) {
  for (const char *file : {"small.wav", "small.8svx", "small.16sv"}) {
    OpenSource full(fixture(file));
    ASSERT_EQ(full.err, 0) << file;
    std::string all = read_all(full.s, 1000);
    size_t size = bytes_of(file).size();
    int opened = 0;
    // The prefix files run from 0 bytes to one byte short of the full size, so cuts fall inside
    // headers as well as data.
    for (size_t n = 0; n < size; n++) {
      std::string path = fixture("prefix/" + std::string(file) + "." + std::to_string(n));
      SCOPED_TRACE(path);
      OpenSource o(path);
      if (o.err != 0) {
        EXPECT_EQ(o.err, ERR_OPENSOUND2);
        continue;
      }
      opened++;
      // The length must fit the n bytes present, whatever size the header claims.
      EXPECT_LE(o.s->data_offset + o.s->length * o.s->bytes_per_frame, static_cast<int64_t>(n));
      bool ended = false;
      std::string got = read_all(o.s, 5, &ended);
      EXPECT_TRUE(ended);
      EXPECT_EQ(got.size(), static_cast<size_t>(o.s->length * o.s->bytes_per_frame));
      EXPECT_EQ(got, all.substr(0, got.size()));
    }
    // Otherwise the test would also pass if every prefix were refused.
    EXPECT_GT(opened, 0) << file;
  }
}

TEST_F(SoundSource, StereoIffCutInsideTheRightBlockKeepsMatchingFrames) {
  // 40 frames: left block of 40 bytes, right block of 40; keep 25 right values.
  std::string bytes = bytes_of("small.8svx");
  // Skips the 4-byte chunk name and the 4-byte size that follows it.
  size_t body = bytes.find("BODY") + 8;
  qvTempDir tmp;
  std::string path = tmp.write("cut.8svx", bytes.substr(0, body + 40 + 25));
  OpenSource o(path);
  ASSERT_EQ(o.err, 0);
  // A frame needs a value from both blocks, so the 15 left values without a right partner are
  // dropped.
  EXPECT_EQ(o.s->length, 25);
  OpenSource full(fixture("small.8svx"));
  // 25 frames of two 8-bit channels make 50 bytes. Taking the right block's start from the
  // shortened length would mix left values into the right channel.
  EXPECT_EQ(read_all(o.s, 4), read_all(full.s, 40).substr(0, 50));
}

TEST_F(SoundSource, FileCutWhileOpenDeliversWhatIsLeft) {
  qvTempDir tmp;
  std::string path = tmp.file("cut.wav");
  std::filesystem::copy_file(fixture("s16_stereo.wav"), path);
  OpenSource o(path);
  ASSERT_EQ(o.err, 0);
  ASSERT_GT(o.s->length * 4, 65536 * 2);
  constexpr off_t kKept = 200000;
  // The source is already open and keeps the length it found then, so only the read can notice the
  // cut.
  ASSERT_EQ(truncate(path.c_str(), kKept), 0);
  std::vector<uint8_t> buffer(static_cast<size_t>(o.s->length * 4));
  int32_t end = 0;
  int64_t n = snd_source_read(o.s, buffer.data(), o.s->length, &end);
  // Only whole frames count, so the division drops up to 3 leftover bytes.
  int64_t left = (kKept - o.s->data_offset) / 4;
  EXPECT_EQ(n, left);
  // Running out of file early is reported as the normal end with a short count, not as an error.
  EXPECT_EQ(end, 1);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(buffer.data()), static_cast<size_t>(n * 4)),
            bytes_of("s16_stereo.raw").substr(0, static_cast<size_t>(n * 4)));
}

}  // namespace
}  // namespace sound_test
