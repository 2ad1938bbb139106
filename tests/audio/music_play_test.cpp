// Music on the channel table through ALSA: opening, the attributes, streams
// with their feeder, pausing, seeking, volume and the one-music rule.
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_services.h"
#include "audio/channels/music.h"
#include "libs/system/system_errorctl.h"
#include "module_fixture.h"
#include "plugins/plugins.h"
#include "quorvanta/error_codes.h"
#include "sample_play_fixture.h"
#include "support/hang_margin.h"
#include "support/thread_count.h"

namespace {

// 16-bit stereo frames whose left value is the frame number (mod 32768)
// and whose right value is its negation.
std::string numbered_frames(int64_t frames) {
  std::string pcm(static_cast<size_t>(frames) * 4, '\0');
  for (int64_t i = 0; i < frames; i++) {
    int16_t v[2] = {static_cast<int16_t>(i % 32768), static_cast<int16_t>(-(i % 32768))};
    std::memcpy(&pcm[static_cast<size_t>(i) * 4], v, 4);
  }
  return pcm;
}

}  // namespace

class MusicPlayTest : public SamplePlayTest {
 protected:
  void SetUp() override {
    SamplePlayTest::SetUp();
    sys_set_single_music(true);
  }
  void TearDown() override {
    // Plugin streams close before their plugin goes.
    if (plugin_loaded) {
      snd_free_musics(cc.state());
      plugin_unload_all();
      unsetenv("QV_TEST_MARKERS");
      unsetenv("TSND_SLEEP_US");
    }
    SamplePlayTest::TearDown();
  }
  // A 16-bit stereo WAVE of numbered frames.
  std::string stereo_wave(const std::string &name, int64_t frames, int rate = 8000) {
    return wave(name, numbered_frames(frames), "signed", 16, 2, rate);
  }
  void *open_music(const std::string &path) {
    qvCallResult r = cc.call("OpenMusic", nil, path);
    EXPECT_EQ(r.code, 0) << path;
    return r.code == 0 && r.size() == 1 ? r.pointer(0) : nullptr;
  }
  qvAttrObjectQuery attr(void *music, uint32_t tag) {
    qvAttrObjectQuery q{{0, music}, 0, 0, nullptr};
    EXPECT_EQ(snd_get_attr(cc.state(), tag, reinterpret_cast<intptr_t *>(&q)), 1) << tag;
    return q;
  }
  bool wait_music_end(void *music, int ms = 8000) {
    for (int waited = 0; waited < ms; waited += 10) {
      if (cc.call("IsMusicPlaying", music).num(0) == 0) return true;
      os_sleep_ms(10);
    }
    return false;
  }
};

TEST_F(MusicPlayTest, AttributesOfAWaveStream) {
  void *m = open_music(stereo_wave("s.wav", 20480, 8192));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(attr(m, 14).value, 2500);
  EXPECT_STREQ(attr(m, 17).text, "RIFF WAVE");
  EXPECT_EQ(attr(m, 19).value, 256);
  EXPECT_EQ(attr(m, 20).value, 8192);
  EXPECT_EQ(attr(m, 21).value, 3);  // STEREO16
  EXPECT_EQ(attr(m, 25).value, 1);
  EXPECT_EQ(attr(m, 26).value, 1);
  EXPECT_EQ(attr(m, 27).value, 1);
  EXPECT_EQ(attr(m, 28).value, 0);
  EXPECT_STREQ(attr(m, 32).text, "inbuilt");
  qvAttrObjectQuery missing{{7, nullptr}, 0, 0, nullptr};
  EXPECT_EQ(snd_get_attr(cc.state(), 14, reinterpret_cast<intptr_t *>(&missing)), 0);
  EXPECT_EQ(cc.call("CloseMusic", 7).code, ERR_FINDMUSIC);
  EXPECT_EQ(rt_error_args().arg, 7);
}

