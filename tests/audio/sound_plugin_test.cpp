// Sound-loader plugin streams and sample-saver plugins, through the test
// plugin tsnd.qvp.
#include <cstring>

#include "quorvanta/error_codes.h"
#include "sound_fixture.h"

namespace sound_test {
namespace {

using SoundPlugin = PluginSoundTest;

// Drives the plugin interface from both sides: streams opened, read and loaded through the tsnd
// loader, and samples written through its saver. The fixture loads and activates the plugin before
// each test. The plugin notes its events in marker files, which report reads back to show what
// reached it. Environment variables change its behaviour, so a test sets them before the calls
// they affect, and teardown clears them.
TEST_F(SoundPlugin, SeekableStereoStreamOpensAsKindFive) {
  OpenSource o(fixture("stereo16.tsnd"), nullptr, "memadapter", 2);
  ASSERT_EQ(o.err, 0);
  EXPECT_EQ(o.s->kind, SND_KIND_PLUGIN);
  EXPECT_EQ(o.s->format, SND_FMT_S16_STEREO);
  EXPECT_EQ(o.s->flags, 3u);
  EXPECT_EQ(o.s->bytes_per_frame, 4);
  EXPECT_EQ(o.s->length, 1000);
  EXPECT_EQ(o.s->data_size, 4000);
  EXPECT_EQ(o.s->play_length, 1000);
  EXPECT_EQ(o.s->subsongs, 3);
  EXPECT_EQ(o.s->seekable, 1);
  EXPECT_STREQ(snd_source_name(o.s), "TSND test sound");
  EXPECT_STREQ(plugin_loader_name(o.loader), "tsnd");
  EXPECT_EQ(report("subsong"), "2");
  EXPECT_EQ(report("adapter"), "memadapter");
  // The sound data start at byte 28 of the file. Pieces of 300 split the 1000 frames into three
  // full reads and one of 100.
  EXPECT_EQ(read_all(o.s, 300), bytes_of("stereo16.tsnd").substr(28));
}

TEST_F(SoundPlugin, LoaderListChoosesTheBackEnd) {
  OpenSource named(fixture("stereo16.tsnd"), "tsnd");
  EXPECT_EQ(named.err, 0);
  EXPECT_EQ(named.s->kind, SND_KIND_PLUGIN);
  // This list leaves the plugin out, and no built-in reader accepts the file.
  OpenSource inbuilt(fixture("stereo16.tsnd"), "inbuilt");
  EXPECT_EQ(inbuilt.err, ERR_OPENSOUND2);
  // The plugin's walk goes on to the built-in readers for other files.
  OpenSource wave(fixture("u8_mono.wav"), "tsnd|inbuilt");
  EXPECT_EQ(wave.err, 0);
  EXPECT_EQ(wave.s->kind, SND_KIND_WAVE);
  EXPECT_EQ(wave.loader, SND_LOADER_INBUILT);
}

TEST_F(SoundPlugin, EndlessStreamHasNoLengthAndCannotBeLoaded) {
  OpenSource o(fixture("endless.tsnd"));
  ASSERT_EQ(o.err, 0);
  // A length of 0 marks a stream without a known end, although play_length still gets a finite
  // value.
  EXPECT_EQ(o.s->length, 0);
  EXPECT_EQ(o.s->data_size, 0);
  EXPECT_EQ(o.s->play_length, 600 * 22050);
  EXPECT_EQ(o.s->seekable, 0);
  Buffer b;
  EXPECT_EQ(snd_load_sample_buffer(fixture("endless.tsnd").c_str(), nullptr, nullptr, &b.b, nullptr, nullptr, nullptr,
                                   nullptr),
            ERR_STREAMASSAMPLE);
  // A module is refused as a sample with the same error, although it comes from a built-in reader.
  EXPECT_EQ(snd_load_sample_buffer(fixture("module_1084.mod").c_str(), nullptr, nullptr, &b.b, nullptr, nullptr,
                                   nullptr, nullptr),
            ERR_STREAMASSAMPLE);
  EXPECT_EQ(b.b, nullptr);
}

TEST_F(SoundPlugin, NonSeekableStreamSeeksOnlyToItsStart) {
  OpenSource o(fixture("mono8.tsnd"));
  ASSERT_EQ(o.err, 0);
  ASSERT_EQ(o.s->seekable, 0);
  snd_source_seek(o.s, 0);
  EXPECT_EQ(report("seek"), "x");
  snd_source_seek(o.s, 10);
  // Still a single mark: the seek to frame 10 is not passed on to the plugin, and the position
  // stays at 0.
  EXPECT_EQ(report("seek"), "x");
  EXPECT_EQ(o.s->position, 0);
}

TEST_F(SoundPlugin, StreamOfThreeChannelsIsClosedAndRefused) {
  OpenSource o(fixture("three.tsnd"), "tsnd");
  EXPECT_EQ(o.err, ERR_OPENSOUND2);
  // The plugin had already opened its stream, so the refusal must also close it or it would leak.
  EXPECT_EQ(report("close"), "x");
}

TEST_F(SoundPlugin, MoreFramesThanAskedAreClamped) {
  setenv("TSND_EXTRA", "50", 1);
  OpenSource o(fixture("mono8.tsnd"));
  ASSERT_EQ(o.err, 0);
  std::vector<uint8_t> buffer(10);
  // Preset to 1 so the check below shows that the read clears it.
  int32_t end = 1;
  // The count is cut to the 10 frames asked for, which keeps the position in step with what the
  // caller's buffer can hold.
  EXPECT_EQ(snd_source_read(o.s, buffer.data(), 10, &end), 10);
  EXPECT_EQ(end, 0);
  EXPECT_EQ(o.s->position, 10);
}

TEST_F(SoundPlugin, WiderBitCountsOpenButNeverReachThePlugin) {
  OpenSource o(fixture("bits24.tsnd"));
  ASSERT_EQ(o.err, 0);
  EXPECT_EQ(o.s->format, SND_FMT_UNSUPPORTED);
  std::vector<uint8_t> buffer(64);
  int32_t end = 0;
  // With no usable format the read delivers nothing and reports the end at once, so a reading loop
  // still stops. The empty stream report shows that the plugin was not asked.
  EXPECT_EQ(snd_source_read(o.s, buffer.data(), 16, &end), 0);
  EXPECT_EQ(end, 1);
  EXPECT_EQ(report("stream"), "");
  Buffer b;
  EXPECT_EQ(snd_load_sample_buffer(fixture("bits24.tsnd").c_str(), nullptr, nullptr, &b.b, nullptr, nullptr, nullptr,
                                   nullptr),
            ERR_8OR16BITONLY);
}

TEST_F(SoundPlugin, LoadKeepsOnlyTheFramesDelivered) {
  setenv("TSND_END_AFTER", "500", 1);
  Buffer b;
  int64_t bytes = 0;
  int32_t rate = 0, format = -1;
  uintptr_t loader = 0;
  ASSERT_EQ(
      snd_load_sample_buffer(fixture("stereo16.tsnd").c_str(), nullptr, nullptr, &b.b, &bytes, &rate, &format, &loader),
      0);
  // The stream announces 1000 frames but ends after 500, so the length and byte count shrink to
  // 500 and 500 * 4 = 2000.
  EXPECT_EQ(b.b->length, 500);
  EXPECT_EQ(bytes, 2000);
  EXPECT_EQ(rate, 44100);
  EXPECT_EQ(format, SND_FMT_S16_STEREO);
  EXPECT_STREQ(plugin_loader_name(loader), "tsnd");
  EXPECT_EQ(snd_pcm_is_big_endian(b.b), 1);
  // Loading keeps the big-endian order, so the bytes match the file without swapping.
  EXPECT_EQ(b.bytes(), bytes_of("stereo16.tsnd").substr(28, 2000));
}

// What the saver plugin wrote: the record it received, then the data.
struct Saved {
  qvSampleSaveInfo info;
  std::string data;
};
Saved saved(const std::string &path) {
  std::string bytes = qv_read_file(path);
  Saved s = {};
  // A file too short for the record gives back the zeroed Saved, so the checks fail instead of
  // reading past the data.
  if (bytes.size() >= sizeof s.info) {
    std::memcpy(&s.info, bytes.data(), sizeof s.info);
    s.data = bytes.substr(sizeof s.info);
  }
  return s;
}

TEST_F(SoundPlugin, SaverReceivesTheSampleAsItIsStored) {
  Buffer loaded;
  ASSERT_EQ(snd_load_sample_buffer(fixture("stereo.16sv").c_str(), nullptr, nullptr, &loaded.b, nullptr, nullptr,
                                   nullptr, nullptr),
            0);
  std::string out = tmp_.file("big.tsnd");
  // The last argument, 1, selects the plugin's saver and comes back as formatid in its record.
  ASSERT_EQ(snd_save_sample(loaded.b, 11025, out.c_str(), 1), 0);
  Saved s = saved(out);
  EXPECT_EQ(s.info.frames, 1500);
  EXPECT_EQ(s.info.channels, 2);
  EXPECT_EQ(s.info.bits, 16);
  EXPECT_EQ(s.info.rate, 11025);
  // The saver gets the stored bytes with flags describing them, unlike the WAVE writer, which
  // converts to little-endian first.
  EXPECT_EQ(s.info.flags, QV_SAMPLE_SIGNED | QV_SAMPLE_BIG_ENDIAN);
  EXPECT_EQ(s.info.formatid, 1);
  EXPECT_EQ(s.data, bytes_of("stereo.16sv.expect"));

  const int8_t values[] = {0, 127, -128};
  Buffer made;
  ASSERT_EQ(snd_new_sample_buffer(values, 3, 8000, SND_FMT_S8_MONO, &made.b, nullptr), 0);
  ASSERT_EQ(snd_save_sample(made.b, 8000, out.c_str(), 1), 0);
  s = saved(out);
  // 8-bit samples are stored unsigned, so no flag is set and the data arrive with 128 added.
  EXPECT_EQ(s.info.flags, 0u);
  EXPECT_EQ(s.info.channels, 1);
  EXPECT_EQ(s.data, std::string("\x80\xff\x00", 3));
}

TEST_F(SoundPlugin, SaverErrors) {
  const int8_t values[] = {1, 2};
  Buffer b;
  ASSERT_EQ(snd_new_sample_buffer(values, 2, 8000, SND_FMT_S8_MONO, &b.b, nullptr), 0);
  EXPECT_EQ(snd_save_sample(b.b, 8000, tmp_.file("x").c_str(), 7), ERR_UNKNOWNSMPOUT);
  // Set only after the unknown format id was tried, so each error has one cause.
  setenv("TSND_SAVE_FAIL", "1", 1);
  EXPECT_EQ(snd_save_sample(b.b, 8000, tmp_.file("x").c_str(), 1), ERR_SAVESAMPLE);
}

}  // namespace
}  // namespace sound_test
