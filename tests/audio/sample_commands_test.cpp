// The sample commands that make, change and read samples, and the sound
// library's command and constant tables.
#include <string>
#include <vector>

#include "quorvanta/error_codes.h"
#include "sample_play_fixture.h"

namespace {

// Reads keys 0 to n - 1, since the sample tables count from zero. The caller chooses n, so entries
// past it go unnoticed; a test that cares about the exact length must check it separately.
std::vector<double> values_of(const qvCallValue &table, size_t n) {
  std::vector<double> out;
  for (size_t i = 0; i < n; i++) out.push_back(table.tab()[qvCallValue(static_cast<int>(i))].num());
  return out;
}

}  // namespace

TEST(SoundTables, CommandsAndConstantsInTheLibraryOrder) {
  // All 51, in the library's order.
  const std::vector<std::string> want = {"FreeSample",          "LoadSample",       "IsSound",
                                         "GetPatternPosition",  "GetSongPosition",  "PlaySubsong",
                                         "WaitPatternPosition", "WaitSongPosition", "WaitSampleEnd",
                                         "IsSamplePlaying",     "SetVolume",        "SetPitch",
                                         "SetPanning",          "StopSample",       "PlaySample",
                                         "SetMasterVolume",     "IsSample",         "CreateSample",
                                         "OpenMusic",           "CloseMusic",       "PlayMusic",
                                         "StopMusic",           "PauseMusic",       "ResumeMusic",
                                         "SeekMusic",           "SetMusicVolume",   "IsMusic",
                                         "IsMusicPlaying",      "PlayModule",       "StopModule",
                                         "PauseModule",         "ResumeModule",     "LoadModule",
                                         "FreeModule",          "IsModule",         "SaveSample",
                                         "GetSampleData",       "CreateMusic",      "FillMusicBuffer",
                                         "MixSample",           "CopySample",       "InsertSample",
                                         "FlushMusicBuffer",    "IsChannelPlaying", "HaveFreeChannel",
                                         "StopChannel",         "GetChannels",      "SetChannelVolume",
                                         "OpenAudio",           "CloseAudio",       "ForceSound"};
  // Guards the expected list itself: a name lost from it while editing stops the test here, before
  // the comparison with the real table.
  ASSERT_EQ(want.size(), 51u);
  std::vector<std::string> got;
  // The table carries no count; an entry with a null name ends it. Comparing whole vectors makes
  // order, spelling and length all matter.
  for (const qvCommandEntry *e = lib_sound_commands; e->name != nullptr; e++) got.push_back(e->name);
  EXPECT_EQ(got, want);
  // The aliases share their commands' functions.
  auto function_of = [](const char *name) {
    for (const qvCommandEntry *e = lib_sound_commands; e->name != nullptr; e++)
      if (std::string(e->name) == name) return e->func;
    // An unknown name yields an empty function, so two unknown names would compare equal. The name
    // comparison above is what shows that the entries exist.
    return qvVmCFunction{};
  };
  // Only the first element spells out std::pair. The element type is deduced from it, and the bare
  // braces after it convert to that type.
  for (auto [alias, command] : {std::pair{"PlayModule", "PlayMusic"},
                                {"StopModule", "StopMusic"},
                                {"PauseModule", "PauseMusic"},
                                {"ResumeModule", "ResumeMusic"},
                                {"LoadModule", "OpenMusic"},
                                {"FreeModule", "CloseMusic"},
                                {"IsModule", "IsMusic"}})
    EXPECT_EQ(function_of(alias), function_of(command)) << alias;
  std::vector<std::pair<std::string, double>> constants;
  // Constants are collected in table order as well, so moving an entry fails the test just as a
  // changed value does.
  for (const qvConstantEntry *c = lib_sound_constants; c->name != nullptr; c++) constants.emplace_back(c->name, c->num);
  EXPECT_EQ(constants, (std::vector<std::pair<std::string, double>>{{"MONO16", 1},
                                                                    {"STEREO16", 3},
                                                                    {"MONO8", 0},
                                                                    {"STEREO8", 2},
                                                                    {"SAMPLE", 2},
                                                                    {"MUSIC", 33},
                                                                    {"SMPFMT_WAVE", 0}}));
}

// Passes values through both directions of the conversion and then looks at the stored bytes.
// Format 0 is MONO8, whose script values run from -128 to 127.
TEST_F(SamplePlayTest, CreateSampleFromPcmValues) {
  qvCallResult r = cc.call("CreateSample", nil, qvCallTable{{0, 0}, {1, 127}, {2, -128}}, 8000, 0);
  ASSERT_EQ(r.code, 0);
  // With nil as the id, the command returns the new sample's handle as its first result, and later
  // commands take that handle in place of a number.
  qvCallResult data = cc.call("GetSampleData", r[0]);
  ASSERT_EQ(data.code, 0);
  EXPECT_EQ(values_of(data[0], 3), (std::vector<double>{0, 127, -128}));
  EXPECT_EQ(data.num(1), 3);
  qvSample *s = nullptr;
  ASSERT_EQ(snd_get_sample(qvObjectRef{0, r.pointer(0)}, &s), 0);
  // 8-bit data is stored unsigned with 128 as silence, so each value is shifted by 128: 0 becomes
  // 128, 127 becomes 255 and -128 becomes 0.
  EXPECT_EQ(std::vector<int>(s->buffer->data, s->buffer->data + 3), (std::vector<int>{128, 255, 0}));
}