TEST_F(MusicPlayTest, IsMusicNamesTheFormatAndModulesOpenWithTheirPlayer) {
  qvModSpec spec;
  spec.samples = {qv_square_sample()};
  spec.cells = {qv_blip_cell(0, 0)};
  std::string module = tmp.write("t.mod", qv_make_module(spec));
  const struct {
    std::string file;
    int result;
    const char *format;
  } cases[] = {
      {stereo_wave("s.wav", 800), 1, "RIFF WAVE"},
      {module, 1, "Protracker"},
      {tmp.write("t.txt", std::string(2000, 'x')), 0, ""},
  };
  for (const auto &c : cases) {
    qvCallResult r = cc.call("IsMusic", c.file);
    ASSERT_EQ(r.size(), 2u) << c.file;
    EXPECT_EQ(r.num(0), c.result) << c.file;
    EXPECT_EQ(r.str(1), c.format) << c.file;
  }
  void *m = open_music(module);
  ASSERT_NE(m, nullptr);
  EXPECT_STREQ(attr(m, 17).text, "Protracker");
  EXPECT_EQ(attr(m, 20).value, 48000);
  EXPECT_EQ(attr(m, 21).value, 3);
  spec.truncate = 1200;
  EXPECT_EQ(cc.call("OpenMusic", nil, tmp.write("short.mod", qv_make_module(spec))).code, ERR_NOTPROTRACKER);
}

// Played twice, a stream records its PCM twice and then ends with one
// "OnMusicEnd"; the channel is free again.
TEST_F(MusicPlayTest, AStreamPlaysItsPassesThenEnds) {
  snd_set_attr(cc.state(), 18, 1);
  const int64_t frames = 9600;  // 1.2 s: one half and a part
  void *m = open_music(stereo_wave("s.wav", frames));
  ASSERT_EQ(cc.call("PlayMusic", m, 2).code, 0);
  EXPECT_EQ(cc.call("IsMusicPlaying", m).num(0), 1);
  ASSERT_TRUE(wait_music_end(m));
  std::string pcm = numbered_frames(frames);
  EXPECT_EQ(recorded(), pcm + pcm);
  std::vector<sample_play::Event> got = events();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].type, OS_EVENT_MUSIC_END);
  EXPECT_EQ(got[0].ref.handle, m);
  EXPECT_EQ(cc.call("HaveFreeChannel").num(0), 1);
}

// The rest of a last pass that fits into one half plays without a feeder.
TEST_F(MusicPlayTest, AShortMusicPlayedOnceStartsNoFeeder) {
  void *m = open_music(stereo_wave("s.wav", 4800));
  std::thread([] {}).join();  // a sanitizer's own thread starts with the first
  const size_t before = thread_count();
  ASSERT_EQ(cc.call("PlayMusic", m).code, 0);
  EXPECT_EQ(thread_count(), before);
  ASSERT_TRUE(wait_music_end(m));
  EXPECT_EQ(recorded(), numbered_frames(4800));
}

TEST_F(MusicPlayTest, SeekOnAStoppedMusicStartsThereExactly) {
  void *m = open_music(stereo_wave("s.wav", 20000));
  ASSERT_EQ(cc.call("SeekMusic", m, 1500).code, 0);
  ASSERT_EQ(cc.call("PlayMusic", m).code, 0);
  ASSERT_TRUE(wait_music_end(m));
  EXPECT_EQ(recorded(), numbered_frames(20000).substr(12000 * 4));
}

TEST_F(MusicPlayTest, VolumeScalesTheRecordedValues) {
  void *m = open_music(stereo_wave("s.wav", 2000));
  ASSERT_EQ(cc.call("SetMusicVolume", m, "50%").code, 0);
  ASSERT_EQ(cc.call("PlayMusic", m).code, 0);
  ASSERT_TRUE(wait_music_end(m));
  std::string out = recorded();
  ASSERT_EQ(out.size(), 8000u);
  int16_t v[2];
  std::memcpy(v, out.data() + 1000 * 4, 4);
  EXPECT_EQ(v[0], 500);
  EXPECT_EQ(v[1], -500);
}

