// The WAVE writer: the header, padding, conversions, round trips through
// the reader and through sox, and write errors.
#include "quorvanta/error_codes.h"
#include "sound_fixture.h"

namespace sound_test {
namespace {

// Saves samples as WAVE files and checks the header, padding, sign and byte order of what was
// written, directly, through the reader and through sox. Each test gets its own fixture object and
// so its own temporary folder. The error state is reset first, so that error arguments read later
// come from the test's own calls.
class SampleSave : public ::testing::Test {
 protected:
  void SetUp() override { rt_reset_error_state(); }
  qvTempDir tmp_;
};

uint32_t le32_at(const std::string &s, size_t at) {
  // Each char goes through uint8_t first, or a byte of 0x80 and above would extend its sign over
  // the others. The top byte is widened to uint32_t so that its shift stays unsigned.
  return static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8 | static_cast<uint8_t>(s[at + 2]) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(s[at + 3])) << 24;
}

TEST_F(SampleSave, ThreeByteSampleIsPadded) {
  const int8_t values[] = {-128, 0, 127};
  Buffer b;
  ASSERT_EQ(snd_new_sample_buffer(values, 3, 8000, SND_FMT_S8_MONO, &b.b, nullptr), 0);
  std::string path = tmp_.file("three.wav");
  ASSERT_EQ(snd_save_sample(b.b, 11025, path.c_str(), SND_SAVE_WAVE), 0);
  std::string f = qv_read_file(path);
  // 44 header bytes, 3 data bytes and 1 pad byte.
  ASSERT_EQ(f.size(), 48u);
  EXPECT_EQ(f.substr(0, 4), "RIFF");
  // The RIFF size is 48 - 8 = 40 and counts the pad byte, while the data size at offset 40 stays
  // 3.
  EXPECT_EQ(le32_at(f, 4), 40u);
  EXPECT_EQ(f.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(le32_at(f, 16), 16u);
  EXPECT_EQ(le32_at(f, 20), 1u | 1u << 16);  // PCM, one channel
  // The rate comes from the save call, not from the buffer's own 8000.
  EXPECT_EQ(le32_at(f, 24), 11025u);
  EXPECT_EQ(le32_at(f, 28), 11025u);
  EXPECT_EQ(le32_at(f, 32), 1u | 8u << 16);
  EXPECT_EQ(f.substr(36, 4), "data");
  EXPECT_EQ(le32_at(f, 40), 3u);
  EXPECT_EQ(f.substr(44), std::string("\x00\x80\xff\x00", 4));
  qvProcessResult soxi = qv_run_process({"soxi", "-s", path});
  EXPECT_EQ(soxi.status, 0) << soxi.err;
  EXPECT_EQ(soxi.out, "3\n");
}

TEST_F(SampleSave, SignedEightBitDataAreWrittenUnsigned) {
  uint8_t data[] = {0x00, 0x7f, 0x80};
  // Built by hand because snd_new_sample_buffer stores 8-bit data unsigned. It points at a local
  // array, so it must not go into a Buffer, which would free it.
  qvSampleBuffer b = {data, 8, 1, 1, SND_FLAG_SIGNED, 3, SND_FMT_S8_MONO, 8000};
  std::string path = tmp_.file("signed.wav");
  ASSERT_EQ(snd_save_sample(&b, 8000, path.c_str(), SND_SAVE_WAVE), 0);
  // The sign bit is flipped on writing: 0x00 becomes 0x80, 0x7f becomes 0xff and 0x80 becomes
  // 0x00.
  EXPECT_EQ(qv_read_file(path).substr(44, 3), std::string("\x80\xff\x00", 3));
}

TEST_F(SampleSave, SixteenSvSavedAsWaveHoldsTheValuesLittleEndian) {
  Buffer b;
  ASSERT_EQ(snd_load_sample_buffer(fixture("stereo.16sv").c_str(), nullptr, nullptr, &b.b, nullptr, nullptr, nullptr,
                                   nullptr),
            0);
  std::string path = tmp_.file("from16sv.wav");
  ASSERT_EQ(snd_save_sample(b.b, b.b->rate, path.c_str(), SND_SAVE_WAVE), 0);
  std::string expect = bytes_of("stereo.16sv.expect");
  for (size_t i = 0; i + 1 < expect.size(); i += 2) std::swap(expect[i], expect[i + 1]);
  EXPECT_EQ(sox_raw(path), expect);
}

TEST_F(SampleSave, EveryReadingFixtureRoundTrips) {
  for (const char *file : {"u8_mono.wav", "s16_stereo.wav", "mono.8svx", "stereo.8svx", "mono.16sv", "stereo.16sv",
                           "list3.wav", "odd_chunk.8svx", "ch4_pcm.wav", "streamed.wav"}) {
    SCOPED_TRACE(file);
    Buffer loaded;
    ASSERT_EQ(
        snd_load_sample_buffer(fixture(file).c_str(), nullptr, nullptr, &loaded.b, nullptr, nullptr, nullptr, nullptr),
        0);
    std::string path = tmp_.file("round.wav");
    ASSERT_EQ(snd_save_sample(loaded.b, loaded.b->rate, path.c_str(), SND_SAVE_WAVE), 0);
    Buffer again;
    ASSERT_EQ(snd_load_sample_buffer(path.c_str(), nullptr, nullptr, &again.b, nullptr, nullptr, nullptr, nullptr), 0);
    std::string native = loaded.bytes();
    // The file holds little-endian values, so big-endian samples are swapped before both
    // comparisons.
    if (snd_pcm_is_big_endian(loaded.b)) {
      for (size_t i = 0; i + 1 < native.size(); i += 2) std::swap(native[i], native[i + 1]);
    }
    EXPECT_EQ(again.bytes(), native);
    EXPECT_EQ(again.b->format, loaded.b->format);
    EXPECT_EQ(again.b->rate, loaded.b->rate);
    EXPECT_EQ(sox_raw(path), native);
  }
}

TEST_F(SampleSave, WriteErrors) {
  const int8_t values[] = {1, 2, 3, 4};
  Buffer b;
  ASSERT_EQ(snd_new_sample_buffer(values, 4, 8000, SND_FMT_S8_MONO, &b.b, nullptr), 0);
  std::string path = tmp_.file("no/such/dir/x.wav");
  EXPECT_EQ(snd_save_sample(b.b, 8000, path.c_str(), SND_SAVE_WAVE), ERR_WRITEFILE);
  EXPECT_EQ(rt_error_args().name, path);
  // This device opens normally but fails writes for lack of space. Buffered output may meet that
  // only on closing, so either error is accepted.
  int32_t full = snd_save_sample(b.b, 8000, "/dev/full", SND_SAVE_WAVE);
  EXPECT_TRUE(full == ERR_WRITE || full == ERR_CLOSEFILE) << full;
}

}  // namespace
}  // namespace sound_test