TEST_F(SamplePlayTest, CreateSampleErrors) {
  struct Case {
    const char *what;
    qvCallTable table;
    int format;
    int frames;
    int32_t code;
  };
  // The range cases sit one step outside the limits: 128 for 8 bits and -32769 for 16 bits. Three
  // values cannot fill whole stereo frames, which take two each.
  const Case cases[] = {
      {"odd stereo count", {{0, 1}, {1, 2}, {2, 3}}, 3, 0, ERR_WRONGUSAGE},
      {"8-bit value 128", {{0, 128}}, 0, 0, ERR_SMPRANGE},
      {"16-bit value -32769", {{0, -32769}}, 1, 0, ERR_SMPRANGE},
      {"not a number", {{0, 1}, {1, "x"}}, 0, 0, ERR_NUMTABLEARG},
      {"format 4", {{0, 1}}, 4, 0, ERR_WRONGUSAGE},
      {"negative frames", {{0, 1}}, 0, -1, ERR_WRONGUSAGE},
      {"empty table", {}, 0, 0, ERR_WRONGUSAGE},
      {"unknown source", {{"source", "disk"}}, 0, 1, ERR_WRONGUSAGE},
      {"memory without id", {{"source", "memory"}}, 0, 1, ERR_WRONGUSAGE},
  };
  for (const Case &c : cases)
    EXPECT_EQ(cc.call("CreateSample", nil, c.table, 8000, c.format, c.frames).code, c.code) << c.what;
  EXPECT_EQ(cc.call("CreateSample", nil, qvCallTable{{0, 1}}, 255).code, ERR_LOWFREQ);
  // A failed call must leave no half-made sample in the global list, so after all the errors above
  // the list is still empty.
  EXPECT_EQ(*snd_sample_list(), nullptr);
}

TEST_F(SamplePlayTest, CreateSampleFromMemoryAndFiles) {
  void *block = cc.call("AllocMem", nil, 4).pointer(0);
  constexpr int kByte = 7;
  // Two 16-bit values stored big-endian: "swap" turns them native.
  for (int i = 0; i < 4; i++) ASSERT_EQ(cc.call("Poke", block, i, i + 1, kByte).code, 0);
  // The bytes 1, 2, 3, 4 form two 16-bit frames. Swapped on a little-endian machine they read
  // 0x0102 and 0x0304; without the swap they would read 0x0201 and 0x0403.
  qvCallResult swapped =
      cc.call("CreateSample", nil, qvCallTable{{"source", "memory"}, {"id", block}, {"swap", 1}}, 8000, 1, 2);
  ASSERT_EQ(swapped.code, 0);
  EXPECT_EQ(values_of(cc.call("GetSampleData", swapped[0])[0], 2), (std::vector<double>{0x0102, 0x0304}));
  // Two 16-bit mono frames need 4 bytes, and starting at offset 2 they would end at byte 6 of a
  // 4-byte block.
  EXPECT_EQ(
      cc.call("CreateSample", nil, qvCallTable{{"source", "memory"}, {"id", block}, {"offset", 2}}, 8000, 1, 2).code,
      ERR_MEMRANGE);

  std::string path = tmp.write("bytes.bin", std::string("\x01\x02\x03", 3));
  void *reader = cc.call("OpenFile", nil, path, 1005).pointer(0);
  // Four 8-bit mono frames need 4 bytes but the file holds 3, so a short read is an error and not
  // a shorter sample.
  EXPECT_EQ(cc.call("CreateSample", nil, qvCallTable{{"source", "file"}, {"id", reader}}, 8000, 0, 4).code, ERR_READ);
  void *writer = cc.call("OpenFile", nil, tmp.file("w.bin"), 1006).pointer(0);
  EXPECT_EQ(cc.call("CreateSample", nil, qvCallTable{{"source", "file"}, {"id", writer}}, 8000, 0, 1).code,
            ERR_WRITEONLY);
}