TEST_F(MusicPlayTest, CommandErrors) {
  void *m = open_music(stereo_wave("s.wav", 16000));
  EXPECT_EQ(cc.call("PauseMusic").code, ERR_WRONGUSAGE);
  EXPECT_EQ(cc.call("ResumeMusic").code, ERR_WRONGUSAGE);
  EXPECT_EQ(cc.call("SeekMusic", m, 2000).code, ERR_SEEKRANGE);
  EXPECT_EQ(cc.call("SeekMusic", m, -1).code, ERR_SEEKRANGE);
  ASSERT_EQ(cc.call("PlayMusic", m, 0).code, 0);
  EXPECT_EQ(cc.call("ResumeMusic", m).code, ERR_MUSNOTPAUSED);
  // With one music at a time the current one stops first: it starts again.
  EXPECT_EQ(cc.call("PlayMusic", m, 0).code, 0);
  sys_set_single_music(false);
  EXPECT_EQ(cc.call("PlayMusic", m).code, ERR_MUSPLAYING);
  ASSERT_EQ(cc.call("PauseMusic").code, 0);
  EXPECT_EQ(cc.call("PlayMusic", m).code, ERR_MUSPAUSED);
  ASSERT_EQ(cc.call("ResumeMusic").code, 0);
  ASSERT_EQ(cc.call("StopMusic").code, 0);
  EXPECT_EQ(cc.call("IsMusicPlaying", m).num(0), 0);
}

// By default a second music stops the first; with the switch off both play.
TEST_F(MusicPlayTest, OneMusicAtATimeUnlessSwitchedOff) {
  void *a = open_music(stereo_wave("a.wav", 16000));
  void *b = open_music(stereo_wave("b.wav", 16000));
  ASSERT_EQ(cc.call("PlayMusic", a, 0).code, 0);
  ASSERT_EQ(cc.call("PlayMusic", b, 0).code, 0);
  EXPECT_EQ(cc.call("IsMusicPlaying", a).num(0), 0);
  EXPECT_EQ(cc.call("IsMusicPlaying", b).num(0), 1);
  sys_set_single_music(false);
  ASSERT_EQ(cc.call("PlayMusic", a, 0).code, 0);
  EXPECT_EQ(cc.call("IsMusicPlaying", a).num(0), 1);
  EXPECT_EQ(cc.call("IsMusicPlaying", b).num(0), 1);
  EXPECT_EQ(cc.call("HaveFreeChannel").num(0), 3);
}

using MusicPlayTestTimed = MusicPlayTest;

// Paused 1.6 s after it started, an endless 1 s music reports 600 ms into
// its second pass and resumes with the frames from there. The time counts
// from the device's first frame, where playing starts: opening and
// decoding before it are no part of the position (and take long in a
// sanitizer build).
TEST_F(MusicPlayTestTimed, PauseReportsThePositionAndResumesThere) {
  use_paced_device();
  void *m = open_music(stereo_wave("s.wav", 8000));
  ASSERT_EQ(cc.call("PlayMusic", m, 0).code, 0);
  const std::string first_open = tmp.file("paced.1");
  for (int i = 0; i < 5000 && qv_read_file(first_open).empty(); ++i) os_sleep_ms(1);
  ASSERT_FALSE(qv_read_file(first_open).empty());
  const double start = os_get_seconds(0);
  while (os_get_seconds(0) - start < 1.6) os_sleep_ms(2);
  ASSERT_EQ(cc.call("PauseMusic", m).code, 0);
  EXPECT_NEAR(static_cast<double>(attr(m, 15).value), 600, 40);
  EXPECT_EQ(attr(m, 29).value, 1);
  const int64_t resume_frame = static_cast<qvMusic *>(m)->paused_position;
  EXPECT_NEAR(static_cast<double>(resume_frame), 4800, 320);
  ASSERT_EQ(cc.call("ResumeMusic", m).code, 0);
  os_sleep_ms(300);
  ASSERT_EQ(cc.call("StopMusic", m).code, 0);
  std::string second = device_recording(2);
  ASSERT_GE(second.size(), 4u);
  int16_t v[2];
  std::memcpy(v, second.data(), 4);
  EXPECT_EQ(v[0], resume_frame);
}

namespace {

// A module of three positions over three patterns, each starting with a
// blip on channel 1.
qvModSpec three_positions(void) {
  qvModSpec spec;
  spec.positions = {0, 1, 2};
  spec.samples = {qv_square_sample(), qv_blip_sample()};
  spec.cells = {qv_blip_cell(0, 0), qv_blip_cell(1, 0), qv_blip_cell(2, 0)};
  for (qvModCell &c : spec.cells) c.sample = 2;
  return spec;
}

}  // namespace

// What is heard is the module rendered by a fresh player, frame for frame.
TEST_F(MusicPlayTest, AModuleRecordsWhatAFreshPlayerRenders) {
  qvModSpec spec = three_positions();
  void *m = open_music(tmp.write("t.mod", qv_make_module(spec)));
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(cc.call("PlayMusic", m).code, 0);
  os_sleep_ms(1200);
  ASSERT_EQ(cc.call("StopMusic", m).code, 0);
  std::string out = recorded();
  ASSERT_GE(out.size(), 48000u * 4);
  std::vector<int16_t> want = qv_render_module(spec, 48000);
  EXPECT_EQ(std::memcmp(out.data(), want.data(), 48000 * 4), 0);
}

// The music's own player follows what the device plays: its pattern row
// 600 ms after the start, a jump to another song position, and the start
// again after a stop, however seldom the stream thread serves the channel.
TEST_F(MusicPlayTestTimed, ModulePositionsFollowWhatIsHeard) {
  use_paced_device();
  void *m = open_music(tmp.write("t.mod", qv_make_module(three_positions())));
  EXPECT_EQ(cc.call("GetSongPosition").num(0), -1);
  ASSERT_EQ(cc.call("PlayMusic", m, 0).code, 0);
  const double start = os_get_seconds(0);
  while (os_get_seconds(0) - start < 0.6) os_sleep_ms(2);
  EXPECT_NEAR(cc.call("GetPatternPosition").num(0), 4, 1);
  EXPECT_EQ(cc.call("GetSongPosition").num(0), 0);
  ASSERT_EQ(cc.call("PlaySubsong", 2).code, 0);
  const double jump = os_get_seconds(0);
  while (cc.call("GetSongPosition").num(0) != 2 && os_get_seconds(0) - jump < 1) os_sleep_ms(5);
  EXPECT_LT(os_get_seconds(0) - jump, 0.1);
  ASSERT_EQ(cc.call("WaitPatternPosition", 1).code, 0);
  EXPECT_EQ(cc.call("GetSongPosition").num(0), 2);
  ASSERT_EQ(cc.call("StopMusic", m).code, 0);
  ASSERT_EQ(cc.call("PlayMusic", m, 0).code, 0);
  os_sleep_ms(50);
  EXPECT_EQ(cc.call("GetSongPosition").num(0), 0);
  ASSERT_EQ(cc.call("StopMusic", m).code, 0);
  // Served a chunk at a time, the device never ran dry.
  std::vector<sample_play::DeviceOpen> opens = device_log();
  ASSERT_EQ(opens.size(), 2u);
  for (const sample_play::DeviceOpen &o : opens) EXPECT_EQ(o.gaps, 0);
}

// Play, pause, resume, seek and stop on a stream and on a module, then a
// stream closed while it plays: every feeder is joined.
TEST_F(MusicPlayTestTimed, ManyCyclesLeaveNoFeederBehind) {
  void *stream = open_music(stereo_wave("s.wav", 20000));
  void *module = open_music(tmp.write("t.mod", qv_make_module(three_positions())));
  std::thread([] {}).join();  // a sanitizer's own thread starts with the first
  const size_t before = thread_count();
  sys_set_single_music(false);
  for (int cycle = 0; cycle < 100; cycle++) {
    const double start = os_get_seconds(0);
    for (void *m : {stream, module}) {
      ASSERT_EQ(cc.call("PlayMusic", m, 0).code, 0);
      ASSERT_EQ(cc.call("PauseMusic", m).code, 0);
      ASSERT_EQ(cc.call("ResumeMusic", m).code, 0);
    }
    ASSERT_EQ(cc.call("SeekMusic", stream, 1000).code, 0);
    for (void *m : {stream, module}) ASSERT_EQ(cc.call("StopMusic", m).code, 0);
    // Under ThreadSanitizer every open of the sound device is many times
    // slower: the bound tells a stop that waits for a feeder from one that
    // does not.
    ASSERT_LT(os_get_seconds(0) - start, 1.0 * kQvHangMarginFactor) << cycle;
  }
  EXPECT_EQ(thread_count(), before);
  ASSERT_EQ(cc.call("PlayMusic", stream, 0).code, 0);
  EXPECT_EQ(thread_count(), before + 1);
  ASSERT_EQ(cc.call("CloseMusic", stream).code, 0);
  EXPECT_EQ(thread_count(), before);
}

// ---------------------------------------------------------------- custom streams