TEST_F(SamplePlayTest, MixCopyInsertAndTheSampleSettings) {
  void *a = cc.call("CreateSample", nil, qvCallTable{{0, 1}, {1, -2}}, 8000, 0).pointer(0);
  // Mixes two frames at the source's own pitch, so nothing is resampled. Going from 8 to 16 bits
  // multiplies by 256: 1 becomes 256 and -2 becomes -512.
  qvCallResult mixed = cc.call("MixSample", nil, 2, 8000, 1, a, qvCallTable{});
  ASSERT_EQ(mixed.code, 0);
  EXPECT_EQ(values_of(cc.call("GetSampleData", mixed[0])[0], 2), (std::vector<double>{256, -512}));

  // The order matters here: sample 1 does not exist yet, so the lookup fails first. Once it is
  // created, the same call is refused for copying a sample onto itself.
  EXPECT_EQ(cc.call("CopySample", 1, 1).code, ERR_FINDSAMPLE);
  ASSERT_EQ(cc.call("CreateSample", 1, qvCallTable{{0, 5}}, 8000).code, 0);
  EXPECT_EQ(cc.call("CopySample", 1, 1).code, ERR_WRONGUSAGE);
  qvSample *original = nullptr;
  ASSERT_EQ(snd_get_sample(qvObjectRef{0, a}, &original), 0);
  // The value to attach is taken from the top of the VM stack, so it is pushed first and popped
  // afterwards to leave the stack balanced.
  cc.push(qvCallValue(5));
  ASSERT_EQ(rt_set_object_data(cc.state(), "k", vm_get_top(cc.state()), &original->header.data), 0);
  vm_pop(cc.state(), 1);
  void *copy = cc.call("CopySample", a, nil).pointer(0);
  qvSample *copied = nullptr;
  ASSERT_EQ(snd_get_sample(qvObjectRef{0, copy}, &copied), 0);
  EXPECT_NE(rt_find_object_data(copied->header.data, "k"), nullptr);
  // The copy has the key but a different list head, so the attached data was duplicated and is not
  // shared between the two samples.
  EXPECT_NE(copied->header.data, original->header.data);
  // Position 99 lies past the copy's two frames and is clamped to its end, so the 5 from sample 1
  // is appended.
  ASSERT_EQ(cc.call("InsertSample", 1, copy, 99).code, 0);
  EXPECT_EQ(values_of(cc.call("GetSampleData", copy)[0], 3), (std::vector<double>{1, -2, 5}));

  ASSERT_EQ(cc.call("SetVolume", a, "50%").code, 0);
  ASSERT_EQ(cc.call("SetPanning", a, -90000).code, 0);
  qvSample *s = nullptr;
  ASSERT_EQ(snd_get_sample(qvObjectRef{0, a}, &s), 0);
  // Volume is kept on a scale where 64 is full, so "50%" gives 32. The panning of -90000 is
  // clamped to 0 without an error.
  EXPECT_EQ(s->volume, 32);
  EXPECT_EQ(s->panning, 0);
  EXPECT_EQ(cc.call("SetPitch", a, 100).code, ERR_LOWFREQ);
}

// Byte 128 is the midpoint of unsigned 8-bit audio, so four such bytes must read back as four
// zeros.
TEST_F(SamplePlayTest, UnsignedDataReadBackAroundZero) {
  void *s = load(wave("u.wav", std::string(4, static_cast<char>(128)), "unsigned", 8));
  EXPECT_EQ(values_of(cc.call("GetSampleData", s)[0], 4), (std::vector<double>(4, 0)));
}

// Format 3 is STEREO16, so four values make two frames. soxi counts samples per channel, hence 2
// and not 4. The test needs soxi installed.
TEST_F(SamplePlayTest, SaveSampleWritesWhatSoxReads) {
  void *s = cc.call("CreateSample", nil, qvCallTable{{0, 1}, {1, 2}, {2, 3}, {3, 4}}, 11025, 3).pointer(0);
  std::string out = tmp.file("saved.wav");
  ASSERT_EQ(cc.call("SaveSample", s, out).code, 0);
  EXPECT_EQ(qv_run_process({"soxi", "-r", out}).out, "11025\n");
  EXPECT_EQ(qv_run_process({"soxi", "-c", out}).out, "2\n");
  EXPECT_EQ(qv_run_process({"soxi", "-s", out}).out, "2\n");
}

TEST_F(SamplePlayTest, IsSampleAndTheLoadingLine) {
  std::string file = wave("t.wav", std::string(8, 'a'), "unsigned", 8);
  EXPECT_EQ(cc.call("IsSample", file).num(0), 1);
  // A module and a junk file both answer 0, so being an existing file, or even a playable one, is
  // not enough to count as a sample.
  EXPECT_EQ(cc.call("IsSample", QV_AUDIO_FIXTURES "/module_1084.mod").num(0), 0);
  EXPECT_EQ(cc.call("IsSample", tmp.write("junk.bin", "nothing")).num(0), 0);
  // Quiet mode is lifted only around the load so that its progress line reaches the captured
  // output, then set again for the tests that follow.
  rt_console_set_quiet(0);
  testing::internal::CaptureStdout();
  ASSERT_EQ(cc.call("LoadSample", 3, file).code, 0);
  std::string line = testing::internal::GetCapturedStdout();
  rt_console_set_quiet(1);
  // The line is checked in pieces because the file's temporary directory may appear between them
  // and differs from run to run.
  EXPECT_NE(line.find("Loading sample "), std::string::npos) << line;
  EXPECT_NE(line.find("t.wav..."), std::string::npos) << line;
  EXPECT_NE(line.find("done"), std::string::npos) << line;
}