namespace {

struct FillRequest {
  void *music;
  int64_t frames;
  int64_t total;
  int at_once;
};

std::vector<FillRequest> g_requests;
std::function<void(void *music)> g_handler;

// The event library's side of "FillMusicBuffer" as a test handler: runs at
// once when asked, with the in-callback flag set.
const qvMusicEventHooks kHandlerHooks = {
    [](qvVmState *) { return 1; },
    [](qvVmState *, qvObjectRef ref, int64_t frames, int64_t total, int at_once) {
      g_requests.push_back({ref.handle, frames, total, at_once});
      if (at_once && g_handler) {
        snd_set_in_music_callback(1);
        g_handler(ref.handle);
        snd_set_in_music_callback(0);
      }
      return int32_t{0};
    },
    [](qvVmState *, qvObjectRef) {},
};

}  // namespace

class CustomStreamTest : public MusicPlayTest {
 protected:
  void SetUp() override {
    MusicPlayTest::SetUp();
    g_requests.clear();
    g_handler = nullptr;
    install_handler_hooks();
  }
  void TearDown() override {
    snd_services_reset();
    g_handler = nullptr;
    MusicPlayTest::TearDown();
  }
  static void install_handler_hooks() {
    qvAudioServices services = *snd_services();
    services.music_events = kHandlerHooks;
    snd_install_services(&services);
  }
  void *create(int pitch, int format) {
    qvCallResult r = cc.call("CreateMusic", nil, pitch, format);
    EXPECT_EQ(r.code, 0);
    return r.code == 0 && r.size() == 1 ? r.pointer(0) : nullptr;
  }
};

TEST_F(CustomStreamTest, CreateMusicNeedsAHandlerAndRunsItAtOnce) {
  snd_services_reset();
  EXPECT_EQ(cc.call("CreateMusic", nil, 8000, 3).code, ERR_NOFMBHANDLER);
  install_handler_hooks();
  EXPECT_EQ(cc.call("CreateMusic", nil, 255, 3).code, ERR_LOWFREQ);
  EXPECT_EQ(cc.call("CreateMusic", nil, 8000, 4).code, ERR_WRONGUSAGE);
  int32_t inner = 0;
  g_handler = [&](void *) { inner = cc.call("CreateMusic", nil, 8000, 3).code; };
  void *m = create(8000, 3);
  ASSERT_EQ(g_requests.size(), 1u);
  EXPECT_EQ(g_requests[0].music, m);
  EXPECT_EQ(g_requests[0].frames, 16000);
  EXPECT_EQ(g_requests[0].at_once, 1);
  EXPECT_EQ(inner, ERR_NOCALLBACK);
  EXPECT_EQ(cc.call("FillMusicBuffer", m, "mute", 10).code, ERR_NOMUSICCB);
  EXPECT_STREQ(attr(m, 17).text, "Custom stream");
  EXPECT_EQ(attr(m, 14).value, -1);
}

// What the handler queues is what the device records: 16-bit values (with
// the range options), the low 8 bits of values for an 8-bit stream (played
// unsigned), silence for "mute", a sample's frames for "sample"; "end" ends
// the stream.
TEST_F(CustomStreamTest, TheQueuedBuffersAreWhatIsRecorded) {
  snd_set_attr(cc.state(), 18, 1);
  qvCallResult smp = cc.call("CreateSample", nil, qvCallTable{{0, 7}, {1, -7}}, 8000, 1);
  ASSERT_EQ(smp.code, 0);
  void *sample = smp.pointer(0);
  int32_t codes[4] = {};
  g_handler = [&](void *m) {
    codes[0] = cc.call("FillMusicBuffer", m, "PCM", 2,
                       qvCallTable{{"data", qvCallTable{{0, 0}, {1, 1000}, {2, -1000}, {3, 32767}}}, {"offset", 1}})
                   .code;
    codes[1] = cc.call("FillMusicBuffer", m, "mute", 1).code;
    codes[2] = cc.call("FillMusicBuffer", m, "sample", 2, qvCallTable{{"id", sample}, {"free", 1}}).code;
    codes[3] = cc.call("FillMusicBuffer", m, "end", 0).code;
  };
  void *m = create(8000, 3);
  for (int32_t code : codes) EXPECT_EQ(code, 0);
  EXPECT_EQ(cc.call("GetSampleData", sample).code, ERR_FINDARRAY);  // freed
  ASSERT_EQ(cc.call("PlayMusic", m).code, 0);
  ASSERT_TRUE(wait_music_end(m));
  // The "pcm" block from its frame 1 on, looping.
  const int16_t want[] = {-1000, 32767, 0, 1000, 0, 0, 7, 7, -7, -7};
  EXPECT_EQ(recorded(), std::string(reinterpret_cast<const char *>(want), sizeof want));
  std::vector<sample_play::Event> got = events();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].type, OS_EVENT_MUSIC_END);

  capture_to("u8.raw");
  g_handler = [&](void *m8) {
    cc.call("FillMusicBuffer", m8, "pcm", 3, qvCallTable{{"data", qvCallTable{{0, 200}, {1, -1}, {2, 1}}}});
    cc.call("FillMusicBuffer", m8, "mute", 2);
    cc.call("FillMusicBuffer", m8, "end", 0);
  };
  void *m8 = create(8000, 0);
  ASSERT_EQ(cc.call("PlayMusic", m8).code, 0);
  ASSERT_TRUE(wait_music_end(m8));
  EXPECT_EQ(recorded(), std::string("\xC8\xFF\x01\x80\x80", 5));
}

TEST_F(CustomStreamTest, FillErrors) {
  int32_t codes[6] = {};
  g_handler = [&](void *m) {
    codes[0] = cc.call("FillMusicBuffer", m, "pcm", 2).code;
    codes[1] = cc.call("FillMusicBuffer", m, "pcm", 1, qvCallTable{{"data", qvCallTable{{0, "x"}, {1, 1}}}}).code;
    codes[2] = cc.call("FillMusicBuffer", m, "mute", 0).code;
    codes[3] = cc.call("FillMusicBuffer", m, "noise", 10).code;
    codes[4] = cc.call("FillMusicBuffer", m, "sample", 10, qvCallTable{{"id", 7}}).code;
    codes[5] = cc.call("CloseMusic", m).code;  // not playing: allowed
  };
  create(8000, 3);
  EXPECT_EQ(codes[0], ERR_TABEXPECTED);
  EXPECT_EQ(codes[1], ERR_NUMTABLEARG);
  EXPECT_EQ(codes[2], ERR_MEM);
  EXPECT_EQ(codes[3], ERR_WRONGUSAGE);
  EXPECT_EQ(codes[4], ERR_FINDSAMPLE);
  EXPECT_EQ(codes[5], 0);
}

// A block longer than the runs its values are read in: every value lands
// in order, in both widths, and a value that is not a number far into the
// block still fails the whole block.
TEST_F(CustomStreamTest, ALongBlockIsReadWhole) {
  constexpr int kValues = 300;
  qvCallTable data;
  std::vector<int16_t> want16;
  std::string want8;
  for (int i = 0; i < kValues; i++) {
    const int v = i * 211 - 31000;
    data.entries.push_back({i, v});
    want16.push_back(static_cast<int16_t>(v));
    want8.push_back(static_cast<char>(v & 0xFF));
  }
  qvCallTable bad = data;
  bad.entries[kValues - 1].second = "x";
  int32_t codes[2] = {};
  g_handler = [&](void *m) {
    codes[0] = cc.call("FillMusicBuffer", m, "pcm", kValues / 2, qvCallTable{{"data", bad}}).code;
    codes[1] = cc.call("FillMusicBuffer", m, "pcm", kValues / 2, qvCallTable{{"data", data}}).code;
    cc.call("FillMusicBuffer", m, "end", 0);
  };
  void *m = create(8000, 3);
  EXPECT_EQ(codes[0], ERR_NUMTABLEARG);
  EXPECT_EQ(codes[1], 0);
  ASSERT_EQ(cc.call("PlayMusic", m).code, 0);
  ASSERT_TRUE(wait_music_end(m));
  EXPECT_EQ(recorded(), std::string(reinterpret_cast<const char *>(want16.data()), want16.size() * 2));

  capture_to("u8.raw");
  g_handler = [&](void *m8) {
    cc.call("FillMusicBuffer", m8, "pcm", kValues, qvCallTable{{"data", data}});
    cc.call("FillMusicBuffer", m8, "end", 0);
  };
  void *m8 = create(8000, 0);
  ASSERT_EQ(cc.call("PlayMusic", m8).code, 0);
  ASSERT_TRUE(wait_music_end(m8));
  EXPECT_EQ(recorded(), want8);
}

// A stream whose handler queues nothing plays silence and starves: the
// pump is asked for a second, with nothing queued so far; a flush empties
// the queue and asks for two seconds; a playing stream cannot be closed
// from its handler.
TEST_F(CustomStreamTest, StarvingFlushingAndClosingInsideTheHandler) {
  void *m = create(8000, 1);
  EXPECT_EQ(cc.call("FlushMusicBuffer", m).code, ERR_WRONGUSAGE);
  ASSERT_EQ(cc.call("PlayMusic", m, 0).code, 0);
  qvObjectRef ref{};
  int64_t missing = 0, total = -1;
  ASSERT_EQ(snd_find_starving_music(&ref, &missing, &total), 1);
  EXPECT_EQ(ref.handle, m);
  EXPECT_EQ(missing, 8000);
  EXPECT_EQ(total, 0);
  g_requests.clear();
  ASSERT_EQ(cc.call("FlushMusicBuffer", m).code, 0);
  ASSERT_EQ(g_requests.size(), 1u);
  EXPECT_EQ(g_requests[0].frames, 16000);
  EXPECT_EQ(g_requests[0].at_once, 0);
  snd_set_in_music_callback(1);
  EXPECT_EQ(cc.call("CloseMusic", m).code, ERR_NOCALLBACK);
  snd_set_in_music_callback(0);
  ASSERT_EQ(cc.call("CloseMusic", m).code, 0);
}

// Streams of the sound test plugin: subsongs reopen the stream, a stream
// of 24 bits is refused, a stream that cannot seek says so.
TEST_F(MusicPlayTest, PluginStreams) {
  const std::string markers = load_sound_plugin();
  void *m = open_music(QV_AUDIO_FIXTURES "/stereo16.tsnd");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(attr(m, 26).value, 3);
  EXPECT_STREQ(attr(m, 32).text, "tsnd");
  ASSERT_EQ(cc.call("PlaySubsong", 2, m).code, 0);
  EXPECT_EQ(qv_read_file(markers + "/tsnd.subsong"), "1");
  EXPECT_EQ(attr(m, 27).value, 2);
  EXPECT_EQ(attr(m, 28).value, 1);
  EXPECT_EQ(cc.call("PlaySubsong", 4, m).code, ERR_WRONGUSAGE);
  EXPECT_EQ(cc.call("OpenMusic", nil, QV_AUDIO_FIXTURES "/bits24.tsnd").code, ERR_8OR16BITONLY);
  void *n = open_music(QV_AUDIO_FIXTURES "/mono8.tsnd");
  EXPECT_EQ(cc.call("SeekMusic", n, 10).code, ERR_SEEKFORMAT);
}

// A plugin stream whose reads take longer than a half plays: the stream
// thread never waits for its feeder, so a sample playing beside it keeps
// its device fed, while the stream's own device runs dry (never playing a
// half twice).
TEST_F(MusicPlayTestTimed, ASlowStreamHoldsUpNoOtherChannel) {
  load_sound_plugin();
  use_paced_device();
  setenv("TSND_SLEEP_US", "1200000", 1);
  void *m = open_music(QV_AUDIO_FIXTURES "/endless.tsnd");
  void *s = load(wave("u8.wav", std::string(800, '\x40'), "unsigned", 8));
  ASSERT_EQ(cc.call("PlaySample", s, 0).code, 0);
  ASSERT_EQ(cc.call("PlayMusic", m, 0).code, 0);
  os_sleep_ms(2500);
  ASSERT_EQ(cc.call("StopMusic", m).code, 0);
  ASSERT_EQ(cc.call("StopSample", s).code, 0);
  std::vector<sample_play::DeviceOpen> opens = device_log();
  ASSERT_EQ(opens.size(), 2u);  // in the order they closed
  EXPECT_EQ(opens[0].rate, 22050);
  EXPECT_GE(opens[0].gaps, 1);
  EXPECT_EQ(opens[1].rate, 8000);
  // Held up by the stream's 1.2 s read, the sample's device would stay dry
  // for about a second; a loaded machine may let its feeder miss a 100 ms
  // buffer now and then, which leaves it dry for far less.
  EXPECT_LT(opens[1].longest_gap, 0.5) << opens[1].gaps << " gaps";
}
